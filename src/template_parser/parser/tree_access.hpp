#pragma once
// Building and reading the tagged unions of the syntax tree (Node, TemplateElement) in one
// place, so the builders stay independent of how the records lay the variants out.

#include <vector>

#include "template_parser/ast/syntax_tree.hpp"

namespace velto::template_parser::parser {

// Each list is made once at its final size: the node takes it over as it is.
struct NodeParts {
  ast::List<ast::Token> used_variables;
  ast::List<ast::Token> introduced_variables;
  ast::List<ast::Comment> comments;
  bool contains_fills = false;
};

// The body node is built in place in the box of the element that carries it into the tree:
// each part moves once, and the node itself never moves.
ast::TemplateElement make_body_node(ast::HtmlStartTag&& start_tag, ast::HtmlEndTag&& end_tag,
                                    ast::Template&& body, NodeParts&& parts);
ast::Node make_self_closing_node(ast::HtmlStartTag&& start_tag, NodeParts&& parts);

const ast::HtmlStartTag& node_start_tag(const ast::Node& node);
const ast::HtmlEndTag* node_end_tag(const ast::Node& node);  // null without a body
ast::Template* node_body(ast::Node& node);                   // null without a body; unshared
const ast::Template* node_body(const ast::Node& node);
ast::List<ast::Token>& node_used_variables(ast::Node& node);
const ast::List<ast::Token>& node_used_variables(const ast::Node& node);
const ast::List<ast::Token>& node_introduced_variables(const ast::Node& node);
const ast::List<ast::Comment>& node_comments(const ast::Node& node);
void set_contains_fills(ast::Node& node, bool value);

ast::TemplateElement element_of(ast::Node&& node);  // moved into its box once
ast::TemplateElement element_of(ast::Expr expr);
ast::TemplateElement element_of(ast::Text text);

}  // namespace velto::template_parser::parser
