#pragma once
// The source-model walk: one pass over a parsed template that checks the parser's tokens
// against the text, decides where line breaks go, records protected ranges and comment
// associations, builds the wrap group of every start tag, formats expressions and code
// attributes, notes embedded and verbatim bodies, and recurses into element bodies and
// templates nested in attribute values.

#include <cstdint>
#include <string_view>

#include "template_formatter/errors.hpp"
#include "template_formatter/python_expression.hpp"
#include "template_formatter/source_model.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

// Element bodies and nested attribute templates the walk follows before it refuses with
// `nesting_too_deep_error`. Below the parser's own limit so that the walk (and the
// projection, which shares the limit) fits a small thread stack.
inline constexpr uint32_t kMaxFormatterDepth = 200;

// Every parse of the formatter: no language (Python expressions), no caller tag rules.
template_parser::parser::ParseResult<ast::Template> parse_formatter_input(std::string_view text);

// The model of `text`; `tree` must be the parse of exactly that text (no language, no tag
// rules).
FormatResult<SourceModel> build_source_model(std::string_view text, const ast::Template& tree,
                                             PythonFormatCache& cache);
FormatResult<SourceModel> build_source_model(std::string_view text, const ast::Template& tree);

}  // namespace velto::template_formatter
