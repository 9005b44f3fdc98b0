// Where the Python expression of a `{{ }}` ends: strings, comments and brace pairs.

#include <gtest/gtest.h>

#include "grammar_test_util.hpp"

namespace velto::template_parser::grammar {
namespace {

using R = GrammarRule;
using testing::child_rules;
using testing::describe;
using testing::texts_of;

// The outermost python_expr text of the first template expression, and the texts of the
// string and comment nodes under it.
struct Scan {
  std::string expr;
  std::vector<std::string> strings;
  std::vector<std::string> comments;
};

// Runs the whole template grammar with full tree detail. A failed parse marks the test failed and
// also returns an empty Scan, so each case's comparisons still report. The first python_expr text
// is the outermost one, as BracePairsNest shows.
Scan scan(std::string_view text) {
  auto r = run_template_grammar(R::template_, text, TreeDetail::Full);
  EXPECT_TRUE(r.ok()) << text;
  if (!r.ok()) return {};
  Scan s;
  auto exprs = texts_of(*r, R::python_expr);
  if (!exprs.empty()) s.expr = exprs.front();
  // Strings are gathered one rule at a time in this loop's order, not by position in the text.
  // Every case below has at most one string, so the order never matters there.
  for (R rule : {R::python_str_triple_double, R::python_str_triple_single, R::python_str_double,
                 R::python_str_single}) {
    for (auto& t : texts_of(*r, rule)) s.strings.push_back(t);
  }
  s.comments = texts_of(*r, R::python_comment);
  return s;
}

TEST(PythonScan, PlainExpressionIsOneNodePerCharacter) {
  auto r = run_template_grammar(R::template_, "{{ user.name }}", TreeDetail::Full);
  ASSERT_TRUE(r.ok());
  // The path is template, template_element, template_expression. The "{{" and "}}" literals make
  // no nodes, so the expression's first child is python_expr.
  GrammarMatch expr = r->roots().begin().operator*().first_child().first_child().first_child();
  ASSERT_EQ(expr.rule(), R::python_expr);
  // The space before "}}" belongs to the expression, because python_other_char takes any character
  // but a brace. Only the leading space is taken by the white space before python_expr. The ten
  // characters from u through that trailing space give ten nodes, starting at offset 3.
  EXPECT_EQ(expr.text(), "user.name ");
  EXPECT_EQ(expr.start(), 3u);
  auto rules = child_rules(expr);
  EXPECT_EQ(rules.size(), 10u);
  for (R rule : rules) EXPECT_EQ(rule, R::python_other_char);
}

TEST(PythonScan, WithoutPartsEachExpressionIsALeaf) {
  // Strings, comments and nested braces still decide where the expression ends; only their
  // nodes are gone, and the nodes after the expression follow it directly.
  auto r = run_template_grammar(R::template_, "{{ f({'a': \"}}\"}) # c\n }}<b/>");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(describe(*r->roots().begin()),
            "template \"{{ f({'a': \"}}\"}) # c\n }}<b/>\" [template_element \"{{ f({'a': "
            "\"}}\"}) # c\n }}\" [template_expression \"{{ f({'a': \"}}\"}) # c\n }}\" "
            "[python_expr \"f({'a': \"}}\"}) # c\n \"]] template_element \"<b/>\" [html_tag "
            "\"<b/>\" [html_self_closing_tag \"<b/>\" [html_tag_name \"b\"]]] EOI \"\"]");
}

TEST(PythonScan, StringsAndCommentsHideBraces) {
  // A single "}" does not end a comment; only a line end or "}}" does. An escaped quote keeps a
  // string open. Six quotes are one empty triple string, since triple quotes are tried first. An
  // unclosed quote is an ordinary character. A backslash-newline or a bare newline stays inside a
  // one-line string. In "{{   }}" the leading white space takes every space, so the expression is
  // empty.
  struct Case {
    const char* text;
    const char* expr;
    std::vector<std::string> strings;
    std::vector<std::string> comments;
  } cases[] = {
      {"{{ d[\"}}\"] }}", "d[\"}}\"] ", {"\"}}\""}, {}},
      {"{{ x # note }}", "x # note ", {}, {"# note "}},
      {"{{ x # a } b }}", "x # a } b ", {}, {"# a } b "}},
      {"{{ x # c\n + y }}", "x # c\n + y ", {}, {"# c"}},
      {"{{ \"a\\\"}}\" }}", "\"a\\\"}}\" ", {"\"a\\\"}}\""}, {}},
      {"{{ 'it\\'s' }}", "'it\\'s' ", {"'it\\'s'"}, {}},
      {"{{ \"\"\"a}}b\"\"\" }}", "\"\"\"a}}b\"\"\" ", {"\"\"\"a}}b\"\"\""}, {}},
      {"{{ \"\"\"\"\"\" }}", "\"\"\"\"\"\" ", {"\"\"\"\"\"\""}, {}},
      {"{{ '''x''' }}", "'''x''' ", {"'''x'''"}, {}},
      {"{{ \"\" }}", "\"\" ", {"\"\""}, {}},
      {"{{ \"abc }}", "\"abc ", {}, {}},
      {"{{ \"a }} b \" }}", "\"a }} b \" ", {"\"a }} b \""}, {}},
      {"{{ \"a\\\nb\" }}", "\"a\\\nb\" ", {"\"a\\\nb\""}, {}},
      {"{{ \"a\nb\" }}", "\"a\nb\" ", {"\"a\nb\""}, {}},
      {"{{}}", "", {}, {}},
      {"{{   }}", "", {}, {}},
  };
  for (const auto& c : cases) {
    Scan s = scan(c.text);
    EXPECT_EQ(s.expr, c.expr) << c.text;
    EXPECT_EQ(s.strings, c.strings) << c.text;
    EXPECT_EQ(s.comments, c.comments) << c.text;
  }
}

TEST(PythonScan, TripleQuotesIgnoreBackslashes) {
  // The string ends at the first three quotes; the expression ends before the "}}" after it
  // and the rest is text.
  auto r = run_template_grammar(R::template_, "{{ \"\"\"a\\\"\"\"}}\"\"\" }}", TreeDetail::Full);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::python_str_triple_double), std::vector<std::string>{"\"\"\"a\\\"\"\""});
  // There is no trailing space here, because "}}" follows the closing quotes directly.
  EXPECT_EQ(texts_of(*r, R::python_expr), std::vector<std::string>{"\"\"\"a\\\"\"\""});
  EXPECT_EQ(texts_of(*r, R::text), std::vector<std::string>{"\"\"\" }}"});
}

