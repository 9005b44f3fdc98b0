#pragma once
// Hand-over of a finished element to the body that encloses it.

#include <vector>

#include "template_parser/parser/context.hpp"

namespace velto::template_parser::parser {

// One entry of the tree builder's stack of open elements.
struct OpenElement {
  ast::HtmlStartTag start_tag;
  ast::Template body;
  std::vector<ast::Token> introduced_variables;
  std::vector<ast::StaticNamedSlot> attribute_slots;
};

// Every finished element passes here: it joins the body of the innermost open element (or the
// root body) with its static slots, comments and used variables. Tag-level checks belong
// before the hand-over; on failure nothing is changed.
ParseStatus finish_node(ast::Node node, std::vector<ast::StaticNamedSlot> slots,
                        std::vector<OpenElement>& open, ast::Template& root,
                        const ParseContext& ctx);

}  // namespace velto::template_parser::parser
