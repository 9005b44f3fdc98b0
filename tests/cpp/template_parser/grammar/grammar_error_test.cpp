// Grammar errors: messages, line and column, source lines and the display text.

#include <gtest/gtest.h>

#include "grammar_test_util.hpp"
#include "template_parser/grammar/grammar_error.hpp"
#include "concat.hpp"

namespace velto::template_parser::grammar {
namespace {

using R = GrammarRule;

std::string failure_message(std::vector<R> expected, std::vector<R> unexpected) {
  return grammar_error_message(
      grammar_error_at("x", 0, RuleFailure{std::move(expected), std::move(unexpected)}));
}

TEST(GrammarErrorMessage, ListsOfEachLength) {
  EXPECT_EQ(failure_message({R::template_}, {}), "expected template");
  EXPECT_EQ(failure_message({R::html_comment, R::html_tag}, {}),
            "expected html_comment or html_tag");
  EXPECT_EQ(failure_message({R::html_comment, R::html_tag, R::text}, {}),
            "expected html_comment, html_tag, or text");
  EXPECT_EQ(failure_message({R::text}, {R::html_tag}), "unexpected html_tag; expected text");
  EXPECT_EQ(failure_message({}, {R::html_tag, R::EOI}), "unexpected html_tag or EOI");
  EXPECT_EQ(failure_message({}, {}), "unknown parsing error");
  EXPECT_EQ(grammar_error_message(grammar_error_at_position("abc", 1, "custom words")),
            "custom words");
}

TEST(GrammarErrorMessage, RuleNames) {
  EXPECT_EQ(fmt_rule_name(R::EOI), "EOI");
  EXPECT_EQ(fmt_rule_name(R::template_), "template");
  EXPECT_EQ(fmt_rule_name(R::html_textarea_tag_name), "html_textarea_tag_name");
  EXPECT_EQ(fmt_rule_name(R::python_other_char), "python_other_char");
  EXPECT_EQ(fmt_rule_name(R::fill_data_pattern), "fill_data_pattern");
  EXPECT_EQ(fmt_rule_name(R::WHITESPACE), "WHITESPACE");
  EXPECT_EQ(static_cast<int>(R::WHITESPACE), 74);
  EXPECT_EQ(static_cast<int>(R::text), 54);
  EXPECT_EQ(static_cast<int>(R::fill_data_pattern), 64);
  std::vector<R> four = {R::html_comment, R::html_tag, R::text, R::EOI};
  EXPECT_EQ(join_rule_names(four), "html_comment, html_tag, text, or EOI");
}

TEST(GrammarErrorLineCol, LineBreaksAndCharacters) {
  struct Case {
    std::string text;
    uint32_t offset;
    uint32_t line, column;
  } cases[] = {
      {"a\r\nb", 3, 2, 1},  // CR LF is one break
      {"a\r\nb", 1, 1, 2},  // the CR itself
      {"a\r\nb", 2, 1, 3},  // between CR and LF: the CR alone adds a column
      {"a\rb", 2, 1, 3},    // a lone CR is an ordinary character
      {"\xC3\xA9<", 2, 1, 2},  // columns count characters
      {"a\nb\n", 4, 3, 1},
      {"", 0, 1, 1},
  };
  for (const auto& c : cases) {
    LineCol lc = position_line_col(c.text, c.offset);
    EXPECT_EQ(lc.line, c.line) << c.offset;
    EXPECT_EQ(lc.column, c.column) << c.offset;
  }
}

TEST(GrammarErrorDisplay, PositionForm) {
  EXPECT_EQ(render_grammar_error(grammar_error_at_position("<div", 4, "M")),
            " --> 1:5\n  |\n1 | <div\n  |     ^---\n  |\n  = M");
}

TEST(GrammarErrorDisplay, TabStaysTabInUnderline) {
  GrammarError e = grammar_error_at_position("a\tb {{ x", 4, "M");
  std::string rendered = render_grammar_error(e);
  EXPECT_EQ(rendered, " --> 1:5\n  |\n1 | a\tb {{ x\n  |  \t  ^---\n  |\n  = M");
}

TEST(GrammarErrorDisplay, LineBreakAtPositionIsShown) {
  GrammarError e = grammar_error_at_position("a\r\nb", 1, "M");
  EXPECT_EQ(e.line, "a\xE2\x90\x8D\xE2\x90\x8A");
  EXPECT_EQ(render_grammar_error(e),
            " --> 1:2\n  |\n1 | a\xE2\x90\x8D\xE2\x90\x8A\n  |  ^---\n  |\n  = M");
  // Elsewhere line breaks are dropped from the shown line.
  EXPECT_EQ(grammar_error_at_position("ab\r\ncd", 0, "M").line, "ab");
  EXPECT_EQ(grammar_error_at_position("ab\ncd\nef", 4, "M").line, "cd");
  EXPECT_FALSE(grammar_error_at_position("ab\ncd", 4, "M").continued_line.has_value());
}

TEST(GrammarErrorDisplay, WideLineNumbers) {
  std::string text(9, '\n');
  text += "abcd";
  GrammarError e = grammar_error_at_position(text, 11, "M");
  EXPECT_EQ(render_grammar_error(e), "  --> 10:3\n   |\n10 | abcd\n   |   ^---\n   |\n   = M");
}

TEST(GrammarErrorDisplay, SpanOverFourLines) {
  GrammarError e = grammar_error_at_span("ab\ncd\nef\ngh", 1, 10, "M");
  EXPECT_TRUE(e.location.is_span);
  EXPECT_EQ(e.line_col.start, (LineCol{1, 2}));
  EXPECT_EQ(e.line_col.end, (LineCol{4, 2}));
  EXPECT_EQ(render_grammar_error(e), " --> 1:2\n  |\n1 | ab\n  | ...\n4 | gh\n  |  ^\n  |\n  = M");
}

TEST(GrammarErrorDisplay, SpanEndingAfterLineFeed) {
  GrammarError e = grammar_error_at_span("abc\ndef", 0, 4, "M");
  EXPECT_EQ(e.line_col.end, (LineCol{1, 5}));
  ASSERT_TRUE(e.continued_line.has_value());
  EXPECT_EQ(*e.continued_line, "def");
  EXPECT_EQ(render_grammar_error(e),
            " --> 1:1\n  |\n1 | abc\xE2\x90\x8A\n1 | def\n  | ^--^\n  |\n  = M");
}

TEST(GrammarErrorDisplay, SpanForms) {
  // One column: a single caret.
  EXPECT_EQ(render_grammar_error(grammar_error_at_span("abcdef", 2, 3, "M")),
            " --> 1:3\n  |\n1 | abcdef\n  |   ^\n  |\n  = M");
  // Two columns: two carets with no dash; longer spans put dashes between.
  EXPECT_EQ(render_grammar_error(grammar_error_at_span("abcdef", 1, 3, "M")),
            " --> 1:2\n  |\n1 | abcdef\n  |  ^^\n  |\n  = M");
  EXPECT_EQ(render_grammar_error(grammar_error_at_span("abcdef", 0, 6, "M")),
            " --> 1:1\n  |\n1 | abcdef\n  | ^----^\n  |\n  = M");
  // Adjacent lines: no "..." line; the end line keeps its line break visible when the span
  // text does not show white space.
  GrammarError two = grammar_error_at_span("ab\ncd\n", 1, 4, "M");
  ASSERT_TRUE(two.continued_line.has_value());
  EXPECT_EQ(*two.continued_line, "cd\xE2\x90\x8A");
  EXPECT_EQ(render_grammar_error(two),
            " --> 1:2\n  |\n1 | ab\n2 | cd\xE2\x90\x8A\n  |  ^\n  |\n  = M");
  // Line numbers of different widths: the start number is right-aligned to the end's.
  std::string ten_lines;
  for (int i = 1; i <= 10; ++i) ten_lines += velto::testing::concat("l", std::to_string(i), "\n");
  GrammarError wide = grammar_error_at_span(ten_lines, 24, 29, "M");
  EXPECT_EQ(render_grammar_error(wide),
            "  --> 9:1\n   |\n 9 | l9\n10 | l10\xE2\x90\x8A\n   | ^^\n   |\n   = M");
  // An empty span at offset 0 ends at column 2.
  GrammarError empty = grammar_error_at_span("", 0, 0, "M");
  EXPECT_EQ(empty.line_col.end, (LineCol{1, 2}));
  EXPECT_EQ(empty.line, "");
  EXPECT_EQ(render_grammar_error(empty), " --> 1:1\n  |\n1 | \n  | ^\n  |\n  = M");
  // End column before start column on a later line.
  GrammarError inverted = grammar_error_at_span("abcdef\nxy", 4, 8, "M");
  EXPECT_EQ(inverted.line_col.end, (LineCol{2, 2}));
  EXPECT_EQ(render_grammar_error(inverted),
            " --> 1:5\n  |\n1 | abcdef\n2 | xy\n  | ^---^\n  |\n  = M");
}

// Every location of every short text over line feeds, carriage returns and a two-byte
// character: what the position and the span form give is a shape the check accepts.
TEST(GrammarErrorLineCol, EveryLocationFitsItsShape) {
  const std::string pieces[] = {"a", "\n", "\r", "\xC3\xA9"};
  std::vector<std::string> texts = {""};
  for (size_t begin = 0, length = 1; length <= 5; ++length) {
    const size_t end = texts.size();
    for (size_t t = begin; t < end; ++t)
      for (const auto& p : pieces) texts.push_back(texts[t] + p);
    begin = end;
  }
  size_t checked = 0;
  for (const std::string& text : texts) {
    auto boundary = [&](uint32_t p) { return p == text.size() || (text[p] & 0xC0) != 0x80; };
    for (uint32_t start = 0; start <= text.size(); ++start) {
      if (!boundary(start)) continue;
      const GrammarError at = grammar_error_at_position(text, start, "M");
      EXPECT_TRUE(line_col_fits_location(start, start, at.line_col))
          << ::testing::PrintToString(text) << " @" << start;
      for (uint32_t end = start; end <= text.size(); ++end) {
        if (!boundary(end)) continue;
        const GrammarError span = grammar_error_at_span(text, start, end, "M");
        EXPECT_TRUE(line_col_fits_location(start, end, span.line_col))
            << ::testing::PrintToString(text) << " " << start << ".." << end;
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 10000u);
}

TEST(GrammarErrorLineCol, ShapesNoLocationHas) {
  struct Case {
    uint32_t start, end;
    GrammarLineCol line_col;
    bool fits;
  } cases[] = {
      {3, 3, {{2, 1}, {1, 4}}, true},   // empty span at a line's start: ends on the break before
      {4, 4, {{3, 1}, {2, 2}}, true},
      {0, 0, {{1, 1}, {1, 2}}, true},   // empty span at the text's start
      {3, 3, {{1, 4}, {1, 4}}, true},   // a position, or an empty span inside a line
      {3, 7, {{1, 4}, {1, 8}}, true},
      {3, 7, {{1, 4}, {2, 2}}, true},
      {4, 8, {{1, 5}, {2, 2}}, true},   // the end's column before the start's, on a later line
      {4, 3, {{1, 5}, {1, 4}}, false},  // start after end
      {3, 7, {{0, 4}, {1, 8}}, false},  // lines and columns are 1-based
      {3, 7, {{1, 0}, {1, 8}}, false},
      {3, 7, {{1, 4}, {0, 8}}, false},
      {3, 7, {{1, 4}, {1, 0}}, false},
      {3, 7, {{1, 4}, {1, 3}}, false},  // the end before the start
      {3, 7, {{2, 4}, {1, 8}}, false},
      {3, 7, {{1, 4}, {1, 4}}, false},  // characters in between, yet the same pair
      {3, 7, {{1, 4}, {2, 1}}, false},  // a span's end is never at column 1
      {3, 3, {{2, 1}, {2, 1}}, true},
      {3, 3, {{2, 2}, {1, 4}}, false},  // only a line's start ends on the line before
      {3, 3, {{3, 1}, {1, 4}}, false},
      {3, 3, {{2, 1}, {1, 1}}, false},
      {3, 3, {{2, 1}, {2, 2}}, false},
      {0, 0, {{1, 1}, {1, 3}}, false},
      {3, 3, {{1, 4}, {1, 5}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(line_col_fits_location(c.start, c.end, c.line_col), c.fits)
        << c.start << ".." << c.end << " " << c.line_col.start.line << ":"
        << c.line_col.start.column << " " << c.line_col.end.line << ":" << c.line_col.end.column;
}

TEST(GrammarErrorDisplay, FailedRunsRenderTheirRules) {
  auto r = run_template_grammar(R::template_, "<div");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().location, (GrammarLocation{4, 4, false}));
  EXPECT_EQ(render_grammar_error(r.error()),
            " --> 1:5\n  |\n1 | <div\n  |     ^---\n  |\n  = expected template_comment");
  auto fill = run_template_grammar(R::fill_data_pattern, "data x");
  ASSERT_FALSE(fill.ok());
  EXPECT_EQ(render_grammar_error(fill.error()),
            " --> 1:6\n  |\n1 | data x\n  |      ^---\n  |\n  = expected EOI");
}

}  // namespace
}  // namespace velto::template_parser::grammar
