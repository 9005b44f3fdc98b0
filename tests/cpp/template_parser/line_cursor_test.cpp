// The parse's line cursor against its index, on texts of many short lines asked in document
// order with gaps of every size (the parser's pattern), and on both kinds of line break.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/line_index.hpp"
#include "template_parser/parser/line_cursor.hpp"

namespace {

using velto::support::LineBreaks;
using velto::support::LineIndex;
using velto::template_parser::parser::LineCursor;

std::string many_lines(const char* line_break) {
  std::string text;
  for (int i = 0; i < 400; ++i) {
    text += std::string(static_cast<size_t>(i % 13), i % 3 ? 'a' : '\xC3');
    if (i % 3 == 0) text += "\xA9";  // completes "é" where the line holds lead bytes
    if (i % 5 == 0) text += std::string(300, 'z');  // a line longer than the counting window
    text += line_break;
  }
  return text + "end";
}

TEST(LineCursor, ForwardWithGapsOfEverySize) {
  for (LineBreaks breaks : {LineBreaks::LfOnly, LineBreaks::CrLfAsOne}) {
    for (const char* line_break : {"\n", "\r\n", "\r"}) {
      const std::string text = many_lines(line_break);
      const LineIndex index(text, breaks);
      for (uint32_t gap : {1u, 2u, 3u, 7u, 40u, 150u, 257u, 900u, 5000u}) {
        LineCursor cursor(text, index);
        for (uint32_t o = 0; o <= text.size() + 1; o += gap) {
          ASSERT_EQ(cursor.line_col(o), index.line_col(o)) << "gap " << gap << " offset " << o;
          // A token's start is often asked again, or a little before the previous answer.
          const uint32_t back = o > gap / 2 ? o - gap / 2 : 0;
          ASSERT_EQ(cursor.line_col(back), index.line_col(back)) << "back " << back;
          ASSERT_EQ(cursor.line_col(o), index.line_col(o)) << "again " << o;
        }
      }
    }
  }
}

}  // namespace
