// Columns, line widths, line breaks, fragments, the span checks, and the expression tag
// layout built on them.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "template_formatter/expression_tag.hpp"
#include "template_formatter/positions.hpp"

namespace {

using namespace velto::template_formatter;
using velto::template_formatter::testing::outcome;
using velto::template_formatter::testing::parse;
using velto::template_formatter::testing::with_body_at;

// The plain scans LineColumns must agree with: back to the last break byte, on to the next.
bool off_boundary(std::string_view text, size_t pos) {
  // A position is off a character boundary when it lies past the end or on a UTF-8 continuation
  // byte (top bits 10). The end itself, pos == size, counts as a valid boundary.
  return pos > text.size() || (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80);
}
// Counts characters by counting every byte that is not a continuation byte, so "\xC3\xA9x" gives
// 2.
uint32_t chars(std::string_view text) {
  uint32_t n = 0;
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}
// Reference column: walk back to the nearest "\n" or "\r" and count the characters in between. In
// "ab\r\ncd", position 3 (between CR and LF) gives 0. Errors are spelled the way outcome prints a
// kind-2 error, so the strings compare directly.
std::string scan_column(std::string_view text, size_t pos) {
  if (off_boundary(text, pos)) return "2|layout position is not valid UTF-8 source|" + std::to_string(pos) + ".." + std::to_string(pos);
  size_t line_start = pos;
  while (line_start > 0 && text[line_start - 1] != '\n' && text[line_start - 1] != '\r') --line_start;
  return "ok:" + std::to_string(chars(text.substr(line_start, pos - line_start)));
}
// Reference suffix: the characters from pos up to the next "\n" or "\r", then "/" and that break's
// byte offset (or the text size). This is the same shape suffix_of builds.
std::string scan_suffix(std::string_view text, size_t pos) {
  if (off_boundary(text, pos)) return "2|expression suffix is not valid UTF-8 source|" + std::to_string(pos) + ".." + std::to_string(pos);
  size_t end = pos;
  while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
  return std::to_string(chars(text.substr(pos, end - pos))) + "/" + std::to_string(end);
}
// Back to the line start ("\r\n" one break), then the indentation up to `pos`.
uint32_t scan_indentation(std::string_view text, size_t pos) {
  // Unlike scan_column, a "\r" directly followed by "\n" does not end the line here. A position
  // between CR and LF therefore still belongs to the line before. A CR at the end of the text, or
  // before any other byte, does end the line.
  size_t start = pos;
  while (start > 0 && text[start - 1] != '\n' &&
         !(text[start - 1] == '\r' && (start == text.size() || text[start] != '\n')))
    --start;
  // Only spaces, tabs and form feeds count, and never beyond pos. A position inside the
  // indentation gets only the part before it.
  size_t i = start;
  while (i < pos && (text[i] == ' ' || text[i] == '\t' || text[i] == '\f')) ++i;
  return static_cast<uint32_t>(i - start);
}
// Formats LineColumns::column the way scan_column does: "ok:" and the column, or the error through
// outcome.
std::string column_of(std::string_view text, size_t pos) {
  auto r = LineColumns(text).column(pos);
  return r ? "ok:" + std::to_string(*r) : outcome(r);
}
std::string suffix_of(std::string_view text, size_t pos) {
  auto r = LineColumns(text).suffix(pos);
  return r ? std::to_string(r->width) + "/" + std::to_string(r->end) : outcome(r);
}

TEST(LayoutColumn, CountsCharactersSinceTheLastLineBreak) {
  struct Case {
    std::string text;
    size_t pos;
    std::string expected;
  };
  // In "\xC3\xA9\xC3\xA9x", position 4 follows two two-byte characters, so the column is 2.
  // Position 1 of "\xC3\xA9x" splits a character and position 4 of "abc" is past its three bytes.
  // Both errors carry an empty range at the position.
  const Case cases[] = {
      {"ab\r\ncd", 6, "ok:2"},
      {"ab\r\ncd", 0, "ok:0"},
      {"ab\rcd", 4, "ok:1"},     // a lone CR ends a line
      {"ab\r\ncd", 3, "ok:0"},   // between CR and LF
      {"\xC3\xA9\xC3\xA9x", 4, "ok:2"},
      {"\xC3\xA9x", 1, "2|layout position is not valid UTF-8 source|1..1"},
      {"abc", 4, "2|layout position is not valid UTF-8 source|4..4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(column_of(c.text, c.pos), c.expected) << c.text << " @" << c.pos;
  }
}

TEST(LineSuffixWidth, CountsToTheNextLineBreak) {
  // From position 1 of "x}} tail\nnext", the suffix counts the seven characters "}} tail" and
  // stops at the "\n" at byte 8.
  EXPECT_EQ(suffix_of("x}} tail\nnext", 1), "7/8");
  // Two three-byte euro signs give a width of 2 characters, ending at byte 7, the text size.
  EXPECT_EQ(suffix_of("a\xE2\x82\xAC\xE2\x82\xAC", 1), "2/7");
  EXPECT_EQ(suffix_of("ab\rc", 0), "2/2");
  // From position 1 of "ab\r\nc" the suffix is "b", ending at the CR at byte 2 rather than at the
  // LF.
  EXPECT_EQ(suffix_of("ab\r\nc", 1), "1/2");
  EXPECT_EQ(suffix_of("a\xE2\x82\xAC", 2), "2|expression suffix is not valid UTF-8 source|2..2");
}

// Short lines are read around the position, long ones (past 256 bytes) asked of the line
// index: both answer as the scans do at every position, in either order, of texts mixing the
// three line breaks, multi-byte characters, positions inside them and lines of either kind,
// and of the same texts without "\r" (read another way).
TEST(LineColumns, AgreeWithTheScansEverywhere) {
  std::string e_acute;
  for (int i = 0; i < 200; ++i) e_acute += "\xC3\xA9";
  std::vector<std::string> texts = {
      "", "abc", "ab\r\ncd", "a\rb\nc\r\n\r\r\n\n", "\xC3\xA9x\n  \xE2\x82\xAC{{ x }}\r",
      "  \t\f x\r\n    y", "\n\n", "\r",
      "  " + std::string(300, 'x') + "\r\n\t " + e_acute + "{{ x }}" + std::string(260, 'y') + "\r" +
          std::string(255, ' ') + "z\n" + std::string(257, 'w') + "\r\n",
      std::string(600, ' ') + "\r\r\n" + std::string(256, 'a'),
  };
  // n is taken before the loop, so the copies appended here are not copied again. Each copy drops
  // every "\r": a CRLF becomes a plain LF, and a lone CR disappears.
  for (size_t t = 0, n = texts.size(); t < n; ++t) {
    std::string line_feeds = texts[t];
    std::erase(line_feeds, '\r');
    texts.push_back(std::move(line_feeds));
  }
  for (size_t t = 0; t < texts.size(); ++t) {
    const std::string& text = texts[t];
    const LineColumns columns(text);
    // k runs over 2 * (size + 2) values. pos climbs from 0 to size+1, then falls back to 0. For
    // size 3, k 0..4 give pos 0..4 and k 5..9 give 4..0. Every position, including the invalid
    // size+1, is asked of the same LineColumns twice, once in each direction.
    for (size_t k = 0; k <= 2 * (text.size() + 2) - 1; ++k) {
      const size_t pos = k <= text.size() + 1 ? k : 2 * (text.size() + 1) + 1 - k;  // up, then down
      // line_indentation has no error result, so only in-range positions are compared.
      if (pos <= text.size()) {
        EXPECT_EQ(columns.line_indentation(pos), scan_indentation(text, pos)) << "text " << t << " @" << pos;
      }
      auto index_col = columns.column(pos);
      EXPECT_EQ(index_col ? "ok:" + std::to_string(*index_col) : outcome(index_col), scan_column(text, pos))
          << "text " << t << " @" << pos;
      auto index = columns.suffix(pos);
      EXPECT_EQ(index ? std::to_string(index->width) + "/" + std::to_string(index->end) : outcome(index),
                scan_suffix(text, pos))
          << "text " << t << " @" << pos;
    }
  }
}

TEST(LineColumns, LineIndentation) {
  const std::string text = "ab\n    {{ x }} {{ y }}\n\t z\n   ";
  const LineColumns columns(text);
  // In this text the tags start at 7 and 15, on the line whose four spaces run 3..6. On the third
  // line, the tab at 23 and the space at 24 each count one. Position 30, the end, follows three
  // trailing spaces.
  const std::pair<size_t, uint32_t> cases[] = {
      {0, 0}, {2, 0},    // a line without indentation
      {7, 4}, {8, 4}, {16, 4},  // every tag on the line shares its indentation
      {5, 2},            // inside the indentation: up to the position
      {24, 1}, {25, 2}, {27, 0}, {30, 3},
  };
  for (const auto& [pos, expected] : cases) EXPECT_EQ(columns.line_indentation(pos), expected) << pos;
}

TEST(Newlines, FirstLineBreakDecides) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "\n"},          {"abc", "\n"},      {"a\r\nb\rc", "\r\n"}, {"a\rb\r\nc", "\r"},
      {"a\nb\r\n", "\n"},  {"a\r", "\r"},
  };
  // The first break in the text wins: "a\r\nb\rc" gives "\r\n" and "a\rb\r\nc" gives "\r". A text
  // with no break gets "\n".
  for (const auto& [text, newline] : cases) EXPECT_EQ(template_newline(text), newline) << text;
  EXPECT_TRUE(has_line_break("a\rb"));
  EXPECT_TRUE(has_line_break("a\nb"));
  // Form feed and vertical tab are not line breaks; only "\r" and "\n" are.
  EXPECT_FALSE(has_line_break("a\fb\v"));
}

