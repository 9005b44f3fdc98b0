#pragma once
// The one entry of the template parser.

#include <optional>
#include <string_view>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/lang/language.hpp"
#include "template_parser/parser/parse_error.hpp"
#include "template_parser/rules/tag_rules.hpp"

namespace velto::template_parser::parser {

// `language` absent means Python. `rules` may be null: no caller rules.
ParseResult<ast::Template> parse_template_source(std::string_view text,
                                                 std::optional<lang::TemplateLanguage> language,
                                                 rules::SharedTagRules rules);
// The same over a text already in a block: the tree's tokens share `source`'s block.
ParseResult<ast::Template> parse_template_source(const ast::SourceText& source,
                                                 std::optional<lang::TemplateLanguage> language,
                                                 rules::SharedTagRules rules);

}  // namespace velto::template_parser::parser
