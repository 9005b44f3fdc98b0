// The formatter's error values: codes by kind, parse failures, wrapping, and the texts of
// projection errors.
#include <gtest/gtest.h>

#include "template_formatter/errors.hpp"
#include "template_parser/parser/parse.hpp"

namespace {

using namespace velto::template_formatter;
using velto::template_parser::parser::parse_template_source;
using velto::template_parser::parser::TemplateParseError;

// Six kinds map to five codes, because Internal and Verification share "velto.format.invariant".
TEST(FormatErrorCodes, OneCodePerKindWithInternalAndVerificationShared) {
  const std::pair<FormatErrorKind, const char*> cases[] = {
      {FormatErrorKind::Syntax, "velto.format.syntax"},
      {FormatErrorKind::Suppression, "velto.format.suppression"},
      {FormatErrorKind::Internal, "velto.format.invariant"},
      {FormatErrorKind::Unsupported, "velto.format.unsupported"},
      {FormatErrorKind::ProviderInvalid, "velto.format.provider-invalid"},
      {FormatErrorKind::Verification, "velto.format.invariant"},
  };
  for (const auto& [kind, code] : cases) {
    EXPECT_EQ(format_error_code(kind), code);
    // make_format_error takes its code from the kind in the same way as format_error_code.
    EXPECT_EQ(make_format_error(kind, "m").code(), code);
  }
}

TEST(FormatSyntaxError, GrammarFailureKeepsDiagnosticAndItsSpan) {
  // An unclosed `<span>` before `</div>` fails in the grammar, which yields a diagnostic with byte
  // positions.
  auto parsed = parse_template_source("<div>\n  <span></div>", std::nullopt, nullptr);
  ASSERT_FALSE(parsed);
  // A grammar failure keeps the parser's diagnostic. The message equals the diagnostic's message,
  // prefixed "Parse error: ". The byte range copies the diagnostic's start and end indices.
  const FormatError e = format_syntax_error(parsed.error());
  EXPECT_EQ(e.kind, FormatErrorKind::Syntax);
  EXPECT_EQ(e.code(), "velto.format.syntax");
  ASSERT_TRUE(e.diagnostic);
  EXPECT_EQ(e.message, e.diagnostic->message);
  EXPECT_TRUE(e.message.starts_with("Parse error: ")) << e.message;
  ASSERT_TRUE(e.diagnostic->start_index && e.diagnostic->end_index);
  ASSERT_TRUE(e.range);
  EXPECT_EQ(e.range->start, *e.diagnostic->start_index);
  EXPECT_EQ(e.range->end, *e.diagnostic->end_index);
}

TEST(FormatSyntaxError, ValueFailureHasDiagnosticButNoRange) {
  // A value-level parse error carries the diagnostic code "velto.parse.value" but no position, so
  // range stays empty while the diagnostic is still present.
  const FormatError e = format_syntax_error(TemplateParseError::value("no place"));
  EXPECT_EQ(e.kind, FormatErrorKind::Syntax);
  EXPECT_EQ(e.message, "Parse error: no place");
  EXPECT_FALSE(e.range);
  ASSERT_TRUE(e.diagnostic);
  EXPECT_EQ(e.diagnostic->code, "velto.parse.value");
}

TEST(WrappedErrors, DropInnerRangeAndDiagnostic) {
  // An unclosed `<div>` gives a grammar error that has both a range and a diagnostic, so the
  // wrapper below can be seen to drop them.
  auto parsed = parse_template_source("<div>", std::nullopt, nullptr);
  ASSERT_FALSE(parsed);
  const FormatError inner = format_syntax_error(parsed.error());
  // wrap_error prefixes the inner message, sets the kind to Verification whatever the inner kind
  // was, and keeps neither range nor diagnostic.
  const FormatError outer = wrap_error("formatted template failed its second pass: ", inner);
  EXPECT_EQ(outer.kind, FormatErrorKind::Verification);
  EXPECT_EQ(outer.code(), "velto.format.invariant");
  EXPECT_EQ(outer.message, "formatted template failed its second pass: " + inner.message);
  EXPECT_FALSE(outer.range);
  EXPECT_FALSE(outer.diagnostic);

  // wrap_parse_error takes the raw parse error and yields the same message as wrapping its
  // formatted form.
  const FormatError reparse = wrap_parse_error("formatted template did not reparse: ", parsed.error());
  EXPECT_EQ(reparse.message, "formatted template did not reparse: " + inner.message);
  EXPECT_FALSE(reparse.range);

  // nested_template_error is wrap_parse_error with a fixed prefix, and it is also a Verification
  // error without a range.
  const FormatError nested = nested_template_error(TemplateParseError::value("v"));
  EXPECT_EQ(nested.kind, FormatErrorKind::Verification);
  EXPECT_EQ(nested.message,
            "nested template parsed in the outer document but not in the formatter: Parse error: v");
  EXPECT_FALSE(nested.range);
}

TEST(ProviderErrors, ComposedOutputKeepsRangeAndDropsDiagnostic) {
  FormatError inner = format_syntax_error(TemplateParseError::value("x"));
  // A range is set by hand because a value error has none, so keeping it can be observed.
  inner.range = ByteRange{3, 9};
  // Unlike wrap_error, composed_validation_error keeps the inner range, 3..9 here. It still drops
  // the diagnostic and sets the kind to ProviderInvalid.
  const FormatError e = composed_validation_error(inner);
  EXPECT_EQ(e.kind, FormatErrorKind::ProviderInvalid);
  EXPECT_EQ(e.message, "composed embedded output failed Velto validation: Parse error: x");
  EXPECT_EQ(e.range, (ByteRange{3, 9}));
  EXPECT_FALSE(e.diagnostic);

  const FormatError fixed =
      provider_invalid_error("composed embedded output changed the stable outer Velto layout");
  EXPECT_EQ(fixed.code(), "velto.format.provider-invalid");
  EXPECT_FALSE(fixed.range);

  // verbatim_body_error is an Internal error whose range is just the two byte offsets passed in.
  const FormatError verbatim = verbatim_body_error(4, 7);
  EXPECT_EQ(verbatim.kind, FormatErrorKind::Internal);
  EXPECT_EQ(verbatim.message, "verbatim body is not valid UTF-8 source");
  EXPECT_EQ(verbatim.range, (ByteRange{4, 7}));
}

// invalid_span prints start..end as given even when start exceeds end, as in 5..3, together with
// the source length. span_mismatch ignores the source length in its text. changed keeps the line
// breaks of both texts.
TEST(ProjectionErrors, RenderedTexts) {
  const std::pair<ProjectionError, const char*> cases[] = {
      {ProjectionError::parse_failed(TemplateParseError::value("bad")),
       "Velto parse failed while building the formatter contract projection: Parse error: bad"},
      {ProjectionError::invalid_span("comment", 5, 3, 10), "invalid comment span 5..3 for a 10-byte source"},
      {ProjectionError::span_mismatch("comment value", 2, 4, 10),
       "comment value span 2..4 does not match its token content"},
      {ProjectionError::body_order(17), "body items overlap or are out of order at byte 17"},
      {ProjectionError::unclaimed_gap(1, 2), "unclaimed non-whitespace source in body gap 1..2"},
      {ProjectionError::changed("A {\n}", "B"),
       "formatter contract projection changed\nbefore: A {\n}\nafter: B"},
      {ProjectionError::python_failed("y-for clause", "oops"), "Python projection failed for y-for clause: oops"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.render(), text);

  // wrap_projection_error prefixes the rendered projection error and yields a Verification error.
  const FormatError wrapped = wrap_projection_error(
      "formatted template changed the structural layout contract: ", ProjectionError::body_order(3));
  EXPECT_EQ(wrapped.kind, FormatErrorKind::Verification);
  EXPECT_EQ(wrapped.message,
            "formatted template changed the structural layout contract: body items overlap or are "
            "out of order at byte 3");
}

}  // namespace