TEST(Newlines, NormalisedToLineFeedsWithoutCopyingWhenThereIsNoCarriageReturn) {
  std::string storage;
  // A lone CR and a CRLF each become one "\n", so "a\r\r\nb\r" with its three breaks comes back as
  // "a\n\nb\n".
  EXPECT_EQ(normalize_newlines("a\r\r\nb\r", storage), "a\n\nb\n");
  const std::string plain = "a\nb";
  // Without any "\r", the returned view points into the input itself rather than into storage, as
  // the data pointer comparison shows.
  const std::string_view same = normalize_newlines(plain, storage);
  EXPECT_EQ(same.data(), plain.data());
}

TEST(TemplateFragment, TrimmedValueWrappedInEmptyTags) {
  struct Case {
    const char* value;
    const char* inner;
    uint32_t offset;
    bool fragment;
  };
  // offset is where inner starts in value. Two leading spaces plus "<>" give 4 in the first case,
  // and "\f<>" gives 3. A value that is not a fragment comes back whole with offset 0.
  const Case cases[] = {
      {"  <>{{ x }}</>\n", "{{ x }}", 4, true},
      {"<></>", "", 2, true},
      {"<>x", "<>x", 0, false},
      {"<>/>", "<>/>", 0, false},  // four bytes cannot hold both ends
      {"\f<>a</> ", "a", 3, true},
      {"\v<>a</>", "\v<>a</>", 0, false},  // vertical tab is not HTML white space
  };
  for (const Case& c : cases) {
    const TemplateFragment f = template_fragment(c.value);
    EXPECT_EQ(f.inner, c.inner) << c.value;
    EXPECT_EQ(f.offset, c.offset) << c.value;
    EXPECT_EQ(f.is_fragment, c.fragment) << c.value;
  }
}

