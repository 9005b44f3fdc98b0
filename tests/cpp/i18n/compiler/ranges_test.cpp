/*
 * Checks that byte ranges measured for parsed Fluent expressions (calls, terms, literals,
 * references and selects) slice back to the exact source text, and that measuring fails with a
 * named message when the tree and the text disagree. Parsed keeps the source beside its parsed
 * catalog so a range can be turned into a substring, and range_text measures and slices in one
 * step. call_parenthesis_end is also driven directly on small strings to pin how it skips spaces,
 * quoted text and escapes.
 */
#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/ranges.hpp"
#include "../result_fixture.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;
namespace f = velto::fluent;

namespace {

struct Parsed {
  std::string source;
  c::ParsedCatalog parsed;
  // The expression of the first placeable of message `id`.
  const f::Expression& placeable(const std::string& id, size_t index = 0) const {
    // index counts placeables only, from zero: seen++ is reached only when the element is a
    // placeable, so text elements in between do not shift the count.
    size_t seen = 0;
    for (const auto& e : parsed.messages.at(id).value->elements) {
      if (e.is_placeable && seen++ == index) return *e.expression;
    }
    throw std::runtime_error("no placeable");
  }
  // Ranges are half-open byte offsets, so second minus first is the length.
  std::string text(c::ByteRange r) const { return source.substr(r.first, r.second - r.first); }
};

Parsed parse(std::string source) {
  Parsed p;
  // The copy is taken before source is moved into the spec, so p.source still holds the text that
  // the ranges point into.
  p.source = source;
  c::CatalogSpec s;
  s.source = std::move(source);
  p.parsed = velto::test::ok_value(c::parse_catalog(s), s.source);
  return p;
}

std::string range_text(const Parsed& p, const f::Expression& e) {
  auto r = c::expression_range(e, p.source);
  // On failure the test is marked failed and an empty string is returned, so the caller's
  // comparison fails too instead of reading an unset range.
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? p.text(*r) : "";
}

}  // namespace

TEST(Ranges, Calls) {
  auto p = parse("key = { NUMBER($n, style: \"percent\") } tail\n");
  const auto& e = p.placeable("key");
  EXPECT_EQ(range_text(p, e), "NUMBER($n, style: \"percent\")");
  // The argument's own range is just the variable, without the call around it.
  auto v = c::inline_expression_range(e.inline_expression.arguments->positional[0], p.source);
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(p.text(*v), "$n");
}

TEST(Ranges, Terms) {
  auto p = parse("a = { -brand }\nb = { -brand(case: \"x)\") }\nc = { -brand.gender ->\n *[x] y\n}\n");
  EXPECT_EQ(range_text(p, p.placeable("a")), "-brand");
  // The ")" inside the quoted argument does not close the call.
  EXPECT_EQ(range_text(p, p.placeable("b")), "-brand(case: \"x)\")");
  // For a select, inline_expression is the selector, so this range stops at "-brand.gender" and
  // leaves out the arrow and the variants.
  auto sel = c::inline_expression_range(p.placeable("c").inline_expression, p.source);
  ASSERT_TRUE(sel.ok());
  EXPECT_EQ(p.text(*sel), "-brand.gender");
}

TEST(Ranges, LiteralsAndReferences) {
  auto p = parse("a = { \"a\\\"b\" }\nb = { -12.50 }\nc = { other.attr }\nd = { { $x } }\n");
  // String literals keep their quotes and escape; -12.50 keeps its sign and trailing zero; a
  // nested placeable measures as its inner expression.
  EXPECT_EQ(range_text(p, p.placeable("a")), "\"a\\\"b\"");
  EXPECT_EQ(range_text(p, p.placeable("b")), "-12.50");
  EXPECT_EQ(range_text(p, p.placeable("c")), "other.attr");
  EXPECT_EQ(range_text(p, p.placeable("d")), "$x");
}

TEST(Ranges, Selects) {
  auto p = parse("a = { $n ->\n    [one] one item\n   *[other] { $n } items\n}\n"
                 "b = { $n ->\n   *[other] { NUMBER($n) }\n}\n");
  EXPECT_EQ(range_text(p, p.placeable("a")), "$n ->\n    [one] one item\n   *[other] { $n } items");
  // A select's range ends where its last variant's pattern ends; here that pattern ends in a call,
  // and the end falls just after the function name, before its argument list.
  EXPECT_EQ(range_text(p, p.placeable("b")), "$n ->\n   *[other] { NUMBER");
}

