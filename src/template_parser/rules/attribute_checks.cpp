/*
 * Runs three start-tag checks and builds their messages. check_client_directives matches the two
 * client props keys in any ASCII case. It rejects any spelling that is not exact, rejects either
 * key off a component tag, and requires "$y-props" to have a non-blank value. check_tag_rules
 * resolves the tag's rules and tests only the rule-counted attributes against three things: the
 * allowed groups, the one-per-group limit and the required groups. It builds name lists only when
 * a message is needed. check_meta_attribute_placement keeps "#y-ignore" and "#y-key" off reserved
 * tags, and check_start_tag returns the first failure of the three, in that order.
 */
#include "template_parser/rules/attribute_checks.hpp"

#include <string>
#include <vector>

#include "template_parser/rules/attribute_tests.hpp"
#include "template_parser/rules/builtin_rules.hpp"
#include "template_parser/rules/tag_names.hpp"
#include "template_parser/rules/text.hpp"

namespace velto::template_parser::rules {

namespace {

constexpr std::string_view kProps = "$y-props";
constexpr std::string_view kPrefixedProps = "y-$y-props";

std::string position_text(const ast::Token& token) {
  return "(line " + std::to_string(token.line_col().first) + ", column " +
         std::to_string(token.line_col().second) + ")";
}

// Puts `sep` only between neighbours: {"a", "b"} with ", " gives "a, b", one item gives itself,
// and an empty range gives an empty string; items must be appendable to std::string.
template <class Items>
std::string join(const Items& items, std::string_view sep) {
  std::string out;
  bool first = true;
  for (const auto& item : items) {
    if (!first) out += sep;
    first = false;
    out += item;
  }
  return out;
}

// Used when a key equals a props directive only under ASCII case folding, e.g. "$Y-Props"; the
// message names both exact spellings and the key as written.
CheckStatus directive_casing_error(const ast::HtmlAttr& attr) {
  return check_failed("Velto client directive names are lowercase. Write '" + std::string(kProps) +
                          "' or '" + std::string(kPrefixedProps) + "' instead of '" +
                          attr.key.content + "'.",
                      attr.token);
}

// Failure for a props directive on a tag that is_component_tag rejects; the message carries the
// tag name and the attribute's position.
CheckStatus directive_placement_error(const ast::HtmlStartTag& tag, const ast::HtmlAttr& attr) {
  return check_failed("'" + attr.key.content + "' is not supported on '<" + tag.name.content +
                          ">' " + position_text(attr.token) +
                          ". It is a client props directive and belongs on a Velto component "
                          "tag, including '<y-component>'.",
                      attr.token);
}

// Whether some checked key satisfies a required name (the `is` forms of y-element are
// matched in any ASCII case).
bool satisfies(std::string_view tag_name, std::string_view key, std::string_view member) {
  // An exact match satisfies any member on any tag; only y-element tags, whose name after "y-" may
  // be in any case, get the looser matching for "is" and "y-is", so elsewhere only exact keys
  // count.
  if (key == member) return true;
  if (!is_prefixed_name(tag_name, "element")) return false;
  if (member == "is") return is_dynamic_tag_is_attribute(tag_name, key);
  if (member == "y-is") return is_dynamic_tag_y_is_attribute(tag_name, key);
  return false;
}

// True when `key` equals, exactly, some name in some group; an empty group list never matches.
bool in_any_group(const std::vector<std::vector<std::string>>& groups, std::string_view key) {
  for (const auto& group : groups)
    for (const std::string& name : group)
      if (name == key) return true;
  return false;
}

bool in_group(const std::vector<std::string>& group, std::string_view key) {
  for (const std::string& name : group)
    if (name == key) return true;
  return false;
}

}  // namespace

CheckStatus check_client_directives(const ast::HtmlStartTag& tag) {
  for (const ast::HtmlAttr& attr : tag.attrs) {
    const auto& key = attr.key.content;
    // A key equal to a directive only after case folding fails with the casing error before
    // placement is looked at, so "Y-$Y-PROPS" reports its casing on any tag.
    if (support::ascii_iequals(key, kPrefixedProps)) {
      if (key != kPrefixedProps) return directive_casing_error(attr);
      if (!is_component_tag(tag.name.content)) return directive_placement_error(tag, attr);
    } else if (support::ascii_iequals(key, kProps)) {
      if (key != kProps) return directive_casing_error(attr);
      // A missing value and a value of white space only both count as empty; this comes before
      // placement, so an empty "$y-props" on a plain element reports the value first.
      if (!attr.inner_value || support::is_white_space_text(attr.inner_value->content))
        return check_failed(
            "'$y-props' must have a non-empty client expression value, e.g. "
            "$y-props=\"{ theme: currentTheme }\".",
            attr.token);
      if (!is_component_tag(tag.name.content)) return directive_placement_error(tag, attr);
    }
  }
  return check_passed();
}

// Built-in rules win over the caller's, so a user rule keyed "y-if" is never used for <y-if>;
// names not starting with "y-" skip the built-in table.
const TagRules* resolve_tag_rules(std::string_view tag_name, const TagRulesMap& user_rules) {
  // Every built-in rule belongs to a "y-" tag.
  if (tag_name.starts_with("y-"))
    if (const TagRules* builtin = builtin_rules_for_tag(tag_name)) return builtin;
  return find_user_rules(user_rules, tag_name);
}

// A tag without rules passes. Otherwise the first failure of these is returned, in this order: a
// key outside every allowed group, two keys from one allowed group, and a required group that no
// key satisfies.
CheckStatus check_tag_rules(const ast::HtmlStartTag& tag, const TagRulesMap& user_rules) {
  const std::string_view tag_name = tag.name.content;
  const TagRules* rules = resolve_tag_rules(tag_name, user_rules);
  if (!rules) return check_passed();

  // The keys the rules count, read in place; lists are made only for a message.
  const bool component = is_component_tag(tag_name);
  // Walks the attributes again on each call; every check below calls it once to decide and, only
  // on failure, again to build the message.
  const auto for_each_checked = [&](auto&& f) {
    for_each_rule_counted_attribute(tag.attrs, component,
                                    [&](const ast::HtmlAttr& a) { f(std::string_view(a.key.content)); });
  };
  bool has_bind = false;
  // Any "y-bind" attribute waives the required-group check below entirely, even though y-bind
  // itself is never rule-counted.
  for (const ast::HtmlAttr& attr : tag.attrs) has_bind = has_bind || attr.key.content == "y-bind";

  // Absent allowed_attrs means any attribute is accepted, and neither the membership check nor the
  // one-per-group check runs.
  if (rules->allowed_attrs) {
    const auto& allowed = *rules->allowed_attrs;
    bool any_invalid = false;
    for_each_checked([&](std::string_view key) { any_invalid = any_invalid || !in_any_group(allowed, key); });
    // The first pass only flags a problem. For <y-if cond="x" foo>, the message lists the allowed
    // names 'cond' and the invalid key foo.
    if (any_invalid) {
      std::vector<std::string_view> invalid;
      for_each_checked([&](std::string_view key) {
        if (!in_any_group(allowed, key)) invalid.push_back(key);
      });
      std::vector<std::string_view> names;
      for (const auto& group : allowed)
        for (const std::string& name : group) names.push_back(name);
      return check_failed("Tag '<" + std::string(tag_name) +
                              ">' can only have the following attributes: '" +
                              join(names, "', '") + "'. Found invalid attributes: " +
                              join(invalid, ", ") + ".",
                          tag.token);
    }
    for (const auto& group : allowed) {
      size_t found_count = 0;
      for_each_checked([&](std::string_view key) { found_count += in_group(group, key); });
      // One key per group is fine; two, e.g. "name" and "y-name" on <y-fill>, fail and list every
      // key of that group that was found.
      if (found_count < 2) continue;
      std::vector<std::string_view> found;
      for_each_checked([&](std::string_view key) {
        if (in_group(group, key)) found.push_back(key);
      });
      return check_failed("Tag '<" + std::string(tag_name) +
                              ">' must have only one of the attributes: " + join(group, ", ") +
                              ", but found multiple: " + join(found, ", ") + ".",
                          tag.token);
    }
  }

  // Each required group needs one counted key that satisfies one of its members. A one-member
  // group gets the shorter message: <y-for> without "each" fails with "must have a 'each'
  // attribute."
  if (!rules->required_attrs.empty() && !has_bind) {
    for (const auto& group : rules->required_attrs) {
      bool satisfied = false;
      for_each_checked([&](std::string_view key) {
        for (const std::string& member : group)
          satisfied = satisfied || satisfies(tag_name, key, member);
      });
      if (satisfied) continue;
      if (group.size() == 1)
        return check_failed("Tag '<" + std::string(tag_name) + ">' must have a '" + group[0] +
                                "' attribute.",
                            tag.token);
      return check_failed("Tag '<" + std::string(tag_name) +
                              ">' must have one of the following attributes: '" +
                              join(group, "', '") + "'.",
                          tag.token);
    }
  }
  return check_passed();
}

CheckStatus check_meta_attribute_placement(const ast::HtmlStartTag& tag) {
  for (const ast::HtmlAttr& attr : tag.attrs) {
    // Only meta attributes are checked; the two known keys each supply the tail of the message,
    // which closes the parenthesis opened in the shared text below.
    if (attr.kind != ast::HtmlAttrKind::Meta) continue;
    const auto& key = attr.key.content;
    const char* belongs = nullptr;
    if (key == "#y-ignore") {
      belongs = "the ignored subtree) or on a component tag (the ignored component range).";
    } else if (key == "#y-key") {
      belongs = "the morph pairing key) or on a component tag (the key of the child instance).";
    } else {
      // Any other meta key fails as an internal error instead of a user error.
      return check_failed(
          "Internal error: unexpected '#y-*' attribute '" + key + "' reached placement validation.",
          attr.token);
    }
    // Only reserved tag names reject the two meta attributes; every other tag, plain or component,
    // accepts them.
    if (is_reserved_tag_name(tag.name.content))
      return check_failed("'" + key + "' is not supported on '<" + tag.name.content + ">' " +
                              position_text(attr.token) +
                              ". It belongs on a plain HTML element (" + belongs,
                          attr.token);
  }
  return check_passed();
}

CheckStatus check_start_tag(const ast::HtmlStartTag& tag, const TagRulesMap& user_rules) {
  if (auto s = check_client_directives(tag); !s) return s;
  if (auto s = check_tag_rules(tag, user_rules); !s) return s;
  return check_meta_attribute_placement(tag);
}

}  // namespace velto::template_parser::rules
