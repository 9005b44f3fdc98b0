#pragma once
// Mutable access to the fields both Node variants share.

#include <variant>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"

namespace velto::template_parser::compiler {

inline ast::HtmlStartTag& start_tag_of(ast::Node& node) {
  return std::visit([](auto& v) -> ast::HtmlStartTag& { return v.start_tag; }, node.value);
}
inline std::vector<ast::Token>& used_variables_of(ast::Node& node) {
  return std::visit([](auto& v) -> std::vector<ast::Token>& { return v.used_variables; },
                    node.value);
}
inline std::vector<ast::Token>& introduced_variables_of(ast::Node& node) {
  return std::visit([](auto& v) -> std::vector<ast::Token>& { return v.introduced_variables; },
                    node.value);
}
inline bool contains_fills_of(const ast::Node& node) {
  return std::visit([](const auto& v) { return v.contains_fills; }, node.value);
}
// The body of a node with one, else null; the node gets a body of its own to change.
inline ast::Template* body_of(ast::Node& node) {
  auto* with_body = std::get_if<ast::Node::WithBody>(&node.value);
  return with_body ? &with_body->body.mut() : nullptr;
}

}  // namespace velto::template_parser::compiler
