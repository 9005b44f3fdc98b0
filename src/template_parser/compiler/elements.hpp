#pragma once
// Elements and components. A plain element becomes literal tag text wherever its attributes
// are static, so it merges with the text around it; what must be decided at run time
// becomes a call: ElementAttrsNode, ElementKeyNode, SlotNode, FillNode or ComponentNode.
// The dynamic tags `y-element` and `y-component` take their real tag from `is`.

#include <optional>
#include <string_view>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/compiler/compile_context.hpp"

namespace velto::template_parser::compiler {

// A plain element as it is written: the node (borrowed), the tag name written, and what a
// `y-element` resolved by its `is` leaves out.
struct PlainElement {
  const ast::Node* node;
  std::string_view name;
  bool drop_is_attributes = false;  // attributes named `is` in any ASCII case
  bool as_self_closing = false;     // its (blank) body and end tag are not written
};

inline PlainElement plain_element(const ast::Node& node) {
  return PlainElement{&node, node.start_tag().name.content};
}

// Writes the values of a plain element (tag texts and calls) up to its body; an element
// with a body hands the body and the tag name to close it with back to the caller.
CompileResult<std::optional<OpenBody>> compile_plain_element(CompileContext& ctx,
                                                             const PlainElement& element);

// `call_name` is "SlotNode" or "FillNode".
Status compile_slot_fill_node(CompileContext& ctx, const ast::Node& node,
                              std::string_view call_name);

// `kind_word` is "range" (components) or "element" (a `y-element` compiled as a component).
Status compile_component_node(CompileContext& ctx, const ast::Node& node,
                              std::string_view kind_word);

// `<y-component>` (any ASCII case after "y-"): resolved by its static `is`, then compiled
// as a component.
Status compile_dynamic_component(CompileContext& ctx, const ast::Node& node);

// `<y-element>` (any ASCII case after "y-"): a plain element named by its static `is`, or
// a component when the tag is only known at run time or holds fills.
// A plain element hands its body back as compile_plain_element does.
CompileResult<std::optional<OpenBody>> compile_dynamic_element(CompileContext& ctx,
                                                               const ast::Node& node);

// A non-empty name of ASCII letters, digits, "-", "." and "_" that begins with a letter.
bool is_valid_tag_name(std::string_view text);

// True when some element is not a blank Text.
bool has_meaningful_children(const ast::List<ast::TemplateElement>& elements);

}  // namespace velto::template_parser::compiler
