#pragma once
// The one entry of the template parser.

#include <cstdint>
#include <string_view>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/parser/parse_error.hpp"
#include "template_parser/rules/tag_rules.hpp"

namespace velto::template_parser::parser {

// `language` is a TemplateLanguage byte (0 to 4), or 5 when none was given (Python).
// `rules` may be null: no caller rules.
ParseResult<ast::Template> parse_template_source(std::string_view text, uint8_t language,
                                                 rules::SharedTagRules rules);

}  // namespace velto::template_parser::parser
