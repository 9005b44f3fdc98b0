#pragma once
// The formatter's error values. Every formatter operation returns its result or one
// FormatError; the binding raises it as TemplateFormatError with the code of its kind.
// ProjectionError is the error of building the layout-contract projection of a text; it
// becomes a FormatError only when it is rendered into a wrapping message.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/byte_range.hpp"
#include "support/result.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

using template_parser::parser::ParseDiagnostic;
using template_parser::parser::TemplateParseError;

// The kind selects the code; Internal and Verification share one.
enum class FormatErrorKind : uint8_t {
  Syntax = 0,           // "velto.format.syntax": the template does not parse
  Suppression = 1,      // "velto.format.suppression": misplaced fmt: directives
  Internal = 2,         // "velto.format.invariant": span and edit bookkeeping
  Unsupported = 3,      // "velto.format.unsupported": a template the parser accepts that the
                        // formatter cannot lay out as the same program (python_expression.hpp)
  ProviderInvalid = 4,  // "velto.format.provider-invalid": unusable embedded reply
  Verification = 5,     // "velto.format.invariant": a failed check of a formatter result
};

// The code of a kind, e.g. "velto.format.invariant".
std::string_view format_error_code(FormatErrorKind kind);

// A half-open UTF-8 byte range into the text being formatted.
using ByteRange = support::ByteRange;

struct FormatError {
  std::optional<ByteRange> range;  // absent for failures without a single place
  std::string message;             // exact English text; the display text of the error
  std::optional<ParseDiagnostic> diagnostic;  // present only for kind Syntax
  FormatErrorKind kind = FormatErrorKind::Internal;

  std::string_view code() const { return format_error_code(kind); }
};

template <class T>
using FormatResult = support::Result<T, FormatError>;
using FormatStatus = FormatResult<support::Unit>;

// An error with a fixed message, no diagnostic.
FormatError make_format_error(FormatErrorKind kind, std::string message,
                              std::optional<ByteRange> range = std::nullopt);
inline support::Err<FormatError> fail(FormatError e) { return support::make_err(std::move(e)); }
inline support::Err<FormatError> fail(FormatErrorKind kind, std::string message,
                                      std::optional<ByteRange> range = std::nullopt) {
  return fail(make_format_error(kind, std::move(message), range));
}

// A failed check of a formatter result: kind Verification, no range.
inline FormatError verification_error(std::string message) {
  return make_format_error(FormatErrorKind::Verification, std::move(message));
}

// The first failure of a recursive walk, kept by the walker so that the recursive functions
// return a plain bool and their stack frames stay small.
template <class E>
class FirstError {
 public:
  E take_error() { return std::move(*error_); }

 protected:
  bool failed(E e) {
    error_ = std::move(e);
    return false;
  }
  template <class R>
  bool ok(R&& result) {
    if (result) return true;
    return failed(std::move(result).error());
  }

 private:
  std::optional<E> error_;
};

// One failure reported inside another ("formatted template failed its second pass: {}"):
// kind Verification, `prefix` followed by the inner message; the inner range and
// diagnostic are dropped.
FormatError wrap_error(std::string_view prefix, const FormatError& inner);

// The text of a parse error wherever the formatter renders one into a message:
// "Parse error: " and the error's message or rendered grammar record.
std::string parse_error_text(const TemplateParseError& error);

// The same wrapping for a parse failure ("formatted template did not reparse: {}").
FormatError wrap_parse_error(std::string_view prefix, const TemplateParseError& error);

// The template (or a pass's input) did not parse: kind Syntax with the parser's diagnostic,
// its message, and its byte span when the diagnostic has one.
FormatError format_syntax_error(const TemplateParseError& error);

// The text composed from embedded provider replies failed the formatter's own validation:
// kind ProviderInvalid, the wrapped range kept, the diagnostic dropped.
FormatError composed_validation_error(const FormatError& error);

// An unusable provider reply with a fixed message: kind ProviderInvalid, no range.
FormatError provider_invalid_error(std::string message);

// A verbatim body whose range is off character boundaries (kind Internal).
FormatError verbatim_body_error(uint32_t start, uint32_t end);

// A nested attribute template that parsed inside the document but not alone (kind
// Verification, no range).
FormatError nested_template_error(const TemplateParseError& error);

// A recursive walk of the formatter met nesting deeper than its depth guard allows.
// Kind Internal, no range: the parser bounds what it accepts, so only a tree that did not
// come from it can reach this.
FormatError nesting_too_deep_error();

// The error of a layout-contract projection step. Rendered texts:
//   ParseFailed   "Velto parse failed while building the formatter contract projection: {}"
//   InvalidSpan   "invalid {label} span {start}..{end} for a {source_length}-byte source"
//   SpanMismatch  "{label} span {start}..{end} does not match its token content"
//   BodyOrder     "body items overlap or are out of order at byte {start}"
//   UnclaimedGap  "unclaimed non-whitespace source in body gap {start}..{end}"
//   Changed       "formatter contract projection changed\nbefore: {text}\nafter: {other}"
//   PythonFailed  "Python projection failed for {label}: {text}"
// Numbers are decimal. Positions are machine words: a span taken from a Token is reported
// as the token holds it, even when it does not fit the source.
struct ProjectionError {
  enum class Kind : uint8_t {
    ParseFailed,
    InvalidSpan,
    SpanMismatch,
    BodyOrder,
    UnclaimedGap,
    Changed,
    PythonFailed,
  };
  Kind kind = Kind::ParseFailed;
  std::string label;  // span name (InvalidSpan, SpanMismatch) or what (PythonFailed)
  size_t start = 0;   // span start; BodyOrder: the byte offset
  size_t end = 0;
  size_t source_length = 0;
  std::string text;   // ParseFailed and PythonFailed: the message; Changed: before
  std::string other;  // Changed: after

  static ProjectionError parse_failed(const TemplateParseError& error);
  static ProjectionError invalid_span(std::string_view label, size_t start, size_t end,
                                      size_t source_length);
  static ProjectionError span_mismatch(std::string_view label, size_t start, size_t end,
                                       size_t source_length);
  static ProjectionError body_order(size_t position);
  static ProjectionError unclaimed_gap(size_t start, size_t end);
  static ProjectionError changed(std::string before, std::string after);
  static ProjectionError python_failed(std::string_view what, std::string message);

  std::string render() const;
};

// "formatted template changed the structural layout contract: {}" and the like: a
// ProjectionError rendered into a Verification error without range.
FormatError wrap_projection_error(std::string_view prefix, const ProjectionError& error);

}  // namespace velto::template_formatter
