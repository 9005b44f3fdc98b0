/*
 * Builds and reports template parse errors. The two factories fill only the field their kind uses.
 * Display and diagnostic conversion read the record when a syntax error has one, and the message
 * otherwise. reissue_error moves a grammar error found in a sub-text onto the enclosing source.
 */
#include "template_parser/parser/parse_error.hpp"

namespace velto::template_parser::parser {

TemplateParseError TemplateParseError::syntax(GrammarError record) {
  TemplateParseError e;
  e.kind = Kind::Syntax;
  e.record = std::move(record);
  return e;
}

TemplateParseError TemplateParseError::value(std::string message) {
  TemplateParseError e;
  e.kind = Kind::Value;
  e.message = std::move(message);
  return e;
}

std::string display_parse_error(const TemplateParseError& error) {
  std::string out = "Parse error: ";
  // A Syntax error without a record falls through to its message, as a value error does.
  if (error.kind == TemplateParseError::Kind::Syntax && error.record) {
    out += render_error(*error.record);
  } else {
    out += error.message;
  }
  return out;
}

ParseDiagnostic parse_error_to_diagnostic(const TemplateParseError& error) {
  ParseDiagnostic d;
  d.message = display_parse_error(error);
  // Without a positioned record, the offsets and line/column fields stay as ParseDiagnostic
  // initialises them.
  if (error.kind != TemplateParseError::Kind::Syntax || !error.record) {
    d.code = kValueCode;
    return d;
  }
  d.code = kSyntaxCode;
  const ErrorLocation loc = error_location(*error.record);
  d.start_index = loc.start;
  d.end_index = loc.end;
  d.start_line = loc.start_line_col.first;
  d.start_column = loc.start_line_col.second;
  d.end_line = loc.end_line_col.first;
  d.end_column = loc.end_line_col.second;
  return d;
}

TemplateParseError positioned_error(std::string message, uint32_t start, uint32_t end,
                                    std::string_view source) {
  return TemplateParseError::syntax(error_at_span(source, start, end, std::move(message)));
}

TemplateParseError positioned_error_at(std::string message, uint32_t position,
                                       std::string_view source) {
  return TemplateParseError::syntax(error_at_position(source, position, std::move(message)));
}

}  // namespace velto::template_parser::parser

namespace velto::template_parser::parser {

std::optional<GrammarError> reissue_error(const GrammarError& error, uint32_t offset,
                                          std::string_view source, std::string message) {
  // Shifted in 64 bits so a large offset can't wrap; e.g. a span [2, 5) found in a value starting
  // at byte 100 becomes [102, 105).
  const uint64_t start = static_cast<uint64_t>(error.location.start) + offset;
  const uint64_t end = static_cast<uint64_t>(error.location.end) + offset;
  // A usable position is at most the source size and lies either at the end or on a byte that is
  // not a UTF-8 continuation byte.
  auto boundary = [&](uint64_t p) {
    return p <= source.size() &&
           (p == source.size() || (static_cast<unsigned char>(source[p]) & 0xC0) != 0x80);
  };
  // An empty result means the shifted span is reversed or does not fall on character boundaries of
  // `source`.
  if (start > end || !boundary(start) || !boundary(end)) return std::nullopt;
  if (error.location.is_span) {
    return error_at_span(source, static_cast<uint32_t>(start), static_cast<uint32_t>(end),
                         std::move(message));
  }
  return error_at_position(source, static_cast<uint32_t>(start), std::move(message));
}

}  // namespace velto::template_parser::parser
