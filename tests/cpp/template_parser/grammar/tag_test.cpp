// Start, end and self-closing tags and their attributes.

#include <gtest/gtest.h>

#include "grammar_test_util.hpp"

namespace velto::template_parser::grammar {
namespace {

using R = GrammarRule;
using testing::child_rules;
using testing::describe;
using testing::describe_run;
using testing::parses;
using testing::texts_of;

// The inner node of the only html_tag of a template ("" when there is none).
std::string tag_of(std::string_view text) {
  // Full detail keeps every node, spacing included, so the descriptions below show the spacing
  // children; "error" marks a failed run and equals no expected description.
  auto r = run_template_grammar(R::template_, text, TreeDetail::Full);
  if (!r) return "error";
  // Nodes are scanned by index in order and the loop returns at the first html_tag it meets, so
  // with several tags only the first one is described.
  for (uint32_t i = 0; i < r->node_count(); ++i) {
    // at(i) turns the index into a match, and its first child is the kind of tag (start, end or
    // self-closing) that the html_tag node wraps.
    if (r->node(i).rule == R::html_tag) return describe(r->at(i).first_child());
  }
  return "";
}

TEST(Tags, KindsOfTag) {
  // The slash directly before ">" makes a self-closing tag; the name is the only child because
  // there is no space.
  EXPECT_EQ(tag_of("<br/>"), "html_self_closing_tag \"<br/>\" [html_tag_name \"br\"]");
  EXPECT_EQ(tag_of("<br />"),
            "html_self_closing_tag \"<br />\" [html_tag_name \"br\" spacing \" \"]");
  EXPECT_EQ(tag_of("</div>"), "html_end_tag \"</div>\" [html_tag_name \"div\"]");
  // The unquoted value runs up to ">" and takes the slash as "a/", so nothing is left to close the
  // tag itself and it reads as a start tag.
  EXPECT_EQ(tag_of("<img src=a/>"),
            "html_start_tag \"<img src=a/>\" [html_tag_name \"img\" spacing_with_whitespace \" \" "
            "html_attribute \"src=a/\" [html_attribute_name \"src\" html_attribute_value \"=a/\" "
            "[unquoted_value \"a/\"]]]");
  // A quoted value leaves the slash free, so this is self-closing; substr(0, 21) compares only the
  // rule name, which is exactly 21 characters long.
  EXPECT_EQ(tag_of("<img src=\"a\"/>").substr(0, 21), "html_self_closing_tag");
  // End tags take attributes like start tags; the single-quoted value keeps its quotes in its
  // text.
  EXPECT_EQ(tag_of("</div class='x'>"),
            "html_end_tag \"</div class='x'>\" [html_tag_name \"div\" spacing_with_whitespace "
            "\" \" html_attribute \"class='x'\" [html_attribute_name \"class\" "
            "html_attribute_value \"='x'\" [single_quoted_value \"'x'\"]]]");
}

TEST(Tags, MalformedTagsFailTheTemplate) {
  // Each of these fails the whole template instead of falling back to text: a slash cut off from
  // ">", space after "</", two attributes with no whitespace between them, "=" with no value, an
  // unclosed quote, a comment glued to the name with an attribute after it, and an unclosed "<a".
  for (const char* text : {"<br/ >", "<br / >", "</ br>", "<a b=\"1\"c=\"2\">", "<a b=>",
                           "<a b=\"1>", "<div{# c #}id=\"a\">", "<a"}) {
    EXPECT_FALSE(parses(R::template_, text)) << text;
  }
}

TEST(Tags, NotTags) {
  for (const char* text : {"<1a>", "< a>"}) {
    // A digit or a space right after "<" keeps the text from being a tag, yet the template still
    // parses.
    auto r = run_template_grammar(R::template_, text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_TRUE(texts_of(*r, R::html_tag).empty()) << text;
  }
}

TEST(Attributes, ValuesAndWhiteSpace) {
  // Each text is labelled with four characters of its rule's name from offset 5; both rules give
  // "attr", so the two kinds are told apart only by order: every attribute text first, then every
  // value text.
  auto attrs = [](std::string_view text) {
    auto r = run_template_grammar(R::template_, text);
    std::vector<std::string> out;
    // A failed run gives an empty list, which none of the expectations below equals.
    if (!r) return out;
    for (R rule : {R::html_attribute, R::html_attribute_value}) {
      for (auto& t : texts_of(*r, rule)) out.push_back(std::string(fmt_rule_name(rule).substr(5, 4)) + ":" + t);
    }
    return out;
  };
  // A bare attribute has no html_attribute_value node, so only one text comes back.
  EXPECT_EQ(attrs("<input disabled>"), std::vector<std::string>{"attr:disabled"});
  // The whitespace around "=" belongs to the value node, so the value text starts with the space
  // before "=".
  EXPECT_EQ(attrs("<a href = \"x\">"),
            (std::vector<std::string>{"attr:href = \"x\"", "attr: = \"x\""}));
  EXPECT_EQ(attrs("<a b = c>"), (std::vector<std::string>{"attr:b = c", "attr: = c"}));
  // Newlines count as whitespace on both sides of "=".
  EXPECT_EQ(attrs("<a b\n=\nc>"), (std::vector<std::string>{"attr:b\n=\nc", "attr:\n=\nc"}));
  // Double quotes inside a single-quoted value are plain characters and do not end it.
  EXPECT_EQ(texts_of(*run_template_grammar(R::template_, "<a title='say \"hi\"'>"),
                     R::single_quoted_value),
            std::vector<std::string>{"'say \"hi\"'"});
  EXPECT_EQ(texts_of(*run_template_grammar(R::template_, "<a title=\"{{ user.name }}\">"),
                     R::double_quoted_value),
            std::vector<std::string>{"\"{{ user.name }}\""});
  // Inside quotes an unclosed "{#" is not a comment opener, so the next double quote still closes
  // the value.
  EXPECT_EQ(texts_of(*run_template_grammar(R::template_, "<a title=\"a\n{# b\">"),
                     R::double_quoted_value),
            std::vector<std::string>{"\"a\n{# b\""});
}

TEST(Attributes, Names) {
  // Names beginning "#y-" are meta attribute names, even "#y-" alone; "#x", ":value" and
  // "$y-props" stay ordinary attribute names.
  auto r = run_template_grammar(R::template_, "<div #y-key=k #x :value=\"v\" $y-props=\"p\" #y->");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::html_meta_attribute_name), (std::vector<std::string>{"#y-key", "#y-"}));
  EXPECT_EQ(texts_of(*r, R::html_attribute_name),
            (std::vector<std::string>{"#x", ":value", "$y-props"}));
}

TEST(Attributes, ExpressionsInUnquotedValues) {
  auto r = run_template_grammar(R::template_, "<a title={{x}}>");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::unquoted_value), std::vector<std::string>{"{{x}}"});
  // With spaces inside the braces, the unquoted value stops at the first space and keeps only
  // "{{"; "x" and "}}" then read as two bare attribute names.
  auto spaced = run_template_grammar(R::template_, "<a title={{ x }}>");
  ASSERT_TRUE(spaced.ok());
  EXPECT_EQ(texts_of(*spaced, R::unquoted_value), std::vector<std::string>{"{{"});
  EXPECT_EQ(texts_of(*spaced, R::html_attribute_name),
            (std::vector<std::string>{"title", "x", "}}"}));
}

