#pragma once
// Which context variables each node and template needs: names bound by an enclosing `y-for`,
// `<y-fill>` or looping element are removed, everything else propagates outwards. Names are
// compared in NFKC form.

#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/parser/tree_access.hpp"

namespace velto::template_parser::parser {

// `tokens` without those whose NFKC form is among the excluded tokens' NFKC forms.
std::vector<ast::Token> exclude_variables(const std::vector<ast::Token>& tokens,
                                          const std::vector<ast::Token>& excluded);

// Overwrites the used variables of every node and body in `tmpl`, `tmpl`'s own included.
// The tree builder bounds the nesting depth, so the recursion here is bounded too.
void propagate_used_variables(ast::Template& tmpl);

// Node assembly.
ast::Node complete_body_node(ast::HtmlStartTag&& start_tag, ast::HtmlEndTag&& end_tag,
                             ast::Template&& body, std::vector<ast::Token>&& introduced);
ast::Node complete_self_closing_node(ast::HtmlStartTag&& start_tag,
                                     std::vector<ast::Token>&& introduced);

}  // namespace velto::template_parser::parser
