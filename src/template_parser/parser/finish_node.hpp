#pragma once
// Hand-over of a finished element to the body that encloses it.

#include <vector>

#include "template_parser/parser/context.hpp"
#include "template_parser/rules/check_error.hpp"

namespace velto::template_parser::parser {

// One entry of the tree builder's stack of open elements.
struct OpenElement {
  ast::HtmlStartTag start_tag;
  ast::Template body;
  std::vector<ast::Token> introduced_variables;
  std::vector<ast::StaticNamedSlot> attribute_slots;
  bool holds_fill = false;  // a `<y-fill>` is among the body's elements
};

// A tag check's failure as a parse error at its span.
inline TemplateParseError checked_error(rules::CheckError e, const ParseContext& ctx) {
  return error_at_absolute(std::move(e.message), e.start, e.end, ctx);
}

// Every finished element passes here: the tag-level checks run on it, then it joins the body
// of the innermost open element (or the root body) with its static slots, comments and used
// variables. On failure nothing is changed.
ParseStatus finish_node(ast::Node node, std::vector<ast::StaticNamedSlot> slots,
                        std::vector<OpenElement>& open, ast::Template& root,
                        const ParseContext& ctx);

}  // namespace velto::template_parser::parser