TEST(Tags, NameCharacters) {
  // Template braces and a second "<" are name characters, so each name runs on to ">".
  EXPECT_EQ(texts_of(*run_template_grammar(R::template_, "<a{{x}}>"), R::html_tag_name),
            std::vector<std::string>{"a{{x}}"});
  EXPECT_EQ(texts_of(*run_template_grammar(R::template_, "<a<b>"), R::html_tag_name),
            std::vector<std::string>{"a<b"});
  // A template comment ends the name and is kept as spacing, not as part of the name.
  auto comment = run_template_grammar(R::template_, "<a{# n #}>");
  ASSERT_TRUE(comment.ok());
  EXPECT_EQ(texts_of(*comment, R::html_tag_name), std::vector<std::string>{"a"});
  EXPECT_EQ(texts_of(*comment, R::spacing), std::vector<std::string>{"{# n #}"});
  // Form feed and no-break space are name characters.
  EXPECT_EQ(texts_of(*run_template_grammar(R::template_, "<a\fb\xC2\xA0" "c d>"), R::html_tag_name),
            std::vector<std::string>{"a\fb\xC2\xA0" "c"});
  // Whitespace, comment and whitespace together make one spacing_with_whitespace node, which lets
  // the attribute follow; a comment with no whitespace around it failed the template above.
  auto with_comment = run_template_grammar(R::template_, "<div {# note #} id=\"a\">");
  ASSERT_TRUE(with_comment.ok());
  EXPECT_EQ(texts_of(*with_comment, R::html_attribute), std::vector<std::string>{"id=\"a\""});
  EXPECT_EQ(texts_of(*with_comment, R::spacing_with_whitespace),
            std::vector<std::string>{" {# note #} "});
}

TEST(Tags, ChildOrder) {
  // Full detail: the trailing " {#c#} " gives three spacing children, the space, the comment and
  // the space, after the second attribute.
  auto r = run_template_grammar(R::html_start_tag, "<a x=1 y {#c#} >", TreeDetail::Full);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(child_rules(*r->roots().begin()),
            (std::vector<R>{R::html_tag_name, R::spacing_with_whitespace, R::html_attribute,
                            R::spacing_with_whitespace, R::html_attribute, R::spacing,
                            R::spacing, R::spacing}));
  // For the parser only spacing that holds a comment stays.
  auto parser = run_template_grammar(R::html_start_tag, "<a x=1 y {#c#} >");
  ASSERT_TRUE(parser.ok());
  // Without full detail the spacing_with_whitespace nodes and the plain-whitespace spacing drop
  // out, leaving the names, the attributes and the spacing that holds the comment.
  EXPECT_EQ(child_rules(*parser->roots().begin()),
            (std::vector<R>{R::html_tag_name, R::html_attribute, R::html_attribute, R::spacing}));
  EXPECT_EQ(describe(*parser->roots().begin()),
            "html_start_tag \"<a x=1 y {#c#} >\" [html_tag_name \"a\" html_attribute \"x=1\" "
            "[html_attribute_name \"x\" html_attribute_value \"=1\" [unquoted_value \"1\"]] "
            "html_attribute \"y\" [html_attribute_name \"y\"] spacing \"{#c#}\" "
            "[template_comment \"{#c#}\"]]");
}

}  // namespace
}  // namespace velto::template_parser::grammar
