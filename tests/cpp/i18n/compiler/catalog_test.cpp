/*
 * Tests the catalog stage. parse_catalog turns one Fluent source into messages and terms sorted by
 * id, plus a SHA-256 digest of the exact bytes, or it returns a single placed diagnostic. The
 * tests fix the order of the checks: authored bidi controls come before syntax, syntax comes
 * before duplicates, and each entry's decoded-literal bidi check comes before its duplicate check.
 * Diagnostic offsets are absolute byte offsets into the source. line_column counts only LF as a
 * line break and counts columns in code points. Source slices and the JSON string-map writer are
 * tested at the end.
 */
#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/source.hpp"
#include "support/sha256.hpp"

#include "../result_fixture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

namespace c = velto::i18n::compiler;
using velto::i18n::format::I18nDiagnostic;

namespace {

// Builds a catalog spec with a fixed package, layer and locale. Precedence keeps its default, and
// the default path is the one the diagnostics are expected to carry.
c::CatalogSpec spec(std::string source, std::string path = "app/en.ftl") {
  c::CatalogSpec s;
  s.path = std::move(path);
  s.package = "app";
  s.layer = "base";
  s.locale = "en";
  s.source = std::move(source);
  return s;
}

// Unwraps the error of a parse that is expected to fail, handing the source to the result helper
// as well.
I18nDiagnostic fails(std::string source) {
  return velto::test::error_value(c::parse_catalog(spec(source)), source);
}

// Counterpart of fails, for a parse that is expected to succeed.
c::ParsedCatalog parses(std::string source) {
  return velto::test::ok_value(c::parse_catalog(spec(source)), source);
}

}  // namespace

