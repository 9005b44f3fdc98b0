// The language of script and style bodies, and the checks and preparation of embedded
// bodies for outside formatters.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "template_formatter/embedded/language.hpp"
#include "template_formatter/embedded/regions.hpp"

namespace {

using namespace velto::template_formatter;
using velto::template_formatter::testing::node_at;
using velto::template_formatter::testing::parse;

constexpr auto JS = EmbeddedLanguage::JavaScript;
constexpr auto CSS = EmbeddedLanguage::Css;
constexpr auto ALT = EmbeddedLanguage::Alternate;
constexpr auto SCRIPT = EmbeddedRegionKind::ScriptBody;
constexpr auto STYLE = EmbeddedRegionKind::StyleBody;

// Parses the element through the real template parser and asks for the language of the first
// node's start tag. It passes the tag name as written, so letter case reaches the classifier
// unchanged, as in the `<SCRIPT>` row. The element must parse and its first node must be an
// element.
EmbeddedBodyLanguage language_of(const std::string& element) {
  const auto tree = parse(element);
  const ast::HtmlStartTag& tag = node_at(tree, 0).start_tag();
  return embedded_body_language(tag.name.content, tag.attrs);
}

// The rows pin these rules. A missing, empty, valueless or blank type gives the tag's default. A
// value is trimmed and compared without regard to case. "module" counts as JavaScript. The
// versioned JavaScript types stop at 1.5, so 1.6 is Alternate. An attribute whose name only
// contains "type", such as y-type, is ignored. A style body gives Css only for a text/css type.
TEST(EmbeddedBodyLanguage, FromTagAndTypeAttribute) {
  struct Case {
    const char* element;
    EmbeddedRegionKind kind;
    EmbeddedLanguage language;
  };
  const Case cases[] = {
      {"<script></script>", SCRIPT, JS},
      {"<SCRIPT></SCRIPT>", SCRIPT, JS},
      {"<script type=\"\"></script>", SCRIPT, JS},
      {"<script type></script>", SCRIPT, JS},
      {"<script type=\" \t\"></script>", SCRIPT, JS},
      {"<script type=\" Text/JavaScript \"></script>", SCRIPT, JS},
      {"<script type=\"module\"></script>", SCRIPT, JS},
      {"<script type=application/x-javascript></script>", SCRIPT, JS},
      {"<script type=\"text/javascript1.5\"></script>", SCRIPT, JS},
      {"<script type=\"text/javascript1.6\"></script>", SCRIPT, ALT},
      {"<script type=\"text/template\"></script>", SCRIPT, ALT},
      {"<script type=\"application/json\"></script>", SCRIPT, ALT},
      {"<script type=\"importmap\"></script>", SCRIPT, ALT},
      {"<script type=\"text/css\"></script>", SCRIPT, ALT},
      {"<script y-type=\"kind\" src=\"x\"></script>", SCRIPT, JS},
      {"<style></style>", STYLE, CSS},
      {"<style type=\"text/CSS\"></style>", STYLE, CSS},
      {"<style type=\"text/less\"></style>", STYLE, ALT},
      {"<style type=\"text/javascript\"></style>", STYLE, ALT},
  };
  // Streaming the element into each expectation names the failing row when a case breaks.
  for (const Case& c : cases) {
    const EmbeddedBodyLanguage l = language_of(c.element);
    EXPECT_EQ(l.kind, c.kind) << c.element;
    EXPECT_EQ(l.language, c.language) << c.element;
  }
  // A tag other than script or style is NotEmbedded even with a type attribute, and only the kind
  // is checked here.
  EXPECT_EQ(language_of("<div type=\"module\"></div>").kind, EmbeddedRegionKind::NotEmbedded);
}

TEST(EmbeddedBodyLanguage, SeveralTypeAttributesAreAlternate) {
  // The parser refuses a repeated attribute; the rule still holds for any attribute list.
  const auto a = parse("<script type=\"module\"></script>");
  // Two separate parses are needed to get two type attributes at all. Their keys differ only in
  // letter case, yet they still count as two.
  const auto b = parse("<script TYPE=\"module\"></script>");
  // The vector holds copies of the attributes, so the rule is tested on a plain attribute list,
  // free of any one tree.
  std::vector<ast::HtmlAttr> attrs{node_at(a, 0).start_tag().attrs[0], node_at(b, 0).start_tag().attrs[0]};
  // Two type attributes give Alternate even though each alone would be JavaScript.
  EXPECT_EQ(embedded_body_language("script", attrs).language, ALT);
  attrs.pop_back();
  // With the second attribute removed, the same value is JavaScript again, so the count of type
  // attributes decides, not their values.
  EXPECT_EQ(embedded_body_language("script", attrs).language, JS);
}

// Sixteen MIME types plus an upper-case "MODULE", which checks that the module keyword is also
// matched without regard to case.
TEST(EmbeddedBodyLanguage, AllSeventeenJavaScriptTypes) {
  const char* types[] = {
      "application/ecmascript", "application/javascript", "application/x-ecmascript",
      "application/x-javascript", "text/ecmascript", "text/javascript", "text/javascript1.0",
      "text/javascript1.1", "text/javascript1.2", "text/javascript1.3", "text/javascript1.4",
      "text/javascript1.5", "text/jscript", "text/livescript", "text/x-ecmascript",
      "text/x-javascript", "MODULE"};
  for (const char* type : types) {
    // The value is quoted so that each type arrives as a static attribute value.
    const std::string element = std::string("<script type=\"") + type + "\"></script>";
    EXPECT_EQ(language_of(element).language, JS) << type;
  }
}

TEST(EmbeddedBodyLanguage, ComputedTypeIsAlternate) {
  // The attribute is built by hand so its kind can be Expression or Template, which a static
  // literal in parsed source cannot give. value and inner_value hold the quoted and the unquoted
  // text.
  ast::HtmlAttr type;
  type.key.content = "type";
  type.value = ast::Token{"\"x\"", 0, 3, {1, 1}};
  type.inner_value = ast::Token{"x", 1, 2, {1, 2}};
  type.kind = ast::HtmlAttrKind::Expression;
  // A computed type value gives Alternate for script and, just below, for style, whatever its
  // text.
  EXPECT_EQ(embedded_body_language("script", {type}).language, ALT);
  type.kind = ast::HtmlAttrKind::Template;
  EXPECT_EQ(embedded_body_language("style", {type}).language, ALT);
  // Alternate has an empty word, while the two known languages and the two region kinds have fixed
  // lower-case words.
  EXPECT_EQ(embedded_language_word(JS), "javascript");
  EXPECT_EQ(embedded_language_word(CSS), "css");
  EXPECT_EQ(embedded_language_word(ALT), "");
  EXPECT_EQ(embedded_region_kind_word(SCRIPT), "script-body");
  EXPECT_EQ(embedded_region_kind_word(STYLE), "style-body");
}

// The delimiter comes first and the body second. Only a contiguous occurrence matches, so a lone
// brace, braces split by a space and an empty body are all false.
TEST(ContainsDelimiter, PlainSubstring) {
  EXPECT_TRUE(contains_delimiter("{{", "{{"));
  EXPECT_TRUE(contains_delimiter("{#", "let s = '{#';"));
  EXPECT_FALSE(contains_delimiter("{{", "{"));
  EXPECT_FALSE(contains_delimiter("{{", "{ {"));
  EXPECT_FALSE(contains_delimiter("{#", ""));
}

// Line endings CRLF and lone CR both become LF. A body of only white space, form feed included,
// becomes empty. Leading blank lines and a final line break with what follows it are dropped, but
// trailing spaces after content stay, as in "x  ". The common indentation of non-blank lines is
// then removed, counting tabs as well as spaces. For example, lines indented 8, 10 and 8 spaces
// come out at 0, 2 and 0.
TEST(PrepareEmbeddedBody, NormalisedTrimmedAndDedented) {
  const std::pair<const char*, const char*> cases[] = {
      {"\n        a();\n          b();\n        c();\n    ", "a();\n  b();\nc();"},
      {"\r\n\t\tx\r\t\t\ty\r\n", "x\n\ty"},
      {"", ""},
      {" \t\n\f\r\n  ", ""},
      {"  a\n\n  b", "a\n\nb"},
      {"    a\n  \n    b", "a\n  \nb"},     // a blank line shorter than the indentation stays
      {"  a\n      \n  b", "a\n    \nb"},   // a longer one loses the indentation
      {"  a\n  \n  b", "a\n\nb"},           // one exactly as long becomes empty
      {"x  ", "x  "},
      {"\xC2\xA0" "a\n  b", "\xC2\xA0" "a\n  b"},  // only spaces and tabs are indentation
  };
  for (const auto& [body, prepared] : cases) EXPECT_EQ(prepare_embedded_body(body), prepared) << body;
}

TEST(MultilineSensitiveToken, JavaScript) {
  const std::pair<const char*, bool> cases[] = {
      {"let a = 1;\nlet b = 2;\n", false},
      // Strings, template literals and block comments crossing a line.
      {"let s = `a\nb`;", true},
      {"let s = `a b`;\nx();", false},
      {"/* a\n b */", true},
      {"/* a b */\nx();", false},
      {"let s = 'a\\\nb';", true},
      {"let s = \"a\\\r\nb\";", true},
      {"let s = 'it\\'s';\nx();", false},
      {"let s = 'a\xE2\x80\xA8" "b';", true},  // U+2028 ends a line in JavaScript
      {"let s = `a\xE2\x80\xA9" "b`;", true},
      {"let s = 'a\xE2\x80\xA7" "b';\nx", false},
      {"// it's a comment\nx();", false},
      {"// unterminated /* comment\nx();", false},
      // Template literal expressions are scanned too, and may not cross lines at all.
      {"`${a}`\n`${b}`", false},
      {"`${ {a: 1}.a }`;\nx", false},
      {"`${a\n}`", true},
      {"`${ `inner` }`", true},
      {"`${ a // c }`", true},
      {"`${ 'a\\\nb' }`", true},
      {"`${ a", true},
      {"`unterminated", false},
      {"`a\\`b`\nx", false},
      {"`\\${`\nx", false},
      // Regular expressions and division.
      {"let r = /'/;\nx();", false},
      {"let r = /[/']/g;\nx();", false},
      {"let r = /\\/'/;\nx();", false},
      {"let q = a / b + 'x';", true},
      {"let q = a / b;\nlet s = 'x';", false},
      {"let q = (a) / 2 + \"s\";", true},
      {"let q = x[1] / 2 + `s`;", true},
      {"return /'/.test(s);", false},
      {"if (x) /'/.test(s);", true},  // after `)` a slash reads as division
      {"x = a.return / 2 + 's';", true},   // a property named like a keyword
      {"x = a. return / 2 + 's';", true},
      {"x = this.#return / 2 + 's';", true},
      {"x = typeof /'/;", false},
      {"x = 1 / 2 + 's';", true},
      {"x = y++ / 2 + 's';", true},
      {"x = y\n++ /'/", true},     // ++ leaves the flag as the identifier left it
      {"x = - /'/;", false},
      {"x = a /* c */ / 2 + 's'", true},
      {"x = /a\n/ + 'b'", true},   // a line break ends the literal early; the next / divides
  };
  // The text is streamed into the expectation so that a failing row can be found.
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(has_multiline_whitespace_sensitive_token(text, JS), expected) << text;
}

// CSS has no line comments and no U+2028 line end. A backslash before a line break counts as
// crossing both inside a string and outside one. An escaped quote outside a string does not open
// one. An unterminated string that ends in a backslash is false.
TEST(MultilineSensitiveToken, Css) {
  const std::pair<const char*, bool> cases[] = {
      {"a { color: red; }\nb { color: blue; }", false},
      {"a::after { content: 'x\ny'; }", true},
      {"a::after { content: \"x\\\ny\"; }", true},
      {"a::after { content: 'x\\'y'; }\nb{}", false},
      {"/* a\n b */", true},
      {"/* a b */\na{}", false},
      {"a { b: c\\\n d }", true},
      {"a { b: \\\"; }\nc{}", false},
      {"a { content: 'unterminated\\", false},
      {"a { content: 'x\xE2\x80\xA8y'; }", false},  // only LF and CR end lines in CSS
      {"// not a comment 'x'\na{}", false},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(has_multiline_whitespace_sensitive_token(text, CSS), expected) << text;
}

// The scan must survive input nested hundreds of thousands of levels deep on a reduced stack. The
// results are copied out through the captured flags and checked after the stack is released.
TEST(MultilineSensitiveToken, HostileNestingOnASmallStack) {
  bool braces = true, literals = true, css = true;
  velto::template_formatter::testing::run_on_small_stack([&] {
    // There are 200000 balanced braces inside one template expression with no line break, so the
    // scan must end with false.
    const std::string deep_braces = "`${" + std::string(200000, '{') + std::string(200000, '}') + "}`";
    braces = has_multiline_whitespace_sensitive_token(deep_braces, JS);
    std::string deep_literals;
    // There are 100000 unterminated `${` openings, each inside the previous one.
    for (int i = 0; i < 100000; ++i) deep_literals += "`${";
    literals = has_multiline_whitespace_sensitive_token(deep_literals, JS);
    // Deep parentheses followed by an unterminated block comment that holds no line break give
    // false in CSS.
    css = has_multiline_whitespace_sensitive_token(std::string(200000, '(') + "/*", CSS);
  });
  EXPECT_FALSE(braces);
  EXPECT_TRUE(literals);  // a template literal inside an expression ends the scan at once
  EXPECT_FALSE(css);
}

// The byte-order-mark row counts for both languages. A shebang counts only in JavaScript and only
// at the very first byte, so a leading space defeats it. `@charset` counts only in CSS, matches in
// any letter case and must be the whole keyword. Other at-rules such as `@import` do not count.
TEST(PositionSensitiveSentinel, ByteOrderMarkShebangCharset) {
  struct Case {
    const char* text;
    EmbeddedLanguage language;
    bool expected;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFx", JS, true},       {"\xEF\xBB\xBFx", CSS, true},
      {"#!/usr/bin/env node", JS, true}, {"#!x", CSS, false},
      {" #!x", JS, false},               {"@charset \"utf-8\";", CSS, true},
      {"@CHARSET \"utf-8\";", CSS, true},  {"@charse", CSS, false},
      {"@charset", JS, false},           {"@import url(x);", CSS, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(starts_with_position_sensitive_sentinel(c.text, c.language), c.expected) << c.text;
}

TEST(EmbeddedNotice, CopiesItsTexts) {
  // The id is changed after the call to show that the notice holds its own copy of the region id
  // rather than a view of the caller's string.
  std::string id = "script-0";
  const EmbeddedFormatNotice n =
      push_embedded_notice(kInterpolationNoticeCode, kInterpolationNoticeMessage, id, JS);
  id = "changed";
  // These pin the exact texts of the interpolation notice's code and message constants.
  EXPECT_EQ(n.code, "velto.format.embedded-interpolation-unsupported");
  EXPECT_EQ(n.message,
            "embedded body contains Velto interpolation or comment syntax without a context-safe "
            "placeholder adapter");
  EXPECT_EQ(n.region_id, "script-0");
  EXPECT_EQ(n.language, JS);
}

}  // namespace