TEST(CheckTokenSpan, TokenMustHoldItsBytesInBothTexts) {
  const std::string local = "<b>x</b>";
  const std::string document = "<i y=\"<>" + local + "</>\"></i>";
  // "<i y=\"<>" is eight bytes, so local starts at document byte 8. The name "b" at local 1..2
  // must also read "b" at document 9..10.
  const uint32_t base = 8;
  const auto tree = parse(local);
  const ast::Token& name = with_body_at(tree, 0).start_tag.name;
  // Reported ranges are base plus the token's local indices. With base 2 the span moves to
  // document 3..4, which holds "y", so the check fails there.
  EXPECT_EQ(outcome(check_token_span(document, base, local, name, "start tag name")), "ok");
  // The same token against a document where it is not at base.
  EXPECT_EQ(outcome(check_token_span(document, 2, local, name, "start tag name")),
            "2|start tag name span does not match its source content|3..4");
  // A token whose content differs fails at its document span 9..10. Reversed indices 2..1 are
  // reported as given, 10..9.
  ast::Token bad = name;
  bad.content = "c";
  EXPECT_EQ(outcome(check_token_span(document, base, local, bad, "end tag")),
            "2|end tag span does not match its source content|9..10");
  bad = name;
  bad.set_start_index(2);
  bad.set_end_index(1);
  EXPECT_EQ(outcome(check_token_span(document, base, local, bad, "text")),
            "2|text span does not match its source content|10..9");
  // A token covering only the second byte of "é" is refused even though its content equals that
  // byte. A token at 9..9 lies past the eight-byte local text.
  const std::string wide = "\xC3\xA9";
  ast::Token split{"\xA9", 1, 2, {1, 2}};
  EXPECT_EQ(outcome(check_token_span(wide, 0, wide, split, "text")),
            "2|text span does not match its source content|1..2");
  ast::Token past{"", 9, 9, {1, 1}};
  EXPECT_EQ(outcome(check_token_span(local, 0, local, past, "text")),
            "2|text span does not match its source content|9..9");
}

