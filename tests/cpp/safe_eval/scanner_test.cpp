// The comment scanner and the byte-range rewriting of parser messages, on their own.
#include <gtest/gtest.h>

#include "safe_eval/comments.hpp"
#include "safe_eval/parse_error_ranges.hpp"
#include "support/line_index.hpp"

using velto::safe_eval::Comment;
using velto::safe_eval::rewrite_byte_ranges;
using velto::safe_eval::scan_comments;
using velto::support::LineBreaks;
using velto::support::LineIndex;

namespace {

std::vector<std::string> comment_texts(const std::string& text) {
  LineIndex lines(text, LineBreaks::Universal);
  std::vector<std::string> out;
  for (const Comment& c : scan_comments(text, lines)) out.push_back(c.token.content);
  return out;
}

}  // namespace

TEST(CommentScanner, StringsAndLineBreaks) {
  using V = std::vector<std::string>;
  struct Case {
    std::string text;
    V comments;
  } cases[] = {
      {"x  # note", {"# note"}},
      {"'#' + x", {}},
      {"x # a\n# b", {"# a", "# b"}},
      {"x # a\r# b\r\n#c", {"# a", "# b", "#c"}},
      {"'''a ' # b''' # c", {"# c"}},
      {"\"\" # empty string then comment", {"# empty string then comment"}},
      {"'it\\'s # no' # yes", {"# yes"}},
      {"'\\", {}},                                 // a backslash at the very end
      {"'''never closed # x", {}},
      {"#", {"#"}},
      // Known limit: a quote inside a replacement field closes the scanned string.
      {"f'{d[\"k\"]}' # c", {"# c"}},
      {"f'{d['#']}'", {"#']}'"}},
  };
  for (const auto& c : cases) EXPECT_EQ(comment_texts(c.text), c.comments) << c.text;
}

TEST(CommentScanner, PositionsOfTokenAndValue) {
  std::string text = "a\n\xC3\xA9 # n\xC3\xA9";
  LineIndex lines(text, LineBreaks::Universal);
  auto comments = scan_comments(text, lines);
  ASSERT_EQ(comments.size(), 1u);
  const Comment& c = comments[0];
  EXPECT_EQ(c.token.content, "# n\xC3\xA9");
  EXPECT_EQ(c.token.start_index, 5u);
  EXPECT_EQ(c.token.end_index, 10u);
  EXPECT_EQ(c.token.line_col, std::make_pair(2u, 3u));
  EXPECT_EQ(c.value.content, " n\xC3\xA9");
  EXPECT_EQ(c.value.start_index, 6u);
  EXPECT_EQ(c.value.line_col, std::make_pair(2u, 4u));
}

TEST(ByteRanges, RewrittenIntoTheCallersText) {
  struct Case {
    std::string message, source;
    uint32_t prefix;
    std::string expected;
  } cases[] = {
      {"bad at byte range 2..6", "foo(", 2, "bad at byte range 0..4: 'foo('"},
      {"bad at byte range 0..1", "x", 2, "bad at byte range 0..0"},
      {"bad at byte range 4..9", "ab", 2, "bad at byte range 2..7"},
      {"one byte range 3..4 two byte range 2..3.", "ab", 2,
       "one byte range 1..2: 'b' two byte range 0..1: 'a'."},
      // 2^32 does not read as an unsigned 32-bit number and counts as 0.
      {"byte range 4294967296..4", "abcd", 2, "byte range 0..2: 'ab'"},
      // The digit class matches Arabic-Indic digits too; they read as 0.
      {"byte range \xD9\xA3..4", "abcd", 2, "byte range 0..2: 'ab'"},
      {"no ranges here \xC3\xA9", "x", 2, "no ranges here \xC3\xA9"},
      // A pair that splits a character of the text keeps the short form.
      {"byte range 2..3", "\xC3\xA9", 2, "byte range 0..1"},
      {"byte range 10..20 (None for x", "x in y", 10, "byte range 0..10 (None for x"},
  };
  for (const auto& c : cases) {
    auto r = rewrite_byte_ranges(c.message, c.source, c.prefix);
    ASSERT_TRUE(r.ok()) << c.message;
    EXPECT_EQ(*r, c.expected) << c.message;
  }
}
