#pragma once
// Access to the fields both Node variants share.

#include <variant>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"

namespace velto::template_parser::compiler {

inline ast::HtmlStartTag& start_tag_of(ast::Node& node) {
  return std::visit([](auto& v) -> ast::HtmlStartTag& { return v.start_tag; }, node.value);
}
inline ast::List<ast::Token>& used_variables_of(ast::Node& node) {
  return std::visit([](auto& v) -> ast::List<ast::Token>& { return v.used_variables; },
                    node.value);
}
inline ast::List<ast::Token>& introduced_variables_of(ast::Node& node) {
  return std::visit([](auto& v) -> ast::List<ast::Token>& { return v.introduced_variables; },
                    node.value);
}
inline const ast::HtmlStartTag& start_tag_of(const ast::Node& node) { return node.start_tag(); }
inline const ast::List<ast::Token>& used_variables_of(const ast::Node& node) {
  return std::visit([](const auto& v) -> const ast::List<ast::Token>& { return v.used_variables; },
                    node.value);
}
inline const ast::List<ast::Token>& introduced_variables_of(const ast::Node& node) {
  return std::visit(
      [](const auto& v) -> const ast::List<ast::Token>& { return v.introduced_variables; },
      node.value);
}
inline bool contains_fills_of(const ast::Node& node) {
  return std::visit([](const auto& v) { return v.contains_fills; }, node.value);
}
// The body of a node with one, else null. The compiler only reads the tree: a body another
// tree shares is never copied.
inline const ast::Template* body_of(const ast::Node& node) {
  const auto* with_body = std::get_if<ast::Node::WithBody>(&node.value);
  return with_body ? &with_body->body.get() : nullptr;
}

// The byte offset where an element ends in the template text.
inline size_t element_end(const ast::TemplateElement& element) {
  if (const auto* node = ast::node_if(element)) {
    const auto* with_body = std::get_if<ast::Node::WithBody>(&node->value);
    return with_body ? with_body->end_tag.token.end_index() : node->start_tag().token.end_index();
  }
  if (const auto* expr = ast::expr_if(element)) return expr->token.end_index();
  return std::get<ast::Text>(element.value).token.end_index();
}

}  // namespace velto::template_parser::compiler
