#pragma once
// Attributes of start and self-closing tags: value forms, kinds, expression values and
// template values parsed as nested templates; then the attributes whose meaning depends on
// the tag (`each`, `cond`, `y-for`, `y-bind`, and `data`/`fallback` of `<y-fill>`).

#include <vector>

#include "template_parser/parser/context.hpp"

namespace velto::template_parser::parser {

// Appends the attribute of `match` to `attrs`, and the slots of a template value to `slots`
// (a spacing match adds nothing). On failure the lists are left partly filled.
ParseStatus add_attribute(ast::List<ast::HtmlAttr>& attrs,
                          std::vector<ast::StaticNamedSlot>& slots, const GrammarMatch& match,
                          const ParseContext& ctx);

// Finishes the tag-dependent attributes in place and returns the variables the tag
// introduces into its body. `tag_start`/`tag_end` are the tag's absolute span.
ParseResult<ast::List<ast::Token>> analyze_special_attributes(std::string_view tag_name,
                                                               uint32_t tag_start, uint32_t tag_end,
                                                               ast::List<ast::HtmlAttr>& attrs,
                                                               const ParseContext& ctx);

// A `<y-fill>` data name must be a Python identifier whatever the template's language.
bool is_plain_ascii_identifier(std::string_view name);
ParseStatus check_fill_identifier(const ast::Token& name, const ParseContext& ctx);

}  // namespace velto::template_parser::parser