TEST(Catalog, EmptySource) {
  auto p = parses("");
  EXPECT_TRUE(p.messages.empty());
  EXPECT_TRUE(p.terms.empty());
  EXPECT_EQ(p.digest, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

TEST(Catalog, MessagesTermsAndComments) {
  // Only the comment directly above zeta attaches to an entry. alpha follows zeta's line directly,
  // so it gets none.
  std::string src = "### resource\n\n## group\n\n# standalone\n\n# @param {int} $n\nzeta = { $n }\nalpha = A\n    .title = T\n-brand = B\nbrand = { -brand }\n";
  auto p = parses(src);
  // zeta, alpha and brand are messages, while -brand is a term, so the count is three.
  ASSERT_EQ(p.messages.size(), 3u);
  // Messages are keyed and ordered by id, so alpha comes first even though zeta is written first.
  EXPECT_EQ(p.messages.begin()->first, "alpha");
  // Terms are keyed without their leading dash, and a message may share the same name.
  EXPECT_EQ(p.terms.count("brand"), 1u);
  EXPECT_EQ(p.messages.count("brand"), 1u);
  ASSERT_TRUE(p.messages.at("zeta").comment.has_value());
  EXPECT_FALSE(p.messages.at("alpha").comment.has_value());
  // The digest covers the whole text, comments and blank lines included.
  EXPECT_EQ(p.digest, velto::support::sha256_hex(src));
  // Every slice points into one shared copy of the source, at absolute offsets.
  const auto& id = p.messages.at("alpha").id.name;
  EXPECT_EQ(src.substr(id.start(), id.size()), "alpha");
  EXPECT_EQ(id.shared_text(), p.messages.at("zeta").id.name.shared_text());
  // Maps each message id to the byte range of its identifier.
  auto positions = c::build_message_positions(p.messages);
  EXPECT_EQ(positions.size(), 3u);
  EXPECT_EQ(positions.at("alpha"), std::make_pair(id.start(), id.end()));
}

TEST(Catalog, AuthoredBidiBeforeSyntax) {
  auto d = fails("a = b\n# x\u200F\nc = {");
  EXPECT_STREQ(d.code, "I18N_BIDI_CONTROL_CATALOG");
  EXPECT_EQ(d.message, "authored catalog contains a prohibited bidi-control character");
  EXPECT_EQ(d.path, "app/en.ftl");
  EXPECT_EQ(*d.start, 9u);
  EXPECT_EQ(*d.end, 12u);
  EXPECT_EQ(*d.line, 2u);
  EXPECT_EQ(*d.column, 4u);
  // An authored control belongs to no entry, so no message id is set.
  EXPECT_FALSE(d.message_id);
  // U+061C takes two bytes in UTF-8, so the range is two long.
  d = fails("a = \u061C");
  EXPECT_EQ(*d.end - *d.start, 2u);
}

TEST(Catalog, DecodedBidiInLiteral) {
  // The range covers the whole literal with its quotes. "key = { " is 8 bytes, so the literal runs
  // from 8 to 16 at column 9, and the owning message id is set.
  auto d = fails("key = { \"\\u202E\" }");
  EXPECT_STREQ(d.code, "I18N_BIDI_CONTROL_CATALOG");
  EXPECT_EQ(d.message, "decoded Fluent string contains a prohibited bidi-control character");
  EXPECT_EQ(*d.start, 8u);
  EXPECT_EQ(*d.end, 16u);
  EXPECT_EQ(*d.column, 9u);
  EXPECT_EQ(d.message_id, "key");
  // An escape of an ordinary character passes.
  parses("key = { \"\\u0041\" }");
  // The six-digit \U form is decoded too, and a term is named with its leading dash.
  d = fails("-brand = { \"\\U00202E\" }");
  EXPECT_EQ(d.message_id, "-brand");
  // In an attribute, a select variant and a call argument.
  EXPECT_EQ(fails("k = v\n    .a = { \"\\u2066\" }").message_id, "k");
  // start is the absolute offset of the literal's opening quote: 12 bytes for the first line plus
  // 10 for "   *[x] { ".
  EXPECT_EQ(*fails("k = { $n ->\n   *[x] { \"\\u2069\" }\n}").start, 22u);
  // A named argument of a function call is scanned as well.
  EXPECT_STREQ(fails("k = { NUMBER($n, style: \"\\u200e\") }").code, "I18N_BIDI_CONTROL_CATALOG");
}

TEST(Catalog, EscapeScan) {
  // Upper- and lower-case hex digits are both accepted.
  EXPECT_TRUE(c::string_literal_has_bidi_control("\\u202E"));
  EXPECT_TRUE(c::string_literal_has_bidi_control("\\u202e"));
  EXPECT_TRUE(c::string_literal_has_bidi_control("\\\\u202E"));  // escaped backslashes are not tracked
  EXPECT_TRUE(c::string_literal_has_bidi_control("\\U00200F"));
  // A raw control character counts, not only an escaped one.
  EXPECT_TRUE(c::string_literal_has_bidi_control("x\u2067"));
  EXPECT_FALSE(c::string_literal_has_bidi_control("\\u0041"));
  EXPECT_FALSE(c::string_literal_has_bidi_control("\\u202"));
  // \U needs six digits, so five do not make an escape.
  EXPECT_FALSE(c::string_literal_has_bidi_control("\\U0202E"));
  EXPECT_FALSE(c::string_literal_has_bidi_control("\\U11202E"));  // beyond U+10FFFF
  // A non-hex character among the digits ends the escape.
  EXPECT_FALSE(c::string_literal_has_bidi_control("\\u20\u00e92E"));
  // The scan resumes after the four characters: "\u0041202E" holds no escape of U+202E.
  EXPECT_FALSE(c::string_literal_has_bidi_control("\\u0041202E"));
  // A later escape is still found after a harmless one.
  EXPECT_TRUE(c::string_literal_has_bidi_control("\\u0041\\u2068"));
}

TEST(Catalog, SyntaxError) {
  auto d = fails("hello = Hi\nbroken\nhello = again\n");
  EXPECT_STREQ(d.code, "I18N_FTL_SYNTAX");
  EXPECT_EQ(d.message, "Expected a token starting with \"=\"");
  EXPECT_EQ(d.path, "app/en.ftl");
  EXPECT_EQ(*d.line, 2u);
  EXPECT_FALSE(d.message_id);
  // Two default variants in one select are a parser error, reported with the parser's own message.
  d = fails("k = { $x ->\n *[a] A\n *[b] B\n}");
  EXPECT_EQ(d.message, "A select expression can only have one default variant");
}

TEST(Catalog, NestingLimit) {
  // 200 nested placeables are refused while 100 parse, so the nesting limit lies between the two.
  std::string deep = "k = " + std::string(200, '{') + "$x" + std::string(200, '}');
  auto d = fails(deep);
  EXPECT_STREQ(d.code, "I18N_FTL_SYNTAX");
  std::string ok = "k = " + std::string(100, '{') + "$x" + std::string(100, '}');
  parses(ok);
}

TEST(Catalog, Duplicates) {
  auto d = fails("hello = a\nhello = b\n");
  EXPECT_STREQ(d.code, "I18N_DUPLICATE_MESSAGE");
  EXPECT_EQ(d.message, "message \"hello\" is defined twice");
  EXPECT_EQ(*d.start, 10u);
  EXPECT_EQ(*d.end, 15u);
  EXPECT_EQ(*d.line, 2u);
  EXPECT_EQ(d.message_id, "hello");
  velto::test::expect_previous_definition(d, "app/en.ftl", 0, 5, 1);
  ASSERT_EQ(d.related.size(), 1u);
  EXPECT_EQ(d.related[0].column, 1u);
  // For a term the range skips the dash: the second line starts at 11 and the name at 12, while
  // the message id keeps the dash.
  d = fails("-brand = a\n-brand = b\n");
  EXPECT_STREQ(d.code, "I18N_DUPLICATE_TERM");
  EXPECT_EQ(d.message, "term \"-brand\" is defined twice");
  EXPECT_EQ(d.message_id, "-brand");
  EXPECT_EQ(*d.start, 12u);
  // Messages and terms are separate namespaces, so brand and -brand do not clash.
  parses("brand = a\n-brand = b\n");
  // The bidi check of an entry runs before its duplicate check.
  EXPECT_STREQ(fails("k = a\nk = { \"\\u202E\" }\n").code, "I18N_BIDI_CONTROL_CATALOG");
  // A syntax error beats an earlier duplicate.
  EXPECT_STREQ(fails("a = 1\na = 2\nb = {\n").code, "I18N_FTL_SYNTAX");
}

TEST(Catalog, DigestChangesWithOneByte) {
  // The same bytes give the same digest, and one changed byte changes it.
  EXPECT_EQ(parses("a = b\n").digest, parses("a = b\n").digest);
  EXPECT_NE(parses("a = b\n").digest, parses("a = c\n").digest);
}

TEST(Catalog, LineColumn) {
  EXPECT_EQ(c::line_column("a = b\r\nc", 7), std::make_pair(2u, 1u));
  EXPECT_EQ(c::line_column("a = b\r\nc", 6), std::make_pair(1u, 7u));
  // An offset past the end is clamped to just after the last character.
  EXPECT_EQ(c::line_column("ab", 9), std::make_pair(1u, 3u));
  EXPECT_EQ(c::line_column("\u00e9x", 2), std::make_pair(1u, 2u));
  // Offset 1 falls inside the two-byte character, so the call throws.
  EXPECT_THROW(c::line_column("\u00e9", 1), std::logic_error);
}

// Only LF ends a line: a lone CR and the CR of CRLF are ordinary characters of their line;
// columns count code points, so a multi-byte character is one column.
TEST(Catalog, LineColumnAcrossLineBreaks) {
  struct Case {
    std::string_view text;
    uint32_t offset;
    uint32_t line, column;
  };
  // In the emoji case, 2 + 3 + 4 bytes put x at offset 9, which is column 4.
  const Case cases[] = {
      {"a\nb", 2, 2, 1},           {"a\rb", 2, 1, 3},
      {"a\r\nb", 2, 1, 3},         {"a\r\nb", 3, 2, 1},
      {"\r\r\n\n", 4, 3, 1},       {"\n\n\n", 3, 4, 1},
      {"\u00e9\u4e2d\U0001F600x", 9, 1, 4}, {"x\n\u00e9\r\n\u00e9z", 8, 3, 2},
      {"\u00e9\r\u00e9", 5, 1, 4},  {"ab\n", 3, 2, 1},
  };
  for (const auto& k : cases) {
    EXPECT_EQ(c::line_column(k.text, k.offset), std::make_pair(k.line, k.column)) << k.text << " @" << k.offset;
  }
  // The one-offset form and the index form agree on every character boundary.
  for (const auto& k : cases) {
    // A prebuilt LF-only index must give the same answers as the scanning form.
    velto::support::LineIndex lines(k.text, velto::support::LineBreaks::LfOnly);
    // Offsets run one past the end so the clamped case is compared too.
    for (uint32_t at = 0; at <= k.text.size() + 1; ++at) {
      // Continuation bytes (10xxxxxx) are skipped because an offset inside a character throws.
      if (at < k.text.size() && (static_cast<unsigned char>(k.text[at]) & 0xC0) == 0x80) continue;
      EXPECT_EQ(c::line_column(k.text, at), c::line_column(lines, k.text, at)) << k.text << " @" << at;
    }
  }
}

TEST(Catalog, PlacementHelpers) {
  auto d = velto::i18n::format::plain_diagnostic("I18N_X", "m");
  d.message_id = "old";
  d = c::place_diagnostic(std::move(d), "p.ftl", "ab\ncd", 4, 5);
  EXPECT_EQ(d.path, "p.ftl");
  EXPECT_EQ(*d.line, 2u);
  EXPECT_EQ(*d.column, 2u);
  EXPECT_EQ(d.message_id, "old");
  // Replaces the message id that placement kept.
  d = c::with_message_id(std::move(d), "new");
  EXPECT_EQ(d.message_id, "new");
  // Appends one related location.
  d = c::with_related(std::move(d), {"r", "p.ftl", 0, 1, 1, 1});
  EXPECT_EQ(d.related.size(), 1u);
}

TEST(Catalog, UnparsableEntryIsASyntaxError) {
  // Junk always comes with a parser error, which is reported first.
  auto d = fails("= x\n");
  EXPECT_STREQ(d.code, "I18N_FTL_SYNTAX");
}

TEST(SourceSlices, Basics) {
  // An empty source gives an empty slice at 0.
  auto s = c::new_source_slice("");
  EXPECT_EQ(s.start(), 0u);
  EXPECT_EQ(s.end(), 0u);
  EXPECT_EQ(c::source_text(s), "");
  auto e = c::new_source_slice("\u00e9");
  // Offsets are in bytes, so one two-byte character ends at 2.
  EXPECT_EQ(e.end(), 2u);
  // Reading a slice that cuts through a character throws.
  EXPECT_THROW(c::source_text(e.slice(0, 1)), std::logic_error);
  auto t = c::new_source_slice("0123456789abcdefghijklmnop");
  // Slice bounds are relative to the parent slice: 10 + 2 and 10 + 5 give absolute 12..15. The
  // base stays at the start of the source.
  auto sub = t.slice(10, 20).slice(2, 5);
  EXPECT_EQ(sub.start(), 12u);
  EXPECT_EQ(sub.end(), 15u);
  EXPECT_EQ(sub.base(), 0u);
  EXPECT_EQ(c::source_text(sub), "cde");
  auto trimmed = c::new_source_slice("abc  ");
  // Only trailing spaces are cut, from the end.
  trimmed.trim_end();
  EXPECT_EQ(trimmed.end(), 3u);
  auto blank = c::new_source_slice("   ");
  // A slice of spaces alone trims down to its start.
  blank.trim_end();
  EXPECT_EQ(blank.end(), 0u);
}

TEST(SourceSlices, StringMap) {
  std::string out;
  velto::support::json::Writer w(out);
  // Entries come out sorted by key, with values JSON-escaped, whatever the input order.
  c::write_string_map_entries({{"b", "2"}, {"a", "1\n"}}, w);
  EXPECT_TRUE(w.ok());
  EXPECT_EQ(out, R"({"a":"1\n","b":"2"})");
  out.clear();
  velto::support::json::Writer w2(out);
  // An empty map still writes an empty object.
  c::write_string_map_entries({}, w2);
  EXPECT_EQ(out, "{}");
}
