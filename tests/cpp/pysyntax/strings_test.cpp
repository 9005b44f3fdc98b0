/*
 * Checks how the pysyntax expression parser turns Python string, bytes, f-string and t-string
 * literals into tree nodes. It covers decoded values compared through a Python-style repr, exact
 * error displays with byte ranges, the source shape kept by each concatenated part, and the fields
 * of f-strings. Each table test runs every case and streams the source as the failure note, so one
 * bad case does not hide the rest. parse_ok and error_of each parse a single expression; error_of
 * yields "<parsed>" on success, which the last test uses to require a failure without pinning its
 * message.
 */
#include <gtest/gtest.h>

#include "pysyntax/printer.hpp"
#include "test_helpers.hpp"

using namespace velto::pysyntax;
using velto::pysyntax::testing::error_of;
using velto::pysyntax::testing::parse_ok;

namespace {

// The value of a plain string or bytes literal, as Python's repr.
std::string value_repr(const std::string& source) {
  // parse_ok records a test failure but still returns a tree, so the root is checked next and a
  // failed parse shows up as a mismatch instead of a null dereference.
  Tree t = parse_ok(source);
  if (!t.root()) return "<no tree>";
  // A mix of str and bytes parts never gets this far, because the parser rejects it (see
  // EscapeAndMixingErrors).
  if (auto* s = t.root()->as<StringLiteralExpr>()) return python_string_repr(s->value);
  if (auto* b = t.root()->as<BytesLiteralExpr>()) return python_bytes_repr(b->value);
  // Any other root, such as an f-string node, reports its kind name so the mismatch shows what the
  // parser built.
  return "<not a string: " + std::string(kind_name(t.root()->kind())) + ">";
}

}  // namespace

// The C++ literals double every backslash, so "'\\n'" here is the Python source '\n'. For example,
// "'\\x41\\101\\0'" is hex 41 and octal 101, both 'A', then a NUL, which prints as 'AA\x00'. Octal
// \777 is 7*64+7*8+7 = 511, which is U+01FF in a str. In bytes the same escape keeps 511 mod 256 =
// 255, so it prints as \xff.
TEST(Strings, DecodedValues) {
  struct Case {
    const char* source;
    const char* repr;
  } cases[] = {
      {"'a'", "'a'"},
      {"\"it's\"", "\"it's\""},
      {"'\\n\\t\\r\\\\\\'\\\"'", "'\\n\\t\\r\\\\\\'\"'"},
      {"'\\a\\b\\f\\v'", "'\\x07\\x08\\x0c\\x0b'"},
      {"'\\x41\\101\\0'", "'AA\\x00'"},
      {"'\\777'", "'ǿ'"},
      {"'\\u00e9\\U0001F600'", "'é😀'"},
      {"'\\N{BULLET}\\N{bullet}'", "'••'"},
      {"'\\N{LATIN SMALL LETTER A}'", "'a'"},
      {"'\\N{CJK UNIFIED IDEOGRAPH-4E2D}'", "'中'"},
      {"'\\N{NULL}\\N{nbsp}\\N{BYTE ORDER MARK}\\N{LINE FEED}'", "'\\x00\\xa0\\ufeff\\n'"},
      {"'\\N{LATIN CAPITAL LETTER GHA}'", "'Ƣ'"},
      {"'\\N{CJK UNIFIED IDEOGRAPH-04E2D}'", "'中'"},
      {"'\\N{HANGUL SYLLABLE GAG}\\N{cjk compatibility ideograph-f900}'", "'각\xEF\xA4\x80'"},  // U+F900
      {"'\\N{END OF MEDIUM}'", "'\\x19'"},
      {"'\\d\\q'", "'\\\\d\\\\q'"},
      {"'\\ud800'", "'\\ud800'"},
      {"'a\\\nb'", "'ab'"},
      {"'''a\r\nb\rc'''", "'a\\nb\\nc'"},
      {"r'\\n\\''", "\"\\\\n\\\\'\""},
      {"R'\\N{BULLET}'", "'\\\\N{BULLET}'"},
      {"u'x' U'y'", "'xy'"},
      {"'a' \"b\" '''c'''", "'abc'"},
      {"b'\\xff\\777\\u0041\\N{X}'", "b'\\xff\\xff\\\\u0041\\\\N{X}'"},
      {"rb'\\x' BR'\\n'", "b'\\\\x\\\\n'"},
      {"b'a' b'b'", "b'ab'"},
      {"'\\x7f\\u200b\\u00a0 '", "'\\x7f\\u200b\\xa0 '"},
  };
  // The streamed source names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(value_repr(c.source), c.repr) << c.source;
}

