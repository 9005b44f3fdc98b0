// script, style, textarea and title: text content with template expressions and comments.

#include <gtest/gtest.h>

#include "grammar_test_util.hpp"

namespace velto::template_parser::grammar {
namespace {

using R = GrammarRule;
using testing::child_rules;
using testing::describe;
using testing::texts_of;

// The family node of the first element when it is a text container, else "".
std::string container(std::string_view text) {
  // Full detail keeps the empty html_script_content node and the spacing inside tags that the
  // expected descriptions list.
  auto r = run_template_grammar(R::template_, text, TreeDetail::Full);
  if (!r) return "error";
  // Two first_child steps go from the root to the first element and then to its inner node, so
  // only the first element of the template is examined.
  GrammarMatch inner = (*r->roots().begin()).first_child().first_child();
  // A plain tag or any other inner node gives "", which is never one of the expected descriptions.
  if (inner.rule() != R::html_text_container) return "";
  return describe(inner.first_child());
}

TEST(TextContainers, Shapes) {
  // Empty content still yields an html_script_content node with empty text and no html_script_text
  // child.
  EXPECT_EQ(container("<script></script>"),
            "html_script \"<script></script>\" [html_script_start_tag \"<script>\" "
            "[html_script_tag_name \"script\"] html_script_content \"\" html_script_end_tag "
            "\"</script>\" [html_script_tag_name \"script\"]]");
  // Tag names match whatever their case, and the start and end tags may differ in case; each node
  // keeps the name as written.
  EXPECT_EQ(container("<SCRIPT>x</Script>"),
            "html_script \"<SCRIPT>x</Script>\" [html_script_start_tag \"<SCRIPT>\" "
            "[html_script_tag_name \"SCRIPT\"] html_script_content \"x\" [html_script_text \"x\"] "
            "html_script_end_tag \"</Script>\" [html_script_tag_name \"Script\"]]");
  // Whitespace before ">" is accepted in both tags and kept as a spacing child of the tag name.
  EXPECT_EQ(container("<script >x</script >"),
            "html_script \"<script >x</script >\" [html_script_start_tag \"<script >\" "
            "[html_script_tag_name \"script\" spacing \" \"] html_script_content \"x\" "
            "[html_script_text \"x\"] html_script_end_tag \"</script >\" [html_script_tag_name "
            "\"script\" spacing \" \"]]");
}

TEST(TextContainers, ContentPieces) {
  auto r = run_template_grammar(R::template_, "<title>a{{ x }}b</title>");
  ASSERT_TRUE(r.ok());
  // Three first_child steps: the root's first element, its text container and then the family
  // node, here html_title.
  GrammarMatch family = (*r->roots().begin()).first_child().first_child().first_child();
  ASSERT_EQ(family.rule(), R::html_title);
  auto parts = family.children();
  auto it = parts.begin();
  // Skipping the start tag reaches the content, which is the second child of the family node.
  ++it;
  GrammarMatch content = *it;
  EXPECT_EQ(content.rule(), R::html_title_content);
  // The expression splits the title text into two text runs with the expression between them.
  EXPECT_EQ(child_rules(content),
            (std::vector<R>{R::html_title_text, R::template_expression, R::html_title_text}));
  auto textarea = run_template_grammar(R::template_, "<textarea>{# note #}</textarea>");
  ASSERT_TRUE(textarea.ok());
  EXPECT_EQ(texts_of(*textarea, R::html_textarea_content), std::vector<std::string>{"{# note #}"});
  // A comment in a textarea is still a template comment; here it is the whole content.
  EXPECT_EQ(texts_of(*textarea, R::template_comment), std::vector<std::string>{"{# note #}"});
}

TEST(TextContainers, OrdinaryCharactersInText) {
  struct Case {
    const char* text;
    R text_rule;
    const char* run;
  } cases[] = {
      {"<style>p > a { color: red }</style>", R::html_style_text, "p > a { color: red }"},
      {"<script>if (a<b) {}</style></script>", R::html_script_text, "if (a<b) {}</style>"},
      {"<script>x</scriptx></script>", R::html_script_text, "x</scriptx>"},
      {"<script>x</script</script>", R::html_script_text, "x</script"},
      {"<script>a }} #} b</script>", R::html_script_text, "a }} #} b"},
      {"<title>x</title a=1>", R::html_title_text, "x"},
  };
  // Only a matching, complete end tag closes a container: "</style>" in a script, "</scriptx>" and
  // an unfinished "</script" stay text, unopened "}}" and "#}" stay text, and "</title a=1>" still
  // closes the title.
  for (const auto& c : cases) {
    auto r = run_template_grammar(R::template_, c.text);
    ASSERT_TRUE(r.ok()) << c.text;
    EXPECT_EQ(texts_of(*r, c.text_rule), std::vector<std::string>{c.run}) << c.text;
  }
}

TEST(TextContainers, FallBackToTags) {
  // No container forms in any of these: the "{{" in the script runs to the "}}" in the HTML
  // comment and swallows "</script>", "scripts" is another name, "<script/>" is self-closing and
  // the last is never closed.
  for (const char* text : {"<script>{{ x</script><!-- }} -->", "<scripts>x</scripts>",
                           "<script/>", "<script>never closed"}) {
    auto r = run_template_grammar(R::template_, text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_TRUE(texts_of(*r, R::html_text_container).empty()) << text;
    // In each case the opening text is still read as an ordinary html_tag, so the template parses.
    EXPECT_FALSE(texts_of(*r, R::html_tag).empty()) << text;
  }
  // The unclosed "{{" comes back as a template element and fails the template.
  EXPECT_FALSE(testing::parses(R::template_, "<script>{{ x</script>"));
}

}  // namespace
}  // namespace velto::template_parser::grammar
