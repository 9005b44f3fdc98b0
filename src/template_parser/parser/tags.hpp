#pragma once
// Start, end and self-closing tags.

#include <vector>

#include "template_parser/parser/context.hpp"

namespace velto::template_parser::parser {

struct StartTag {
  ast::HtmlStartTag tag;
  ast::List<ast::Token> introduced_variables;
  std::vector<ast::StaticNamedSlot> attribute_slots;
};

// Fills `out` (a new StartTag); on failure `out` is left partly filled.
ParseStatus build_start_tag(const GrammarMatch& match, const ParseContext& ctx, StartTag& out);
ParseStatus build_end_tag(const GrammarMatch& match, const ParseContext& ctx,
                          ast::HtmlEndTag& out);

struct SelfClosingElement {
  ast::Node node;
  std::vector<ast::StaticNamedSlot> attribute_slots;
};
ParseResult<SelfClosingElement> build_self_closing_element(const GrammarMatch& match,
                                                           const ParseContext& ctx);

}  // namespace velto::template_parser::parser