// Each range is a half-open byte span in the whole source, with quotes and prefix included. In
// "'\\x4'" the escape starts after the quote at byte 1 and ends at byte 4. The bytes form starts
// one byte later because of the b prefix. Mixing errors span the entire concatenation: 0..8 for
// the 8-byte "'a' b'b'".
TEST(Strings, EscapeAndMixingErrors) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"'\\x4'", "truncated \\xXX escape at byte range 1..4"},
      {"b'\\x4'", "invalid \\x escape at byte range 2..5"},
      {"'\\u12'", "truncated \\uXXXX escape at byte range 1..5"},
      {"'\\U0011FFFF'", "illegal Unicode character in \\U escape at byte range 1..11"},
      {"'\\N{NO SUCH NAME}'", "unknown Unicode character name at byte range 1..17"},
      // Names that not every Python from 3.10 knows: derived names read in upper case only,
      // ideographs past Unicode 13.0, Tangut ideographs, later characters and aliases.
      {"'\\N{CJK UNIFIED IDEOGRAPH-4e2d}'", "unknown Unicode character name at byte range 1..31"},
      {"'\\N{cjk unified ideograph-4E2D}'", "unknown Unicode character name at byte range 1..31"},
      {"'\\N{CJK UNIFIED IDEOGRAPH-9FFD}'", "unknown Unicode character name at byte range 1..31"},
      {"'\\N{CJK UNIFIED IDEOGRAPH-004E2D}'", "unknown Unicode character name at byte range 1..33"},
      {"'\\N{TANGUT IDEOGRAPH-17000}'", "unknown Unicode character name at byte range 1..27"},
      {"'\\N{hangul syllable ga}'", "unknown Unicode character name at byte range 1..23"},
      {"'\\N{EM}'", "unknown Unicode character name at byte range 1..7"},
      {"'\\N{MELTING FACE}'", "unknown Unicode character name at byte range 1..17"},
      {"'\\N'", "malformed \\N character escape at byte range 1..3"},
      {"b'\xc3\xa9'", "bytes can only contain ASCII literal characters at byte range 2..3"},
      {"'a' b'b'", "cannot mix bytes and nonbytes literals at byte range 0..8"},
      {"b'a' f'b'", "cannot mix bytes and nonbytes literals at byte range 0..9"},
      {"t'a' 'b'", "cannot mix t-string literals with string or bytes literals at byte range 0..8"},
      {"'a' t'b'", "cannot mix t-string literals with string or bytes literals at byte range 0..8"},
      {"f'a' t'b'", "cannot mix t-string literals with string or bytes literals at byte range 0..9"},
      {"f'\\x4{a}'", "truncated \\xXX escape at byte range 2..5"},
  };
  // error_of returns the full display, so the message and its range are compared together.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.source), c.error) << c.source;
}

// Each part of a concatenated bytes literal keeps its own range, prefix length, raw flag, quote
// and triple flag, while value joins the decoded bodies.
TEST(Strings, PartsKeepTheirSourceShape) {
  Tree t = parse_ok("rb'x'  B\"\"\"y\"\"\"");
  auto* b = t.root()->as<BytesLiteralExpr>();
  ASSERT_NE(b, nullptr);
  // ASSERT rather than EXPECT, so parts[1] is never indexed on a shorter vector.
  ASSERT_EQ(b->parts.size(), 2u);
  EXPECT_EQ(t.text(b->parts[0].range), "rb'x'");
  EXPECT_EQ(b->parts[0].prefix_len, 2);
  EXPECT_TRUE(b->parts[0].raw);
  EXPECT_EQ(b->parts[0].quote, '\'');
  EXPECT_FALSE(b->parts[0].triple);
  EXPECT_EQ(t.text(b->parts[1].range), "B\"\"\"y\"\"\"");
  EXPECT_TRUE(b->parts[1].triple);
  // body_range leaves out the prefix and quotes: for B"""y""" it covers only y.
  EXPECT_EQ(t.text(b->parts[1].body_range()), "y");
  EXPECT_EQ(b->value, "xy");
}

