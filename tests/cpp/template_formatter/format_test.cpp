// The Python expression services, the contract projection and its text forms, and the
// whole formatter on hostile nesting.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "template_formatter/attribute_values.hpp"
#include "template_formatter/format.hpp"
#include "template_formatter/projection.hpp"
#include "template_formatter/python_expression.hpp"
#include "template_formatter/walk.hpp"

namespace velto::template_formatter {
namespace {

using testing::outcome;

// In the failure form the number is the error code, and some rows add a byte range after a second
// bar.
struct PythonCase {
  const char* expression;
  uint32_t width;
  const char* newline;
  const char* expected;  // the formatted text, or "5|message"
};

// At the template parser's limit: the formatter's wrapper nests a level deeper.
const std::string kTooDeep = " " + std::string(198, '(') + "x" + std::string(198, ')') + " ";

TEST(FormatPythonExpression, Table) {
  const PythonCase cases[] = {
      {"a+b", 94, "\n", "a + b"},
      {" (a+b) ", 94, "\n", "a + b"},
      {"(x for x in y)", 94, "\n", "(x for x in y)"},
      {"a+b", 0, "\n", "(\n  a\n  + b\n)"},
      {"f(aaaa, bbbb)", 0, "\r\n", "f(\n  aaaa,\n  bbbb,\n)"},
      {"a  # fmt: skip", 94, "\n", "a  # fmt: skip"},
      {"[1,2]  # fmt: off", 94, "\n", "[1,2]  # fmt: off"},
      // read in the template parser's brackets: on one line without them, broken in them
      {"x for x in y", 94, "\n", "x for x in y"},
      {"x for x in\n y", 0, "\n", "(\n  x\n  for x in y\n)"},
      {"a\n+ b", 94, "\n", "a + b"},
      {"a\n+ b", 0, "\n", "(\n  a\n  + b\n)"},
      {"a +  # c\n b", 94, "\n", "(\n  a  # c\n  + b\n)"},
      // a comment after the whole expression keeps the brackets it stands in
      {"a\n+ b  # c", 94, "\n", "(\n  a + b  # c\n)"},
      {"(a + b  # c\n)", 94, "\n", "(\n  a + b  # c\n)"},
      {"a +", 94, "\n",
       "5|Velto accepted a Python expression that the formatter provider rejected: expected an expression at "
       "byte range 3..3"},
      {"[a, b  # c\n]", 94, "\n", "[\n  a,\n  b,  # c\n]"},
      {"(a and  # c\n b)", 94, "\n", "(\n  a  # c\n  and b\n)"},
      // a comment around an operator whose left operand has one of its own stays where it is
      {"(a  # x\n or  # c\n b)", 94, "\n", "(\n  a  # x\n  or  # c\n  b\n)"},
      {"[x for  # c\n x in y]", 94, "\n", "[\n  x\n  for  # c\n  x in y\n]"},
      {"x for x in  # c\n y", 94, "\n", "(\n  x\n  for x in  # c\n  y\n)"},
      // what the layout cannot keep is refused with its place in the expression: a comment
      // (read alone or in the parser's brackets), the expression without its blanks
      {"f(a  # c\n, b)", 94, "\n", "3|formatter cannot keep this comment where it stands in the expression|5..8"},
      {"a  # c\n, b", 94, "\n", "3|formatter cannot keep this comment where it stands in the expression|3..6"},
      {kTooDeep.c_str(), 94, "\n", "3|expression nests too deeply for the formatter|1..398"},
  };
  for (const PythonCase& c : cases) {
    auto r = format_python_expression(c.expression, c.width, c.newline);
    // A failure is turned into its outcome string so that both kinds of rows compare as one
    // string.
    const std::string got = r ? r->text : outcome(r);
    EXPECT_EQ(got, c.expected) << c.expression;
    // None of the table's expressions holds a string that crosses a line.
    if (r) {
      EXPECT_FALSE(r->has_multiline_string) << c.expression;
    }
  }
}

TEST(FormatPythonExpression, MultilineStringsAreReturnedAsWritten) {
  // Each expression holds a triple-quoted string with a line break. The text is returned byte for
  // byte, surrounding blanks and CRLF included, and has_multiline_string is set.
  for (const char* e : {" f(\"\"\"a\n  b\"\"\") ", "f'''x\n{y}'''", "g(1, '''a\r\nb''')"}) {
    auto r = format_python_expression(e, 80, "\n");
    ASSERT_TRUE(r) << outcome(r);
    EXPECT_EQ(r->text, e);
    EXPECT_TRUE(r->has_multiline_string) << e;
  }
  // An escaped `\n` in a one-line string does not count as a multiline string.
  auto single = format_python_expression("f('a\\nb')", 80, "\n");
  ASSERT_TRUE(single);
  EXPECT_FALSE(single->has_multiline_string);
}

TEST(FormatPythonExpression, PragmaAndDedent) {
  EXPECT_TRUE(has_formatter_pragma("a  # fmt: skip"));
  EXPECT_TRUE(has_formatter_pragma("(a,  # yapf: disable\n b)"));
  EXPECT_FALSE(has_formatter_pragma("a  # fmt skip"));
  EXPECT_FALSE(has_formatter_pragma("a +  # fmt: skip"));  // does not parse
  EXPECT_TRUE(has_formatter_pragma("a +  # fmt: skip\n b"));  // in the parser's brackets
  // dedent drops the leading line break and the common indentation and normalises CRLF. A blank
  // line shorter than the indentation, such as the single space in the second case, is kept as it
  // is.
  EXPECT_EQ(dedent("\n    a\n      b\n\n    c\n"), "a\n  b\n\nc");
  EXPECT_EQ(dedent("\r\n  a\r\n \r\n  b"), "a\n \nb");
  EXPECT_EQ(dedent(""), "");
}

// HTML attribute values have no escapes: a formatted value that holds the attribute's quote
// character, with or without a backslash before it, is left as written.
TEST(AttributeValues, QuoteCharacterAnywhereSkipsTheValue) {
  // The value is single-quoted and holds double quotes and a backslash but no single quote, so it
  // can be formatted.
  const std::string source = "<p y-if='f(\"\\\"\")+1'>x</p>";
  ast::Template tree = testing::parse(source);
  ast::HtmlStartTag tag = testing::with_body_at(tree, 0).start_tag;
  PythonFormatCache cache;
  auto as_written = format_attribute_values(source, 0, tag, 0, "\n", {}, cache);
  ASSERT_TRUE(as_written) << outcome(as_written);
  ASSERT_EQ(as_written->size(), 1u);
  EXPECT_EQ(as_written->front().text, "f(\"\\\"\") + 1");
  // The same text under double quotes now contains the attribute's quote character, so no edit is
  // produced.
  tag.attrs[0].quote_char = U'"';  // the same text between double quotes
  auto double_quoted = format_attribute_values(source, 0, tag, 0, "\n", {}, cache);
  ASSERT_TRUE(double_quoted) << outcome(double_quoted);
  EXPECT_TRUE(double_quoted->empty());
  // Protected values are skipped before they are formatted.
  auto protected_value = format_attribute_values(source, 0, testing::with_body_at(tree, 0).start_tag, 0, "\n",
                                                 std::vector<ProtectedRange>{{9, 10, true}}, cache);
  ASSERT_TRUE(protected_value);
  EXPECT_TRUE(protected_value->empty());
}

// Returns either the projection's debug text or the rendered error, so each test compares a single
// string.
std::string projected(const std::string& text, bool pretty = false) {
  auto r = check_layout_contract(text);
  return r ? debug_text(*r, pretty) : r.error().render();
}

// Each body has one more gap than items. The empty source has no items and a single exact empty
// gap. The `<p>` body has one item and two gaps, and the top level has two items and three gaps.
// An interpolation is projected as its Python syntax tree, so its spacing does not show. The
// pretty form indents four spaces per level and puts a comma after every field.
TEST(Projection, TextForms) {
  EXPECT_EQ(projected(""),
            "DocumentProjection { body: BodyProjection { items: [], gaps: [Exact(\"\")] }, comments: [] }");
  EXPECT_EQ(projected("", true),
            "DocumentProjection {\n"
            "    body: BodyProjection {\n"
            "        items: [],\n"
            "        gaps: [\n"
            "            Exact(\n"
            "                \"\",\n"
            "            ),\n"
            "        ],\n"
            "    },\n"
            "    comments: [],\n"
            "}");
  EXPECT_EQ(projected("<p a='x\"'>{{ a }}</p>{# c #}"),
            "DocumentProjection { body: BodyProjection { items: [Node(NodeProjection { start_tag: "
            "StartTagProjection { name: \"p\", attrs: [AttrProjection { key: \"a\", kind: Static, quote_char: "
            "Some('\\''), value: Exact(\"x\\\"\") }], item_order: [Attr(\"a\")], is_self_closing: false }, "
            "end_tag: Some(EndTagProjection { name: \"p\", source: \"</p>\", comments: [] }), body: "
            "Some(BodyProjection { items: [Expr(\"Python { syntax: \\\"Name(id='a')\\\", comments: [] }\")], "
            "gaps: [Exact(\"\"), Exact(\"\")] }) }), TemplateComment(\"{# c #}\")], gaps: [Exact(\"\"), "
            "Exact(\"\"), Exact(\"\")] }, comments: [CommentProjection { kind: Template, content: "
            "\"{# c #}\" }] }");
}

// Two texts with equal projections count as the same layout. White space between block items,
// Python spacing and line breaks, and spacing inside an expression's comment may all change.
// Attribute name case, quote character and order, the place of a comment inside a tag, `<pre>`
// content, HTML comment text and gaps beside inline items may not.
TEST(Projection, WhatTheLayoutMayChange) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  const Case cases[] = {
      {"<div></div><p></p>", "<div></div>\n\n  <p></p>", true},
      {"<div><p>x</p></div>", "<div>\n  <p>x</p>\n</div>", true},
      {"{{a+b}}", "{{ a + b }}", true},
      {"{{ f(a, b) }}", "{{\n  f(\n    a,\n    b\n  )\n}}", true},
      {"{{ a  #   c  }}", "{{ a # c\n}}", true},
      {"<y-for each=\"x  in  xs\"></y-for>", "<y-for each=\"x in xs\"></y-for>", true},
      // read as the template parser reads them, in its brackets
      {"<p y-if=\"a\n+ b\">x</p>", "<p y-if=\"a + b\">x</p>", true},
      {"{{ a\n+ b  # c\n}}", "{{\n  (\n    a + b  # c\n  )\n}}", true},
      {"{{ a\n+ b  # c\n}}", "{{ a + b  # c\n}}", false},
      {"{{ a\n+ b }}", "{{ a\n- b }}", false},
      {"{{a+b}}", "{{b+a}}", false},
      {"<div></div><b></b>", "<div></div>\n<b></b>", false},  // inline item: gaps exact
      {"<div a=\"1\"></div>", "<div A=\"1\"></div>", false},
      {"<div a=\"1\"></div>", "<div a='1'></div>", false},
      {"<div a b></div>", "<div b a></div>", false},
      {"<div {# c #} a></div>", "<div a {# c #}></div>", false},
      {"<pre> x</pre>", "<pre>x</pre>", false},
      {"<!-- c --><div></div>", "<!--c--><div></div>", false},
      {"<y-for each=\"x in xs\"></y-for>", "<y-for each=\"y in xs\"></y-for>", false},
      // script and style between inline content: the gaps in their control bodies are exact,
      // also inside an inline element; with white space beside them, they are not
      {"<p>a<y-if cond=\"c\"><script></script></y-if><y-else><style></style></y-else>b</p>",
       "<p>a<y-if cond=\"c\">\n  <script></script>\n</y-if><y-else>\n  <style></style>\n</y-else>b</p>", false},
      {"<p>a<b><y-if cond=\"c\"><script></script></y-if><y-else><style></style></y-else></b>c</p>",
       "<p>a<b><y-if cond=\"c\">\n  <script></script>\n</y-if><y-else>\n  <style></style>\n</y-else></b>c</p>",
       false},
      {"<p>a <y-if cond=\"c\"><script></script></y-if><y-else><style></style></y-else>b</p>",
       "<p>a <y-if cond=\"c\">\n  <script></script>\n</y-if><y-else>\n  <style></style>\n</y-else>b</p>", true},
  };
  // Both texts must pass the contract check before their projections are compared.
  for (const Case& c : cases) {
    auto pa = check_layout_contract(c.a);
    auto pb = check_layout_contract(c.b);
    ASSERT_TRUE(pa && pb) << c.a << " / " << c.b;
    EXPECT_EQ(*pa == *pb, c.equal) << c.a << " / " << c.b;
  }
}

TEST(Projection, Errors) {
  // The context name given to project_python appears in the rendered error.
  auto python = project_python("a +", "attribute expression");
  ASSERT_FALSE(python);
  EXPECT_EQ(python.error().render(),
            "Python projection failed for attribute expression: expected an expression at byte range 3..3");
  // A template that fails to parse renders as a fixed prefix followed by the parser's own display
  // of its error.
  EXPECT_EQ(projected("<div"),
            std::string("Velto parse failed while building the formatter contract projection: ") +
                template_parser::parser::display_parse_error(
                    template_parser::parser::parse_template_source("<div", std::nullopt, nullptr).error()));
}

// A tree that does not belong to the text: the walk refuses with the span it could not match.
TEST(SourceModelWalk, TokensThatDisagreeWithTheText) {
  // The tree is parsed from one text and checked against another. The outcome reports code 2,
  // which kind of span failed and its byte range.
  struct Case {
    const char* parsed;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"<div></div>", "<dov></div>", "2|start tag span does not match its source content|0..5"},
      {"<div a=\"1\"></div>", "<div b=\"1\"></div>", "2|start tag span does not match its source content|0..11"},
      {"{{x}}", "{{y}}", "2|expression span does not match its source content|0..5"},
      {"<p>x</p>", "<p>y</p>", "2|text span does not match its source content|3..4"},
      {"<p>x</p>", "<p>x</q>", "2|end tag span does not match its source content|4..8"},
      {"<p></p>", "<p></p> y", "2|body gap contains non-whitespace source|7..9"},
      {"<p>x</p>  ", "<p>x</p>", "2|template element span is not valid UTF-8 source|8..10"},
  };
  // In the last row the tree reaches bytes 8..10, past the end of the 8-byte text, and this is
  // reported as not valid UTF-8 source.
  for (const Case& c : cases) {
    const ast::Template tree = testing::parse(c.parsed);
    EXPECT_EQ(outcome(build_source_model(c.text, tree)), c.expected) << c.parsed << " / " << c.text;
  }
}

