/*
 * Serialises I18nDiagnostic records to JSON through support::json::Writer, writing every key even
 * when its value is absent, and builds diagnostics from JSON reader and writer errors.
 * diagnostic_json checks the writer's state once the whole record is written, and falls back to a
 * minimal object when writing failed.
 */
#include "i18n/format/diagnostic.hpp"

namespace velto::i18n::format {

namespace json = support::json;

// Absent values are written as null rather than left out, so every record has the same keys.
void write_optional_number_field(json::Writer& writer, std::string_view key,
                                 std::optional<uint32_t> value) {
  writer.key(key);
  if (value)
    writer.u64(*value);
  else
    writer.null();
}

// Each span becomes an object with all six keys, with its byte range split into start and end. An
// empty list still writes [].
void write_related_field(json::Writer& writer, const std::vector<RelatedSpan>& related) {
  writer.key("related");
  writer.begin_array();
  auto text = [&](std::string_view key, const std::string& value) {
    writer.key(key);
    writer.string(value);
  };
  auto number = [&](std::string_view key, uint32_t value) {
    writer.key(key);
    writer.u64(value);
  };
  for (const RelatedSpan& span : related) {
    writer.begin_object();
    text("message", span.message);
    text("path", span.path);
    number("start", span.range.start);
    number("end", span.range.end);
    number("line", span.line);
    number("column", span.column);
    writer.end_object();
  }
  writer.end_array();
}

namespace {

void write_optional_text_field(json::Writer& writer, std::string_view key,
                               const std::optional<std::string>& value) {
  writer.key(key);
  if (value)
    writer.string(*value);
  else
    writer.null();
}

}  // namespace

void write_diagnostic(json::Writer& writer, const I18nDiagnostic& d) {
  writer.begin_object();
  writer.key("code");
  writer.string(d.code);
  writer.key("message");
  writer.string(d.message);
  write_optional_text_field(writer, "path", d.path);
  write_optional_number_field(writer, "start", d.start);
  write_optional_number_field(writer, "end", d.end);
  write_optional_number_field(writer, "line", d.line);
  write_optional_number_field(writer, "column", d.column);
  write_optional_text_field(writer, "message_id", d.message_id);
  write_related_field(writer, d.related);
  writer.end_object();
}

std::string diagnostic_json(const I18nDiagnostic& d) {
  std::string out;
  json::Writer writer(out);
  write_diagnostic(writer, d);
  // On failure, the assignment below throws away the partial text, and only the message is kept,
  // written through append_string_lossy.
  if (writer.ok()) return out;
  out = R"({"code":"I18N_INTERNAL_JSON","message":)";
  json::append_string_lossy(out, d.message);
  out += '}';
  return out;
}

I18nDiagnostic internal_json_diagnostic(json::Error error) {
  // The empty prefix makes the error's own text the whole message.
  return json_error_diagnostic("I18N_INTERNAL_JSON", "", std::move(error));
}

I18nDiagnostic json_error_diagnostic(const char* code, std::string_view prefix, json::Error error) {
  return plain_diagnostic(code, std::string(prefix) + error.to_string());
}

}  // namespace velto::i18n::format
