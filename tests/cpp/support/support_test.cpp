#include <gtest/gtest.h>

#include <algorithm>

#include "support/ascii.hpp"
#include "support/line_index.hpp"
#include "support/quoted.hpp"
#include "support/sha256.hpp"
#include "support/utf8.hpp"

using namespace velto::support;

TEST(Utf8, DecodesAndRejectsMalformed) {
  struct Case {
    std::string text;
    char32_t cp;
    size_t advance;
  } cases[] = {
      {"a", U'a', 1},         {"\xC3\xA9", 0xE9, 2},      {"\xE2\x82\xAC", 0x20AC, 3},
      {"\xF0\x9F\x98\x80", 0x1F600, 4},                    {"\xC0\xAF", 0xFFFD, 1},  // overlong
      {"\xED\xA0\x80", 0xFFFD, 1},                         // surrogate
      {"\xE2\x82", 0xFFFD, 1},                             // truncated
      {"\x80", 0xFFFD, 1},
  };
  for (const auto& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(decode_utf8(c.text, pos), c.cp) << c.text;
    EXPECT_EQ(pos, c.advance) << c.text;
  }
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo \xEF\xBF\xBD"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));
  std::string out;
  append_utf8(out, 0x1F600);
  append_utf8(out, 0xD800);
  EXPECT_EQ(out, "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

TEST(LineIndex, BreakConventions) {
  std::string text = "a\r\nb\rc\n\xC3\xA9x";
  LineIndex lf(text, LineBreaks::LfOnly), crlf(text, LineBreaks::CrLfAsOne),
      uni(text, LineBreaks::Universal);
  uint32_t x = static_cast<uint32_t>(text.size() - 1);
  EXPECT_EQ(lf.line_col(x), std::make_pair(3u, 2u));
  EXPECT_EQ(crlf.line_col(x), std::make_pair(3u, 2u));
  EXPECT_EQ(uni.line_col(x), std::make_pair(4u, 2u));
  EXPECT_EQ(lf.line_col(5), std::make_pair(2u, 3u));   // 'c' after a lone \r
  EXPECT_EQ(uni.line_col(5), std::make_pair(3u, 1u));
  EXPECT_EQ(uni.line_col(0), std::make_pair(1u, 1u));
  EXPECT_EQ(uni.line_col(1000), uni.line_col(static_cast<uint32_t>(text.size())));
}

namespace {

// Position of `offset` read byte by byte: the rules of the header, written out plainly.
LineCol naive_line_col(std::string_view text, size_t offset, LineBreaks breaks) {
  LineCol at{1, 1};
  offset = std::min(offset, text.size());
  for (size_t i = 0; i < offset; ++i) {
    const char c = text[i];
    const bool crlf = c == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
    const bool ends = c == '\n' || (c == '\r' && breaks == LineBreaks::Universal && !crlf) ||
                      (crlf && breaks != LineBreaks::LfOnly && i + 1 < offset);
    if (crlf && breaks != LineBreaks::LfOnly && i + 1 < offset) ++i;
    if (ends) {
      at = {at.first + 1, 1};
    } else if (!is_utf8_continuation(static_cast<unsigned char>(c))) {
      ++at.second;
    }
  }
  return at;
}

}  // namespace

// Long texts with multi-byte characters and both kinds of break across the index's internal
// blocks: every offset, in every mode, for the index and for advance_line_col.
TEST(LineIndex, AgreesWithAPlainScanAtEveryOffset) {
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\r\n", "\r", "\x80"};
  std::string text;
  uint32_t seed = 7;
  for (int i = 0; i < 700; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t pick = (seed >> 16) % 16;
    text += pick < 8 ? pieces[pick] : "b";
  }
  for (LineBreaks breaks : {LineBreaks::LfOnly, LineBreaks::CrLfAsOne, LineBreaks::Universal}) {
    const LineIndex index(text, breaks);
    for (size_t offset = 0; offset <= text.size() + 1; ++offset) {
      const LineCol want = naive_line_col(text, offset, breaks);
      ASSERT_EQ(index.line_col(static_cast<uint32_t>(offset)), want) << offset;
      if (offset <= text.size() && (offset == text.size() || text[offset] != '\n')) {
        ASSERT_EQ(advance_line_col({3, 5}, std::string_view(text).substr(0, offset), breaks),
                  compose_line_col({3, 5}, want))
            << offset;
      }
    }
    EXPECT_EQ(index.line_start(index.line_count() + 1), text.size());
  }
}

TEST(LineIndex, ComposesPositionsOfAPart) {
  EXPECT_EQ(compose_line_col({4, 7}, {1, 1}), LineCol(4, 7));
  EXPECT_EQ(compose_line_col({4, 7}, {1, 3}), LineCol(4, 9));
  EXPECT_EQ(compose_line_col({4, 7}, {2, 3}), LineCol(5, 3));
  const LineIndex empty("", LineBreaks::LfOnly);
  EXPECT_EQ(empty.line_col(0), LineCol(1, 1));
  EXPECT_EQ(empty.line_col(9), LineCol(1, 1));
}

// Only A-Z and a-z fold; bytes of multi-byte characters and the neighbours of the letter
// ranges ('@', '[', '`', '{') compare exactly.
TEST(Ascii, FoldsOnlyAsciiLetters) {
  struct Case {
    std::string_view a, b;
    bool equal;
  } cases[] = {
      {"Template", "tEMPLATE", true}, {"", "", true},       {"@[", "`{", false},
      {"\xC3\x89", "\xC3\xA9", false}, {"ab", "abc", false}, {"Y-FOR", "y-for", true},
  };
  for (const Case& c : cases) EXPECT_EQ(ascii_iequals(c.a, c.b), c.equal) << c.a << " " << c.b;
  EXPECT_TRUE(ascii_istarts_with("</TEMPLATE>", "</template"));
  EXPECT_FALSE(ascii_istarts_with("</temp", "</template"));
  EXPECT_EQ(ascii_lowercase("AbZ@[\xC3\x89"), "abz@[\xC3\x89");
  EXPECT_EQ(ascii_uppercase("azB`{"), "AZB`{");
  EXPECT_TRUE(is_ascii_letter('q') && is_ascii_letter(U'Q') && is_ascii_digit('7'));
  EXPECT_FALSE(is_ascii_letter(static_cast<char>(0xC3)) || is_ascii_letter(U'\u00E9'));
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, FedInPiecesMatchesOneShot) {
  const std::string joined = std::string("velto") + '\0' + "a\xC3\xA9" "b";
  Sha256 pieces;
  pieces.update("vel");
  pieces.update("");
  pieces.update("to");
  pieces.update(std::string_view("\0", 1));
  pieces.update("a\xC3\xA9" "b");
  EXPECT_EQ(pieces.hex_digest(), sha256_hex(joined));
  Sha256 empty;
  EXPECT_EQ(empty.hex_digest(), sha256_hex(""));
}

TEST(Quoted, EscapesLikeTheMessagesNeed) {
  struct Case {
    std::string text, quoted;
  } cases[] = {
      {"my profile", "\"my profile\""},
      {"", "\"\""},
      {"a\"b\\c'd", "\"a\\\"b\\\\c'd\""},
      {std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
      {"\x01\x7F", "\"\\u{1}\\u{7f}\""},
      {"\xC2\xA0x", "\"\\u{a0}x\""},                   // no-break space: Zs
      {"e\xCC\x81", "\"e\\u{301}\""},                  // combining mark
      {"\xE2\x80\x8F", "\"\\u{200f}\""},              // RLM: Cf
      {"\xE2\x80\xA8", "\"\\u{2028}\""},              // Zl
      {"h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"h\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      {"\xEE\x80\x80", "\"\\u{e000}\""},              // private use
      {"\xFF", "\"\xEF\xBF\xBD\""},                    // malformed byte
  };
  for (const Case& c : cases) EXPECT_EQ(velto::support::quoted(c.text), c.quoted) << c.text;
}