TEST(FormatAndVerify, RefusesWithoutChangingAnything) {
  // An unmatched `fmt: on` is refused with code 1 and the comment's span 0..13, and no formatted
  // text is returned.
  auto r = format_and_verify("{# fmt: on #}<div></div>");
  EXPECT_EQ(outcome(r), "1|'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope|0..13");
  auto ok = format_and_verify("<div><p>{{a+b}}</p></div>");
  ASSERT_TRUE(ok) << outcome(ok);
  EXPECT_EQ(*ok, "<div>\n  <p>{{ a + b }}</p>\n</div>");
  // The verified output is a fixed point: running the passes on it again returns the same text.
  auto passes = run_format_passes(*ok);
  ASSERT_TRUE(passes);
  EXPECT_EQ(passes->text, *ok);
}

// One-line ("minified") markup: each line is settled in one pass whatever the number of
// tags on it, so the passes do not grow with the length, and the result is a fixed point.
TEST(FormatPasses, OneLineMarkupSettlesInPassesThatDoNotGrowWithItsLength) {
  struct Shape {
    std::string before, unit, after;
  };
  // 150 spaces of leading indentation for one of the shapes below.
  const std::string deep_line = std::string(30 * 5, ' ');
  std::string divs, end_divs;
  // The comma operator appends to both strings in one loop body, giving 30 opening and 30 closing
  // divs.
  for (int i = 0; i < 30; ++i) divs += "<div>", end_divs += "</div>";
  const std::vector<Shape> shapes = {
      {"", "text <div><p>y</p></div>", ""},
      {"", "<b>x</b><div><p>y</p></div>", ""},
      {"", "{{ a }} <div>\n<p>y</p>\n</div>", ""},
      {"", "text <table><tr><td>1</td></tr></table>", ""},
      {"", "<label>Pick <select><option>a</option><option>b</option></select></label>", ""},
      {"", "text <ul><li>a</li><li>b</li></ul>", ""},
      {"<div>", "Intro text <div><p>para</p></div>", "</div>"},
      {divs + "\n" + std::string(200, ' ') + "<p>", "<a  href=x>y</a> ", "</p>" + end_divs},
      {"<p>", "<a y-tpl=\"<div><p>x</p></div>\">y</a>", "</p>"},
      {"<p>", "see <a y-tpl=\"<><div><p>x</p></div></>\" class=\"link\">y</a> ", "</p>"},
      {"<y-if cond=\"a\">", "<a y-tpl=\"<div><p>x</p></div>\">y</a> {{ f(a, b) }} ", "</y-if>"},
      {deep_line + "<p>", "<a  href=x>y</a> ", "</p>"},
      {std::string(300, ' ') + "<p>", "{{ f(a, b) }} ", "</p>"},
      {std::string(300, ' '), "<p>x</p>", ""},
      {"<div>\n" + std::string(300, ' ') + "text <div>", "<p>x</p>{{ f(a,  # c\n b) }}", "</div>\n</div>"},
      {"<p>", "{{ f(a, b) }} text ", "</p>"},
      {"", "text <y-if cond=\"a\"><p>x</p></y-if><y-else><div><p>y</p></div></y-else>", ""},
      {"", "text <y-component is=\"c\"><y-fill name=\"b\"><div><p>x</p></div></y-fill></y-component>", ""},
      {"", "text <div>{# c #}<p>x</p><!-- h --></div>", ""},
      {"<ul>", "<li y-for=\"item in items\"><a href=\"/x\">{{ item }}</a> <div><p>x</p></div></li>", "</ul>"},
  };
  for (const Shape& shape : shapes) {
    // passes[0] is the count for 20 copies of the unit and passes[1] the count for 160.
    size_t passes[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
      std::string text = shape.before;
      for (int i = 0; i < (k ? 160 : 20); ++i) text += shape.unit;
      text += shape.after;
      auto out = run_format_passes(text);
      ASSERT_TRUE(out) << outcome(out) << "\n" << shape.unit;
      passes[k] = out->passes;
      auto again = run_format_passes(out->text);
      ASSERT_TRUE(again) << outcome(again);
      // Formatting the result again needs zero passes, whatever the length.
      EXPECT_EQ(again->passes, 0u) << shape.unit;
    }
    // Equal counts for 20 and 160 copies, and at most three passes, show that the passes do not
    // grow with the length of the line.
    EXPECT_EQ(passes[0], passes[1]) << shape.unit;
    EXPECT_LE(passes[1], 3u) << shape.unit;
  }
}

