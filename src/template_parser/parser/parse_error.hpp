#pragma once
// TemplateParseError: every failure of the template parser. A syntax error carries a
// positioned record of the grammar runtime (a grammar failure or a message at a span); a
// value error carries a message whose span could not be placed in the source.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.hpp"
#include "template_parser/parser/diagnostic.hpp"
#include "template_parser/parser/grammar_access.hpp"

namespace velto::template_parser::parser {

struct TemplateParseError {
  enum class Kind : uint8_t { Syntax, Value };
  Kind kind = Kind::Value;
  std::optional<GrammarError> record;  // Syntax
  std::string message;                 // Value

  static TemplateParseError syntax(GrammarError record);
  static TemplateParseError value(std::string message);
};

template <class T>
using ParseResult = support::Result<T, TemplateParseError>;
using ParseStatus = ParseResult<support::Unit>;

inline support::Err<TemplateParseError> fail(TemplateParseError e) {
  return support::make_err(std::move(e));
}

// "Parse error: " + the rendered record (syntax) or the message (value).
std::string display_parse_error(const TemplateParseError& error);

ParseDiagnostic parse_error_to_diagnostic(const TemplateParseError& error);

// A syntax error with `message` at the span [start, end) (or a position) of `source`. The
// span must lie on character boundaries with start <= end.
TemplateParseError positioned_error(std::string message, uint32_t start, uint32_t end,
                                    std::string_view source);
TemplateParseError positioned_error_at(std::string message, uint32_t position,
                                       std::string_view source);

}  // namespace velto::template_parser::parser
