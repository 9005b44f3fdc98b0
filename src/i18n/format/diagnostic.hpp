#pragma once
// I18nDiagnostic: the one error record of the translation side (locale formatting, the
// catalog compiler, compiled catalogs). Every failing i18n operation returns one in place of
// its result (I18nResult<T>); the Python binding turns it into I18nCompileError with `code`
// and `diagnostic_json` (bindings/i18n/compile_error.hpp).
//
// Contract
// - `code` is static text, upper case with the prefix "I18N_" (the compiler's warning code
//   "velto.i18n.missing-param-type" travels in its own record); never built at run time.
// - `message` is English, lower case first, no final full stop; values of the caller are
//   written in quoted form (support/quoted.hpp) where the error site says so.
// - Sites that know a source location set `path`, `start`, `end` (UTF-8 byte offsets,
//   end exclusive) and `line`/`column` of `start` (1-based; only "\n" ends a line; columns
//   count characters). Locale-layer sites leave every positional field absent.
// - Records are filled directly by each site (aggregate initialisation) and moved, never
//   shared.
// - The JSON form is compact with exactly the keys code, message, path, start, end, line,
//   column, message_id, related, in that order; absent values are null; `related` is an
//   array ([] when empty) of objects message, path, start, end, line, column.
// - `broken_invariant` marks a broken invariant of the native code caught at a library's face
//   (compiler/source.hpp), not an input error: the binding raises its internal-error exception
//   with `message` instead of I18nCompileError. It is not part of the JSON form.

#include "support/byte_range.hpp"
#include "support/json.hpp"
#include "support/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::format {

struct RelatedSpan {
  std::string message;
  std::string path;
  support::ByteRange range;
  uint32_t line = 0;
  uint32_t column = 0;
};

struct I18nDiagnostic {
  const char* code = "";
  std::string message;
  std::optional<std::string> path;
  std::optional<uint32_t> start;
  std::optional<uint32_t> end;
  std::optional<uint32_t> line;
  std::optional<uint32_t> column;
  std::optional<std::string> message_id;
  std::vector<RelatedSpan> related;
  bool broken_invariant = false;
};

// A diagnostic without location: code and message only. Sites with a location set the
// positional fields on the result.
inline I18nDiagnostic plain_diagnostic(const char* code, std::string message) {
  I18nDiagnostic d;
  d.code = code;
  d.message = std::move(message);
  return d;
}

template <class T>
using I18nResult = support::Result<T, I18nDiagnostic>;
using support::Unit;

// `"key":N` or `"key":null` inside an object being written.
void write_optional_number_field(support::json::Writer& writer, std::string_view key,
                                 std::optional<uint32_t> value);
// `"related":[...]` inside an object being written.
void write_related_field(support::json::Writer& writer, const std::vector<RelatedSpan>& related);
// The diagnostic as one JSON object at the writer's position.
void write_diagnostic(support::json::Writer& writer, const I18nDiagnostic& diagnostic);

// The `diagnostic_json` text. When the record cannot be written (a text that is not UTF-8),
// it is `{"code":"I18N_INTERNAL_JSON","message":` + the message as a JSON string + `}`,
// with malformed bytes of the message shown as U+FFFD.
std::string diagnostic_json(const I18nDiagnostic& diagnostic);

// A failure of the JSON reader or writer: "I18N_INTERNAL_JSON" with the error's description,
// followed by " at line {} column {}" when it has a position.
I18nDiagnostic internal_json_diagnostic(support::json::Error error);

// The diagnostic a document reader reports for its JSON error: `code` with the message
// `prefix` + the error's text (e.g. "I18N_REQUEST_JSON", "invalid compile request: ").
I18nDiagnostic json_error_diagnostic(const char* code, std::string_view prefix,
                                     support::json::Error error);

}  // namespace velto::i18n::format