TEST(PythonScan, BracePairsNest) {
  auto r = run_template_grammar(R::template_, "{{ {\"a\": {\"b\": 1}} }}", TreeDetail::Full);
  ASSERT_TRUE(r.ok());
  // Nested braces are silent, so each inner python_expr is a node of its own, listed outer first,
  // and neither its braces nor the outer trailing space are part of it. "{}" gives an empty inner
  // expression.
  EXPECT_EQ(texts_of(*r, R::python_expr),
            (std::vector<std::string>{"{\"a\": {\"b\": 1}} ", "\"a\": {\"b\": 1}", "\"b\": 1"}));
  auto empty = run_template_grammar(R::template_, "{{ {} }}", TreeDetail::Full);
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(texts_of(*empty, R::python_expr), (std::vector<std::string>{"{} ", ""}));
}

TEST(PythonScan, PrefixesAreOrdinaryCharacters) {
  auto r = run_template_grammar(R::template_, "{{ f\"{x}\" }}", TreeDetail::Full);
  ASSERT_TRUE(r.ok());
  GrammarMatch expr = *r->roots().begin();
  auto rules = child_rules(expr.first_child().first_child().first_child());
  // The f is an ordinary character and the braces inside the quotes are hidden in the string, so
  // the children are f, the string and the trailing space.
  EXPECT_EQ(rules, (std::vector<R>{R::python_other_char, R::python_str_double,
                                   R::python_other_char}));
  auto raw = run_template_grammar(R::template_, "{{ rb'\\d' }}", TreeDetail::Full);
  ASSERT_TRUE(raw.ok());
  // The backslash and the d form one escape inside the string, so r, b and the space are the only
  // ordinary characters.
  EXPECT_EQ(texts_of(*raw, R::python_other_char), (std::vector<std::string>{"r", "b", " "}));
  EXPECT_EQ(texts_of(*raw, R::python_str_single), std::vector<std::string>{"'\\d'"});
}

TEST(PythonScan, UnbalancedBracesFail) {
  // An unclosed "{" or a lone "}" leaves python_expr stopped at a brace that "}}" cannot follow.
  // template_expression then fails, and no other element starts with "{{".
  EXPECT_FALSE(testing::parses(R::template_, "{{ a { b }}"));
  EXPECT_FALSE(testing::parses(R::template_, "{{ a } }}"));
  auto r = run_template_grammar(R::template_, "{{ a }}}", TreeDetail::Full);
  ASSERT_TRUE(r.ok());
  // The first two braces of "}}}" close the expression; the third becomes text.
  EXPECT_EQ(texts_of(*r, R::python_expr), std::vector<std::string>{"a "});
  EXPECT_EQ(texts_of(*r, R::text), std::vector<std::string>{"}"});
}

TEST(PythonScan, UnclosedQuotesAfterEscapesAreOrdinaryCharacters) {
  // Every quote here is escaped by the backslash before the next one, so none closes.
  std::string text = "{{ x";
  for (int i = 0; i < 50; ++i) text += "\"\\";
  text += " }}";
  auto r = run_template_grammar(R::template_, text, TreeDetail::Full);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(texts_of(*r, R::python_str_double).empty());
  // Each quote opens a string that escapes its way to the end of the input and never closes, so
  // the quote and its backslash stay ordinary. That gives x, the 100 characters and the final
  // space.
  EXPECT_EQ(texts_of(*r, R::python_other_char).size(), 1u + 100u + 1u);
}

}  // namespace
}  // namespace velto::template_parser::grammar
