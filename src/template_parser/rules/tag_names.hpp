#pragma once
// Classes of tag and attribute names, the casing rule for the language's own tags, and the
// search for the `<y-fill>` elements that belong to a component. The prefix "y-" is always
// compared exactly; where case is ignored, only the ASCII letters are folded.

#include <string_view>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/rules/check_error.hpp"

namespace velto::template_parser::rules {

// The eight reserved control tags, lower case.
inline constexpr std::string_view kReservedTagNames[] = {
    "y-if", "y-elif", "y-else", "y-for", "y-empty", "y-raw", "y-fill", "y-slot"};

// "y-" (exact) and then one of the reserved names' rest in any ASCII case.
bool is_reserved_tag_name(std::string_view name);

// "y-" (exact), neither a reserved tag nor "y-element" in any ASCII case.
bool is_component_tag(std::string_view name);

// "$y-props", "y-$y-props", or a key that, without one leading "y-", begins with "@" or
// "x-on:".
bool is_client_expression_attribute(std::string_view key);

// Refuses "Y-" prefixes and reserved tags written with upper-case letters, at the name's
// span.
CheckStatus check_tag_name_casing(const ast::Token& name, bool is_end_tag);

// A `<y-fill>` found for a component, with whether a `y-for` and any control-flow tag lie
// between the component and the fill.
struct FillRecord {
  const ast::Node* fill = nullptr;
  bool in_loop = false;
  bool in_control_flow = false;
};

// The `<y-fill>` nodes among `elements` and, recursively, in the bodies of control-flow
// tags, in document order. Depth is bounded by the tree builder's nesting limit; the walk
// itself keeps an explicit stack.
std::vector<FillRecord> collect_fill_children(const ast::List<ast::TemplateElement>& elements);

// Whether collect_fill_children would find any fill (stops at the first).
bool has_fill_children(const ast::List<ast::TemplateElement>& elements);

// The tags whose slots are checked: "y-" (exact) and not a reserved tag.
bool is_component_candidate(std::string_view name);

// Node accessors shared by the checks.
const ast::HtmlStartTag& start_tag_of(const ast::Node& node);
const ast::Template* body_of(const ast::Node& node);
const ast::Node* node_of(const ast::TemplateElement& element);

}  // namespace velto::template_parser::rules
