// The data binding of a fill tag, and the spacing rules inside tags.

#include <gtest/gtest.h>

#include "grammar_test_util.hpp"

namespace velto::template_parser::grammar {
namespace {

using R = GrammarRule;
using testing::describe_run;
using testing::parses;
using testing::texts_of;

TEST(FillData, WholeRecordBinding) {
  // White space of any kind, CR LF included, may surround the name; it gets no node of its own.
  EXPECT_EQ(describe_run(R::fill_data_pattern, "data"),
            "fill_data_pattern \"data\" [fill_data_identifier \"data\" EOI \"\"]");
  EXPECT_EQ(describe_run(R::fill_data_pattern, " \t\r\ndata\n "),
            "fill_data_pattern \" \t\r\ndata\n \" [fill_data_identifier \"data\" EOI \"\"]");
  // A bare name must be the whole text; a rest marker is only valid inside braces, and a name
  // cannot start with a digit.
  for (const char* text : {"", "data x", "**rest", "*rest", " ", "1a"}) {
    EXPECT_FALSE(parses(R::fill_data_pattern, text)) << text;
  }
}

// A field with "as" holds two identifiers, the source name and then the alias; "**rest" is a
// fill_data_rest node, not a field.
TEST(FillData, DestructuringShape) {
  EXPECT_EQ(describe_run(R::fill_data_pattern,
                         "{ root_attrs, table_attrs as inner_table_attrs, **rest }"),
            "fill_data_pattern \"{ root_attrs, table_attrs as inner_table_attrs, **rest }\" "
            "[fill_data_destructure \"{ root_attrs, table_attrs as inner_table_attrs, **rest }\" "
            "[fill_data_item \"root_attrs\" [fill_data_field \"root_attrs\" [fill_data_identifier "
            "\"root_attrs\"]] fill_data_item \"table_attrs as inner_table_attrs\" [fill_data_field "
            "\"table_attrs as inner_table_attrs\" [fill_data_identifier \"table_attrs\" "
            "fill_data_identifier \"inner_table_attrs\"]] fill_data_item \"**rest\" "
            "[fill_data_rest \"**rest\" [fill_data_identifier \"rest\"]]] EOI \"\"]");
}

TEST(FillData, AcceptedAndRejectedForms) {
  // A trailing comma is allowed, and "as" is also a valid name, so "{ as as as }" is the field
  // "as" bound to the alias "as".
  const char* accepted[] = {
      "{a}", "{ a , }", "{a,b}", "{\n  a,\n  b,\n}", "{ a as b }", "{ a\nas\tb }",
      "{ ** rest }", "{ **a, **b }", "{ **a, b }", "{ _ }", "{ _x1 }", "{ \xC3\xB1" "ame }",
      "{ as }", "{ as as as }",
  };
  for (const char* text : accepted) EXPECT_TRUE(parses(R::fill_data_pattern, text)) << text;
  const char* rejected[] = {
      "{}", "{ , }", "{ , a }", "{ a,, b }", "{ a b }", "{ a }x", "{ a as }", "{ a asb }",
      "{ a as b as c }", "{ a AS b }", "{ a: b }", "{ * *rest }", "{ **rest as x }",
      "{ 1a }", "{ a-b }", "{ a.b }", "{ a: { b } }",
      "{ a,\xC2\xA0" "b }",          // no-break space between items
      "{ a\xC2\xA0" "as b }",        // no-break space around "as"
  };
  for (const char* text : rejected) EXPECT_FALSE(parses(R::fill_data_pattern, text)) << text;
}

TEST(FillData, StartsAtTheBeginningOfTheText) {
  // SOI: a run from fill_data_pattern only matches from offset 0, and the names are read with
  // Unicode 17 identifier classes.
  auto r = run_template_grammar(R::fill_data_pattern, "{ a, b as c }");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::fill_data_identifier), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(parses(R::fill_data_identifier, "x\xCC\x81"));  // combining mark continues
  EXPECT_FALSE(parses(R::fill_data_identifier, "\xCC\x81"));  // but cannot start
  // The identifier stops at "-", and the run still succeeds because only the matched prefix is
  // needed.
  EXPECT_EQ(describe_run(R::fill_data_identifier, "ab-c"), "fill_data_identifier \"ab\"");
}

TEST(FillData, GeneratedIdentifierTable) {
  // Letters newer than ICU 72 (Unicode 15): U+1C89 CYRILLIC CAPITAL LETTER TJE, U+A7CB LATIN
  // CAPITAL LETTER RAMS HORN and U+A7F1 MODIFIER LETTER CAPITAL S. U+00B7 continues a name
  // but cannot start one.
  EXPECT_TRUE(parses(R::fill_data_pattern, "\xE1\xB2\x89"));
  EXPECT_TRUE(parses(R::fill_data_pattern, "\xEA\x9F\x8B"));
  EXPECT_TRUE(parses(R::fill_data_pattern, "\xEA\x9F\xB1"));
  EXPECT_TRUE(parses(R::fill_data_pattern, "a\xC2\xB7"));
  // The same U+00B7 byte pair is accepted after "a" and rejected at the start of the name.
  EXPECT_FALSE(parses(R::fill_data_pattern, "\xC2\xB7"));
}

TEST(Spacing, InsideTags) {
  // A template comment can stand in for white space on one side of it, but with no white space on
  // either side the tag fails.
  EXPECT_TRUE(parses(R::template_, "<div {# c #}id=\"a\">"));
  EXPECT_TRUE(parses(R::template_, "<div{# c #} id=\"a\">"));
  EXPECT_FALSE(parses(R::template_, "<div{# c #}id=\"a\">"));
  auto r = run_template_grammar(R::template_, "<div {# c #}id=\"a\">");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::spacing_with_whitespace), std::vector<std::string>{" {# c #}"});
  EXPECT_EQ(texts_of(*r, R::template_comment), std::vector<std::string>{"{# c #}"});
  // Full detail is needed because a Parser run drops spacing with no children; each of the three
  // spaces is its own one-byte spacing match.
  auto spaces = run_template_grammar(R::template_, "<div   >", TreeDetail::Full);
  ASSERT_TRUE(spaces.ok());
  EXPECT_EQ(texts_of(*spaces, R::spacing), (std::vector<std::string>{" ", " ", " "}));
  // spacing_with_whitespace is one node over the whole run of white space.
  auto long_ws = run_template_grammar(R::template_, "<div \n\t  a>", TreeDetail::Full);
  ASSERT_TRUE(long_ws.ok());
  EXPECT_EQ(texts_of(*long_ws, R::spacing_with_whitespace), std::vector<std::string>{" \n\t  "});
}

TEST(Spacing, RuleShapes) {
  // spacing takes a single comment or a single white-space character, never more.
  EXPECT_EQ(describe_run(R::spacing, "{# c #} "), "spacing \"{# c #}\" [template_comment \"{# c #}\"]");
  EXPECT_EQ(describe_run(R::spacing, "  "), "spacing \" \"");
  // spacing_with_whitespace greedily takes comments and white space in any mix and stops at "x".
  EXPECT_EQ(describe_run(R::spacing_with_whitespace, "{#a#} {#b#}{#c#}  x"),
            "spacing_with_whitespace \"{#a#} {#b#}{#c#}  \" [template_comment \"{#a#}\" "
            "template_comment \"{#b#}\" template_comment \"{#c#}\"]");
  // Comments alone are not enough; at least one white-space character is needed.
  EXPECT_FALSE(parses(R::spacing_with_whitespace, "{#a#}x"));
}

}  // namespace
}  // namespace velto::template_parser::grammar
