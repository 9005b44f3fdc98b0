/*
 * Checks transform_html. The cases shown add root attributes at depth zero and all attributes to
 * every element, write void elements as "/>", drop a byte-order mark, write doctypes as
 * "<!DOCTYPE" with one space, can require exact end-tag names and can report values of one tracked
 * attribute. run maps a Call onto TransformOptions. transformed, tracked and error unpack the
 * outcome each test expects, returning empty on the other outcome so the EXPECT_EQ that follows
 * fails with a readable diff. Syntax errors and refused attribute names come back as messages.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "html_transform/transform.hpp"

using velto::html_transform::TransformOptions;
using velto::html_transform::transform_html;

namespace {

using Names = std::vector<std::string_view>;
using Tracked = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Test defaults: root "r", all "x", no end-name check, no tracked attribute. Braced initializers
// in the tests fill these fields in this order.
struct Call {
  Names roots{"r"};
  Names alls{"x"};
  bool check_end_names = false;
  std::optional<std::string_view> tracked;
};

// The names are string_views, so what they point to must outlive this call; here they are literals
// or locals of the calling test.
velto::support::Result<velto::html_transform::TransformResult, velto::html_transform::HtmlTransformError> run(
    const std::string& html, const Call& call) {
  TransformOptions options;
  options.root_attributes = call.roots;
  options.all_attributes = call.alls;
  options.check_end_names = call.check_end_names;
  options.tracked_attribute = call.tracked;
  return transform_html(html, options);
}

std::string transformed(const std::string& html, const Call& call = {}) {
  auto result = run(html, call);
  EXPECT_TRUE(result.ok()) << html << ": " << result.error().message;
  return result.ok() ? result->html : std::string();
}

// Keeps each entry's value and added names in the order the result lists them.
Tracked tracked(const std::string& html, const Call& call) {
  auto result = run(html, call);
  EXPECT_TRUE(result.ok()) << html;
  Tracked out;
  if (result.ok())
    for (auto& entry : result->tracked) out.emplace_back(entry.value, entry.added);
  return out;
}

// On unexpected success the message shows the produced HTML to help trace the case.
std::string error(const std::string& html, const Call& call = {}) {
  auto result = run(html, call);
  EXPECT_FALSE(result.ok()) << html << " gave " << (result.ok() ? result->html : "");
  return result.ok() ? std::string() : result.error().message;
}

}  // namespace

// "<br />" keeps the space before "/" and adds one space per attribute, giving two spaces. `<div
// class="a" >` keeps its trailing space before the additions, unlike mark_html. "</div >" is
// written "</div>". "</br>" after a void br is dropped.
TEST(TransformHtml, AddsRootAndAllAttributes) {
  const std::pair<std::string, std::string> cases[] = {
      {"<a><b></b></a><c>t</c>", R"(<a r="" x=""><b x=""></b></a><c r="" x="">t</c>)"},
      {"<br>", R"(<br r="" x=""/>)"},
      {R"(<p><img src="a"></p>)", R"(<p r="" x=""><img src="a" x=""/></p>)"},
      {"<p><br></br></p>", R"(<p r="" x=""><br x=""/></p>)"},
      {"<x/><p/>", R"(<x r="" x=""/><p r="" x=""/>)"},
      {"<br />", R"(<br  r="" x=""/>)"},
      {R"(<div class="a" >)", R"(<div class="a"  r="" x="">)"},
      {"<div>", R"(<div r="" x="">)"},
      {"<div></div >", R"(<div r="" x=""></div>)"},
      // A void start tag stays open for the tokenizer; the stray end tag that closes it must
      // not take the depth below zero.
      {"<br></div><p>", R"(<br r="" x=""/></div><p r="" x="">)"},
      // A '/' that ends an unquoted value is part of it; the element stays open.
      {"<a href=x/><b>", R"(<a href=x/ r="" x=""><b x="">)"},
      {"<a href='x'/><b>", R"(<a href='x' r="" x=""/><b r="" x="">)"},
      {"<input disabled/><b>", R"(<input disabled r="" x=""/><b r="" x="">)"},
      {"\xEF\xBB\xBF<p>\xC3\xA9</p>", "<p r=\"\" x=\"\">\xC3\xA9</p>"},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(transformed(html), expected) << html;
  // With both name lists empty the markup passes through unchanged.
  EXPECT_EQ(transformed("<p>a</p>", {{}, {}, false, {}}), "<p>a</p>");
  // Duplicates are not merged: roots "r","r" plus all "r" give the root p three r attributes,
  // while the nested i gets only the one from all.
  EXPECT_EQ(transformed("<p><i>", {{"r", "r"}, {"r"}, false, {}}), R"(<p r="" r="" r=""><i r="">)");
}

// Text and entities are written back as they are. The doctype's leading white space becomes one
// space after "<!DOCTYPE". Raw-text content runs to the matching end tag, which is written without
// its trailing space. An unterminated script body runs to the end without error. After a
// root-level "<script/>" or "<plaintext>" the following "<p>" is content, so it gets no
// attributes.
TEST(TransformHtml, WritesOtherEventsBack) {
  const std::pair<std::string, std::string> cases[] = {
      {"a &amp; b & c", "a &amp; b & c"},
      {"a < b <3 <> < p> <", "a < b <3 <> < p> <"},
      {"<!doctype html><p>", R"(<!DOCTYPE html><p r="" x="">)"},
      {"<!DOCTYPE\n html [<!ENTITY a \"b\">] >", "<!DOCTYPE html [<!ENTITY a \"b\">] >"},
      {"<!----><!-- a -- b --><p>", R"(<!----><!-- a -- b --><p r="" x="">)"},
      {"<![CDATA[<p>]]><?xml version=\"1.0\"?><?pi?>", "<![CDATA[<p>]]><?xml version=\"1.0\"?><?pi?>"},
      // Raw-text content is text up to the matching end tag, whatever it holds.
      {"<script>if(a<b)x()</script><p>", R"(<script r="" x="">if(a<b)x()</script><p r="" x="">)"},
      {"<STYLE>a</styles><!--</style ><p>", R"(<STYLE r="" x="">a</styles><!--</style><p r="" x="">)"},
      {"<textarea></p><b></textarea>", R"(<textarea r="" x=""></p><b></textarea>)"},
      {"<title>x<y</title>", R"(<title r="" x="">x<y</title>)"},
      {"<div><xmp></div></xmp></div>", R"(<div r="" x=""><xmp x=""></div></xmp></div>)"},
      {"<plaintext></plaintext><p>", R"(<plaintext r="" x=""></plaintext><p>)"},
      {"<script>open <b", R"(<script r="" x="">open <b)"},
      // "/>" does not close a raw-text element (it keeps its form), except inside svg or math.
      {"<script/><p>", R"(<script r="" x=""/><p>)"},
      {"<div><script/></script><p>", R"(<div r="" x=""><script x=""/></script><p x="">)"},
      {"<script/a>'<p>'</script><i>", R"(<script/a r="" x="">'<p>'</script><i r="" x="">)"},
      {"<textarea\n/><b></textarea>", "<textarea\n r=\"\" x=\"\"/><b></textarea>"},
      {"<svg><title/><b></b></svg><title/><b>",
       R"(<svg r="" x=""><title x=""/><b x=""></b></svg><title r="" x=""/><b>)"},
      {"<math><math></math><style/><b></b></math><style/><b>",
       R"(<math r="" x=""><math x=""></math><style x=""/><b x=""></b></math><style r="" x=""/><b>)"},
  };
  // Each case runs with the default Call, roots "r" and all "x".
  for (const auto& [html, expected] : cases) EXPECT_EQ(transformed(html), expected) << html;
}

// The first case shows one entry per element carrying data-id, listed with the names added to that
// element; the p without it gives no entry.
TEST(TransformHtml, TracksAddedAttributes) {
  Call call{{"data-root-id"}, {"data-v-123"}, false, "data-id"};
  auto result = run(R"(<div data-id="123"><p>Hello</p></div>)", call);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result->html,
            R"(<div data-id="123" data-root-id="" data-v-123=""><p data-v-123="">Hello</p></div>)");
  EXPECT_EQ(tracked(R"(<div data-id="123"><p>Hello</p></div>)", call),
            (Tracked{{"123", {"data-root-id", "data-v-123"}}}));

  Call quiet{{}, {}, false, "data-id"};
  // An element with the tracked attribute is listed even when no names are added to it.
  EXPECT_EQ(tracked(R"(<div data-id="1"></div>)", quiet), (Tracked{{"1", {}}}));
  // The cases show that the first data-id on an element wins, that values stay unescaped and that
  // comment and script content is never searched.
  Call on{{"r"}, {"x"}, false, "data-id"};
  const std::pair<std::string, Tracked> cases[] = {
      // A repeated value keeps its first position and takes the later element's names.
      {R"(<i data-id="a"></i><b data-id='b'/><p><i data-id="a"></i></p>)",
       {{"a", {"x"}}, {"b", {"r", "x"}}}},
      {R"(<i data-id="1" data-id="2">)", {{"1", {"r", "x"}}}},
      {R"(<i data-id="a&amp;b">)", {{"a&amp;b", {"r", "x"}}}},
      {R"(<i a="1" a="2" b c=d data-id="v">)", {{"v", {"r", "x"}}}},
      {R"(<br data-id="v">)", {{"v", {"r", "x"}}}},
      // Unquoted, valueless or differently cased: not the tracked attribute in XML form.
      {R"(<i data-id=v data-id="w">)", {}},
      {R"(<i data-id>)", {}},
      {R"(<i DATA-ID="v">)", {}},
      {R"(<!-- <i data-id="v"> --><script><i data-id="v"></script>)", {}},
  };
  // Each case runs with roots "r", all "x" and data-id tracked.
  for (const auto& [html, expected] : cases) EXPECT_EQ(tracked(html, on), expected) << html;
  // An added attribute is read too, with its empty value.
  EXPECT_EQ(tracked("<p><i>", {{"r"}, {"x"}, false, "x"}),
            (Tracked{{"", {"x"}}}));
  // Without a tracked attribute the list stays empty even when data-id is present.
  EXPECT_EQ(tracked("<p data-id=\"1\">", {{"r"}, {"x"}, false, {}}), Tracked{});
}

// Even without the check, an end tag matching no open element fails, as "<p></p></p>" and "</br>"
// show. With the check, the name must equal the innermost open one exactly, case included. A void
// "<br>" counts as open, so "</div>" after it is reported against "</br>".
TEST(TransformHtml, ChecksEndTags) {
  Call check{{"r"}, {"x"}, true, {}};
  EXPECT_EQ(error("<p></p></p>"),
            "ill-formed document: close tag `</p>` does not match any open tag");
  EXPECT_EQ(error("</br>"), "ill-formed document: close tag `</br>` does not match any open tag");
  EXPECT_EQ(error("<div></span>", check),
            "ill-formed document: expected `</div>`, but `</span>` was found");
  EXPECT_EQ(error("<div><br></div>", check),
            "ill-formed document: expected `</br>`, but `</div>` was found");
  EXPECT_EQ(error("<div></DIV>", check),
            "ill-formed document: expected `</div>`, but `</DIV>` was found");
  // Without the check a mismatched end tag is written through as it is.
  EXPECT_EQ(transformed("<div></span>"), R"(<div r="" x=""></span>)");
  EXPECT_EQ(transformed("<div><br></div>"), R"(<div r="" x=""><br x=""/></div>)");
  EXPECT_EQ(transformed("<div><i/></div  >", check), R"(<div r="" x=""><i x=""/></div>)");
  // A name ends at white space or '/': the end tag's text is written as it was.
  EXPECT_EQ(transformed("<div/a></div x/>", check), R"(<div/a r="" x=""></div x/>)");
  // A root-level "<style/>" opens raw text, so "</style>" closes it and passes the check.
  EXPECT_EQ(transformed("<style/></style>", check), R"(<style r="" x=""/></style>)");
  // The message quotes the end tag as written, attributes included.
  EXPECT_EQ(error("<div></span x>", check),
            "ill-formed document: expected `</div>`, but `</span x>` was found");
}

// A cut-off end tag after raw text fails here, though a cut-off body does not. "<!x>" is refused,
// where mark_html reads it as markup up to '>'. "<!--->" is unclosed, since "-->" may not overlap
// "<!--". "<!doc" counts as a DOCTYPE, a '>' inside its brackets does not close it, and an empty
// doctype name fails.
TEST(TransformHtml, ReportsSyntaxErrors) {
  const std::pair<std::string, std::string> cases[] = {
      {"<div attr=\"a", "syntax error: tag not closed: `>` not found before end of input"},
      {"<div", "syntax error: tag not closed: `>` not found before end of input"},
      {"<p></p", "syntax error: tag not closed: `>` not found before end of input"},
      {"<script>x</script", "syntax error: tag not closed: `>` not found before end of input"},
      {"<!x>", "syntax error: unknown or missed symbol in markup"},
      {"<!>", "syntax error: unknown or missed symbol in markup"},
      {"<!", "syntax error: unknown or missed symbol in markup"},
      {"<!-x-->", "syntax error: unknown or missed symbol in markup"},
      {"<?xml", "syntax error: processing instruction or xml declaration not closed: `?>` not "
                "found before end of input"},
      {"<?>", "syntax error: processing instruction or xml declaration not closed: `?>` not "
              "found before end of input"},
      {"<!-- a", "syntax error: comment not closed: `-->` not found before end of input"},
      {"<!--->", "syntax error: comment not closed: `-->` not found before end of input"},
      {"<!-", "syntax error: comment not closed: `-->` not found before end of input"},
      {"<!DOCTYPE html", "syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<!doc", "syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<!DOCTYPE a [<!x>", "syntax error: DOCTYPE not closed: `>` not found before end of input"},
      {"<![CDATA[x]>", "syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<![CDA", "syntax error: CDATA not closed: `]]>` not found before end of input"},
      {"<!DOCTYPE>",
       "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"},
      {"<!doctype \n>",
       "ill-formed document: `<!DOCTYPE>` declaration does not contain a name of a document type"},
  };
  // Each input must fail with exactly this message under the default Call.
  for (const auto& [html, message] : cases) EXPECT_EQ(error(html), message) << html;
}

// Both lists are checked and the message names the one that failed; the quotes inside a name are
// escaped with a backslash in the quoted copy.
TEST(TransformHtml, RefusesNamesThatCannotBeAttributes) {
  EXPECT_EQ(error("<p>", {{"ok"}, {"a=\"\" onclick=\"x"}, false, {}}),
            "invalid attribute name in all_attributes: \"a=\\\"\\\" onclick=\\\"x\" (an attribute "
            "name must be non-empty and hold no white space, control, quote, '>', '/' or '=')");
  EXPECT_EQ(error("<p>", {{"a>"}, {"ok"}, false, {}}).rfind(
                "invalid attribute name in root_attributes: \"a>\"", 0),
            0u);
  EXPECT_EQ(error("<p>", {{""}, {}, false, {}}).rfind(
                "invalid attribute name in root_attributes: \"\"", 0),
            0u);
}

// A 5000-byte name spliced into every tag forces the output to grow well past its first storage.
TEST(TransformHtml, TextOutgrowsItsFirstStorage) {
  // Every tag takes a name longer than the room the first storage leaves for markup.
  const std::string name(5000, 'n');
  // The form every tag takes: one space, the name, and an empty quoted value.
  const std::string added = " " + name + "=\"\"";
  EXPECT_EQ(transformed("<p><br></p>x < y", {{}, {name}, false, {}}),
            "<p" + added + "><br" + added + "/></p>x < y");
}
