// The browser DOM check: the page as a browser reads it, the canonical comparison, the errors
// and their ranges, the bounds, the budget of its DOMs, and the tests that let the check skip
// the output's parse and the empty reading.

#include <gtest/gtest.h>
#include <gumbo.h>

#include <random>
#include <string>
#include <vector>

#include "helpers.hpp"
#include "support/ascii.hpp"
#include "support/quoted.hpp"
#include "support/white_space.hpp"
#include "template_formatter/browser_page.hpp"
#include "template_formatter/dom_check.hpp"
#include "template_formatter/format.hpp"
#include "template_formatter/gumbo_dom.hpp"
#include "template_formatter/gumbo_page.hpp"

namespace velto::template_formatter {
namespace {

using testing::outcome;
using testing::parse;

std::string check(const std::string& before, const std::string& after) {
  const ast::Template a = parse(before);
  const ast::Template b = parse(after);
  return outcome(compare_browser_doms(before, a, after, b));
}

// Whether the filter stops the input: its DOM is not the template's own tree, so the output is parsed.
bool stops(const std::string& text) { return !dom_is_the_templates_tree(text, parse(text)); }

// A template, a text of the same tree, and the check's outcome.
struct Comparison {
  const char* before;
  const char* after;
  const char* expected;
};

template <size_t N>
void expect_checks(const Comparison (&cases)[N]) {
  for (const Comparison& c : cases) EXPECT_EQ(check(c.before, c.after), c.expected) << c.before << " / " << c.after;
}

// The elements the page of `text` builds in one reading, one line each, indented by depth.
std::string elements(const std::string& text, browser::Reading reading) {
  const ast::Template tree = parse(text);
  auto pages = browser::build_pages(text, tree, reading);
  browser::Budget budget(browser::check_budget(text.size()));
  browser::Dom dom;
  if (!pages || browser::read_dom(std::move(pages->front()), dom, budget) != browser::ReadStatus::Read) return "unread";
  std::string out;
  std::vector<std::pair<const GumboNode*, size_t>> stack{{dom.output->document, 0}};
  while (!stack.empty()) {
    const auto [node, depth] = stack.back();
    stack.pop_back();
    if (browser::is_element(node)) {
      const GumboStringPiece& tag = node->v.element.original_tag;
      out += std::string(depth, ' ') + (node->v.element.tag == GUMBO_TAG_UNKNOWN
                                            ? std::string(tag.data, tag.length)
                                            : gumbo_normalized_tagname(node->v.element.tag)) + "\n";
    } else if (node->type != GUMBO_NODE_DOCUMENT) {
      continue;
    }
    const GumboVector& children = browser::children_of(node);
    for (unsigned i = children.length; i-- > 0;)
      stack.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
  }
  return out;
}

bool same_elements_in_both_readings(const std::string& text) {
  return elements(text, browser::Reading::Text) == elements(text, browser::Reading::Empty);
}

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// "5" is FormatErrorKind::Verification.
TEST(BrowserDom, CanonicalComparison) {
  const Comparison cases[] = {
      // white space between elements, and runs of it in text
      {"<div><p>a b</p></div>", "<div>\n  <p>a\n  b</p>\n</div>", "ok"},
      {"<div>a</div>", "<div> a</div>", "ok"},  // a blank at a text's edge renders as none
      {"<div>a b</div>", "<div>ab</div>", "5|formatted template changes the browser DOM at <div>|0..14"},
      // pre, textarea, listing, xmp and plaintext text is kept exactly
      {"<xmp>a b</xmp>", "<xmp>a  b</xmp>", "5|formatted template changes the browser DOM at <xmp>|0..14"},
      {"<pre>a b</pre>", "<pre>a  b</pre>", "5|formatted template changes the browser DOM at <pre>|0..14"},
      {"<textarea>a</textarea>", "<textarea>a </textarea>",
       "5|formatted template changes the browser DOM at <textarea>|0..22"},
      {"<textarea>a  b</textarea>", "<textarea>a b</textarea>",
       "5|formatted template changes the browser DOM at <textarea>|0..25"},
      {"<listing>a  b</listing>", "<listing>a b</listing>", "5|formatted template changes the browser DOM at <listing>|0..23"},
      // the line break that opens a pre or a textarea is dropped, the blanks after it are not
      {"<pre>\n\n  x</pre>", "<pre>\n\n x</pre>", "5|formatted template changes the browser DOM at <pre>|0..16"},
      {"<textarea>\n\n  x</textarea>", "<textarea>\n\n x</textarea>",
       "5|formatted template changes the browser DOM at <textarea>|0..26"},
      // a pre that a misnested end tag leaves open holds the text after it
      {"<y-raw><pre><table><tr><td></pre>a  b</y-raw>", "<y-raw><pre><table><tr><td></pre>a b</y-raw>",
       "5|formatted template changes the browser DOM|0..45"},
      // script and style text, comments and the inside of expressions are not compared
      {"<script>a=1</script>", "<script>a = 1</script>", "ok"},
      {"<p>a<!-- c -->b</p>", "<p>a<!--  c  -->b</p>", "ok"},
      {"<p>{{ a<b }}</p>", "<p>{{ a < b }}</p>", "ok"},
      {"<p>{{ a<b }}x</p>", "<p>{{ a<b }} x</p>", "5|formatted template changes the browser DOM at <p>|0..17"},
      {"<p>a{# <b> #}b</p>", "<p>a{#  <i>  #}b</p>", "ok"},
      {"<p class='c' y-if='x<y' y-tpl='<b>t</b>'>t</p>", "<p class='c' y-if='x < y' y-tpl='<b> t </b>'>t</p>", "ok"},
      {"<div {# c #} id=a>t</div>", "<div {#c#} id=a>t</div>", "ok"},
      // only the attributes that tree construction reads (the layout contract compares the rest)
      {"<p id=a class=b>t</p>", "<p class=b id=a>t</p>", "ok"},
      {"<p><input type=hidden></p>", "<p><input type=text></p>",
       "5|formatted template changes the browser DOM at <input>|3..22"},
      {"<p><b id=a>t</b></p>", "<p><b id=b>t</b></p>", "5|formatted template changes the browser DOM at <b>|3..16"},
      // the text that ends a form stays in it, however the white space after the form changes
      {"<ul><form>x</form></ul>", "<ul>\n  <form>x</form>\n</ul>", "ok"},
      {"<div><form><b>y</b>x</FORM ></div>", "<div><form><b>y</b>x</FORM > </div>", "ok"},
      // y-raw is markup to a browser
      {"<y-raw><b>x</b></y-raw>", "<y-raw><b>x</b></y-raw>", "ok"},
      // text that a table moves out joins the text before the table, after the body too
      {"<html><body></body>a<table>b<tr><td>c</td></tr></table></html>",
       "<html><body></body>a\n<table>\nb<tr><td>c</td></tr></table></html>",
       "5|formatted template changes the browser DOM at <body>|6..19"},
  };
  expect_checks(cases);
}

// A noscript is compared both ways: as the markup a browser without scripting reads, like any
// other content, and as the raw text of a browser with scripting, by where it ends only.
TEST(BrowserDom, NoscriptReadWithScriptingOnAndOff) {
  const Comparison cases[] = {
      // its text is never rendered with scripting on; with scripting off the markup is the same
      {"<noscript><div><p>a</p></div></noscript>", "<noscript>\n  <div>\n    <p>a</p>\n  </div>\n</noscript>", "ok"},
      {"<html><head><noscript><link rel=x></noscript></head></html>",
       "<html><head>\n<noscript>\n  <link rel=x>\n</noscript>\n</head></html>", "ok"},
      // with scripting off the markup must keep its DOM
      {"<noscript><p>a b</p></noscript>", "<noscript><p>ab</p></noscript>",
       "5|formatted template changes the browser DOM at <p>|10..20"},
      // with scripting on, where it ends: here inside the value, and the rest is the body's
      {"<noscript><p title=\"</noscript>\">a</p></noscript>", "<noscript><p title=\"&lt;/noscript>\">a</p></noscript>",
       "5|formatted template changes the browser DOM at <noscript>|0..49"},
      // so where a noscript is a template's first tag
      {"<template><noscript><p>a</p><p>b</p></noscript></template>",
       "<template><noscript>\n<p>a</p>\n<p>b</p>\n</noscript></template>", "ok"},
      {"<template><noscript><p>a b</p></noscript></template>", "<template><noscript><p>ab</p></noscript></template>",
       "5|formatted template changes the browser DOM at <p>|20..30"},
      // the text of other raw text elements is compared
      {"<noframes>a b</noframes>", "<noframes>ab</noframes>", "5|formatted template changes the browser DOM at <noframes>|0..24"},
      {"<noembed>a b</noembed>", "<noembed>ab</noembed>", "5|formatted template changes the browser DOM at <noembed>|0..22"},
      {"<iframe>a b</iframe>", "<iframe>ab</iframe>", "5|formatted template changes the browser DOM at <iframe>|0..20"},
  };
  expect_checks(cases);
}

// The body of a fill, a slot or a component lands where the component puts it: one whose first
// element is a table part or an option is read as a fragment of its own. The first element is
// found past blank text, comments, `{{ … }}`, fills and slots.
TEST(BrowserDom, BodiesLandWhereTheirComponentPutsThem) {
  const Comparison cases[] = {
      {"<y-t><y-fill name=r><tr><td>a</td><td>b</td></tr></y-fill></y-t>",
       "<y-t><y-fill name=r><tr><td>a</td>\n<td>b</td></tr></y-fill></y-t>", "ok"},
      {"<y-t><y-slot name=r><td>a</td><td>b</td></y-slot></y-t>", "<y-t><y-slot name=r><td>a</td>\n<td>b</td></y-slot></y-t>",
       "ok"},
      {"<y-t><td>a</td><td>b</td></y-t>", "<y-t><td>a</td>\n<td>b</td></y-t>", "ok"},
      {"<y-s><option>a</option><option>b</option></y-s>", "<y-s>\n<option>a</option>\n<option>b</option>\n</y-s>", "ok"},
      // other bodies are read where they are written: in the body, a row's tags are dropped
      {"<div><tr><td>a</td><td>b</td></tr></div>", "<div><tr><td>a</td>\n<td>b</td></tr></div>",
       "5|formatted template changes the browser DOM at <div>|0..40"},
      {"<y-element is=t><tr><td>a</td><td>b</td></tr></y-element>",
       "<y-element is=t><tr><td>a</td>\n<td>b</td></tr></y-element>",
       "5|formatted template changes the browser DOM at <y-element>|0..57"},
      {"<y-t><p>x</p><tr><td>a</td><td>b</td></tr></y-t>", "<y-t><p>x</p><tr><td>a</td>\n<td>b</td></tr></y-t>",
       "5|formatted template changes the browser DOM at <p>|5..13"},
      // past {{ }}, comments, fills and slots; text before makes body content
      {"{{ c }}<tr><td>a</td><td>b</td></tr>", "{{ c }}\n<tr><td>a</td>\n<td>b</td></tr>", "ok"},
      {"<!-- c --> {# d #}<tr><td>a</td><td>b</td></tr>", "<!-- c -->\n{# d #}\n<tr><td>a</td>\n<td>b</td></tr>", "ok"},
      {"<y-slot name=s></y-slot><tr><td>a</td><td>b</td></tr>", "<y-slot name=s></y-slot>\n<tr><td>a</td>\n<td>b</td></tr>",
       "ok"},
      {"<y-slot name=\"s\"/><col><col>", "<y-slot name=\"s\"/>\n<col>\n<col>", "ok"},
      {"x<tr><td>a</td><td>b</td></tr>", "x<tr><td>a</td>\n<td>b</td></tr>",
       "5|formatted template changes the browser DOM|0..1"},
      // a body's own differences name its elements, or its root items
      {"<y-t><y-fill name=r><tr><td>a b</td></tr></y-fill></y-t>", "<y-t><y-fill name=r><tr><td>ab</td></tr></y-fill></y-t>",
       "5|formatted template changes the browser DOM at <td>|24..36"},
      {"<y-t><y-fill name=r><tr></tr>a b</y-fill></y-t>", "<y-t><y-fill name=r><tr></tr>ab</y-fill></y-t>",
       "5|formatted template changes the browser DOM at <tr>|20..29"},
      // a template comment of a body is left out of the body's page
      {"<y-t><y-fill name=r><tr><td>a{# x #}b</td></tr></y-fill></y-t>",
       "<y-t><y-fill name=r><tr><td>a{#  y  #}b</td></tr></y-fill></y-t>", "ok"},
      // the page around holds the element empty
      {"<div><y-t><y-fill name=r><tr><td>a</td></tr></y-fill></y-t> x</div>",
       "<div><y-t><y-fill name=r><tr><td>a</td></tr></y-fill></y-t>x</div>", "ok"},
  };
  expect_checks(cases);
}

TEST(BrowserDom, MovedElementsAreNamed) {
  struct Case {
    std::string before;
    std::string expected;
  };
  const std::string formatting = "in the browser DOM: a block closes it and the HTML parser re-opens it around the new "
                                 "white space";
  const Case cases[] = {
      {"<p>text <a href=\"/x\"><ul><li>a</li></ul></a></p>",
       "5|formatted template moves the formatting element <a> " + formatting + "|8..44"},
      {"<p><b>Intro <div><p>y</p></div></b></p>",
       "5|formatted template moves the formatting element <b> " + formatting + "|3..35"},
      // in a noscript's markup, which a browser without scripting renders
      {"<noscript><p><b>Intro <div><p>y</p></div></b></p></noscript>",
       "5|formatted template moves the formatting element <b> " + formatting + "|13..45"},
      {"<div><h3><a name=\"x\"/>Title</h3><pre>code</pre><p>text</p></div>",
       "5|formatted template moves <a> in the browser DOM: it is written self-closed, but <a> is not a void element, "
       "so the HTML parser keeps it open|9..22"},
  };
  for (const Case& c : cases) {
    auto formatted = run_format_passes(c.before);
    ASSERT_TRUE(formatted) << c.before;
    ASSERT_NE(formatted->text, c.before);
    EXPECT_EQ(check(c.before, formatted->text), c.expected) << c.before;
    EXPECT_EQ(outcome(format_and_verify(c.before)), c.expected) << c.before;
  }
}

// The filter passes only inputs whose DOM is the template's own tree.
TEST(BrowserDom, FilterPassesOnlyTheTemplatesOwnTree) {
  struct Case {
    const char* text;
    bool stops;
  };
  const Case cases[] = {
      {"<div><p>a <b>b</b></p><ul><li>x</li></ul></div>", false},
      {"<table><tbody><tr><td>a</td></tr></tbody></table>", false},
      {"<html><head><title>t</title></head><body><p>x</p></body></html>", false},
      {"<svg><path d='M0'/><circle r='1'/></svg>", false},
      {"<div><br/><img src=x/><y-slot name='a'/></div>", false},
      {"<table><tr><td>a</td></tr></table>", false},  // an implied row group moves nothing
      {"<tr><td>a</td></tr>", false},                 // a row where it lands
      {"<option>a</option><option>b</option>", false},
      {"<ul><y-for each='i in xs'><li>{{ i }}</li></y-for></ul>", false},
      {"<p>a<search>b</search></p>", true},  // search closes the p, as div does
      {"<div><table>x<tr><td>a</td></tr></table></div>", true},
      {"<!--><p><b>--><section><div>a</div></section>", true},
      {"<div><b><i/></b></div>", true},  // the i stays active, closed
      {"<script>if (a<b) f()</script>", false},
      {"<p>a <div>b</div></p>", true},
      {"<p><b><table></table></b></p>", true},
      {"<h1>a <h2>b</h2></h1>", true},
      {"<ul><li>a<div><li>b</li></div></li></ul>", true},
      {"<dl><dt>a<dd>b</dd></dt></dl>", true},
      {"<select><option>a<option>b</option></option></select>", true},
      {"<a href=x>a <a href=y>b</a></a>", true},
      {"<nobr>a<nobr>b</nobr></nobr>", true},
      {"<form><form></form></form>", true},
      {"<button><button></button></button>", true},
      {"<div><td>x</td></div>", true},
      {"<table><tr><td>a</td></tr>{{ x }}</table>", true},
      {"<table><y-for each='r in rs'><tr></tr></y-for></table>", false},  // renders as its rows
      {"<table><tr><div>x</div></tr></table>", true},
      {"<span/>", true},
      {"<div><a name='x'/></div>", true},
      {"<y-raw><b>x</y-raw>", true},
      {"<svg><p>x</p></svg>", true},
      {"<title><b>x</b></title>", false},  // text to both
      {"<iframe><b>x</b></iframe>", true},
      {"<select><option>a</option><optgroup><option>b</option></optgroup></select>", false},
      {"<select><y-for each='o in os'><option>a</option></y-for></select>", false},
      {"<select><option><b>a</b></option></select>", true},
      {"<head><div>x</div></head>", true},
      {"<html><body></body></html><p>x</p>", true},
      {"<html><body><p>x</p></body></html>", false},  // the head is implied into the html
      // what follows the body in the html lands in the body, and so does white space
      {"<html><body></body><script></script></html>", false},
      {"<html><head></head><body><p>x</p></body>\n<script>f()</script><div>y</div>\n</html>", false},
      // but text that a table moves out lands beside text before the table
      {"<html><body></body>a<table>b<tr><td>c</td></tr></table></html>", true},
      {"<ruby><rb>a<rt>b</rt></rb></ruby>", true},
      // a void element closed by no end tag passes; any other element so closed does not
      {"<div><img src=i><input></div>", false},
      {"<pre class='c'/> <!-- h -->", true},
      {"<table class='c'/> <!-- h -->", true},
      {"<noscript>Enable scripts.</noscript>", false},
      {"<noscript><p>x</p></noscript>", true},  // with scripting on, its p is text
      {"<y-t><y-fill name=r><tr><td>a</td></tr></y-fill></y-t>", false},  // each page its tree
      {"<y-t><y-fill name=r><tr><div>x</div></tr></y-fill></y-t>", true},
  };
  for (const Case& c : cases) EXPECT_EQ(stops(c.text), c.stops) << c.text;
}

// The DOM the check builds of a template's page (the content of its body, or with `whole` of
// its html element), as a browser's would be written: `name(children)`, foreign elements as
// `svg:name` or `math:name`, text with its runs of white space as one blank, trimmed, in
// quotes; attributes left out.
std::string read_tree(const std::string& text, bool whole = false) {
  const ast::Template tree = parse(text);
  auto pages = browser::build_pages(text, tree, browser::Reading::Text);
  if (!pages) return "no page";
  browser::Budget budget(browser::check_budget(text.size()));
  browser::Dom dom;
  if (browser::read_dom(std::move(pages->front()), dom, budget) != browser::ReadStatus::Read) return "not read";
  const std::string& html = dom.reading.html;
  auto name_of = [&](const GumboElement& e) {
    const GumboStringPiece& tag = e.original_tag;
    if (tag.length > 1 && tag.data >= html.data() && tag.data < html.data() + html.size()) {
      const auto at = static_cast<uint32_t>(tag.data - html.data());
      for (const auto& [offset, real] : dom.reading.stand_ins)
        if (offset == at) return std::string(real);
    }
    if (e.tag != GUMBO_TAG_UNKNOWN) return std::string(gumbo_normalized_tagname(e.tag));
    GumboStringPiece piece = tag;
    gumbo_tag_from_original_text(&piece);
    return support::ascii_lowercase(std::string_view(piece.data, piece.length));
  };
  std::string out, pending;
  auto flush = [&] {
    std::string collapsed;
    for (size_t i = 0; i < pending.size(); ++i) {
      const size_t mark = marked_space_at(pending, i);
      if (mark || support::is_html_space(pending[i])) {
        if (!collapsed.empty() && collapsed.back() != ' ') collapsed += ' ';
        if (mark) i += mark - 1;
      } else {
        collapsed += pending[i];
      }
    }
    while (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
    if (!collapsed.empty()) out += (out.empty() || out.back() == '(' ? "\"" : " \"") + collapsed + "\"";
    pending.clear();
  };
  const GumboNode* body = nullptr;
  const GumboVector& top = dom.output->root->v.element.children;
  for (unsigned i = 0; i < top.length; ++i) {
    const auto* n = static_cast<const GumboNode*>(top.data[i]);
    if (n->type == GUMBO_NODE_ELEMENT && n->v.element.tag == GUMBO_TAG_BODY) body = n;
  }
  if (!body) return "no body";
  const GumboVector* first = whole ? &dom.output->root->v.element.children : &body->v.element.children;
  std::vector<std::pair<const GumboVector*, unsigned>> stack{{first, 0}};
  while (!stack.empty()) {
    auto& [children, next] = stack.back();
    if (next == children->length) {
      flush();
      stack.pop_back();
      if (!stack.empty()) out += ')';
      continue;
    }
    const auto* n = static_cast<const GumboNode*>(children->data[next++]);
    if (n->type == GUMBO_NODE_TEXT || n->type == GUMBO_NODE_WHITESPACE || n->type == GUMBO_NODE_CDATA) {
      pending += n->v.text.text;
    } else if (browser::is_element(n)) {
      flush();
      const GumboElement& e = n->v.element;
      if (!out.empty() && out.back() != '(') out += ' ';
      out += e.tag_namespace == GUMBO_NAMESPACE_SVG ? "svg:" : e.tag_namespace == GUMBO_NAMESPACE_MATHML ? "math:" : "";
      out += name_of(e) + "(";
      stack.emplace_back(&e.children, 0);
    }
  }
  // Empty elements without their parentheses, as the browser trees are written.
  for (size_t at; (at = out.find("()")) != std::string::npos;) out.erase(at, 2);
  return out;
}

// A template and the DOM `read_tree` writes of it.
struct TreeCase {
  const char* text;
  const char* dom;
};

template <size_t N>
void expect_trees(const TreeCase (&cases)[N], bool whole = false) {
  for (const TreeCase& c : cases) EXPECT_EQ(read_tree(c.text, whole), c.dom) << c.text;
}

// A table part's page is read as the fragment a browser reads, though the builder reads it
// inside a template: where a form is open, a form start tag is ignored (in a template forms
// nest), and a table's mode takes one as an empty element (in a template it is dropped). What
// the template holds after the context's own part is what parse5 builds of the fragment. An end
// tag that the select in a table hands on is read as the builder would read it there.
TEST(BrowserDom, ReadsATablePartsPageAsAFragment) {
  const TreeCase cases[] = {
      {"<thead></thead><y-raw><th><form><dd><form><svg><tr><th><dd><form>z</y-raw>",
       "head(template(tbody thead tbody(tr(th(form(dd(svg:svg(svg:tr(svg:th))) dd(\"z\"))))))) body"},
      {"<tr></tr><y-raw><td><form>a<form>b</form>c<form>d</y-raw>",
       "head(template(tr tr tr(td(form(\"ab\") \"c\" form(\"d\"))))) body"},
      {"<td>a</td><y-raw><th><form><p>a<form>b</p>c</y-raw>",
       "head(template(td td(\"a\") th(form(p(\"ab\") \"c\")))) body"},
      {"<tr></tr><y-raw><tr><form><td>x<form>y</y-raw>", "head(template(tr tr tr(form td(\"xy\")))) body"},
      {"<td>a</td><y-raw><p><form><p>a<form>b</y-raw>", "head(template(td td(\"a\") p(form) p(\"ab\"))) body"},
      {"<thead></thead><y-raw><form></form><th>z</y-raw>", "head(template(tbody thead form tbody(tr(th(\"z\"))))) body"},
      // what a form's end tag leaves open stays inside the form, in both readings
      {"<td>a</td><y-raw><th><form><p><span></form>x</y-raw>", "head(template(td td(\"a\") th(form(p(span(\"x\")))))) body"},
      // a cell's end tag in a select in the cell ends the select, then the foreign row of the name
      {"<thead></thead><y-raw><td><svg><tr><desc><select></tr><div>x</y-raw>",
       "head(template(tbody thead tbody(tr(td(svg:svg(svg:tr(svg:desc(select))) div(\"x\")))))) body"},
  };
  expect_trees(cases, true);
}

// Where gumbo 0.10.1 ends elements otherwise than the standard, the page is written so that it
// builds the DOM a browser builds (parse5's reading, the standard's where parse5 7 lags it).
TEST(BrowserDom, ReadsEndTagsAsABrowserDoes) {
  const TreeCase cases[] = {
      // An end tag of a name the builder does not know ends the innermost element of that
      // name, across elements that are not special, and only that one.
      {"<y-raw><x><y></x>z</y-raw>", "x(y) \"z\""},
      {"<y-raw><y-a><b><y-b></y-a>z</y-raw>", "y-a(b(y-b)) b(\"z\")"},
      {"<y-raw><x><dialog><y></x>z</y-raw>", "x(dialog(y)) \"z\""},
      {"<y-raw><isindex><menuitem><x></isindex>z</y-raw>", "isindex(menuitem(x)) \"z\""},
      {"<y-raw><x><y><svg><g></x>z</y-raw>", "x(y(svg:svg(svg:g))) \"z\""},
      {"<y-raw><x><p><y></x>z</y-raw>", "x(p(y(\"z\")))"},  // p is special: the tag is ignored
      {"<y-raw><x><dialog></y>z</y-raw>", "x(dialog(\"z\"))"},  // no y: ignored
      {"<y-raw><x><template><y></x>z</y-raw>", "x(template(y(\"z\")))"},
      {"<y-raw><span><svg><title></span>z</y-raw>", "span(svg:svg(svg:title(\"z\")))"},  // SVG title is special
      {"<y-raw><applet><object></applet>z</y-raw>", "applet(object(\"z\"))"},  // object bounds the scope
      // Each end tag's own scope: a button bounds only a p's, a list only an item's.
      {"<y-raw><div><button></div>z</y-raw>", "div(button) \"z\""},
      {"<y-raw><ul><li><button></li>z</y-raw>", "ul(li(button) \"z\")"},
      {"<y-raw><p><button></p>z</y-raw>", "p(button(p \"z\"))"},
      {"<y-raw><div><svg><title></div>z</y-raw>", "div(svg:svg(svg:title(\"z\")))"},
      // dialog closes a p but is not special; a stand-in's end tag ends the element it stands
      // in for, not the real elements of its name.
      {"<y-raw><p><dialog>z</y-raw>", "p dialog(\"z\")"},
      {"<y-raw><span><dialog><a></span>z</y-raw>", "span(dialog(a)) a(\"z\")"},
      {"<y-raw><dialog><div></dialog>z</y-raw>", "dialog(div) \"z\""},
      {"<y-raw><div><dialog></div>z</y-raw>", "div(dialog) \"z\""},
      {"<y-raw><main><section></main>z</y-raw>", "main(section) \"z\""},
      {"<y-raw><section><search></section>z</y-raw>", "section(search) \"z\""},
      {"<y-raw><main><svg><section></main>z</y-raw>", "main(svg:svg(svg:section)) \"z\""},
      {"<y-raw><svg><section></search>z</y-raw>", "svg:svg(svg:section(\"z\"))"},
      {"<y-raw><math><main></dialog>z</y-raw>", "math:math(math:main(\"z\"))"},
      {"<y-raw><template><form><div></form>z</template></y-raw>", "template(form(div) \"z\")"},
      {"<y-raw><div><template><form></div>z</template></y-raw>", "div(template(form(\"z\")))"},
      {"<y-raw><template><table><form>z</table></template></y-raw>", "template(\"z\" table)"},
      // noscript as the first tag of a template's content sets the body mode.
      {"<y-raw><template><noscript></noscript><tr><td>z</td></tr></template></y-raw>", "template(noscript \"z\")"},
      // A foreign element named as a table part resets no insertion mode.
      {"<div><math><colgroup><annotation-xml encoding=\"text/html\"><table></table></annotation-xml></colgroup>"
       "</math><p>z</p></div>",
       "div(math:math(math:colgroup(math:annotation-xml(table))) p(\"z\"))"},
      {"<div><svg><tr><td></td></tr></svg><table><tr><td>z</td></tr></table></div>",
       "div(svg:svg(svg:tr(svg:td)) table(tbody(tr(td(\"z\")))))"},
      // White space in content a table foster-parents re-opens the formatting elements.
      {"<table><p><b>x<div> <p>y</p></div></b></p><tr><td>a</td></tr></table>",
       "p(b(\"x\")) div(b(p(\"y\"))) p table(tbody(tr(td(\"a\"))))"},
      {"<table><b><tr><div> <p>x</p></div></tr></b></table>", "b div(b(p(\"x\"))) table(tbody(tr))"},
      {"<y-raw><table><tr><td></td></tr><div><ul><li><a name=n>x</li> </ul></div></table></y-raw>",
       "div(ul(li(a(\"x\")) a)) table(tbody(tr(td)))"},
      // Not where the current node is the table's own: there white space is table text.
      {"<p><b>x<table> <tr><td>a</td></tr></table></b></p>", "p(b(\"x\")) table(tbody(tr(td(\"a\")))) p"},
      // Nor where it is a template there (parse5 7 lags the standard and re-opens the b).
      {"<y-raw><table><template><tbody></tbody><p><b></p> </template></table></y-raw>", "table(template(tbody p(b)))"},
  };
  expect_trees(cases);
}

// Generated templates of ordinary and misnested pieces: wherever the formatting changes the DOM,
// the input's DOM is not the template's tree, so that skipping the output's parse elsewhere
// loses nothing.
std::string piece(std::mt19937& rng, int depth) {
  static const std::vector<std::string> leaves = {"text", "{{ x }}", "{{ a<b }}", "{# c #}", "<!-- h -->", "<br/>",
                                                  "more words", "<img src='i'/>"};
  static const std::vector<std::string> tags = {
      "div", "p",  "span", "b",     "i",       "a",      "em",    "strong", "font", "nobr",  "s",  "u",  "code",
      "big", "small", "tt", "strike", "ul",    "li",     "ol",    "dl",     "dt",   "dd",    "h1", "h2", "section",
      "table", "tr", "td", "th", "tbody", "caption", "form", "button", "select", "option", "pre", "y-if", "y-else",
      "blockquote", "label"};
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  std::string out;
  const size_t count = 1 + pick(3);
  for (size_t k = 0; k < count; ++k) {
    if (k) out += pick(2) ? "" : (pick(2) ? " " : "\n");
    if (depth >= 4 || pick(4) == 0) {
      out += leaves[pick(leaves.size())];
      continue;
    }
    const std::string& tag = tags[pick(tags.size())];
    const std::string attrs = tag == "y-if" ? " cond='x'" : (pick(3) == 0 ? " class='c'" : "");
    if (pick(8) == 0 && tag != "y-if" && tag != "y-else") {
      out += "<" + tag + attrs + "/>";
      continue;
    }
    out += "<" + tag + attrs + ">" + piece(rng, depth + 1) + "</" + tag + ">";
  }
  return out;
}

// Also where the pieces stand in a noscript (read with scripting on and off) and in a fill's
// body of rows (a page of its own).
TEST(BrowserDom, FilterStopsEveryChangedDom) {
  struct Wrap {
    const char* lead;
    const char* tail;
  };
  const Wrap wraps[] = {{"", ""}, {"<noscript>", "</noscript>"}, {"<div><noscript><p>", "</p></noscript></div>"},
                        {"<y-t><y-fill name=r><tr><td>", "</td></tr></y-fill></y-t>"}};
  for (const Wrap& wrap : wraps) {
    std::mt19937 rng(59);
    size_t changed = 0;
    size_t formatted = 0;
    for (int i = 0; i < 5000; ++i) {
      const std::string text = wrap.lead + piece(rng, 0) + wrap.tail;
      auto tree = template_parser::parser::parse_template_source(text, std::nullopt, nullptr);
      if (!tree) continue;
      auto out = run_format_passes(text);
      if (!out || out->text == text) continue;
      ++formatted;
      auto out_tree = template_parser::parser::parse_template_source(out->text, std::nullopt, nullptr);
      ASSERT_TRUE(out_tree) << out->text;
      if (compare_browser_doms(text, *tree, out->text, *out_tree)) continue;
      ++changed;
      EXPECT_FALSE(dom_is_the_templates_tree(text, *tree)) << "@@" << support::quoted(text);
      EXPECT_FALSE(check_browser_dom(text, *tree, out->text, *out_tree)) << "@@" << support::quoted(text);
    }
    // Both kinds occur: the test is not vacuous.
    EXPECT_GT(formatted, 300u) << wrap.lead;
    EXPECT_GT(changed, 20u) << wrap.lead;
  }
}

// The empty reading of `{{ … }}` is skipped only where it builds the elements the reading as
// text builds: each case where it does not breaks one rule of the test.
TEST(BrowserDom, EmptyReadingSkip) {
  struct Case {
    const char* text;
    bool skipped;
  };
  const Case cases[] = {
      {"<p>Hello {{ name }}!</p>", true},
      {"<table><tr><td>{{ v }}</td></tr></table>", true},
      {"<ul><li>{{ a }}</li>\n<li>{{ a }}{{ b }}</li></ul>", true},
      {"<title>{{ t }}</title><script>var a = {{ a }};</script>", true},
      // the `x` sets frameset-ok: empty, a later frameset replaces the body
      {"<html><head></head><div>{{ e }}</div><frameset></frameset></html>", false},
      // the `x` is no text: it names a tag
      {"<p><{{ e }}b>x</p>", false},
      {"<p>c<{{ e }}b></p>", false},
      // the `x` re-opens the a, which then holds the list
      {"<p>t <a href=\"/x\"><div>x</div>{{ v }}<ul><li>a</li></ul></a></p>", false},
      // the `x` implies the body, which takes the title out of the head
      {"<html>{{ e }}<head><title>t</title></head><body></body></html>", false},
      {"<!DOCTYPE html>{{ e }}<html><head><title>t</title></head></html>", false},
      // the `x` ends the column group: the col implies another
      {"<table><colgroup>{{ e }}<col></colgroup></table>", false},
      // empty, the bytes around it end the title
      {"<title></titl{{ e }}e><b>x</b></title>", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(empty_reading_builds_the_same_elements(c.text, parse(c.text)), c.skipped) << c.text;
    EXPECT_EQ(same_elements_in_both_readings(c.text), c.skipped) << c.text;
  }
  // Generated templates: wherever the test holds, both readings build the same elements.
  std::mt19937 rng(70);
  size_t skipped = 0;
  for (int i = 0; i < 3000; ++i) {
    const std::string text = piece(rng, 0);
    auto tree = template_parser::parser::parse_template_source(text, std::nullopt, nullptr);
    if (!tree || text.find("{{") == std::string::npos || !empty_reading_builds_the_same_elements(text, *tree)) continue;
    ++skipped;
    EXPECT_TRUE(same_elements_in_both_readings(text)) << "@@" << support::quoted(text);
  }
  EXPECT_GT(skipped, 300u);
}

// All the DOMs of a check draw on one budget, counted on the template's own bytes (a `>` of
// text counts once, whatever the page reader writes for it), and each gives its share back.
TEST(BrowserDom, OneBudgetForTheCheck) {
  // 544 MiB for a template of 1 MiB: with the formatter's own memory, under a gigabyte.
  EXPECT_EQ(browser::check_budget(size_t{1} << 20), size_t{544} << 20);
  EXPECT_EQ(browser::check_budget(1001) - browser::check_budget(1000), 512u);
  // Formatting elements that every paragraph re-opens, after a run of `>`: the DOM takes
  // about 1,000 bytes a byte of the template, and is refused whatever the page written for
  // the builder takes (a `<` of text takes four bytes there).
  const std::string post = "</y-raw>\n<div>   <p>x</p>   </div>";
  auto shape = [&](size_t n) {
    std::string b;
    for (int i = 0; i < 62; ++i) b += "<b id=" + std::to_string(i) + ">";
    std::string t = "{{ a }}<y-raw>" + std::string(n / 2, '>') + "<p>" + b + "</p>";
    for (size_t i = 0; i < n / 16; ++i) t += "<p>x</p>";
    return t + post;
  };
  const std::string large = shape(63000);
  // The refusal names the root item where the DOM grows: the y-raw.
  const size_t raw_end = large.find("</y-raw>") + 8;
  EXPECT_EQ(check(large, "\n" + large),
            "5|template is too large for the browser DOM check|7.." + std::to_string(raw_end));
  const std::string small = shape(4000);
  EXPECT_EQ(check(small, "\n" + small), "ok");
  // A reading's two DOMs are let go before the next reading: each of these takes some 40% of
  // the budget, and the text moved out of the table has the empty reading parsed too.
  std::string reading_by_reading = "<table>{{ a }}<tr><td>c</td></tr></table><y-raw><p>";
  for (int i = 0; i < 62; ++i) reading_by_reading += "<b id=" + std::to_string(i) + ">";
  reading_by_reading += "</p>";
  for (int i = 0; i < 800; ++i) reading_by_reading += "<p>x</p>";
  reading_by_reading += post;
  EXPECT_EQ(outcome(format_and_verify(reading_by_reading)), "ok");
  // So are those of each scripting mode, where a noscript has the page read with scripting off.
  EXPECT_EQ(outcome(format_and_verify("<noscript>n</noscript>" + reading_by_reading)), "ok");
  // Two DOMs at once share the budget; each gives back what it took.
  const ast::Template tree = parse(small);
  browser::Budget budget(size_t{6} << 20);
  {
    browser::Dom first;
    ASSERT_EQ(browser::read_dom(browser::build_pages(small, tree, browser::Reading::Text)->front(), first, budget),
              browser::ReadStatus::Read);
    const size_t left = budget.left();
    EXPECT_LT(left, size_t{3} << 20);  // the DOM takes some 4 MiB
    {
      browser::Dom second;
      EXPECT_EQ(browser::read_dom(browser::build_pages(small, tree, browser::Reading::Text)->front(), second, budget),
                browser::ReadStatus::TooLarge);
    }
    EXPECT_EQ(budget.left(), left);
  }
  EXPECT_EQ(budget.left(), size_t{6} << 20);
}

// The bound never counts less than the tree builder holds: on token soups of every kind of
// markup the model follows, in every place a template lands, the model's largest count is at
// least the depth of the DOM the builder made.
TEST(BrowserDom, BoundCountsAtLeastTheBuiltDepth) {
  static const std::vector<std::string> soup = {
      "<div>", "</div>", "<p>", "</p>", "<b>", "</b>", "<a href=x>", "</a>", "<i/>", "<span/>", "<li>", "</li>",
      "<dd>", "<dt>", "<ul>", "</ul>", "<h1>", "<h2>", "</h3>", "<table>", "</table>", "<tr>", "</tr>", "<td>",
      "</td>", "<th>", "<tbody>", "<caption>", "<colgroup>", "<col>", "<select>", "</select>", "<option>",
      "<optgroup>", "</optgroup>", "<hr>", "<input type=hidden>", "<textarea>", "</textarea>", "<svg>", "</svg>",
      "<math>", "<mi>", "</mi>", "<mtext>", "<foreignObject>", "</foreignObject>", "<desc>", "<g>", "</g>",
      "<font color=r>", "<font>", "<nobr>", "<form>", "</form>", "<button>", "</button>", "<template>",
      "</template>", "<search>", "</search>", "<dialog>", "<main>", "</main>", "<noscript>", "</noscript>",
      "<xmp>", "</xmp>", "<script>", "<!--<script>", "</script>", "<style>", "</style>", "<title>", "</title>",
      "<plaintext>", "<!--", "-->", "<!-->", "<!--->", "--!>", "<!x>", "<?x>", "</ x>", "</>", "<![CDATA[", "]]>",
      "<b = \"x>", "\"", "'", "=", "x", " ", "</p >", "</br>", "<br>", "<isindex>", "<menuitem>", "</menuitem>",
      "<applet>", "</applet>", "<object>", "<marquee>", "<ruby>", "<rb>", "<rt>", "<frameset>", "<body>",
      "</body>", "<html>", "</html>", "<head>", "<annotation-xml encoding=text/html>", "</annotation-xml>",
      "<x>", "</x>", "<y-a>", "</y-a>", "</dialog>", "<section>", "</section>", "</search>", "<meta>", "<link>",
      "<base>", "<span>", "</span>", "<math><colgroup>", "<svg><tr>", "</colgroup>", "<p><b>", "<em>", "</em>",
      "</tbody>", "<thead>", "</caption>", "</tr>", "<rtc>", "<d>", "</d>"};
  static const std::vector<std::pair<std::string, std::string>> places = {
      {"", ""},
      {"<tr><td>a</td></tr>", ""},
      {"<td>a</td>", ""},
      {"<thead></thead>", ""},
      {"<option>o</option>", ""},
      {"<!DOCTYPE html><html><body>", "</body></html>"},
      {"<html><body>", "</body></html>"},
      {"<y-t><y-fill name=r><tr><td>a</td></tr>", "</y-fill></y-t>"},  // a page of its own
      // where what the raw markup leaves open holds more, a count that fell behind shows
      {"", "<div><div><div><div><div></div></div></div></div></div>"},
      {"", "<div><p></p></div>"}};
  std::mt19937 rng(66);
  size_t checked = 0;
  for (int i = 0; i < 30000; ++i) {
    std::string raw;
    const size_t n = 1 + rng() % 40;
    for (size_t k = 0; k < n; ++k) raw += soup[rng() % soup.size()];
    const auto& [lead, tail] = places[rng() % places.size()];
    const std::string text = lead + "<y-raw>" + raw + "</y-raw>" + tail;
    auto tree = template_parser::parser::parse_template_source(text, std::nullopt, nullptr);
    if (!tree) continue;
    const auto depths = browser_depths(text, *tree);
    if (!depths) continue;
    ++checked;
    ASSERT_GE(depths->counted, depths->built) << support::quoted(text);
  }
  EXPECT_GT(checked, 15000u);
  // Shapes that count below the builder where a rule of the model is missing (each found by
  // fuzz_browser_dom or by removing the rule): a formatting
  // element that the builder re-opens and whose end tag it then ignores out of scope, an end
  // tag whose entry's element is closed (another b stands open), an end tag out of scope (an
  // SVG title, a template bound it).
  for (const char* text : {"<y-raw><p><b><p><svg><title></b><r><y></p></y-raw>",
                           "<y-raw><p><b></p><b><t><d><b}><p><b><b><div></div></b><p><b><b></p><b><l><t><b><e><p><b>"
                           "</y-raw>",
                           "<y-raw><b><svg><title></b><div><div><div><div></y-raw>",
                           "<y-raw><table><template><div><div><div></table><div><div><div><div></y-raw>",
                           // a table's end tag across foreign content, kept open, let a later
                           // table close all above it
                           "<y-raw><table><svg><title></table><v><v><e><table><p><d><v><l><d></y-raw>",
                           // copies that the builder re-opens and keeps open once a fourth of a
                           // kind has taken their entries
                           "<{{y}}<y-raw>><b><b></x><x><b><b></x><x><b><b><b></x><k><y-a><b></y-a><x><e></y-raw>"
                           "<div></div>",
                           // an active a out of scope leaves the stack, and what it holds stays
                           // inside it in the DOM
                           "<y-raw><a><math><mi><a><math><mi><a><math><mi><a><math><mi><a></y-raw>"}) {
    const auto depths = browser_depths(text, parse(text));
    ASSERT_TRUE(depths) << text;
    EXPECT_GE(depths->counted, depths->built) << text;
  }
}

// The model's largest count and the depth of the DOM the builder made, as a table pins them.
struct DepthCase {
  std::string text;
  size_t counted;
  size_t built;
};

template <size_t N>
void expect_depths(const DepthCase (&cases)[N]) {
  for (const DepthCase& c : cases) {
    const auto depths = browser_depths(c.text, parse(c.text));
    ASSERT_TRUE(depths) << c.text;
    EXPECT_EQ(depths->counted, c.counted) << c.text;
    EXPECT_EQ(depths->built, c.built) << c.text;
  }
}

// Where the builder re-opens active formatting elements (text, start tags but blocks and a
// few, `</br>`), runs the adoption agency (a formatting element's end tag, an a or nobr start
// tag with one active), or leaves an entry whose element is closed, the model follows its
// stack: the count is its stack and twice its list, no more. Each row moves with one rule.
TEST(BrowserDom, BoundFollowsReopenedFormattingElements) {
  const std::string divs = repeat("<div>", 6);  // where the count is largest
  const DepthCase cases[] = {
      {"<y-raw><p><b><i></p>x<div></i></b><d><d><d><d></y-raw>", 8, 5},
      {"<y-raw><p><b><i></p></p><div></i></b><d><d><d><d></y-raw>", 8, 5},
      {"<y-raw><p><b><i></p></br><div></i></b><d><d><d><d></y-raw>", 8, 5},
      {"<y-raw><b><div><b></div></b><d><d><d></y-raw>", 8, 4},
      {"<y-raw><nobr><nobr></nobr><y><z></nobr><d><d><d><d><d><d><d><d></y-raw>", 11, 10},
      {"<y-raw><table><b></table><table><input type=hidden></table><d><d></y-raw>", 6, 3},
      {"<y-raw><table><b></table><table><input type=hidden><tr><td></y-raw>", 9, 4},
      // an a that is active again ends the one before, open or not
      {"<y-raw><a><dialog><a><r><n><o><o><c></dialog><n><a><s><w><m></y-raw>", 10, 7},
      {"<y-raw><p><b><p></b><y><h></b><v><f><w><v><w></y-raw>", 9, 8},
      // text re-opens them; white space a table holds does not
      {"<y-raw><p><b></p>x<div><div></y-raw>", 6, 3},
      {"<y-raw><p><b></p><table> <tr><td>x</td></tr></table></y-raw>", 9, 4},
      // `</br>` re-opens them, on an empty stack too; `</p>`, rb and rtc do not; an end tag
      // there takes its entry out
      {"<y-raw><p><b></p></br>" + divs + "</y-raw>", 10, 7},
      {"<y-raw><p><b></p></p>" + divs + "</y-raw>", 9, 6},
      {"<y-raw><p><b></p></b>x" + divs + "</y-raw>", 7, 6},
      {"<y-raw><p><b></p><rb><div><div><div></y-raw>", 7, 4},
      {"<y-raw><p><b></p><rtc><div><div><div></y-raw>", 7, 4},
      // three of a kind stay in the list
      {"<y-raw><p><b><b><b><b></p>x</y-raw>", 12, 5},
      // the markers of a template, an object and a cell keep the entries before them, and end
      // with what they hold
      {"<y-raw><template><b></template>x" + divs + "</y-raw>", 7, 6},
      {"<y-raw><p><b></p><object></object>x<div></y-raw>", 7, 2},
      {"<y-raw><table><tr><td><b></td></tr></table>x" + divs + "</y-raw>", 10, 6},
      // the furthest block is what the builder takes for special (main is handed as section)
      {"<y-raw><b><main></b><div><div></y-raw>", 5, 3},
      // the three elements nearest the furthest block are copied, their entries kept
      {"<y-raw><b><i><u><s><div></b><x><x><x><x><x><x><x><x><x><x></y-raw>", 21, 14},
  };
  expect_depths(cases);
}

// An element that leaves the stack while what it holds stays open (an active a that a new a
// ends out of scope; further than three elements below the furthest block, one not in the list)
// still holds it in the DOM, and the elements the adoption agency moves keep what stands between
// them there. The count is the innermost element's depth in the DOM and twice the list: each
// rule of it moves one of these counts.
TEST(BrowserDom, BoundCountsWhatLeftTheStackAtItsDepth) {
  const std::string x = repeat("<x>", 10);
  const std::string divs = repeat("<div>", 9);  // past the agency's eight rounds
  const std::string far = "<b><i><u><s><em><div></b></div></em></s></u>";
  const std::string agency = "<b><i><u><s><e><div></b></u></div><a<><x><x></i><x><x><y><x><x><v><m><d>";
  const std::string tail = "<div><p></p></div>";
  const DepthCase cases[] = {
      {"<y-raw>" + repeat("<a><math><mi>", 4) + "<a></y-raw>", 16, 13},
      // further than three below the furthest block: i leaves the list and stays open in the b
      {"<y-raw>" + repeat(far, 3) + "</y-raw>", 21, 9},
      // and a span, not in the list, leaves the stack
      {"<y-raw>" + repeat("<b><span><i><u><s><em><div></b></div></em></s></u></i><x><x><x></span>", 2) + "</y-raw>",
       21, 9},
      // a copy of an element in the list stands in the common ancestor's chain
      {"<y-raw><b><a><i><table><a></table><div></b>" + x + "</y-raw>", 18, 13},
      // so does the furthest block
      {"<y-raw><b><a><div><table><a></table></b>" + x + "</y-raw>", 15, 12},
      // the formatting element's copy is new, however many rounds it takes
      {"<y-raw><a><b><table><a></table>" + divs + "</b>" + x + "</y-raw>", 26, 21},
      // what the furthest block held moves with it, the a that left the stack too
      {"<y-raw><b>" + divs + "<a><span><table><a></table></b>" + x + "</y-raw>", 28, 23},
      // the i that stays, off the list, is not ended by its end tag: with no entry of the
      // name the builder ignores it
      {"<y-raw>" + repeat(far + "<x></i>", 3) + "</y-raw>", 23, 11},
      // unless it is current: then it alone is popped, not the i in the list below it
      {"<y-raw>" + repeat("<i>" + far + "</i><x>", 3) + "</y-raw>", 26, 10},
      // the common ancestor of a later agency, it holds what that agency moves
      {"<y-raw>" + agency + "</y-raw>" + tail, 19, 16},
      {"<y-raw>" + repeat(agency, 64) + "</y-raw>" + tail, 905, 898},
  };
  expect_depths(cases);
  // Left uncounted, the element that stays would let the count fall behind the DOM by one a
  // round.
  const std::string long_far = "<y-raw>" + repeat(far, 40) + "</y-raw>";
  const auto depths = browser_depths(long_far, parse(long_far));
  ASSERT_TRUE(depths);
  EXPECT_GE(depths->counted, depths->built);
  EXPECT_EQ(depths->built, 83u);
}

// The stack's own rules: a template's first table part sets the mode of its content, a table's
// col its implied colgroup; a form ends where it is current, list items across divs, a p at a
// button, headings at a heading, ruby parts at an rtc. Each row moves with one rule; without
// the implied colgroup the count falls below the DOM.
TEST(BrowserDom, BoundFollowsTheBuildersStack) {
  const DepthCase cases[] = {
      {"<y-raw><template><td><template><td><template><td></y-raw>", 19, 6},
      {"<y-raw><template><tr><template><tr><template><tr></y-raw>", 13, 6},
      {"<y-raw><template><col><div><template><col><div><template><col><div></y-raw>", 10, 4},
      {"<y-raw><div><div><div><div><div><table><col></table></y-raw>", 8, 8},
      {"<y-raw><form></form><div><div></y-raw>", 3, 2},
      {"<y-raw><li><div><li><div><li><div></y-raw>", 3, 2},
      {"<y-raw><p><button><div><p><button><div></y-raw>", 5, 4},
      {"<y-raw><h1><h2><h3><h4></y-raw>", 2, 1},
      {"<y-raw><ruby><rtc><rt><div></y-raw>", 5, 4},
  };
  expect_depths(cases);
}

// Where the builder keeps open what a rule of the model would end (or ends what it would keep,
// which lets a later end tag end too much), the DOM grows deeper than the count a few tags on.
// Each row's count moves with one rule; most rows counted below the DOM without it.
TEST(BrowserDom, BoundKeepsWhatTheBuilderKeeps) {
  const std::string divs = "<div><div><div><div><div></div></div></div></div></div>";
  const std::string fill = "<y-t><y-fill name=r><tr><td>a</td></tr><y-raw>";  // a page of its own
  const std::string cell = "<table><tr><td><div><div><div></div></div></div></td></tr></table>";
  const DepthCase cases[] = {
      // a table start tag ends the table only in table scope: not from a template in it
      {"<y-raw><table><template><tr><table><col><d><t></table><v></y-raw><div><p></p></div>", 10, 7},
      // the first tag in a template sets its own mode, not that of a template holding it
      {"<y-raw><template><template><col></template><div><li></y-raw>" + divs, 11, 8},
      // a caption ends the section or row in table scope, with what a table foster-parented
      {"<y-raw><table><tbody><p><caption><table></table></y-raw>" + divs, 10, 7},
      {"<y-raw><table><tr><li><caption><table></table></y-raw>" + divs, 10, 7},
      // a row or section ends what a table foster-parented before it opens
      {"<y-raw><table><div><tr></div><select></tbody><option></y-raw>" + divs, 8, 6},
      {"<y-raw><table><p><tbody></p><select></tbody></y-raw>" + divs, 7, 5},
      // a form start tag while a form is kept is ignored; a table takes one as empty
      {"<y-raw><form><p><t><form></form><select><option></y-raw><div><p></p></div>", 6, 5},
      {"<y-raw><table><p><d><form><x></y-raw>" + divs, 7, 5},
      // so in a table part's page, which the builder reads in a template, where it keeps none:
      // that form start tag is not handed to it
      {"<thead></thead><y-raw>" + repeat("<th><dd><form><svg><tr>", 4) + "</y-raw>", 12, 9},
      // a form's end tag ends what it implies, and takes the form off the stack
      {"<y-raw><form><d><p></form><t><option></y-raw>" + divs, 10, 9},
      // out of scope it stays, and stops an end tag, as in a template it stays the one kept
      {"<y-raw><x><form><table></form></table><d></x></y-raw>" + divs, 9, 8},
      {"<y-raw><form><template></form></template><p><t><form></y-raw>" + divs, 7, 6},
      // a frameset in content opens nothing (an unknown end tag after it is read as before it)
      {"<y-raw><t><frameset><svg></d><colgroup><tbody><thead><th></y-raw>" + divs, 7, 6},
      // a head start tag past the head is ignored
      {"<html><body><y-raw><ruby><p><head><rt><isindex></y-raw>" + divs + "</body></html>", 11, 10},
      {"<html><head><template><y-raw><div><div></y-raw></template></head><body></body></html>", 8, 5},
      // a button in scope ends at the next one
      {"<y-raw><button><section><button><d><rt></section></y-raw>" + divs, 9, 8},
      // an end tag in a column group ends the group, and the table's rules read it
      {"<y-raw><table><b><col></br><g></y-raw>" + divs, 11, 7},
      {"<html><body><y-raw><table><colgroup></table><rtc><y-a><listing><menuitem></y-raw>" + cell + "</body></html>", 16, 13},
      // in a table's modes its end tags end the row, cell or caption first, and only in table
      // scope; so do its parts at a cell or caption, where they start
      {fill + "<tr></table><dl><main><thead></y-raw>" + divs + "</y-fill></y-t>", 3, 2},
      {fill + "<td>x<ul><col><ol></td><g><tfoot><t><rb><pre><div><div><source></y-raw></y-fill></y-t>", 8, 8},
      {"<td>a</td><y-raw><th><option><td>x</th><h3><address><pre></y-raw>" + cell, 16, 11},
      {fill + "<td><table><select></tr><select><font color=r></y-raw><b><i><u><s><x></x></s></u></i></b></y-fill></y-t>", 3, 2},
      {"<y-raw><table><td>x</table></td><center><listing><optgroup><p><applet><rtc></y-raw>" + cell, 18, 13},
      {"<y-raw><table><caption></table><d><mi><div><li></y-raw>" + cell, 14, 11},
      {"<thead></thead><y-raw><tr></table><isindex><dt></tbody></y-raw>" + divs, 8, 7},
      {fill + "<td>x<template><th><th><center></tr><y-a></y-raw>" + cell + "</y-fill></y-t>", 3, 2},
      {"<y-raw><table><tr><template><td></td></tr><d><d></y-raw>" + divs, 14, 11},
      {"<y-raw><table><tbody><template><tr></tr></tbody><d><d></y-raw>" + divs, 13, 10},
      // a select is in a table again after a template in it only if a table holds it
      {fill + "<select><template></template><table><select><ruby></y-raw>" + divs + "</y-fill></y-t>", 3, 2},
      // and its mode is found past the options and groups open in it
      {"<tr><td>a</td></tr><y-raw>" + repeat("<thead><select><big><optgroup><template></template>", 6) + "</y-raw>", 16, 7},
      // a script's end tag ends it in a select
      {"<tr><td>a</td></tr><y-raw>" + repeat("<listing><tfoot><select><script></script><dd><t><template></template>", 6) +
           "</y-raw>",
       13, 10},
      // in a table part's page a form's end tag ends the form only where it is current, once
      // what it implies is closed, and only in scope
      {"<td>a</td><y-raw>" + repeat("<th><listing><form><svg></form>", 6) + "</y-raw>", 17, 14},
      {"<td>a</td><y-raw><th><form><p></form><div><div></y-raw>", 6, 3},
      {"<td>a</td><y-raw><th><form><table><caption><p></form><b>x</y-raw>", 13, 6},
  };
  expect_depths(cases);
}

// In a template, head content is read by the rules of the head and leaves the template's mode
// as it is: the table parts after it are inserted, and counted.
TEST(BrowserDom, BoundCountsTablePartsAfterHeadContentInATemplate) {
  const std::string post = "</y-raw>\n<div>   <p>x</p>   </div>";
  for (const char* head : {"<script></script>", "<style></style>", "<title></title>", "<noframes></noframes>",
                           "<meta>", "<link>", "<base>", "<basefont>", "<bgsound>", "<template></template>"}) {
    for (size_t n : {2, 300}) {
      const std::string text = "<y-raw>" + repeat(std::string("<template>") + head + "<tbody><tr><td>", n) + post;
      const auto depths = browser_depths(text, parse(text));
      ASSERT_TRUE(depths) << text;
      EXPECT_GE(depths->counted, depths->built) << text.substr(0, 80);
    }
  }
  // Other content sets the template's mode for good: later table parts are dropped, and not
  // counted (300 levels stay under the bound).
  const std::string flat = "<y-raw>" + repeat("<template><div><tr><td>", 150) + post;
  EXPECT_EQ(check(flat, flat + "\n"), "ok");
}

TEST(BrowserDom, HostileDepthOnASmallStack) {
  const std::string deep_message = "5|template nests too deeply for the browser DOM check";
  const std::string large_message = "5|template is too large for the browser DOM check";
  constexpr size_t kDepth = 100000;
  struct Case {
    std::string raw;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {repeat("<div>", kDepth) + repeat("</div>", kDepth), deep_message},
      {repeat("<b>", kDepth), deep_message},
      {repeat("<span/>", kDepth), deep_message},
      {repeat("<svg><foreignObject><div/>", kDepth), deep_message},
      {repeat("<p>x <a>", kDepth), "ok"},  // each a ends the one before
      {repeat("<table><tr><td>", kDepth), deep_message},
      {repeat("<li>", kDepth) + repeat("<dd>", kDepth), "ok"},  // each closes the one before
      // just under the bound the tree builder and the canonical walk run on the small stack
      {repeat("<div>", 1000) + repeat("</div>", 1000), "ok"},
      {repeat("<b>", 1000), "ok"},  // 1,000 open; three of a kind active
      {repeat("<b>", 1030), deep_message},
      {repeat("<b = \"x>", kDepth), deep_message},  // a quote after a stray `=` is a name
      {repeat("<!--><div>-->", kDepth), deep_message},
      {"<svg>" + repeat("<td>", kDepth) + "</svg>", deep_message},
      {repeat("<optgroup>", kDepth), deep_message},
      {"<select>" + repeat("<select>", kDepth) + "</select>", "ok"},
      // formatting elements that every paragraph re-opens: the DOM outgrows the text
      {"<p>" + [&] {
         std::string b;
         for (int i = 0; i < 300; ++i) b += "<b id=" + std::to_string(i) + ">";
         return b;
       }() + "</p>" + repeat("<p>x</p>", 5000),
       large_message},
  };
  testing::run_on_small_stack([&] {
    for (const Case& c : cases) {
      const std::string before = "<y-raw>" + c.raw + "</y-raw>";
      const std::string after = "\n" + before;  // white space that no element holds
      // A refusal names the template's root item where the reading stopped: the y-raw.
      const std::string range = c.expected == "ok" ? "" : "|0.." + std::to_string(before.size());
      EXPECT_EQ(check(before, after), c.expected + range) << c.raw.substr(0, 40);
    }
  });
}

// A refusal for depth names the element whose start tag makes the count pass the limit; one
// inside markup the template holds as text, the element that holds it.
TEST(BrowserDom, DepthRefusalsNameTheElement) {
  const std::string message = "5|template nests too deeply for the browser DOM check";
  std::string open;  // 341 distinct formatting elements: 1,023 counted
  for (int i = 0; i < 341; ++i) open += "<b id=" + std::to_string(i) + ">";
  struct Case {
    std::string text;
    std::string element;  // the range's text
  };
  const Case cases[] = {
      {"<y-raw>" + open + "</y-raw><section><p>x</p></section>", "<p>x</p>"},
      {"<div><y-raw>" + open + "</y-raw><p>x</p></div>", "<p>x</p>"},
      {"<article><y-raw>" + open + "<i></y-raw></article>", "<article><y-raw>" + open + "<i></y-raw></article>"},
  };
  for (const Case& c : cases) {
    const std::string after = "\n" + c.text;
    const size_t start = c.text.find(c.element);
    ASSERT_NE(start, std::string::npos);
    EXPECT_EQ(check(c.text, after), message + "|" + std::to_string(start) + ".." +
                                         std::to_string(start + c.element.size()))
        << c.text.substr(0, 60);
  }
}

}  // namespace
}  // namespace velto::template_formatter