// A plain string concatenated with f-strings still gives a single FStringExpr, with the plain part
// kept as a Str part.
TEST(Strings, FStringStructure) {
  Tree t = parse_ok("'a' f\"b{x!r:>{w}}{{c}}\" f'{ y = }'");
  auto* f = t.root()->as<FStringExpr>();
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->parts.size(), 3u);
  EXPECT_EQ(f->parts[0].kind, StringKind::Str);
  EXPECT_EQ(f->parts[0].value, "a");
  const auto& els = f->parts[1].elements;
  ASSERT_EQ(els.size(), 3u);
  EXPECT_EQ(els[0].literal, "b");
  const InterpolatedElement& field = els[1];
  EXPECT_EQ(t.text(field.range), "{x!r:>{w}}");
  EXPECT_EQ(field.conversion, 'r');
  ASSERT_TRUE(field.has_format_spec);
  EXPECT_EQ(t.text(field.format_spec_range), ">{w}");
  // The format spec is itself a list of elements: the literal ">" and then the nested field {w}.
  ASSERT_EQ(field.format_spec.size(), 2u);
  EXPECT_EQ(field.format_spec[0].literal, ">");
  EXPECT_EQ(t.text(field.format_spec[1].range), "{w}");
  // The doubled braces decode to a literal "{c}", while the element's range still covers "{{c}}"
  // as written.
  EXPECT_EQ(els[2].literal, "{c}");
  EXPECT_EQ(t.text(els[2].range), "{{c}}");
  const InterpolatedElement& debug = f->parts[2].elements.at(0);
  // For { y = }, the debug text splits into the leading blank, the expression, and the trailing
  // text that includes '='.
  ASSERT_TRUE(debug.debug_text.has_value());
  EXPECT_EQ(t.text(debug.debug_text->leading), " ");
  EXPECT_EQ(t.text(debug.debug_text->expression), "y");
  EXPECT_EQ(t.text(debug.debug_text->trailing), " = ");
}

// Ranges point into the whole source: in f'{x!z}' the conversion character z sits at byte 5.
// t-strings give the same messages with a "t-string:" prefix.
TEST(Strings, FStringFieldErrors) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"f'{}'", "f-string: valid expression required before '}' at byte range 3..4"},
      {"f'{!r}'", "f-string: valid expression required before '}' at byte range 3..4"},
      {"f'{x!}'", "f-string: missing conversion character at byte range 5..6"},
      {"f'{x!z}'", "f-string: invalid conversion character: expected 's', 'r', or 'a' at byte range 5..6"},
      {"f'{x! r}'", "f-string: conversion type must come right after the exclamation mark at byte range 6..7"},
      {"f'{x!rr}'", "f-string: invalid conversion character: expected 's', 'r', or 'a' at byte range 5..7"},
      {"f'{x y}'", "f-string: expecting '}' at byte range 5..6"},
      {"f'{lambda x: 1}'", "f-string: lambda expressions are not allowed without parentheses at byte range 3..12"},
      {"f'{lambda x:{}}'", "f-string: lambda expressions are not allowed without parentheses at byte range 3..12"},
      {"f'{1, lambda: x}'", "f-string: lambda expressions are not allowed without parentheses at byte range 6..13"},
      {"f'{lambda **k:x}'", "f-string: lambda expressions are not allowed without parentheses at byte range 3..14"},
      {"t'{x!r y}'", "t-string: expecting '}' at byte range 7..8"},
      {"t'{}'", "t-string: valid expression required before '}' at byte range 3..4"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.source), c.error) << c.source;
}

// Builds 100000 escapes that open \N{ and never close. The error must name the first one, right
// after the three opening quotes, at byte 3.
TEST(Strings, UnclosedCharacterNamesStayLinear) {
  std::string names;
  for (int i = 0; i < 100000; ++i) names += "\\N{";
  // rfind(..., 0) == 0 only tests for a prefix, so the end of the range is not pinned.
  EXPECT_EQ(error_of("'''" + names + "'''").rfind("malformed \\N character escape at byte range 3..", 0), 0u);
  // For the f-string form the test only requires some failure, whatever its message.
  EXPECT_NE(error_of("f'''" + names + "'''"), "<parsed>");
}
