#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "support/ascii.hpp"
#include "support/byte_range.hpp"
#include "support/line_index.hpp"
#include "support/quoted.hpp"
#include "support/sha256.hpp"
#include "support/short_text.hpp"
#include "support/thread_held.hpp"
#include "support/utf8.hpp"
#include "support/white_space.hpp"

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
// blocks, and the same without any "\r" (which the index reads another way): every offset, in
// every mode, for the index and for advance_line_col.
TEST(LineIndex, AgreesWithAPlainScanAtEveryOffset) {
  const std::string pieces[] = {"a", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\n", "\r\n", "\r", "\x80"};
  std::string mixed;
  uint32_t seed = 7;
  for (int i = 0; i < 700; ++i) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t pick = (seed >> 16) % 16;
    mixed += pick < 8 ? pieces[pick] : "b";
  }
  std::string line_feeds = mixed;
  std::erase(line_feeds, '\r');
  for (const std::string& text : {mixed, line_feeds}) {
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
}

TEST(LineIndex, ComposesPositionsOfAPart) {
  EXPECT_EQ(compose_line_col({4, 7}, {1, 1}), LineCol(4, 7));
  EXPECT_EQ(compose_line_col({4, 7}, {1, 3}), LineCol(4, 9));
  EXPECT_EQ(compose_line_col({4, 7}, {2, 3}), LineCol(5, 3));
  const LineIndex empty("", LineBreaks::LfOnly);
  EXPECT_EQ(empty.line_col(0), LineCol(1, 1));
  EXPECT_EQ(empty.line_col(9), LineCol(1, 1));
}

TEST(LineIndex, ViewWithoutData) {
  // An empty view may have no data at all: no mode may read through it.
  for (LineBreaks breaks : {LineBreaks::LfOnly, LineBreaks::CrLfAsOne, LineBreaks::Universal}) {
    const LineIndex index(std::string_view(), breaks);
    EXPECT_EQ(index.line_col(0), LineCol(1, 1));
    EXPECT_EQ(index.line_count(), 1u);
    EXPECT_EQ(index.line_start(1), 0u);
  }
}

// Every byte value, as a char (negative for the high half), as unsigned char and as a code
// point: only 0-9, a-f and A-F are digits, with their values.
TEST(Ascii, HexDigitValuesOfEveryByte) {
  const std::string_view digits = "0123456789abcdef";
  for (int b = 0; b < 256; ++b) {
    int want = -1;
    const size_t at = digits.find(static_cast<char>(b >= 'A' && b <= 'F' ? b + 32 : b));
    if (b != 0 && at != std::string_view::npos) want = static_cast<int>(at);
    const char c = static_cast<char>(b);
    EXPECT_EQ(hex_digit_value(c), want) << b;
    EXPECT_EQ(hex_digit_value(static_cast<unsigned char>(b)), want) << b;
    EXPECT_EQ(hex_digit_value(static_cast<char32_t>(b)), want) << b;
    EXPECT_EQ(is_ascii_hex_digit(c), want >= 0) << b;
  }
  // Code points whose low byte is a digit are not digits.
  for (char32_t c : {U'\u0130', U'\u0161', U'\uFF10', U'\uFF41', char32_t{0x10030}})
    EXPECT_EQ(hex_digit_value(c), -1) << static_cast<uint32_t>(c);
}

TEST(ByteRange, PredicatesAtTheEdges) {
  constexpr ByteRange r{3, 7};
  static_assert(r.length() == 4 && !r.empty());
  EXPECT_FALSE(r.contains(2));
  EXPECT_TRUE(r.contains(3));
  EXPECT_TRUE(r.contains(6));
  EXPECT_FALSE(r.contains(7));  // the end is not inside
  struct Case {
    ByteRange other;
    bool overlaps;
  } cases[] = {
      {{0, 3}, false}, {{7, 9}, false},  // meeting at either end is not overlapping
      {{0, 4}, true},  {{6, 9}, true},  {{4, 5}, true}, {{0, 10}, true}, {{3, 7}, true},
      {{3, 3}, false}, {{7, 7}, false},  // empty, at either end
      {{5, 5}, true},                    // empty, strictly inside
  };
  for (const Case& c : cases) {
    EXPECT_EQ(r.overlaps(c.other), c.overlaps) << c.other.start << ".." << c.other.end;
    EXPECT_EQ(c.other.overlaps(r), c.overlaps) << c.other.start << ".." << c.other.end;
  }
  constexpr ByteRange empty{5, 5};
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_FALSE(empty.contains(5));
  EXPECT_FALSE(empty.overlaps(empty));
  EXPECT_FALSE(empty.overlaps(ByteRange{5, 9}));
  const ByteRange top{0xFFFFFFFEu, 0xFFFFFFFFu};
  EXPECT_TRUE(top.contains(0xFFFFFFFEu));
  EXPECT_FALSE(top.contains(0xFFFFFFFFu));
  EXPECT_EQ(r, (ByteRange{3, 7}));
  EXPECT_NE(r, (ByteRange{3, 8}));
}

// The HTML and Python sets over every byte value; nothing past U+007F is either.
TEST(WhiteSpace, HtmlAndPythonSets) {
  const std::string_view html = "\t\n\f\r ";
  const std::string_view python = "\t\n\v\f\r ";
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool in_html = b != 0 && html.find(c) != std::string_view::npos;
    const bool in_python = b != 0 && python.find(c) != std::string_view::npos;
    EXPECT_EQ(is_html_space(c), in_html) << b;
    EXPECT_EQ(is_html_space(static_cast<unsigned char>(b)), in_html) << b;
    EXPECT_EQ(is_python_space(c), in_python) << b;
  }
  EXPECT_FALSE(is_html_space(U'\u00A0') || is_python_space(U'\u3000') || is_html_space(0x120));
  EXPECT_TRUE(is_html_blank("") && is_html_blank(" \t\r\n\f"));
  EXPECT_FALSE(is_html_blank(" \v") || is_html_blank("\xC2\xA0"));
  EXPECT_EQ(trim_html_space("\f\t a \v b\r\n"), "a \v b");
  EXPECT_EQ(trim_html_space("\v a \v"), "\v a \v");
  EXPECT_EQ(trim_python_space("\v\f a b \t\n"), "a b");
  EXPECT_EQ(trim_python_space(" \t "), "");
  EXPECT_EQ(trim_python_space("\xC2\xA0" "a\xC2\xA0"), "\xC2\xA0" "a\xC2\xA0");
}