TEST(CheckStartTagItems, ItemsInOrderBetweenNameAndDelimiter) {
  const std::string tag = "<a  href=\"x\"  {# c #} b >";  // 25 bytes
  // Byte map of the tag: name "a" 1..2, href="x" 4..12, the comment 14..21, "b" 22..23, ">"
  // 24..25. Each gap between name, items and delimiter may hold only white space, and the error
  // range is the gap that does not.
  const ByteRange whole{0, 25};
  const ByteRange name{1, 2};
  const ByteRange delimiter{24, 25};
  const ByteRange href{4, 12};
  const ByteRange comment{14, 21};
  const ByteRange b{22, 23};
  struct Case {
    std::string text;
    ByteRange tag, name, delimiter;
    std::vector<ByteRange> items;
    std::string expected;
  };
  // Items must follow one another without overlap. Repeating href reports the second copy at
  // 4..12, and a delimiter on b's bytes 22..23 reports the delimiter. A name that does not lie
  // inside its tag reports the tag's range.
  const Case cases[] = {
      {tag, whole, name, delimiter, {href, comment, b}, "ok"},
      {tag, whole, name, delimiter, {}, "2|start tag delimiter gap contains non-whitespace source|2..24"},
      {tag, whole, name, delimiter, {href, b}, "2|start tag item gap contains non-whitespace source|12..22"},
      {tag, whole, name, delimiter, {href, href}, "2|start tag items overlap or are out of order|4..12"},
      {tag, whole, name, delimiter, {comment}, "2|start tag item gap contains non-whitespace source|2..14"},
      {tag, whole, name, ByteRange{22, 23}, {href, comment, b},
       "2|start tag items overlap or are out of order|22..23"},
      {tag, whole, name, delimiter, {href, comment}, "2|start tag delimiter gap contains non-whitespace source|21..24"},
      {tag, whole, ByteRange{1, 26}, delimiter, {}, "2|start tag child span lies outside its tag|0..25"},
      {tag, ByteRange{2, 25}, name, delimiter, {}, "2|start tag child span lies outside its tag|2..25"},
      {"<a\t\n\f\r>", ByteRange{0, 7}, name, ByteRange{6, 7}, {}, "ok"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(check_start_tag_items(c.text, c.tag, c.name, c.delimiter, c.items)), c.expected)
        << c.text;
}

TEST(VerbatimBodyText, SliceOnCharacterBoundaries) {
  // "<pre>" takes bytes 0..4, "é" 5..6 and the space 7, so 5..8 is "é ". The range 6..8 starts
  // inside "é", 8..5 is reversed and 5..99 runs past the end. Each error echoes the requested
  // range.
  const std::string doc = "<pre>\xC3\xA9 </pre>";
  auto r = verbatim_body_text(doc, ByteRange{5, 8});
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, "\xC3\xA9 ");
  EXPECT_EQ(outcome(verbatim_body_text(doc, ByteRange{6, 8})), "2|verbatim body is not valid UTF-8 source|6..8");
  EXPECT_EQ(outcome(verbatim_body_text(doc, ByteRange{8, 5})), "2|verbatim body is not valid UTF-8 source|8..5");
  EXPECT_EQ(outcome(verbatim_body_text(doc, ByteRange{5, 99})), "2|verbatim body is not valid UTF-8 source|5..99");
}

TEST(ElementSpan, NodesSpanStartToEndTagOthersTheirToken) {
  // "<p>a</p>" spans 0..8, from its start tag to the end of its end tag. Then come "{{ x }}" at
  // 8..15, the text "t" at 15..16 and the self-closing "<br/>" at 16..21.
  const auto tree = parse("<p>a</p>{{ x }}t<br/>");
  ASSERT_EQ(tree.elements.size(), 4u);
  EXPECT_EQ(element_span(tree.elements[0]), (ByteRange{0, 8}));
  EXPECT_EQ(element_span(tree.elements[1]), (ByteRange{8, 15}));
  EXPECT_EQ(element_span(tree.elements[2]), (ByteRange{15, 16}));
  EXPECT_EQ(element_span(tree.elements[3]), (ByteRange{16, 21}));
}

TEST(ExpressionTag, OneLineOrBlock) {
  struct Case {
    const char* formatted;
    uint32_t indent;
    const char* newline;
    bool force_block;
    const char* expected;
  };
  // A one-line value is trimmed and written as "{{ x }}" unless force_block is set. A multi-line
  // value becomes a block: lines are indented by indent + 2 and keep their own leading spaces, and
  // "}}" goes at indent. With indent 4, "f(" gets 6 spaces and "  a)" gets 8.
  const Case cases[] = {
      {"x", 0, "\n", false, "{{ x }}"},
      {"  x \t", 2, "\n", false, "{{ x }}"},
      {"x", 0, "\n", true, "{{\n  x\n}}"},
      {"f(\n  a)", 4, "\n", false, "{{\n      f(\n        a)\n    }}"},
      {"f(\r\n  a)", 0, "\r\n", false, "{{\r\n  f(\r\n    a)\r\n}}"},
      {"a\rb", 1, "\r", false, "{{\r   a\r   b\r }}"},
      {"a\n\nb\n", 0, "\n", false, "{{\n  a\n  \n  b\n}}"},
  };
  // Output lines are joined with the given newline. The empty middle line of "a\n\nb\n" still gets
  // the two-space indent, and its trailing break adds no empty line.
  for (const Case& c : cases)
    EXPECT_EQ(layout_expression_tag(c.formatted, c.indent, c.newline, c.force_block), c.expected)
        << c.formatted;
}

}  // namespace
