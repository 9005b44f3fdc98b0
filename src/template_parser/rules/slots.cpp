/*
 * Enforces the `<y-fill>` and slot rules of component tags. contains_only_fills and
 * check_fill_siblings look through a body and descend into control-flow tags, since fills may sit
 * inside them. check_component_slots takes the fill records the caller gathered and resolves each
 * fill's slot. It then checks the fills against the tag's rules: built-in rules first, then user
 * rules, else an empty default. The checks cover allowed names, slot-data fields, duplicates, the
 * room left for dynamic fills, and required slots, and each check returns its first failure.
 */
#include "template_parser/rules/slots.hpp"

#include <string>

#include "template_parser/rules/builtin_rules.hpp"
#include "template_parser/rules/control_flow.hpp"
#include "template_parser/rules/text.hpp"
#include "template_parser/rules/tree_walk.hpp"
#include "template_parser/rules/view_set.hpp"

namespace velto::template_parser::rules {

namespace {

// Used for component tags that have neither built-in nor user rules; being a function-local
// static, the reference returned stays valid for the program's life.
const TagRules& default_slot_rules() {
  static const TagRules rules;
  return rules;
}

// Exact, case-sensitive comparison by a linear scan over the list.
bool contains(const std::vector<std::string>& names, std::string_view name) {
  for (const std::string& n : names)
    if (n == name) return true;
  return false;
}

// True only for a Text element whose content is all whitespace; nodes and expressions never count
// as blank.
bool is_blank_text(const ast::TemplateElement& element) {
  const auto* text = std::get_if<ast::Text>(&element.value);
  return text && support::is_white_space_text(text->token.content);
}

// The slot a fill names: the last of `y-name`, `y-bind` and `name` decides.
struct FillSlot {
  // Absent means none of `y-name`, `y-bind` or `name` appears on the tag.
  enum Kind { Absent, Dynamic, Static } kind = Absent;
  std::string_view name;  // Static: the inner value, empty when there is none
};

// Scanning from the last attribute backwards lets the later key win: with `name="head"` followed
// by `y-bind`, the slot is Dynamic; with `y-name` followed by `name="head"`, it is Static "head".
FillSlot resolve_fill_slot(const ast::HtmlStartTag& tag) {
  for (auto it = tag.attrs.rbegin(); it != tag.attrs.rend(); ++it) {
    const auto& key = it->key.content;
    if (key == "y-name" || key == "y-bind") return {FillSlot::Dynamic, {}};
    if (key == "name")
      return {FillSlot::Static,
              it->inner_value ? std::string_view(it->inner_value->content) : std::string_view()};
  }
  return {};
}

// The data attribute that decides a fill's binding: the last "data" or "y-bind".
const ast::HtmlAttr* deciding_data_attribute(const ast::HtmlStartTag& tag) {
  // Scanning backwards gives the last such attribute, so a later `y-bind` overrides an earlier
  // `data`.
  for (auto it = tag.attrs.rbegin(); it != tag.attrs.rend(); ++it)
    if (it->key.content == "data" || it->key.content == "y-bind") return &*it;
  return nullptr;
}

// Only a `data` attribute that decides the binding, has a value and a parsed pattern is checked;
// each field's source must be among the declared fields, and the first one missing fails with the
// declared fields listed.
CheckStatus check_slot_data(const ast::HtmlStartTag& fill_tag, std::string_view slot,
                            const std::vector<std::string>& declared,
                            const ast::TokenText& component) {
  const ast::HtmlAttr* data = deciding_data_attribute(fill_tag);
  if (!data || data->key.content != "data" || !data->value || !data->fill_data_pattern)
    return check_passed();
  for (const ast::FillDataField& field : data->fill_data_pattern->fields) {
    if (contains(declared, field.source.content)) continue;
    std::string detail;
    if (declared.empty()) {
      detail = "This slot's declared data shape has no fields.";
    } else {
      detail = "Available fields: ";
      for (size_t i = 0; i < declared.size(); ++i) {
        if (i) detail += ", ";
        detail += declared[i];
      }
      detail += ".";
    }
    return check_failed("Slot '" + std::string(slot) + "' on tag '<" + component +
                            ">' does not expose a slot-data field named '" +
                            field.source.content + "'. " + detail,
                        field.source);
  }
  return check_passed();
}

// The counts are reported as given: `required` is the number of required slot names, `provided`
// the number of fills that were counted.
CheckStatus requires_error(const ast::HtmlStartTag& tag, size_t required, size_t provided) {
  return check_failed("Tag '<" + tag.name.content + ">' requires " + std::to_string(required) +
                          " slot(s), but only " + std::to_string(provided) +
                          " <y-fill> tag(s) were provided.",
                      tag.token);
}

// `filled` is a predicate telling whether a required slot name is filled; the first unfilled name
// in rule order is reported.
template <class Filled>
CheckStatus check_required_names(const ast::HtmlStartTag& tag, const TagRules& rules,
                                 const Filled& filled) {
  for (const std::string& name : rules.required_slots)
    if (!filled(name))
      return check_failed("Tag '<" + tag.name.content + ">' must have a slot named '" + name + "'.",
                          tag.token);
  return check_passed();
}

}  // namespace

bool is_fill_or_control_flow_tag(std::string_view name) {
  return name == "y-fill" || is_control_flow_tag(name);
}

// An empty body holds only fills and returns true; blank text is allowed between fills.
bool contains_only_fills(const ast::Template& body) {
  // Explicit stack: the bodies of control-flow nodes nest as deep as the template does.
  std::vector<const ast::Template*> pending{&body};
  while (!pending.empty()) {
    const ast::Template* current = pending.back();
    pending.pop_back();
    for (const ast::TemplateElement& element : current->elements) {
      if (const ast::Node* node = node_of(element)) {
        const auto& name = start_tag_of(*node).name.content;
        if (name == "y-fill") continue;
        if (!is_control_flow_tag(name)) return false;
        if (const ast::Template* inner = body_of(*node)) pending.push_back(inner);
        continue;
      }
      // Any expression, or any text that is not all whitespace, outside a fill means the body
      // holds more than fills.
      if (!is_blank_text(element)) return false;
    }
  }
  return true;
}

// Walks the body, descending into the bodies of control-flow tags; fills are skipped without
// looking inside them, and the walk stops at the first failing element.
CheckStatus check_fill_siblings(const ast::Template& body) {
  struct None {};
  CheckStatus result = check_passed();
  walk_elements(body.elements, None{}, [&](const ast::TemplateElement& element, const None&) {
    if (const ast::Node* node = node_of(element)) {
      const ast::HtmlStartTag& tag = start_tag_of(*node);
      if (tag.name.content == "y-fill") return WalkStep<None>::next();
      if (is_control_flow_tag(tag.name.content)) {
        const ast::Template* inner = body_of(*node);
        return inner ? WalkStep<None>::descend(inner, {}) : WalkStep<None>::next();
      }
      result = check_failed("Tag '<" + tag.name.content +
                                ">' cannot appear next to '<y-fill>' tags. When a component body "
                                "contains '<y-fill>' tags, all other content must be inside the "
                                "fills.",
                            tag.token);
    } else if (const auto* expr = ast::expr_if(element)) {
      result = check_failed(
          "Expression cannot appear next to '<y-fill>' tags. When a component body contains "
          "'<y-fill>' tags, all other content must be inside the fills.",
          expr->token);
    } else if (const auto& text = std::get<ast::Text>(element.value);
               !support::is_white_space_text(text.token.content)) {
      result = check_failed(
          "Text cannot appear next to '<y-fill>' tags. When a component body contains "
          "'<y-fill>' tags, all other content must be inside the fills (whitespace-only text is "
          "allowed for formatting).",
          text.token);
    }
    // Stopping at the first failure keeps `result` from being overwritten by a later element.
    return result ? WalkStep<None>::next() : WalkStep<None>::stop();
  });
  return result;
}

CheckStatus check_component_slots(const ast::Node& node, const std::vector<FillRecord>& fills,
                                  const TagRulesMap& user_rules) {
  const ast::HtmlStartTag& tag = start_tag_of(node);
  const auto& tag_name = tag.name.content;
  // Tags that are not component candidates have no slot rules to check.
  if (!is_component_candidate(tag_name)) return check_passed();
  const TagRules* found = builtin_rules_for_tag(tag_name);
  if (!found) found = find_user_rules(user_rules, tag_name);
  const TagRules& rules = found ? *found : default_slot_rules();
  const ast::Template* body = body_of(node);

  // With no fills, any non-blank body content counts as one fill of the `default` slot: for
  // required_slots {"default"} and the body text "hi", provided is 1 and the name check passes.
  if (fills.empty()) {
    bool has_content = false;
    if (body)
      for (const ast::TemplateElement& element : body->elements)
        has_content = has_content || !is_blank_text(element);
    size_t provided = has_content ? 1 : 0;
    if (has_content && rules.allowed_slots && !contains(*rules.allowed_slots, "default"))
      return check_failed("Tag '<" + tag_name +
                              ">' does not allow a 'default' slot, but body content was provided.",
                          tag.token);
    if (rules.required_slots.empty()) return check_passed();
    if (rules.required_slots.size() > provided)
      return requires_error(tag, rules.required_slots.size(), provided);
    return check_required_names(tag, rules,
                                [&](std::string_view n) { return has_content && n == "default"; });
  }

  // Once fills exist, every other non-blank element must sit inside a fill.
  if (body)
    if (auto s = check_fill_siblings(*body); !s) return s;

  // The sets hold views into the fill tags' values, so they are valid only while the tree is.
  ViewSet filled;
  ViewSet allowed_used;
  ViewSet first_outside_control_flow;
  size_t provided = 0;
  size_t dynamic_outside = 0;
  bool any_dynamic = false;
  bool dynamic_in_loop = false;

  for (const FillRecord& record : fills) {
    const ast::HtmlStartTag& fill_tag = start_tag_of(*record.fill);
    FillSlot slot = resolve_fill_slot(fill_tag);
    // A fill with no slot name counts toward the required total but fills no named slot.
    if (slot.kind == FillSlot::Absent) {
      ++provided;
      continue;
    }
    // A dynamic slot name is not known here. One inside a loop may fill any number of slots, so it
    // is not counted and it turns off the required-slot checks below.
    if (slot.kind == FillSlot::Dynamic) {
      any_dynamic = true;
      if (!record.in_control_flow) ++dynamic_outside;
      if (record.in_loop)
        dynamic_in_loop = true;
      else
        ++provided;
      continue;
    }
    std::string_view name = slot.name;
    if (rules.allowed_slots) {
      if (!contains(*rules.allowed_slots, name))
        return check_failed("Tag '<" + tag_name + ">' does not allow a slot named '" +
                                std::string(name) + "'.",
                            fill_tag.token);
      allowed_used.insert(name);
    }
    if (auto it = rules.slot_data_fields.find(name);
        it != rules.slot_data_fields.end())
      if (auto s = check_slot_data(fill_tag, name, it->second, tag_name); !s) return s;
    // Only fills outside control flow are checked for duplicates. Two same-named fills in separate
    // control-flow branches pass.
    if (!record.in_control_flow && !first_outside_control_flow.insert(name))
      return check_failed("Duplicate <y-fill> with name='" + std::string(name) +
                              "' found. Each fill name can only appear once.",
                          fill_tag.token);
    filled.insert(name);
    ++provided;
  }

  // Example: allowed {"a","b","c"} with a static fill "a" leaves remaining 2. Three dynamic fills
  // outside control flow then exceed it and fail.
  if (rules.allowed_slots && dynamic_outside > 0) {
    const size_t allowed = rules.allowed_slots->size();
    const size_t statically = allowed_used.size();
    const size_t remaining = allowed > statically ? allowed - statically : 0;
    if (dynamic_outside > remaining)
      return check_failed(
          "Tag '<" + tag_name + ">' allows " + std::to_string(allowed) + " slot(s), but " +
              std::to_string(statically) + " are statically filled and there are " +
              std::to_string(dynamic_outside) +
              " additional dynamic fill(s) outside control flow. The dynamic fill(s) will either "
              "duplicate an existing slot or use a non-allowed name.",
          tag.token);
  }

  // The count check still applies when dynamic fills exist, but their names are unknown. The
  // per-name check runs only when every named fill is static.
  if (!rules.required_slots.empty() && !dynamic_in_loop) {
    if (provided < rules.required_slots.size())
      return requires_error(tag, rules.required_slots.size(), provided);
    if (!any_dynamic)
      return check_required_names(tag, rules,
                                  [&](std::string_view n) { return filled.contains(n); });
  }
  return check_passed();
}

}  // namespace velto::template_parser::rules
