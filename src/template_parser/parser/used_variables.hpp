#pragma once
// Which context variables each node and template needs: names bound by an enclosing `y-for`,
// `<y-fill>` or looping element are removed, everything else propagates outwards. Names are
// compared in NFKC form.

#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/parser/tree_access.hpp"

namespace velto::template_parser::parser {

// Sets `body`'s used variables from its elements' (each node's is set when it is completed),
// so each list is built once, as its element closes, and no walk over the tree is needed.
void collect_used_variables(ast::Template& body);

// Node assembly; the node's used variables are set here. complete_body_node collects the
// body's first. The body node is built in place in the element that carries it into the tree.
ast::TemplateElement complete_body_node(ast::HtmlStartTag&& start_tag, ast::HtmlEndTag&& end_tag,
                                        ast::Template&& body,
                                        ast::List<ast::Token>&& introduced);
ast::Node complete_self_closing_node(ast::HtmlStartTag&& start_tag,
                                     ast::List<ast::Token>&& introduced);

}  // namespace velto::template_parser::parser