// Ordinary markup of random shape, on one line.
std::string one_line(std::mt19937& rng, int depth, int& names) {
  // pick(n) returns an integer in [0, n).
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  std::string out;
  // Each call emits one to four pieces.
  for (int k = 1 + pick(4); k > 0; --k) {
    auto inner = [&] { return one_line(rng, depth + 1, names); };
    // Below depth 5 any of the twelve cases may be chosen. From depth 5 on, only the first three
    // can be chosen, and none of them recurses, so nesting stops there.
    switch (depth < 5 ? pick(12) : pick(3)) {
      case 0: out += "some text "; break;
      case 1: out += pick(2) ? "{{ f(a, b) }}" : "{{a+b}}"; break;
      case 2: out += pick(2) ? "{# c #}" : "<!-- c --><br/>"; break;
      case 3: out += "<b>" + inner() + "</b>"; break;
      case 4: out += "<a  href=\"/docs/page\" class=\"link\">" + inner() + "</a>"; break;
      case 5: out += "<div>" + inner() + "</div>"; break;
      case 6: out += "<table><tr><td>" + inner() + "</td><td>x</td></tr></table>"; break;
      case 7: out += "<ul><li>" + inner() + "</li><li>" + inner() + "</li></ul>"; break;
      case 8: out += "<y-if cond=\"a  and  b\">" + inner() + "</y-if><y-else>" + inner() + "</y-else>"; break;
      case 9:
        // The counter gives each y-for its own loop variable name across the whole run.
        out += "<li y-for=\"i" + std::to_string(names++) + " in xs\">" + inner() + "</li>";
        break;
      case 10: out += "<y-component is=\"c\"><y-fill name=\"b\">" + inner() + "</y-fill></y-component>"; break;
      default: out += "<a y-tpl=\"<div><p>x</p>{{ f(a, b) }}</div>\">y</a>"; break;
    }
  }
  return out;
}