TEST(Ranges, CallParenthesis) {
  // From byte 1 the spaces are skipped to the "(" at byte 3; the ")" is at byte 5, so the returned
  // end 6 is one past it.
  auto r = c::call_parenthesis_end("f  (a)", 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, 6u);
  auto e = c::call_parenthesis_end("f x", 1);
  ASSERT_FALSE(e.ok());
  EXPECT_STREQ(e.error().code, "I18N_INTERNAL_SOURCE_MAP");
  EXPECT_EQ(e.error().message, "expected call parenthesis after byte 1");
  EXPECT_FALSE(e.error().path);
  EXPECT_EQ(c::call_parenthesis_end("f(a", 1).error().message, "unterminated call after byte 1");
  // The ")" sits inside a string that never closes, so the call counts as unterminated.
  EXPECT_EQ(c::call_parenthesis_end("f(\")\"", 1).error().message, "unterminated call after byte 1");
  // In f("\")") the backslash keeps the string open past the escaped quote, the ")" at byte 5 is
  // quoted, and the call closes at byte 7, giving 8.
  EXPECT_EQ(*c::call_parenthesis_end("f(\"\\\")\")", 1), 8u);
  EXPECT_EQ(c::call_parenthesis_end("f", 1).error().message, "expected call parenthesis after byte 1");
  EXPECT_EQ(c::unbalanced_call_diagnostic().message, "unbalanced call parenthesis");
}

TEST(Ranges, MaskedLayoutKeepsCalls) {
  // A link-unit layout keeps ( ) " \ so a call can be measured on it again.
  auto p = parse("key = { NUMBER($n, style: \"p(\") }\n");
  std::string layout = p.source;
  for (char& ch : layout) {
    if (ch != '\n' && ch != '\r' && ch != '(' && ch != ')' && ch != '"' && ch != '\\') ch = ' ';
  }
  // The range is measured on the masked layout but sliced from the real source; the quotes around
  // "p(" keep that "(" from being counted.
  auto r = c::expression_range(p.placeable("key"), layout);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(p.text(*r), "NUMBER($n, style: \"p(\")");
}

TEST(Ranges, Failures) {
  // A tree measured against a text it does not fit.
  auto p = parse("key = { NUMBER($n) }\n");
  const auto& call = p.placeable("key").inline_expression;
  auto r = c::inline_expression_range(call, "key = { NUMBER");
  ASSERT_FALSE(r.ok());
  // "key = { " is 8 bytes and NUMBER ends at byte 14, where this text ends with no "(".
  EXPECT_EQ(r.error().message, "expected call parenthesis after byte 14");
  const auto& var = call.arguments->positional[0];
  auto short_text = c::inline_expression_range(var, "key");
  // In the real source $n spans bytes 15..17, past the end of the three-byte text.
  EXPECT_EQ(short_text.error().message, "invalid operation range 15..17");
  // A default InlineExpression holds no positions, so each kind fails on the first sign it expects
  // to find in "x".
  f::InlineExpression zero;
  zero.kind = f::InlineExpression::Kind::VariableReference;
  EXPECT_EQ(c::inline_expression_range(zero, "x").error().message, "variable has no dollar sign");
  zero.kind = f::InlineExpression::Kind::TermReference;
  EXPECT_EQ(c::inline_expression_range(zero, "x").error().message, "term has no leading hyphen");
  zero.kind = f::InlineExpression::Kind::StringLiteral;
  EXPECT_EQ(c::inline_expression_range(zero, "x").error().message, "string literal has no opening quote");
  f::Expression select;
  select.is_select = true;
  select.inline_expression.kind = f::InlineExpression::Kind::NumberLiteral;
  EXPECT_EQ(c::expression_range(select, "x").error().message, "select has no variants");
  // A range that splits a character.
  auto q = parse("k = { 1 }\n");
  // "1" lies at bytes 6..7; each é here is two bytes, and the one starting at byte 6 ends at 8, so
  // 6..7 splits it.
  EXPECT_EQ(c::expression_range(q.placeable("k"), "\u00e9\u00e9\u00e9\u00e9\u00e9").error().message,
            "invalid operation range 6..7");
}
