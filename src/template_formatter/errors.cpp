/*
 * Builds the formatter's FormatError values and the ProjectionError values of the contract
 * projection check. Each wrapper fixes the kind: parse and projection wrappers give Verification,
 * provider failures give ProviderInvalid, and broken spans and deep nesting give Internal.
 * format_error_code maps kinds to the public codes, and ProjectionError::render turns a projection
 * error into text.
 */
#include "template_formatter/errors.hpp"

namespace velto::template_formatter {

std::string_view format_error_code(FormatErrorKind kind) {
  // Internal and Verification share one code. The return after the switch covers a value outside
  // the enum.
  switch (kind) {
    case FormatErrorKind::Syntax: return "velto.format.syntax";
    case FormatErrorKind::Suppression: return "velto.format.suppression";
    case FormatErrorKind::Internal: return "velto.format.invariant";
    case FormatErrorKind::Unsupported: return "velto.format.unsupported";
    case FormatErrorKind::ProviderInvalid: return "velto.format.provider-invalid";
    case FormatErrorKind::Verification: return "velto.format.invariant";
  }
  return "velto.format.invariant";
}

FormatError make_format_error(FormatErrorKind kind, std::string message,
                              std::optional<ByteRange> range) {
  FormatError e;
  e.kind = kind;
  e.message = std::move(message);
  e.range = range;
  return e;
}

// The inner range is dropped. The prefix is joined without a separator, so it must end with its
// own, as the ": " of nested_template_error does.
FormatError wrap_error(std::string_view prefix, const FormatError& inner) {
  return make_format_error(FormatErrorKind::Verification, std::string(prefix) + inner.message);
}

std::string parse_error_text(const TemplateParseError& error) {
  return template_parser::parser::display_parse_error(error);
}

FormatError wrap_parse_error(std::string_view prefix, const TemplateParseError& error) {
  return make_format_error(FormatErrorKind::Verification,
                           std::string(prefix) + parse_error_text(error));
}

FormatError format_syntax_error(const TemplateParseError& error) {
  ParseDiagnostic diagnostic = template_parser::parser::parse_error_to_diagnostic(error);
  FormatError e;
  e.kind = FormatErrorKind::Syntax;
  e.message = diagnostic.message;
  // A range is set only when the diagnostic has both ends; the diagnostic itself is kept whole.
  if (diagnostic.start_index && diagnostic.end_index)
    e.range = ByteRange{*diagnostic.start_index, *diagnostic.end_index};
  e.diagnostic = std::move(diagnostic);
  return e;
}

// Unlike wrap_error, this keeps the inner range.
FormatError composed_validation_error(const FormatError& error) {
  return make_format_error(FormatErrorKind::ProviderInvalid,
                           "composed embedded output failed Velto validation: " + error.message,
                           error.range);
}

FormatError provider_invalid_error(std::string message) {
  return make_format_error(FormatErrorKind::ProviderInvalid, std::move(message));
}

FormatError verbatim_body_error(uint32_t start, uint32_t end) {
  return make_format_error(FormatErrorKind::Internal, "verbatim body is not valid UTF-8 source",
                           ByteRange{start, end});
}

FormatError nested_template_error(const TemplateParseError& error) {
  return wrap_parse_error("nested template parsed in the outer document but not in the formatter: ",
                          error);
}

FormatError nesting_too_deep_error() {
  return make_format_error(FormatErrorKind::Internal,
                           "template nesting is too deep for the formatter");
}

ProjectionError ProjectionError::parse_failed(const TemplateParseError& error) {
  ProjectionError e;
  e.kind = Kind::ParseFailed;
  e.text = parse_error_text(error);
  return e;
}

ProjectionError ProjectionError::invalid_span(std::string_view label, size_t start, size_t end,
                                              size_t source_length) {
  ProjectionError e;
  e.kind = Kind::InvalidSpan;
  e.label = label;
  e.start = start;
  e.end = end;
  e.source_length = source_length;
  return e;
}

ProjectionError ProjectionError::span_mismatch(std::string_view label, size_t start, size_t end,
                                               size_t source_length) {
  // Fields are filled as for an invalid span, and then only the kind changes.
  ProjectionError e = invalid_span(label, start, end, source_length);
  e.kind = Kind::SpanMismatch;
  return e;
}

// The byte position is kept in `start`; `end` is not set.
ProjectionError ProjectionError::body_order(size_t position) {
  ProjectionError e;
  e.kind = Kind::BodyOrder;
  e.start = position;
  return e;
}

ProjectionError ProjectionError::unclaimed_gap(size_t start, size_t end) {
  ProjectionError e;
  e.kind = Kind::UnclaimedGap;
  e.start = start;
  e.end = end;
  return e;
}

ProjectionError ProjectionError::changed(std::string before, std::string after) {
  ProjectionError e;
  e.kind = Kind::Changed;
  e.text = std::move(before);
  e.other = std::move(after);
  return e;
}

// `label` names what was being projected and `text` carries the message, as render shows.
ProjectionError ProjectionError::python_failed(std::string_view what, std::string message) {
  ProjectionError e;
  e.kind = Kind::PythonFailed;
  e.label = what;
  e.text = std::move(message);
  return e;
}

// Spans read as start..end. unclaimed_gap(4, 9) renders "unclaimed non-whitespace source in body
// gap 4..9", and invalid_span("token", 3, 12, 10) gives "invalid token span 3..12 for a 10-byte
// source".
std::string ProjectionError::render() const {
  auto span = [&] { return std::to_string(start) + ".." + std::to_string(end); };
  switch (kind) {
    case Kind::ParseFailed:
      return "Velto parse failed while building the formatter contract projection: " + text;
    case Kind::InvalidSpan:
      return "invalid " + label + " span " + span() + " for a " + std::to_string(source_length) +
             "-byte source";
    case Kind::SpanMismatch:
      return label + " span " + span() + " does not match its token content";
    case Kind::BodyOrder:
      return "body items overlap or are out of order at byte " + std::to_string(start);
    case Kind::UnclaimedGap:
      return "unclaimed non-whitespace source in body gap " + span();
    case Kind::Changed:
      // The before and after texts each stand on a line of their own.
      return "formatter contract projection changed\nbefore: " + text + "\nafter: " + other;
    case Kind::PythonFailed:
      return "Python projection failed for " + label + ": " + text;
  }
  // Reached only for a kind outside the enum, and gives the empty text.
  return {};
}

// As with wrap_error, the kind is Verification and no range is kept.
FormatError wrap_projection_error(std::string_view prefix, const ProjectionError& error) {
  return make_format_error(FormatErrorKind::Verification, std::string(prefix) + error.render());
}

}  // namespace velto::template_formatter
