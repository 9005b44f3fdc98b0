// Template expressions, template comments, text, and the document rules around them.

#include <gtest/gtest.h>

#include "grammar_test_util.hpp"

namespace velto::template_parser::grammar {
namespace {

using R = GrammarRule;
using testing::describe_run;
using testing::parses;
using testing::texts_of;

// An empty template still has two nodes: the template root at index 0 and an empty EOI at index 1.
TEST(Document, EmptyTemplate) {
  EXPECT_EQ(describe_run(R::template_, ""), "template \"\" [EOI \"\"]");
  auto r = run_template_grammar(R::template_, "");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->node_count(), 2u);
  EXPECT_EQ(r->node(1).start, 0u);
  EXPECT_EQ(r->node(1).end, 0u);
}

// Each top-level piece becomes its own template_element, and EOI closes the list.
TEST(Document, ElementsInOrderThenEoi) {
  EXPECT_EQ(describe_run(R::template_, "a<b>c"),
            "template \"a<b>c\" [template_element \"a\" [text \"a\"] template_element \"<b>\" "
            "[html_tag \"<b>\" [html_start_tag \"<b>\" [html_tag_name \"b\"]]] "
            "template_element \"c\" [text \"c\"] EOI \"\"]");
  EXPECT_EQ(describe_run(R::template_, "a{{b}}c"),
            "template \"a{{b}}c\" [template_element \"a\" [text \"a\"] template_element "
            "\"{{b}}\" [template_expression \"{{b}}\" [python_expr \"b\" [python_other_char "
            "\"b\"]]] template_element \"c\" [text \"c\"] EOI \"\"]");
}

TEST(Document, RunSucceedsWithoutReachingTheEnd) {
  // Only rules that name EOI need the end of the text.
  EXPECT_EQ(describe_run(R::text, "ab<div>"), "text \"ab\"");
  EXPECT_EQ(describe_run(R::template_element, "{# c #} tail"),
            "template_element \"{# c #}\" [template_comment \"{# c #}\"]");
}

// Leading white space after "{{" is not part of python_expr, but trailing white space is: "{{\n\t
// x }}" gives "x ". Only white space gives an empty python_expr.
TEST(TemplateExpression, Spans) {
  EXPECT_EQ(texts_of(*run_template_grammar(R::template_, "{{user.name}}"), R::python_expr),
            std::vector<std::string>{"user.name"});
  EXPECT_EQ(texts_of(*run_template_grammar(R::template_, "{{\n\t x }}"), R::python_expr),
            std::vector<std::string>{"x "});
  EXPECT_EQ(texts_of(*run_template_grammar(R::template_, "{{   }}"), R::python_expr),
            std::vector<std::string>{""});
}

TEST(TemplateExpression, FailuresFailTheTemplate) {
  // Each text holds an expression or comment that never closes; none of them may fall back to
  // plain text.
  for (const char* text : {"x {{ a", "{# open", "{{ a } b }}", "{#}", "a {{ b"}) {
    EXPECT_FALSE(parses(R::template_, text)) << text;
  }
}

// Comments do not nest. The first "#}" closes the comment, and the rest, " c #}", is read as plain
// text.
TEST(TemplateComment, FirstCloseWins) {
  auto r = run_template_grammar(R::template_, "{# a {# b #} c #}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::template_comment), std::vector<std::string>{"{# a {# b #}"});
  EXPECT_EQ(texts_of(*r, R::text), std::vector<std::string>{" c #}"});
  EXPECT_EQ(describe_run(R::template_, "{##}"),
            "template \"{##}\" [template_element \"{##}\" [template_comment \"{##}\"] EOI \"\"]");
  // The comment's content is not a node of its own inside a template.
  EXPECT_TRUE(texts_of(*r, R::template_comment_content).empty());
  // Started directly on the content rule, the match stops just before "#}".
  EXPECT_EQ(describe_run(R::template_comment_content, " a #}"), "template_comment_content \" a \"");
}

TEST(Text, WhatIsText) {
  // A "<" that starts no tag name, or a closing brace pair with no opener, stays inside the text
  // match.
  for (const char* text : {"a < b", "x <= 3", "<3", "< div>", "<1a>", "<\xC3\xA9>", "a <", "a}}b",
                           "a #} b", "{ a }", "line one\nline two\r\n", "a > b"}) {
    auto r = run_template_grammar(R::template_, text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(texts_of(*r, R::text), std::vector<std::string>{text}) << text;
  }
}

TEST(Text, StopsBeforeMarkupAndTemplateSyntax) {
  // Text stops at "<!", "<?", "</", "{#" and "{{"; the run succeeds on the prefix because text
  // needs no end of input.
  EXPECT_EQ(texts_of(*run_template_grammar(R::text, "ab<!x"), R::text), std::vector<std::string>{"ab"});
  EXPECT_EQ(texts_of(*run_template_grammar(R::text, "ab<?x"), R::text), std::vector<std::string>{"ab"});
  EXPECT_EQ(texts_of(*run_template_grammar(R::text, "ab</x"), R::text), std::vector<std::string>{"ab"});
  EXPECT_EQ(texts_of(*run_template_grammar(R::text, "ab{#"), R::text), std::vector<std::string>{"ab"});
  EXPECT_EQ(texts_of(*run_template_grammar(R::text, "ab{{"), R::text), std::vector<std::string>{"ab"});
  // Text needs at least one byte, and a "<" followed by a letter begins a tag, so "<a" is not
  // text.
  EXPECT_FALSE(parses(R::text, ""));
  EXPECT_FALSE(parses(R::text, "<a"));
}

TEST(AttemptRecord, ErrorsNameTheFarthestRules) {
  struct Case {
    const char* text;
    uint32_t offset;
    const char* message;
  } cases[] = {
      // An unclosed expression: everything python_expr tries at the end.
      {"{{ a", 4,
       "expected python_comment, python_str_triple_double, python_str_triple_single, "
       "python_str_double, python_str_single, or python_other_char"},
      {"{{ a } }}", 5,
       "expected python_comment, python_str_triple_double, python_str_triple_single, "
       "python_str_double, python_str_single, or python_other_char"},
      // A "<" that opens no tag: the tag-name rules of every tag-like rule, one byte on.
      {"<div", 4, "expected template_comment"},
      {"</1", 2, "expected html_tag_name"},
      // Failing at the very start: the start rule's entry replaces all inner ones.
      {"{#", 0, "expected template"},
      // Failing later at an element boundary: that element and the end of the text.
      {"ab{#", 2, "expected EOI or template_element"},
  };
  for (const auto& c : cases) {
    // The offset is where the farthest attempt failed, not where the failing construct began.
    auto r = run_template_grammar(R::template_, c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().location.start, c.offset) << c.text;
    EXPECT_EQ(grammar_error_message(r.error()), c.message) << c.text;
  }
}

}  // namespace
}  // namespace velto::template_parser::grammar
