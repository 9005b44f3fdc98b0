#include <gtest/gtest.h>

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
