#pragma once
// Authored byte ranges of Fluent expressions, rebuilt from the identifier and literal ranges of
// the syntax tree and the source text. Failures mean that a tree does not fit the text it is
// measured against: "I18N_INTERNAL_SOURCE_MAP" with the message only (callers add more).
//
// Contract
// - string literal: from its opening quote to after its closing quote; number literal: its
//   value; function reference: name through the ")" closing its arguments; message reference:
//   id to the end of its attribute or id; term reference: from the "-" to the end of its
//   attribute or id, through ")" when it has arguments; variable: from the "$"; placeable: the
//   range of its expression.
// - The ")" is found by scanning the text from the name: ASCII white space, "(", then balanced
//   parentheses outside double-quoted strings (backslash escapes inside them). Link-unit
//   layouts keep the bytes ( ) " \ for this reason.
// - A select ranges from its selector's start to the end of the last element of its last
//   variant (without a trailing call's arguments, a string's closing quote or a brace).
// - Every range of inline_expression_range is checked: start <= end <= source length, both on
//   character boundaries ("invalid operation range {start}..{end}").

#include "fluent/ast.hpp"
#include "i18n/format/diagnostic.hpp"

#include <cstdint>
#include <string_view>
#include <utility>

namespace velto::i18n::compiler {

using format::I18nDiagnostic;
using format::I18nResult;

using ByteRange = std::pair<uint32_t, uint32_t>;

I18nResult<ByteRange> inline_expression_range(const fluent::InlineExpression& expression, std::string_view source);
I18nResult<ByteRange> expression_range(const fluent::Expression& expression, std::string_view source);
I18nResult<uint32_t> call_parenthesis_end(std::string_view source, uint32_t position);
I18nDiagnostic unbalanced_call_diagnostic();

}  // namespace velto::i18n::compiler
