// Fluent parser: slice positions, error kinds with their ranges, recovery, comment
// attachment and hostile nesting.
#include <gtest/gtest.h>

#include <string>

#include "fluent/parser.hpp"
#include "nested_source.hpp"
#include "small_stack.hpp"

using namespace velto::fluent;

namespace {

// std::get throws if entry i is not a Message, and at() throws if i is past the end of the body.
const Message& message_at(const ParseResult& r, size_t i) { return std::get<Message>(r.resource.body.at(i)); }

// Formats a slice as text@start..end, with the offsets counted in the whole source.
std::string range(const SourceSlice& s) {
  return std::string(s.view()) + "@" + std::to_string(s.start()) + ".." + std::to_string(s.end());
}

// The line "# @param $n count\n" is 18 bytes, so "hello" starts at 18; the comment content skips
// "# " and spans 2..17, up to the newline.
TEST(FluentParser, SlicesCarryAbsoluteRanges) {
  std::string src = "# @param $n count\nhello = Hi { $n } { -brand.x ->\n *[a] A\n}\n-brand = { \"q\\u0041\" }\n    .x = X\n";
  ParseResult r = parse(src);
  ASSERT_TRUE(r.errors.empty());
  const Message& m = message_at(r, 0);
  EXPECT_EQ(range(m.id.name), "hello@18..23");
  EXPECT_EQ(range(m.comment->content.at(0)), "@param $n count@2..17");
  // The four elements are "Hi ", the $n placeable, the single space, and the select placeable.
  const auto& els = m.value->elements;
  ASSERT_EQ(els.size(), 4u);
  EXPECT_EQ(range(els[0].text), "Hi @26..29");
  EXPECT_EQ(range(els[1].expression->inline_expression.id.name), "n@32..33");  // without "$"
  EXPECT_EQ(range(els[2].text), " @35..36");
  const Expression& select = *els[3].expression;
  ASSERT_TRUE(select.is_select);
  EXPECT_EQ(range(select.inline_expression.id.name), "brand@39..44");  // without "-"
  EXPECT_EQ(range(select.variants.at(0).key.value), "a@53..54");
  const Term& t = std::get<Term>(r.resource.body.at(1));
  EXPECT_EQ(range(t.id.name), "brand@61..66");
  EXPECT_EQ(range(t.value.elements.at(0).expression->inline_expression.value), "q\\u0041@72..79");  // raw
  EXPECT_EQ(range(t.attributes.at(0).value.elements.at(0).text), "X@92..93");
}

// Each source line becomes its own text element, with its line break at the end of that element;
// the smallest indent is removed, so in "      two" over "    zero" the first line keeps 2 spaces
// and starts at 8 (4 bytes of "k =\n" plus 4 spaces); under CRLF the break element is only the LF
// byte, as in "\n@6..7".
TEST(FluentParser, MultilineTextFollowsLineSegments) {
  struct Case {
    const char* src;
    std::vector<std::string> elements;
  };
  const Case cases[] = {
      {"k = a\n    b\n\n    c\n", {"a\n@4..6", "b\n@10..12", "\n@12..13", "c@17..18"}},
      {"k = a\r\n    b\r\n", {"a@4..5", "\n@6..7", "b@11..12"}},
      {"k =\n      two\n    zero\n", {"  two\n@8..14", "zero@18..22"}},
      {"k = v   \n\n\n", {"v@4..5"}},
      {"k = v\t\n", {"v\t@4..6"}},  // a tab is text
      {"k =\n  a\n      \n  b\n", {"a\n@6..8", "\n@14..15", "b@17..18"}},  // blank line keeps its break only
      {"k =\n    a\n  {\"x\"}\n", {"  a\n@6..10", "placeable"}},  // placeable lines count for the indent
      // A lone CR is text; trailing ones are trimmed like spaces.
      {"k = \ra\r", {"\ra@4..6"}},
      {"k = a\r \r", {"a@4..5"}},
      {"k = {\"x\"}\r", {"placeable"}},
  };
  // A placeable element has no text slice, so it is recorded as the word "placeable".
  for (const Case& c : cases) {
    ParseResult r = parse(std::string_view(c.src));
    ASSERT_TRUE(r.errors.empty()) << c.src;
    std::vector<std::string> got;
    for (const auto& el : message_at(r, 0).value->elements) got.push_back(el.is_placeable ? "placeable" : range(el.text));
    EXPECT_EQ(got, c.elements) << c.src;
  }
}

// A comment attaches to the next entry only when no blank line separates them: "# c" stands alone,
// "## group" is a standalone group comment, and "# d" attaches to -t, which makes five body
// entries.
TEST(FluentParser, CommentsAttachWithoutBlankLine) {
  ParseResult r = parse(std::string_view("# a\n# b\nk = v\n\n# c\n\nm = w\n## group\n# d\n-t = x\n"));
  ASSERT_TRUE(r.errors.empty());
  const auto& body = r.resource.body;
  ASSERT_EQ(body.size(), 5u);
  EXPECT_EQ(std::get<Message>(body[0]).comment->content.size(), 2u);
  EXPECT_EQ(std::get<StandaloneComment>(body[1]).comment.content.at(0).view(), "c");
  EXPECT_FALSE(std::get<Message>(body[2]).comment);
  EXPECT_EQ(std::get<StandaloneComment>(body[3]).level, CommentLevel::Group);
  EXPECT_EQ(std::get<Term>(body[4]).comment->content.at(0).view(), "d");
}

// start and end are byte offsets of the reported range [start, end) in the source; only the first
// error of each source is checked.
struct ErrorCase {
  const char* src;
  const char* text;
  uint32_t start, end;
};

// The first error of each source: its text and [start, end).
const ErrorCase kErrors[] = {
    {"k v", "Expected a token starting with \"=\"", 2, 3},
    {"1 = v", "Expected one of \"a-zA-Z\"", 0, 1},
    {"k =\n", "Expected a message field for \"k\"", 0, 4},
    {"-t =\n", "Expected a term field for \"t\"", 0, 5},
    {"k = { fun() }", "Callee is not allowed here", 11, 12},
    {"k = { $x ->\n  [a] A\n}", "The select expression must have a default variant", 20, 21},
    {"k = { $x ->\n *[a]\n}", "Expected a value", 18, 19},
    {"k = { $x ->\n *[a] A\n *[b] B\n}", "A select expression can only have one default variant", 22, 23},
    {"k = { m ->\n *[a] A\n}", "Message references can't be used as a selector", 8, 9},
    {"k = { -t ->\n *[a] A\n}", "Term references can't be used as a selector", 9, 10},
    {"k = { m.a ->\n *[a] A\n}", "Message attributes can't be used as a selector", 10, 11},
    {"k = { -t.a }", "Term attributes can't be used as a selector", 11, 12},
    {"k = { \"abc\n }", "Unterminated string literal", 10, 11},
    {"k = { F(a: 1, 2) }", "Positional arguments must come before named arguments", 15, 16},
    {"k = { F(a: 1, a: 2) }", "The \"a\" argument appears twice", 15, 16},
    {"k = { \"\\{\" }", "Unknown escape sequence", 7, 8},
    {"k = { \"\\u00é\" }", "Invalid unicode escape sequence, \"00é\"", 11, 13},
    {"k = a }", "Unbalanced closing brace", 6, 7},
    {"k = { ! }", "Expected an inline expression", 6, 7},
    {"k = { { $x } ->\n *[a] A\n}", "Expected a simple expression as selector", 13, 14},
    {"k = { F(a: $x) }", "Expected a string or number literal", 11, 12},
    {"k = { $x -> }", "Expected one of \"\n | \r\n\"", 12, 13},
    {"k = { F(1 2) }", "Expected a token starting with \")\"", 10, 11},
    {"k = { \"é", "Expected a token starting with \"\"\"", 9, 9},
    // A value of lone CRs only is blank: no value (a lone CR is no line end).
    {"k=\r", "Expected a message field for \"k\"", 0, 3},
    {"-t = \r \r", "Expected a term field for \"t\"", 0, 8},
};

// For example, "k v" reports the missing "=" at 2..3, while "k =\n" reports over the whole entry,
// 0..4; an unterminated string at the end of input gives the empty range 9..9, since "é" takes
// bytes 7..9.
TEST(FluentParser, ErrorKindsTextsAndRanges) {
  for (const ErrorCase& c : kErrors) {
    ParseResult r = parse(std::string_view(c.src));
    ASSERT_FALSE(r.errors.empty()) << c.src;
    const ParseError& e = r.errors[0];
    EXPECT_EQ(error_text(e), c.text) << c.src;
    EXPECT_EQ(e.start, c.start) << c.src;
    EXPECT_EQ(e.end, c.end) << c.src;
  }
}

// Each broken entry becomes Junk up to the start of the next entry; the junk "!c\n" begins at 14,
// after the two 7-byte lines "a = {!\n" and "b = ok\n", and ends at 17; the entries that do parse,
// b and -e, are kept between the junk entries.
TEST(FluentParser, RecoversAtTheNextEntry) {
  ParseResult r = parse(std::string_view("a = {!\nb = ok\n!c\nd = }\n-e = fine\n"));
  ASSERT_EQ(r.errors.size(), 3u);
  const auto& body = r.resource.body;
  ASSERT_EQ(body.size(), 5u);
  EXPECT_EQ(std::get<Junk>(body[0]).content.view(), "a = {!\n");
  EXPECT_EQ(std::get<Message>(body[1]).id.name.view(), "b");
  EXPECT_EQ(std::get<Junk>(body[2]).content.view(), "!c\n");
  EXPECT_EQ(std::get<Junk>(body[3]).content.view(), "d = }\n");
  EXPECT_EQ(r.errors[1].junk_start, 14u);
  EXPECT_EQ(r.errors[1].junk_end, 17u);
  EXPECT_EQ(error_text(r.errors[2]), "Unbalanced closing brace");
  EXPECT_EQ(std::get<Term>(body[4]).id.name.view(), "e");
}

// Sources that are empty, whitespace only, or a lone "#" give no errors; a message that has only
// attributes has no value at all.
TEST(FluentParser, BlankSourcesAndAttributeOnlyMessages) {
  for (const char* src : {"", " ", "\n\n  \n", "#"}) {
    ParseResult r = parse(std::string_view(src));
    EXPECT_TRUE(r.errors.empty()) << src;
  }
  ParseResult r = parse(std::string_view("k =\n    .a = A\n    .b = B"));
  ASSERT_TRUE(r.errors.empty());
  EXPECT_FALSE(message_at(r, 0).value);
  EXPECT_EQ(message_at(r, 0).attributes.size(), 2u);
}

using velto::testing::nested;

// The parser accepts up to 127 nested placeables and refuses 128; deeper and unclosed nesting must
// fail with the depth error rather than exhausting the small stack.
TEST(FluentParser, NestingIsBoundedOnASmallStack) {
  velto::testing::run_on_small_stack([] {
    struct Case {
      std::string src;
      bool ok;
    };
    const Case cases[] = {
        {nested("{", "$x", "}", 127), true},
        {nested("{", "$x", "}", 128), false},
        {nested("{", "$x", "}", 100000), false},
        {nested("{ F(", "1", ") }", 100000), false},
        {nested("{ $x ->\n *[a] ", "A", "\n}", 100000), false},
        {"k = " + std::string(100000, '{'), false},
    };
    for (const Case& c : cases) {
      ParseResult r = parse(c.src);
      EXPECT_EQ(r.errors.empty(), c.ok) << c.src.substr(0, 40);
      // The error text is checked only for the large sources: the 128-level case is 4 + 128 + 2 +
      // 128 = 262 bytes, so its text is not compared.
      if (!c.ok && !r.errors.empty() && c.src.size() > 1000) {
        EXPECT_EQ(error_text(r.errors[0]), "Placeables, selects and calls are nested too deeply");
      }
    }
  });
}

TEST(FluentParser, RefusesSourcesOf4GiB) {
  static const char buf[1] = {'k'};
  // Never read: the size check comes first.
  ParseResult r = parse(std::string_view(buf, size_t(1) << 32));
  ASSERT_EQ(r.errors.size(), 1u);
  EXPECT_EQ(r.errors[0].kind, ErrorKind::SourceTooLarge);
  EXPECT_TRUE(r.resource.body.empty());
}

TEST(FluentParser, ParsesASliceWithItsOwnOffsets) {
  SourceSlice whole = SourceSlice::copy_of("xxxxk = v");
  ParseResult r = parse(whole.slice(4, 9));
  ASSERT_TRUE(r.errors.empty());
  EXPECT_EQ(range(message_at(r, 0).id.name), "k@4..5");
  EXPECT_EQ(range(message_at(r, 0).value->elements.at(0).text), "v@8..9");
}

}  // namespace

