// HTML comments, directives, processing instructions and raw blocks.

#include <gtest/gtest.h>

#include "grammar_test_util.hpp"

namespace velto::template_parser::grammar {
namespace {

using R = GrammarRule;
using testing::describe_run;
using testing::parses;
using testing::texts_of;

// The rule of the first template element and its text.
std::string first_element(std::string_view text) {
  // Runs without full detail and returns "error" on a failed parse. Otherwise it names the rule
  // under the first template_element and gives its text, for example "html_directive:<!-->".
  auto r = run_template_grammar(R::template_, text);
  if (!r) return "error";
  GrammarMatch element = (*r->roots().begin()).first_child();
  GrammarMatch inner = element.first_child();
  return std::string(fmt_rule_name(inner.rule())) + ":" + std::string(inner.text());
}

TEST(Comments, ContentAndDelimiters) {
  EXPECT_EQ(describe_run(R::template_element, "<!---->"),
            "template_element \"<!---->\" [html_comment \"<!---->\" [html_comment_content \"\"]]");
  // Only "-->" ends comment content, so "--", template syntax and tags inside a comment stay plain
  // content.
  auto r = run_template_grammar(R::template_, "<!-- a -- b -->");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::html_comment_content), std::vector<std::string>{" a -- b "});
  auto inner = run_template_grammar(R::template_, "<!-- {{ x <b> {# -->");
  ASSERT_TRUE(inner.ok());
  EXPECT_EQ(texts_of(*inner, R::html_comment_content), std::vector<std::string>{" {{ x <b> {# "});
}

TEST(Comments, DirectivesAndProcessingInstructions) {
  // No "-->" follows the opening "<!--" in either input, so the comment fails and html_directive
  // takes over, ending at the first ">".
  EXPECT_EQ(first_element("<!-->"), "html_directive:<!-->");
  EXPECT_EQ(first_element("<!--->"), "html_directive:<!--->");
  EXPECT_EQ(describe_run(R::template_element, "<!DOCTYPE html>"),
            "template_element \"<!DOCTYPE html>\" [html_directive \"<!DOCTYPE html>\"]");
  // A directive ends at the first ">", so the rest of the CDATA section is ordinary text.
  auto cdata = run_template_grammar(R::template_, "<![CDATA[a>b]]>");
  ASSERT_TRUE(cdata.ok());
  EXPECT_EQ(texts_of(*cdata, R::html_directive), std::vector<std::string>{"<![CDATA[a>"});
  EXPECT_EQ(texts_of(*cdata, R::text), std::vector<std::string>{"b]]>"});
  EXPECT_EQ(first_element("<?xml version='1.0'?>"),
            "html_processing_instruction:<?xml version='1.0'?>");
  // Unclosed, these inputs match no element, because text refuses to start at "<!" or "<?".
  EXPECT_FALSE(parses(R::template_, "<!-- x"));
  EXPECT_FALSE(parses(R::template_, "<? x"));
  EXPECT_EQ(describe_run(R::directive_content, "abc>d"), "directive_content \"abc\"");
}

TEST(RawBlocks, ContentIsTakenAsIs) {
  // Raw content runs to the first complete y-raw end tag, so an inner "<y-raw>" and "{{ a }}" stay
  // unparsed.
  EXPECT_EQ(describe_run(R::template_element, "<y-raw>{{ a }}<y-raw></y-raw>"),
            "template_element \"<y-raw>{{ a }}<y-raw></y-raw>\" [html_raw \"<y-raw>{{ a "
            "}}<y-raw></y-raw>\" [html_raw_start_tag \"<y-raw>\" [html_raw_tag_name \"y-raw\"] "
            "html_raw_content \"{{ a }}<y-raw>\" html_raw_end_tag \"</y-raw>\" "
            "[html_raw_tag_name \"y-raw\"]]]");
  // The space before ">" is kept as a spacing node inside the start tag, and the content is empty.
  EXPECT_EQ(describe_run(R::template_, "<y-raw ></y-raw>"),
            "template \"<y-raw ></y-raw>\" [template_element \"<y-raw ></y-raw>\" [html_raw \"<y-raw ></y-raw>\" "
            "[html_raw_start_tag \"<y-raw >\" [html_raw_tag_name \"y-raw\" spacing \" \"] "
            "html_raw_content \"\" html_raw_end_tag \"</y-raw>\" [html_raw_tag_name \"y-raw\"]]] EOI \"\"]");
}

TEST(RawBlocks, WhatEndsABlock) {
  // End tags may carry spacing and attributes. "</y-rawx>" and "</Y-RAW>" do not close a block,
  // since the name is matched exactly. An open template comment inside an end tag stops that tag
  // from matching, while one in the content is only characters.
  struct Case {
    const char* text;
    const char* content;
  } cases[] = {
      {"<y-raw>a</y-raw >", "a"},
      {"<y-raw>a</y-raw a=1>", "a"},
      {"<y-raw>a</y-rawx>b</Y-RAW>c</y-raw>", "a</y-rawx>b</Y-RAW>c"},
      {"<y-raw x=\"1\" {# c #}>a{# x </y-raw>", "a{# x "},
      {"<y-raw>a</y-raw {# open>b</y-raw>", "a</y-raw {# open>b"},
  };
  for (const auto& c : cases) {
    auto r = run_template_grammar(R::template_, c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(texts_of(*r, R::html_raw_content), std::vector<std::string>{c.content}) << c.text;
  }
}

TEST(RawBlocks, NotRawBlocks) {
  // "<y-raw/>", "<y-rawx>" and the upper-case name miss the raw start tag and become ordinary
  // tags. With no end tag, "<y-raw>" is an ordinary start tag followed by text.
  EXPECT_EQ(first_element("<y-raw/>"), "html_tag:<y-raw/>");
  EXPECT_EQ(first_element("<y-rawx>"), "html_tag:<y-rawx>");
  EXPECT_EQ(first_element("<Y-RAW></Y-RAW>"), "html_tag:<Y-RAW>");
  auto unterminated = run_template_grammar(R::template_, "<y-raw>abc");
  ASSERT_TRUE(unterminated.ok());
  EXPECT_TRUE(texts_of(*unterminated, R::html_raw).empty());
  EXPECT_EQ(texts_of(*unterminated, R::html_start_tag), std::vector<std::string>{"<y-raw>"});
  EXPECT_EQ(texts_of(*unterminated, R::text), std::vector<std::string>{"abc"});
}

}  // namespace
}  // namespace velto::template_parser::grammar