// Unicode White_Space, read from UTF-8: multi-byte white space at both ends, and malformed
// bytes, which are never white space and are never cut into.
TEST(WhiteSpace, UnicodeTrimAndBlankTexts) {
  const std::pair<std::string_view, std::string_view> trims[] = {
      {"", ""},
      {" \t\r\n\v\f", ""},
      {"\xE3\x80\x80" "a b\xC2\xA0", "a b"},     // U+3000 ... U+00A0
      {"\xC2\x85x\xE2\x80\xA8", "x"},             // NEL, LINE SEPARATOR
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // U+200B is not white space
      {" x \x80", "x \x80"},                    // a stray continuation byte ends the trim
      {"\x80 x ", "\x80 x"},
      {" x\xE3\x80", "x\xE3\x80"},               // a cut sequence stays
      {"x \xC2", "x \xC2"},
      {"\xC0\xA0 x", "\xC0\xA0 x"},              // an overlong space is not one
      {"\xC2\xA0", ""},
  };
  for (const auto& [text, want] : trims) {
    const std::string_view got = trim_white_space(text);
    EXPECT_EQ(got, want) << text;
    if (!got.empty()) {
      EXPECT_GE(got.data(), text.data());  // a view into the argument
    }
  }
  EXPECT_TRUE(is_white_space_text("") && is_white_space_text(" \xE3\x80\x80\n\xC2\x85"));
  EXPECT_FALSE(is_white_space_text(" \x80") || is_white_space_text("\xE3\x80") ||
               is_white_space_text(" a "));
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

// Every length around the word sizes the comparison uses, with one byte changed at each
// position (the loads overlap, so each byte must still count once at least).
TEST(SameText, AgreesWithByteEqualityAtEveryLengthAndPosition) {
  for (size_t n = 0; n <= 20; ++n) {
    std::string a(n, 'x');
    for (size_t i = 0; i < n; ++i) a[i] = static_cast<char>('a' + i);
    EXPECT_TRUE(same_text(a, std::string(a))) << n;
    EXPECT_FALSE(same_text(a, a + "z")) << n;
    for (size_t i = 0; i < n; ++i) {
      std::string b = a;
      b[i] = '\x80';
      EXPECT_FALSE(same_text(a, b)) << n << " " << i;
    }
  }
  EXPECT_TRUE(same_text({}, ""));
}

// The thread's storage goes to one holder at a time, keeps its contents between holders, and
// each thread has its own.
TEST(ThreadHeld, OneHolderAtATimePerThread) {
  std::string* first = nullptr;
  {
    ThreadHeld<std::string> outer;
    ASSERT_NE(outer.get(), nullptr);
    first = outer.get();
    first->assign("kept");
    ThreadHeld<std::string> inner;  // a call inside a call
    EXPECT_EQ(inner.get(), nullptr);
  }
  ThreadHeld<std::string> again;
  ASSERT_EQ(again.get(), first);
  EXPECT_EQ(*again.get(), "kept");
  std::string* other = nullptr;
  std::thread([&] {
    ThreadHeld<std::string> there;
    other = there.get();
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE(other->empty());
  }).join();
  EXPECT_NE(other, first);
}