namespace {

TEST(FluentSourceSlice, CutsAndTrimsWithoutCopying) {
  SourceSlice empty = SourceSlice::copy_of("");
  EXPECT_EQ(empty.start(), 0u);
  EXPECT_EQ(empty.end(), 0u);
  SourceSlice whole = SourceSlice::copy_of("0123456789abcdefghijklmn");
  // slice() takes offsets relative to the slice's own start, so 10 + 2 = 12 and 10 + 5 = 15 give
  // "cde"; both slices share the whole text, whose base stays 0.
  SourceSlice inner = whole.slice(10, 20).slice(2, 5);  // offsets add up
  EXPECT_EQ(range(inner), "cde@12..15");
  EXPECT_EQ(inner.base(), 0u);
  EXPECT_EQ(inner.shared_text().get(), whole.shared_text().get());
  struct Case {
    const char* text;
    uint32_t end;
  };
  // trim_end drops trailing spaces, CR and LF but not a tab: "a\t" keeps end 2, "a \r\n\n" ends at
  // 1, and "   " shrinks to 0.
  for (const Case& c : {Case{"abc  ", 3}, Case{"   ", 0}, Case{"a\t", 2}, Case{"a \r\n\n", 1}}) {
    SourceSlice s = SourceSlice::copy_of(c.text);
    s.trim_end();
    EXPECT_EQ(s.start(), 0u);
    EXPECT_EQ(s.end(), c.end) << c.text;
  }
}

}  // namespace
