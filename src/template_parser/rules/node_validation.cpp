/*
 * Validates a node once it is finished, given the open tags around it and its earlier siblings.
 * validate_finished_node runs a fixed sequence and returns the first failure, or else whether the
 * node's body has y-fill children. The sequence is tag-name casing, y-fill placement, the
 * start-tag checks, two attribute passes, component slots, chain order and fill grouping. The
 * first pass uses NameTable to find repeated keys and two spellings of one logical name; the
 * second checks values that must be non-blank or must be expressions. Fill records are gathered
 * only for component candidates, for the slot check.
 */
#include "template_parser/rules/node_validation.hpp"

#include <optional>
#include <string>
#include <unordered_map>

#include "template_parser/rules/attribute_checks.hpp"
#include "template_parser/rules/attribute_tests.hpp"
#include "template_parser/rules/builtin_rules.hpp"
#include "template_parser/rules/control_flow.hpp"
#include "template_parser/rules/slots.hpp"
#include "template_parser/rules/tag_names.hpp"
#include "template_parser/rules/text.hpp"

namespace velto::template_parser::rules {

namespace {


std::string_view tag_name_of(const ast::Node& node) { return start_tag_of(node).name.content; }

bool is_blank_value(const ast::HtmlAttr& attr) {
  return !attr.inner_value || support::is_white_space_text(attr.inner_value->content);
}

// Walks the open tags from innermost outwards, skipping control-flow tags. The first other owner
// decides: a reserved name or one without "y-" fails, and any other "y-" tag passes. When no such
// owner exists, the fill fails with the top-level message.
CheckStatus check_fill_placement(const ast::HtmlStartTag& tag, const OpenTagNames& open) {
  for (size_t i = open.count; i-- > 0;) {
    std::string_view owner = open[i];
    if (is_control_flow_tag(owner)) continue;
    if (is_reserved_tag_name(owner) || !owner.starts_with("y-"))
      return check_failed("Tag '<y-fill>' cannot be inside '<" + std::string(owner) +
                              ">'. It must be inside a component tag (e.g., '<y-component>' or "
                              "'<y-MyComp>').",
                          tag.token);
    return check_passed();
  }
  return check_failed(
      "Tag '<y-fill>' must be inside a component tag (e.g., '<y-component>' or '<y-MyComp>').",
      tag.token);
}

// A recorded control-flow attribute of one group.
struct FlowAttribute {
  // Only `attr` is read back, for messages; `primary` is true for y-if or y-for.
  const ast::HtmlAttr* attr = nullptr;
  bool primary = false;
};

// Names met so far on one tag, compared exactly or in ASCII case folding, each with the
// first key that brought it. A tag usually has a few attributes: they are searched in a short
// table with no allocation; past that the names move to a hash map, so that very many
// attributes stay linear.
class NameTable {
 public:
  explicit NameTable(bool fold) : fold_(fold) {}

  // The key recorded with `name`, or nothing after recording `key` for it.
  std::optional<std::string_view> find_or_add(std::string_view name, std::string_view key) {
    // Once kSmall names are held, the next new call moves all of them into the hash map under
    // their folded form, and every later call uses only the map; e.g. the ninth call triggers the
    // move.
    if (large_ || count_ == kSmall) {
      if (!large_) {
        large_.emplace();
        for (size_t i = 0; i < count_; ++i) large_->try_emplace(folded(small_[i].name), small_[i].key);
      }
      auto [it, added] = large_->try_emplace(folded(name), key);
      if (added) return std::nullopt;
      return it->second;
    }
    // Small mode compares with ascii_iequals when folding, so no lower-cased copy is made; the map
    // needs one spelling per name, hence its folded string keys.
    for (size_t i = 0; i < count_; ++i) {
      const std::string_view seen = small_[i].name;
      if (fold_ ? support::ascii_iequals(seen, name) : seen == name) return small_[i].key;
    }
    // Stores views, not copies, so `name` and `key` must outlive the table; here they point into
    // the tag's attribute keys.
    small_[count_++] = Entry{name, key};
    return std::nullopt;
  }

