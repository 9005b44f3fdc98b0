/*
 * Builds and reads the syntax tree's tagged unions. make_body_node fills a body node inside the
 * box of a default TemplateElement, and make_self_closing_node returns a bare Node that element_of
 * boxes later. The node_* readers visit Node's variant to reach the fields both alternatives
 * share, or return null where only a body node has the field. The static asserts pin the default
 * alternatives these builders rely on, so reordering either variant fails at compile time rather
 * than at a std::get.
 */
#include "template_parser/parser/tree_access.hpp"

#include <type_traits>
#include <variant>

namespace velto::template_parser::parser {

// A default element is a boxed empty node with a body, which the builders below fill in place.
static_assert(std::is_same_v<std::variant_alternative_t<0, decltype(ast::TemplateElement::value)>,
                             ast::Box<ast::Node>>);
static_assert(std::is_same_v<std::variant_alternative_t<0, decltype(ast::Node::value)>,
                             ast::NodeWithBody>);

ast::TemplateElement make_body_node(ast::HtmlStartTag&& start_tag, ast::HtmlEndTag&& end_tag,
                                    ast::Template&& body, NodeParts&& parts) {
  // An element starts as a boxed empty node with a body: it is filled where it stays.
  ast::TemplateElement element;
  // The asserts above guarantee that a default element holds a Box<Node> whose Node is a
  // NodeWithBody, so this std::get cannot throw bad_variant_access.
  auto& n = std::get<ast::NodeWithBody>(ast::as_node(element).value);
  n.start_tag = std::move(start_tag);
  n.end_tag = std::move(end_tag);
  // The body's lists go straight into the node's shared body; an empty body shares nothing.
  static_assert(sizeof(ast::Template) == 4 * sizeof(ast::List<int>), "a list is left out");
  // mut() is reached only when at least one list is non-empty, so an empty body leaves n.body
  // untouched.
  if (!body.elements.empty() || !body.comments.empty() || !body.used_variables.empty() ||
      !body.slots.empty()) {
    ast::Template& shared = n.body.mut();
    // Each list is swapped rather than copied; `body` is an rvalue the caller gives up, so what it
    // holds afterwards does not matter.
    shared.elements.swap(body.elements);
    shared.comments.swap(body.comments);
    shared.used_variables.swap(body.used_variables);
    shared.slots.swap(body.slots);
  }
  n.used_variables = std::move(parts.used_variables);
  n.introduced_variables = std::move(parts.introduced_variables);
  n.comments = std::move(parts.comments);
  n.contains_fills = parts.contains_fills;
  return element;
}

// Unlike make_body_node, this returns the Node by value, and element_of moves it into an element's
// box.
ast::Node make_self_closing_node(ast::HtmlStartTag&& start_tag, NodeParts&& parts) {
  ast::Node node{ast::NodeSelfClosing{}};
  auto& n = std::get<ast::NodeSelfClosing>(node.value);
  n.start_tag = std::move(start_tag);
  n.used_variables = std::move(parts.used_variables);
  n.introduced_variables = std::move(parts.introduced_variables);
  n.comments = std::move(parts.comments);
  n.contains_fills = parts.contains_fills;
  return node;
}

const ast::HtmlStartTag& node_start_tag(const ast::Node& node) {
  // Both alternatives have a start_tag, so the generic lambda compiles for each; the explicit
  // reference return type keeps std::visit from copying the tag.
  return std::visit([](const auto& n) -> const ast::HtmlStartTag& { return n.start_tag; }, node.value);
}
const ast::HtmlEndTag* node_end_tag(const ast::Node& node) {
  const auto* n = std::get_if<ast::NodeWithBody>(&node.value);
  return n ? &n->end_tag : nullptr;
}
ast::Template* node_body(ast::Node& node) {
  auto* n = std::get_if<ast::NodeWithBody>(&node.value);
  // The mutable overload goes through mut() while the const one below uses get(), so only writers
  // get the unshared body.
  return n ? &n->body.mut() : nullptr;
}
const ast::Template* node_body(const ast::Node& node) {
  const auto* n = std::get_if<ast::NodeWithBody>(&node.value);
  return n ? &n->body.get() : nullptr;
}
ast::List<ast::Token>& node_used_variables(ast::Node& node) {
  return std::visit([](auto& n) -> ast::List<ast::Token>& { return n.used_variables; }, node.value);
}
const ast::List<ast::Token>& node_used_variables(const ast::Node& node) {
  return std::visit(
      [](const auto& n) -> const ast::List<ast::Token>& { return n.used_variables; },
      node.value);
}
const ast::List<ast::Token>& node_introduced_variables(const ast::Node& node) {
  return std::visit(
      [](const auto& n) -> const ast::List<ast::Token>& { return n.introduced_variables; },
      node.value);
}
const ast::List<ast::Comment>& node_comments(const ast::Node& node) {
  return std::visit([](const auto& n) -> const ast::List<ast::Comment>& { return n.comments; },
                    node.value);
}
void set_contains_fills(ast::Node& node, bool value) {
  // Writes the flag on whichever alternative the node holds.
  std::visit([&](auto& n) { n.contains_fills = value; }, node.value);
}

ast::TemplateElement element_of(ast::Node&& node) {
  ast::TemplateElement element;  // a boxed empty node, assigned in its box
  // Assigns into the Node already inside the default element's box, so the node is moved once and
  // no second box is made.
  ast::as_node(element) = std::move(node);
  return element;
}
// Expressions and texts sit directly in the element's variant, with no box.
ast::TemplateElement element_of(ast::Expr expr) { return ast::TemplateElement{std::move(expr)}; }
ast::TemplateElement element_of(ast::Text text) { return ast::TemplateElement{std::move(text)}; }

}  // namespace velto::template_parser::parser
