/*
 * Classifies tag and attribute names for the template checks and finds the `<y-fill>` nodes of a
 * component. Reserved names are matched by length, the exact "y-" prefix and a switch on the third
 * byte. Component tags are the other "y-" names. has_fill_children and collect_fill_children both
 * use walk_elements and enter only the bodies of control-flow tags, so fills under any other tag
 * are not seen. The first stops at the first fill; the second records each fill with its loop and
 * control-flow flags.
 */
#include "template_parser/rules/tag_names.hpp"

#include <initializer_list>
#include <string>

#include "template_parser/rules/control_flow.hpp"
#include "template_parser/rules/text.hpp"
#include "template_parser/rules/tree_walk.hpp"

namespace velto::template_parser::rules {

namespace {

// The reserved name that `name` spells in some ASCII case, if any.
std::string_view reserved_spelling(std::string_view name) {
  // The reserved names are 4 to 7 bytes long: most tag names are ruled out by length, the rest
  // by their third letter.
  if (name.size() < 4 || name.size() > 7 || !name.starts_with("y-")) return {};
  const std::string_view rest = name.substr(3);
  // rest skips the third byte, which the switch has already matched case-insensitively, so spelled
  // needs only equal length and equal rest: "y-ELSE" fails "y-elif" ("LSE" against "lif") and
  // returns "y-else".
  const auto spelled = [&](std::string_view reserved) {
    return reserved.size() == name.size() && support::ascii_iequals(rest, reserved.substr(3));
  };
  switch (support::ascii_lower(name[2])) {
    case 'i':
      return spelled("y-if") ? "y-if" : std::string_view();
    case 'e':
      for (std::string_view r : std::initializer_list<std::string_view>{"y-elif", "y-else", "y-empty"})
        if (spelled(r)) return r;
      return {};
    case 'f':
      for (std::string_view r : std::initializer_list<std::string_view>{"y-for", "y-fill"})
        if (spelled(r)) return r;
      return {};
    case 'r':
      return spelled("y-raw") ? "y-raw" : std::string_view();
    case 's':
      return spelled("y-slot") ? "y-slot" : std::string_view();
    default:
      return {};
  }
}

}  // namespace

bool is_reserved_tag_name(std::string_view name) { return !reserved_spelling(name).empty(); }

bool is_component_tag(std::string_view name) {
  return name.starts_with("y-") && !is_prefixed_name(name, "element") &&
         !is_reserved_tag_name(name);
}

bool is_client_expression_attribute(std::string_view key) {
  // "y-$y-props" is named outright because stripping its "y-" leaves "$y-props", which starts with
  // neither "@" nor "x-on:". Only one prefix is removed, so "y-@click" is true and "y-y-@click"
  // false.
  if (key == "$y-props" || key == "y-$y-props") return true;
  if (key.starts_with("y-")) key.remove_prefix(2);
  return key.starts_with("@") || key.starts_with("x-on:");
}

CheckStatus check_tag_name_casing(const ast::Token& name_token, bool is_end_tag) {
  std::string_view name = name_token.content;
  const char* slash = is_end_tag ? "/" : "";
  // The rest is kept as written, so "<Y-IF>" is told to write "<y-IF>". reserved_spelling never
  // matches a "Y-" name, so the check below cannot catch these.
  if (name.size() >= 2 && name[0] == 'Y' && name[1] == '-') {
    std::string message = "Velto component tag prefixes are lowercase. Write '<";
    message.append(slash).append("y-").append(name.substr(2)).append(">' instead of '<");
    message.append(slash).append(name).append(">'.");
    return check_failed(std::move(message), name_token);
  }
  std::string_view reserved = reserved_spelling(name);
  // A reserved spelling that differs from the name means an upper-case letter: "y-Raw" gives
  // "Write '<y-raw>' instead of '<y-Raw>'". Names that are not reserved, such as "y-MyCard", pass.
  if (!reserved.empty() && reserved != name) {
    std::string message = "Reserved Velto structural tags are lowercase. Write '<";
    message.append(slash).append(reserved).append(">' instead of '<");
    message.append(slash).append(name).append(">'.");
    return check_failed(std::move(message), name_token);
  }
  return check_passed();
}

const ast::HtmlStartTag& start_tag_of(const ast::Node& node) { return node.start_tag(); }

const ast::Template* body_of(const ast::Node& node) {
  const auto* with_body = std::get_if<ast::Node::WithBody>(&node.value);
  return with_body ? &with_body->body.get() : nullptr;
}

const ast::Node* node_of(const ast::TemplateElement& element) {
  return ast::node_if(element);
}

// Differs from is_component_tag only in accepting "y-element" in any ASCII case.
bool is_component_candidate(std::string_view name) {
  return name.starts_with("y-") && !is_reserved_tag_name(name);
}

bool has_fill_children(const ast::List<ast::TemplateElement>& elements) {
  bool found = false;
  walk_elements(elements, 0, [&](const ast::TemplateElement& element, int) {
    const ast::Node* node = node_of(element);
    if (!node) return WalkStep<int>::next();
    const auto& name = start_tag_of(*node).name.content;
    if (name == "y-fill") {
      found = true;
      return WalkStep<int>::stop();
    }
    const ast::Template* body = body_of(*node);
    if (!body || !is_control_flow_tag(name)) return WalkStep<int>::next();
    return WalkStep<int>::descend(body, 0);
  });
  return found;
}

std::vector<FillRecord> collect_fill_children(const ast::List<ast::TemplateElement>& elements) {
  struct Flags {
    bool in_loop = false;
    bool in_control_flow = false;
  };
  std::vector<FillRecord> fills;
  walk_elements(elements, Flags{}, [&](const ast::TemplateElement& element, const Flags& flags) {
    const ast::Node* node = node_of(element);
    if (!node) return WalkStep<Flags>::next();
    const auto& name = start_tag_of(*node).name.content;
    if (name == "y-fill") {
      fills.push_back({node, flags.in_loop, flags.in_control_flow});
      return WalkStep<Flags>::next();
    }
    const ast::Template* body = body_of(*node);
    if (!body || !is_control_flow_tag(name)) return WalkStep<Flags>::next();
    // in_loop stays set below any y-for, so y-if > y-for > y-fill and y-for > y-if > y-fill both
    // record {true, true}, and a direct child records {false, false}.
    return WalkStep<Flags>::descend(body, Flags{flags.in_loop || name == "y-for", true});
  });
  return fills;
}

}  // namespace velto::template_parser::rules