 private:
  static constexpr size_t kSmall = 8;
  struct Entry {
    std::string_view name, key;
  };
  std::string folded(std::string_view name) const {
    return fold_ ? support::ascii_lowercase(name) : std::string(name);
  }

  bool fold_;
  size_t count_ = 0;
  // Raw storage: only the first `count_` entries are ever read, so none is set up in advance.
  union {
    Entry small_[kSmall];
  };
  std::optional<std::unordered_map<std::string, std::string_view>> large_;
};

// Joins the names of group 0 (the conditional names) or, for any other value, the loop names, for
// the message.
std::string group_names(int group) {
  std::string names;
  for (std::string_view n : group == 0 ? std::span<const std::string_view>(kConditionalNames)
                                       : std::span<const std::string_view>(kLoopNames)) {
    if (!names.empty()) names += ", ";
    names += n;
  }
  return names;
}

CheckStatus first_attribute_pass(const ast::HtmlStartTag& tag) {
  const std::string_view tag_name = tag.name.content;
  // Plain HTML tags and y-element in any case compare attribute names case-insensitively; every
  // other "y-" tag, components included, compares them exactly.
  const bool fold = !tag_name.starts_with("y-") || is_prefixed_name(tag_name, "element");
  const bool component = is_component_tag(tag_name);
  NameTable seen(fold);
  NameTable logical(fold);  // logical name -> first key
  std::optional<FlowAttribute> groups[2];

  for (const ast::HtmlAttr& attr : tag.attrs) {
    const std::string_view key = attr.key.content;
    // "y-bind" may repeat and never clashes with any other key.
    if (key == "y-bind") continue;

    // Each key is both name and recorded value: "Class" after "class" is a duplicate on a plain
    // tag, but not on a component.
    if (seen.find_or_add(key, key))
      return check_failed("Duplicate attribute '" + std::string(key) +
                              "' found. Each attribute name can only appear once (except "
                              "'y-bind').",
                          attr.token);

    int group = -1;
    bool primary = false;
    // Both lists are searched exactly. Two keys of one group, e.g. y-if with y-else, fail at the
    // second key; keys of different groups are checked after the loop.
    for (size_t i = 0; i < std::size(kConditionalNames); ++i)
      if (key == kConditionalNames[i]) group = 0, primary = i == 0;
    for (size_t i = 0; i < std::size(kLoopNames); ++i)
      if (key == kLoopNames[i]) group = 1, primary = i == 0;
    if (group >= 0) {
      if (const auto& earlier = groups[group]) {
        return check_failed("Cannot have both '" + std::string(earlier->attr->key.content) +
                                "' and '" + std::string(key) +
                                "' attributes on the same tag. Only one control flow attribute "
                                "from the group [" + group_names(group) + "] is allowed.",
                            attr.token);
      }
      groups[group] = FlowAttribute{&attr, primary};
      continue;
    }
    // Meta attributes take part only in the duplicate check above.
    if (attr.kind == ast::HtmlAttrKind::Meta) continue;

    // The logical name drops one "y-", so "title" and "y-title" clash. Under folding, class and
    // style are exempt in any spelling and may both appear.
    const std::string_view name = key.starts_with("y-") ? key.substr(2) : key;
    if (fold && (support::ascii_iequals(name, "class") || support::ascii_iequals(name, "style")))
      continue;
    const std::optional<std::string_view> earlier = logical.find_or_add(name, key);
    if (!earlier) continue;
    // On a component, two spellings that both pass is_client_expression_attribute may coexist.
    if (component && is_client_expression_attribute(*earlier) &&
        is_client_expression_attribute(key))
      continue;
    return check_failed("Attributes '" + std::string(*earlier) + "' and '" + std::string(key) +
                            "' provide the same logical attribute '" +
                            (fold ? support::ascii_lowercase(name) : std::string(name)) +
                            "'. Choose one explicit spelling; use 'y-bind' for values supplied "
                            "dynamically.",
                        attr.token);
  }

  // A conditional with y-for passes; a conditional with y-empty fails, and the error points at the
  // loop attribute.
  if (groups[0] && groups[1] && !groups[1]->primary) {
    const auto& cond = groups[0]->attr->key.content;
    const auto& loop = groups[1]->attr->key.content;
    return check_failed("Cannot have '" + cond + "' together with '" + loop + "'. '" + cond +
                            "' has higher priority and will wrap the content before '" + loop +
                            "'.",
                        groups[1]->attr->token);
  }
  return check_passed();
}

CheckStatus second_attribute_pass(const ast::HtmlStartTag& tag) {
  const auto& tag_name = tag.name.content;
  const bool slot_or_fill = tag_name == "y-slot" || tag_name == "y-fill";
  for (const ast::HtmlAttr& attr : tag.attrs) {
    const auto& key = attr.key.content;
    // Blank means no value or white space only; the two static checks below use it before the kind
    // is looked at.
    const bool blank = is_blank_value(attr);
    if (is_dynamic_tag_is_attribute(tag_name, key) && blank)
      return check_failed("Tag '<" + tag_name + ">' static 'is' must have a non-empty value.",
                          attr.token);
    if (slot_or_fill && key == "name" && blank)
      return check_failed("Tag '<" + tag_name + ">' static 'name' must have a non-empty value.",
                          attr.token);
    // Static and meta attributes stop here, after the two blank-value checks above.
    if (attr.kind == ast::HtmlAttrKind::Static || attr.kind == ast::HtmlAttrKind::Meta) continue;
    if (attr.kind == ast::HtmlAttrKind::Template) {
      if (key == "y-bind")
        return check_failed(
            "'y-bind' must be an expression that resolves to a mapping; template values are not "
            "allowed.",
            attr.token);
      if (is_dynamic_tag_y_is_attribute(tag_name, key) || (slot_or_fill && key == "y-name") ||
          (tag_name == "y-slot" && key == "y-required"))
        return check_failed("'" + key + "' on '<" + tag_name +
                                ">' must be an expression; template values are not allowed.",
                            attr.token);
    }
    // y-else and y-empty may be valueless; any other attribute reaching here passes when its value
    // is not blank.
    if (key == "y-else" || key == "y-empty" || !blank) continue;
    if (key == "y-bind" || is_control_flow_tag(key))
      return check_failed("'" + key + "' attribute must have a non-empty value.", attr.token);
    // Drops the first two characters for the suggestion, e.g. "y-disabled" suggests "disabled";
    // min keeps substr in range for a key shorter than two.
    const std::string bare(key.substr(std::min<size_t>(2, key.size())));
    return check_failed("Dynamic attribute '" + key + "' must have a non-empty value. Write '" +
                            bare + "' for a static boolean attribute, or give it an expression: " +
                            key + "=\"...\".",
                        attr.token);
  }
  return check_passed();
}

// Only continuation names are checked, whether written as tags or as attributes. Siblings are
// scanned backwards from the nearest: white-space text is skipped and any other non-node content
// fails. The first node decides by its own effective name, so <div y-if> may precede <y-else>.
CheckStatus check_chain(const ast::HtmlStartTag& tag,
                        std::span<const ast::TemplateElement> siblings) {
  const std::string_view chain = effective_control_flow_name(tag);
  const std::span<const std::string_view>* predecessors = continuation_predecessors(chain);
  if (!predecessors) return check_passed();
  // The message is spelled out only on failure.
  const auto head = [&] {
    return "Tag '<" + std::string(chain) + ">' must follow one of: " +
           format_predecessor_list(*predecessors) + ". ";
  };
  for (size_t i = siblings.size(); i-- > 0;) {
    const ast::TemplateElement& element = siblings[i];
    const ast::Node* node = node_of(element);
    if (!node) {
      const auto* text = std::get_if<ast::Text>(&element.value);
      if (text && support::is_white_space_text(text->token.content)) continue;
      return check_failed(head() + "Found other content in between.", tag.token);
    }
    const std::string_view previous = effective_control_flow_name(start_tag_of(*node));
    for (std::string_view allowed : *predecessors)
      if (allowed == previous) return check_passed();
    return check_failed(head() + "Found '<" + std::string(previous) + ">' instead.", tag.token);
  }
  return check_failed(head() + "No previous tag found.", tag.token);
}

// Passes a node with no body, one whose tag name is not itself a control-flow tag, or one whose
// body holds only fills.
CheckStatus check_only_fills_inside(const ast::Node& node) {
  const ast::HtmlStartTag& tag = start_tag_of(node);
  const ast::Template* body = body_of(node);
  if (!body || !is_control_flow_tag(tag.name.content) || contains_only_fills(*body))
    return check_passed();
  return check_failed("Control flow tag '<" + tag.name.content +
                          ">' is a sibling of '<y-fill>' but contains non-fill content. When "
                          "mixed with '<y-fill>' tags, control flow tags must contain only "
                          "'<y-fill>' or other control flow tags.",
                      tag.token);
}

// Compares with the nearest earlier node, skipping text, but only when this node is a fill or
// siblings_have_fill is set; e.g. <div> after <y-fill> fails. Then both neighbours, if
// control-flow tags, must hold only fills.
CheckStatus check_fill_grouping(const ast::Node& node, const NodePlace& place) {
  const ast::Node* previous = nullptr;
  for (size_t i = place.siblings.size(); i-- > 0 && !previous;)
    previous = node_of(place.siblings[i]);
  if (!previous) return check_passed();
  if (tag_name_of(node) != "y-fill" && !place.siblings_have_fill) return check_passed();
  const bool node_grouped = is_fill_or_control_flow_tag(tag_name_of(node));
  const bool previous_grouped = is_fill_or_control_flow_tag(tag_name_of(*previous));
  if (node_grouped != previous_grouped)
    return check_failed("Tag '<" + std::string(tag_name_of(node)) + ">' cannot follow '<" +
                            std::string(tag_name_of(*previous)) +
                            ">' here. '<y-fill>' (and control flow) tags must be grouped "
                            "together, not mixed with other tags.",
                        start_tag_of(node).token);
  if (auto s = check_only_fills_inside(node); !s) return s;
  return check_only_fills_inside(*previous);
}

}  // namespace

// Returns whether the body has y-fill children, or the first failure; place.body_has_fills, when
// set, is used instead of searching the body.
support::Result<bool, CheckError> validate_finished_node(const ast::Node& node,
                                                         const NodePlace& place,
                                                         const TagRulesMap& user_rules) {
  const ast::HtmlStartTag& tag = start_tag_of(node);
  const auto* with_body = std::get_if<ast::Node::WithBody>(&node.value);

  // Only a component needs the fills themselves; any other node only whether it has some.
  // Both searches walk the same elements, so the fills exist exactly when the first finds one.
  std::vector<FillRecord> fills;
  bool has_fills = false;
  if (with_body) {
    has_fills = place.body_has_fills ? *place.body_has_fills
                                     : has_fill_children(with_body->body->elements);
    if (has_fills && is_component_candidate(tag.name.content))
      fills = collect_fill_children(with_body->body->elements);
  }

  // Casing is reported first and the sibling checks come last, so a node with broken attributes
  // reports those before any chain or grouping error.
  auto run = [&]() -> CheckStatus {
    if (auto s = check_tag_name_casing(tag.name, false); !s) return s;
    if (with_body)
      if (auto s = check_tag_name_casing(with_body->end_tag.name, true); !s) return s;
    // Only a tag named exactly "y-fill" is checked against its owners.
    if (tag.name.content == "y-fill")
      if (auto s = check_fill_placement(tag, place.open); !s) return s;
    if (auto s = check_start_tag(tag, user_rules); !s) return s;
    if (auto s = first_attribute_pass(tag); !s) return s;
    if (auto s = second_attribute_pass(tag); !s) return s;
    if (auto s = check_component_slots(node, fills, user_rules); !s) return s;
    if (auto s = check_chain(tag, place.siblings); !s) return s;
    return check_fill_grouping(node, place);
  };
  CheckStatus status = run();
  if (!status) return support::make_err(std::move(status).error());
  return has_fills;
}

}  // namespace velto::template_parser::rules
