/*
 * Checks mark_html, which copies HTML text into segments cut around qualifying template
 * placeholders and splices empty-valued root attributes into every start tag at depth zero. Each
 * placeholder comes back with its id, its own text (root attributes added when it sits at depth
 * zero) and the names added to it. check compares a whole result with a Case. marked expects no
 * placeholder and a single segment, with "data-a" as the only root name. Separate tests cover
 * templates that do not qualify, where the splice goes, regions copied unscanned, refused names, a
 * random round trip and output that outgrows its first storage.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "html_transform/marking.hpp"

using velto::html_transform::mark_html;
using velto::html_transform::MarkedPlaceholder;

namespace {

using Names = std::vector<std::string_view>;

// Expected values for one MarkedPlaceholder; added keeps the root names in call order, duplicates
// included, as the {"a", "b", "a"} case shows.
struct Placeholder {
  std::string id;
  std::string html;
  std::vector<std::string> added;
};

// One input with its root names and the expected result; every case here lists one more segment
// than placeholders.
struct Case {
  std::string html;
  Names roots;
  std::vector<std::string> segments;
  std::vector<Placeholder> placeholders;
};

// ASSERT only leaves this helper, so the loop in the caller still runs the remaining cases; the
// size is asserted before the loop so it never indexes past result->placeholders.
void check(const Case& c, std::string_view placeholder_attr = "y-render-id") {
  auto result = mark_html(c.html, c.roots, placeholder_attr);
  ASSERT_TRUE(result.ok()) << c.html << ": " << result.error().message;
  EXPECT_EQ(result->segments, c.segments) << c.html;
  ASSERT_EQ(result->placeholders.size(), c.placeholders.size()) << c.html;
  for (size_t i = 0; i < c.placeholders.size(); ++i) {
    const MarkedPlaceholder& got = result->placeholders[i];
    EXPECT_EQ(got.id, c.placeholders[i].id) << c.html;
    EXPECT_EQ(got.placeholder_html, c.placeholders[i].html) << c.html;
    EXPECT_EQ(got.added_attributes, c.placeholders[i].added) << c.html;
  }
}

// Marks with one root attribute and expects a single segment.
std::string marked(const std::string& html) {
  // Any qualifying placeholder in the input would break the two expectations below, so only inputs
  // without one are passed here.
  auto result = mark_html(html, Names{"data-a"}, "y-render-id");
  EXPECT_TRUE(result.ok()) << html;
  // An empty string makes the caller's EXPECT_EQ fail with a readable diff instead of reading from
  // an error result.
  if (!result.ok()) return {};
  EXPECT_EQ(result->segments.size(), 1u) << html;
  EXPECT_TRUE(result->placeholders.empty()) << html;
  // Guards the index when the size expectation above has already failed.
  return result->segments.empty() ? std::string() : result->segments[0];
}

}  // namespace

// In the first case the placeholder sits inside the div, so it gets no attributes; the div at
// depth zero gets data-a, and the cut leaves `<div data-a="">` before the placeholder and "</div>"
// after it.
TEST(MarkHtml, CutsAroundPlaceholders) {
  const Case cases[] = {
      {R"(<div><template y-render-id="k2"></template></div>)", {"data-a"},
       {R"(<div data-a="">)", "</div>"},
       {{"k2", R"(<template y-render-id="k2"></template>)", {}}}},
      // A root-level placeholder gets the root attributes after its last attribute; an input
      // that is only the placeholder leaves two empty segments.
      {R"(<template y-render-id="k"></template>)", {"a", "b", "a"}, {"", ""},
       {{"k", R"(<template y-render-id="k" a="" b="" a=""></template>)", {"a", "b", "a"}}}},
      {"<template y-render-id=\"x\"> \n\t</template>", {}, {"", ""},
       {{"x", "<template y-render-id=\"x\"> \n\t</template>", {}}}},
      {"<TEMPLATE Y-RENDER-ID=x></Template >", {"data-a"}, {"", ""},
       {{"x", "<TEMPLATE Y-RENDER-ID=x data-a=\"\"></Template >", {"data-a"}}}},
      {"<template y-render-id></template>", {}, {"", ""},
       {{"", "<template y-render-id></template>", {}}}},
      // The last occurrence of the marker attribute gives the id.
      {R"(<template y-render-id="a" y-render-id='b' ></template>)", {"r"}, {"", ""},
       {{"b", R"(<template y-render-id="a" y-render-id='b' r="" ></template>)", {"r"}}}},
      {R"(a<template y-render-id="1"></template>b<p><template y-render-id="2"></template></p>c)",
       {"r"},
       {"a", R"(b<p r="">)", "</p>c"},
       {{"1", R"(<template y-render-id="1" r=""></template>)", {"r"}},
        {"2", R"(<template y-render-id="2"></template>)", {}}}},
      // Placeholders leave the depth unchanged.
      {R"(<template y-render-id="1"></template><p>)", {"r"}, {"", R"(<p r="">)"},
       {{"1", R"(<template y-render-id="1" r=""></template>)", {"r"}}}},
      // Multi-byte text passes through untouched.
      {"\xC3\xA9<template y-render-id=\"\xE2\x82\xAC\"></template>\xC3\xBC", {}, {"\xC3\xA9", "\xC3\xBC"},
       {{"\xE2\x82\xAC", "<template y-render-id=\"\xE2\x82\xAC\"></template>", {}}}},
  };
  // Runs every case with the default marker attribute "y-render-id"; the call below it passes a
  // different one.
  for (const Case& c : cases) check(c);
  // The marker attribute is matched case-insensitively.
  check({"<template Data-Id=q></template>", {}, {"", ""}, {{"q", "<template Data-Id=q></template>", {}}}},
        "data-id");
}

// A template qualifies only with a white-space body and an exact end tag. A text body, "/>", a
// "</templates>" end, a cut-off end tag or no end tag all make it an ordinary element that gets
// data-a. In the first case the trailing p also gets data-a, so the template's end tag brought the
// depth back to zero.
TEST(MarkHtml, TemplatesThatAreNotPlaceholders) {
  const std::pair<std::string, std::string> cases[] = {
      // A body that is not white space: an ordinary element that counts towards depth.
      {R"(<template y-render-id="x">a<p></p></template><p>)",
       R"(<template y-render-id="x" data-a="">a<p></p></template><p data-a="">)"},
      {R"(<template y-render-id="x"/><p>)", R"(<template y-render-id="x" data-a=""/><p data-a="">)"},
      {"<template></template>", R"(<template data-a=""></template>)"},
      {R"(<template y-render-id="x"></templates>)",
       R"(<template y-render-id="x" data-a=""></templates>)"},
      {R"(<template y-render-id="x"></template)", R"(<template y-render-id="x" data-a=""></template)"},
      {R"(<template y-render-id="x">)", R"(<template y-render-id="x" data-a="">)"},
  };
  // marked also asserts that none of these inputs produced a placeholder.
  for (const auto& [html, expected] : cases) EXPECT_EQ(marked(html), expected) << html;
}

// The splice goes right after the tag name or the last attribute, led by one space, and any white
// space or "/" before '>' stays after it: `<div a b >` becomes `<div a b data-a="" >`. Depth
// follows explicit end tags only, so in "<p>one<p>two" the second p is nested and gets nothing.
// Void elements such as img leave the depth at zero.
TEST(MarkHtml, SplicesIntoRootLevelStartTags) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(<div class="a" >)", R"(<div class="a" data-a="" >)"},
      {"<br/>", R"(<br data-a=""/>)"},
      {"<p>one</p><p>two</p>", R"(<p data-a="">one</p><p data-a="">two</p>)"},
      {"<p>one<p>two", R"(<p data-a="">one<p>two)"},
      {"<img src=x><p>", R"(<img src=x data-a=""><p data-a="">)"},
      {R"(<div title="a>b">)", R"(<div title="a>b" data-a="">)"},
      {"<div a = 'x' b c=d\n>", "<div a = 'x' b c=d data-a=\"\"\n>"},
      {"<div a/b>", R"(<div a/b data-a="">)"},
      {"<div a b >", R"(<div a b data-a="" >)"},
      // A dangling `name=` gets an empty value, or browsers would read the splice as its value.
      {"<div x=>", R"(<div x="" data-a="">)"},
      // An end tag of a void element does not close anything.
      {"<div></br><p>", R"(<div data-a=""></br><p>)"},
      {"<div></br/><p>", R"(<div data-a=""></br/><p>)"},
      {"<div></div ><p>", R"(<div data-a=""></div ><p data-a="">)"},
      // A stray end tag keeps the depth at zero instead of wrapping around.
      {"</div></p><p>x</p><i>", R"(</div></p><p data-a="">x</p><i data-a="">)"},
      // A '/' at the end of an unquoted value belongs to the value: the tag is not self-closing.
      {"<a href=x/><p>", R"(<a href=x/ data-a=""><p>)"},
      {"<a href=\"x\"/><p>", R"(<a href="x" data-a=""/><p data-a="">)"},
      // Unterminated markup runs to the end of the input.
      {"<div", R"(<div data-a="")"},
      {"<div title=\"a", R"(<div title="a data-a="")"},
      {"<div x=", R"(<div x="" data-a="")"},
  };
  // Each output must be a single segment equal to the expected text.
  for (const auto& [html, expected] : cases) EXPECT_EQ(marked(html), expected) << html;
}

// A raw-text or escapable raw-text element gets the attribute on its start tag, but its content is
// copied unscanned up to the matching end tag; plaintext takes the rest of the input. Comments,
// CDATA, doctypes and processing instructions are copied whole, and unterminated ones run to the
// end. "<!x" ends at the first '>', so the first p is skipped and the second one marked. A '<' not
// followed by a tag name stays text. "<!-->" does not end the comment, so it runs to the final
// "-->".
TEST(MarkHtml, CopiesOpaqueRegionsUnchanged) {
  const std::pair<std::string, std::string> cases[] = {
      {R"(<script>if (a < b) { x = "<div>"; }</script><p>)",
       R"(<script data-a="">if (a < b) { x = "<div>"; }</script><p data-a="">)"},
      {"<SCRIPT>x</scriptx><b></Script\n>y<p>", "<SCRIPT data-a=\"\">x</scriptx><b></Script\n>y<p data-a=\"\">"},
      {"<title>a<b>c</title/><p>", R"(<title data-a="">a<b>c</title/><p data-a="">)"},
      {"<textarea><template y-render-id=\"t\"></template></textarea>",
       "<textarea data-a=\"\"><template y-render-id=\"t\"></template></textarea>"},
      {"<Xmp><p></XMP\n><p>", "<Xmp data-a=\"\"><p></XMP\n><p data-a=\"\">"},
      {"<plaintext></plaintext><p>", R"(<plaintext data-a=""></plaintext><p>)"},
      {"<style>p{}", R"(<style data-a="">p{})"},
      {"<style>p{}</style", R"(<style data-a="">p{}</style)"},
      // "/>" does not close a raw-text element, except inside svg or math.
      {"<script/><p></script><p>", R"(<script data-a=""/><p></script><p data-a="">)"},
      {"<script/a><p></script/><p>", R"(<script/a data-a=""><p></script/><p data-a="">)"},
      {"<title x=1 /><p></title><p>", R"(<title x=1 data-a="" /><p></title><p data-a="">)"},
      {"<svg><style/><p></p></svg><style/><p>",
       R"(<svg data-a=""><style/><p></p></svg><style data-a=""/><p>)"},
      {"<math><title/></math><p>", R"(<math data-a=""><title/></math><p data-a="">)"},
      {"<svg/><title/><p>", R"(<svg data-a=""/><title data-a=""/><p>)"},
      {"<!-- <div> --><p>", R"(<!-- <div> --><p data-a="">)"},
      {"<!--><div>-->", "<!--><div>-->"},
      {"<![CDATA[<div>]]><p>", R"(<![CDATA[<div>]]><p data-a="">)"},
      {"<!DOCTYPE html><p>", R"(<!DOCTYPE html><p data-a="">)"},
      {R"(<?xml version="1.0"?><p>)", R"(<?xml version="1.0"?><p data-a="">)"},
      {"<!-- open <p>", "<!-- open <p>"},
      {"<![CDATA[ open <p>", "<![CDATA[ open <p>"},
      {"<!x <p> <p>", "<!x <p> <p data-a=\"\">"},
      {"a < b <3 <> < p> <", "a < b <3 <> < p> <"},
      {"</", "</"},
      {"", ""},
  };
  // Each output must be a single segment equal to the expected text.
  for (const auto& [html, expected] : cases) EXPECT_EQ(marked(html), expected) << html;
}

// Every bad name is paired after the valid "ok", so one bad entry fails the whole call; each
// message starts with the fixed prefix that names the list.
TEST(MarkHtml, RefusesNamesThatCannotBeAttributes) {
  for (std::string_view bad : {"", "a b", "a\"", "a'", "a>", "a/", "a=b", "a\tb", "a\x01",
                               "a\xC2\x85", "a\xEF\xBF\xBF"}) {
    Names roots{"ok", bad};
    // The input and marker attribute stay fixed, so a failure can only come from the root names.
    auto result = mark_html("<p>", roots, "id");
    ASSERT_FALSE(result.ok()) << bad;
    EXPECT_EQ(result.error().message.rfind("invalid attribute name in root_attributes: ", 0), 0u)
        << result.error().message;
  }
  // The full message quotes the name with the tab written as the escape \t, followed by the rule
  // it broke.
  auto result = mark_html("<p>", Names{"a\tb"}, "id");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().message,
            "invalid attribute name in root_attributes: \"a\\tb\" (an attribute name must be "
            "non-empty and hold no white space, control, quote, '>', '/' or '=')");
  // Names that HTML allows, non-ASCII ones included, are spliced as they are.
  EXPECT_TRUE(mark_html("<p>", Names{"@click", ":x", "v-on:a.b", "\xC3\xA9", "#y-key"}, "id").ok());
}

// With no root names nothing is spliced, so joining the segments and placeholder texts in order
// must give back the input exactly, and there is always one more segment than placeholders,
// whatever the random fragments cut or leave open.
TEST(MarkHtml, WithoutRootAttributesJoinsBackToTheInput) {
  // Fragments that open, close and cut every kind of markup, strung together at random.
  const char* const fragments[] = {"<",  ">",  "/",     "</",      "<!--",      "-->", "<![CDATA[",
                                "]]>", "<?", "<!",   "\"",      "'",         "=",   " ",
                                "a",  "\xC3\xA9", "template", "y-render-id", "script", "br",
                                "</template>", "<template y-render-id=x>", "\n"};
  // A fixed seed makes the 3000 inputs the same on every run, so a failing input can be
  // reproduced.
  uint32_t seed = 12345;
  // A linear congruential step; bits 16 to 30 give a number from 0 to 32767, which the modulo
  // turns into a length or a fragment index.
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string html;
    // Lengths run from 0 to 23 fragments, so the empty input is among those tried.
    for (int len = next() % 24; len > 0; --len) html += fragments[next() % std::size(fragments)];
    auto result = mark_html(html, Names{}, "y-render-id");
    ASSERT_TRUE(result.ok());
    // The message prints the input only here; the join check below shares the same input.
    ASSERT_EQ(result->segments.size(), result->placeholders.size() + 1) << html;
    std::string joined = result->segments[0];
    for (size_t i = 0; i < result->placeholders.size(); ++i)
      joined += result->placeholders[i].placeholder_html + result->segments[i + 1];
    ASSERT_EQ(joined, html);
  }
}

// Each spliced name of 5000 bytes is bigger than the first storage, so the output has to grow more
// than once while the text between tags is kept.
TEST(MarkHtml, TextOutgrowsItsFirstStorage) {
  // Three root tags whose name is longer than the room the first storage leaves for markup.
  const std::string name(5000, 'n');
  auto result = mark_html("<br><br>x < y<br>", Names{name}, "id");
  ASSERT_TRUE(result.ok());
  // br is void, so all three tags stay at depth zero and each gets the same splice.
  const std::string tag = "<br " + name + "=\"\">";
  EXPECT_EQ(result->segments, (std::vector<std::string>{tag + tag + "x < y" + tag}));
}