TEST(FormatPasses, RandomOneLineMarkupSettlesInAFewPasses) {
  // A fixed seed makes every generated text the same on each run, so a failure can be reproduced.
  std::mt19937 rng(54);
  int names = 0;
  for (int round = 0; round < 40; ++round) {
    std::string text;
    // Odd rounds build at least 16000 bytes and even rounds at least 1000. The last chunk may
    // overshoot the size.
    const size_t size = round % 2 ? 16000 : 1000;
    while (text.size() < size) text += one_line(rng, 0, names);
    auto out = run_format_passes(text);
    ASSERT_TRUE(out) << outcome(out) << "\n" << text;
    EXPECT_LE(out->passes, 3u) << text;
    auto again = run_format_passes(out->text);
    ASSERT_TRUE(again) << outcome(again);
    EXPECT_EQ(again->passes, 0u) << text;
  }
}

TEST(FormatAndVerify, HostileNestingOnASmallStack) {
  // 260 nested divs exceed the formatter's depth and fail with code 2 and no range.
  testing::run_on_small_stack([] {
    std::string deep;
    for (int i = 0; i < 260; ++i) deep += "<div>";
    for (int i = 0; i < 260; ++i) deep += "</div>";
    EXPECT_EQ(outcome(format_and_verify(deep)), "2|template nesting is too deep for the formatter");
    std::string fits;
    // One fewer div than kMaxFormatterDepth around an expression still formats.
    for (uint32_t i = 0; i + 1 < kMaxFormatterDepth; ++i) fits += "<div>";
    fits += "{{a+b}}";
    for (uint32_t i = 0; i + 1 < kMaxFormatterDepth; ++i) fits += "</div>";
    auto r = format_and_verify(fits);
    EXPECT_TRUE(r) << outcome(r);
    std::string parens = "{{";
    for (int i = 0; i < 5000; ++i) parens += "(";
    parens += "a";
    for (int i = 0; i < 5000; ++i) parens += ")";
    parens += "}}";
    // 5000 nested parentheses fail with code 0, and only that code prefix of the outcome is
    // checked.
    EXPECT_EQ(outcome(format_and_verify(parens)).substr(0, 2), "0|");
  });
}

}  // namespace
}  // namespace velto::template_formatter
