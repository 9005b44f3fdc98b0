#pragma once
// Link units: the checked, parsed catalogs of one compile as JSON, read back by later
// compiles without their sources. The seam (stages.hpp) declares the entry points; this
// header adds what tests and the assembly use.
//
// Contract
// - A unit's text is never trusted: every tree read is validated before it joins a compile,
//   because its texts are copied into compiled Fluent text. A violation is a read error
//   ("I18N_LINK_UNIT_JSON" through link_unit_json_diagnostic), placed after the catalog:
//   - identifiers (ids, attributes, variables, functions, named arguments, variant keys)
//     match [A-Za-z][A-Za-z0-9_-]*: "invalid compiled Fluent identifier";
//   - number literals and numeric keys match -?[0-9]+(.[0-9]+)?: "invalid compiled Fluent
//     number literal";
//   - string literals hold no line break, no unescaped quote and only the escapes \",
//     \\, \uXXXX and \UXXXXXX: "invalid compiled Fluent string literal";
//   - text elements hold no brace and a line break only at their end (a "[", "*" or "." that
//     starts a compiled line is escaped by the compiler); patterns are never empty and selects have
//     exactly one default variant: "invalid compiled Fluent text element" / "invalid
//     compiled Fluent pattern";
//   - every slice lies inside the catalog's diagnostic layout, on character boundaries:
//     "compiled Fluent source range outside the diagnostic layout".
// - The layout mask keeps LF, CR and ( ) " \; other ASCII becomes a space, two-byte
//   characters U+00E9, three-byte U+20AC, four-byte U+10000 (byte length and character
//   boundaries stay).

#include "i18n/compiler/stages.hpp"

#include <string>
#include <string_view>

namespace velto::i18n::compiler {

std::string mask_source_layout(std::string_view source);

// The validation above for one message or term against a layout; the error text or empty.
std::string validate_link_message(const fluent::Message& message, std::string_view layout);
std::string validate_link_term(const fluent::Term& term, std::string_view layout);

}  // namespace velto::i18n::compiler
