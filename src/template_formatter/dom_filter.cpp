#include "template_formatter/dom_filter.hpp"

#include <algorithm>
#include <vector>

#include "html/elements.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter::browser {

using html::has_trait;
using html::kVoidElement;

namespace {

// The element the fragment is parsed in: its tag is in the page's prefix.
bool is_context(const Dom& dom, const GumboElement& e) {
  const std::string& html = dom.reading.html;
  return e.original_tag.data >= html.data() && e.original_tag.data < html.data() + dom.reading.prefix_size;
}

}  // namespace

// When the output needs no parse.
//
// New white space between the template's items changes the DOM only through what tree
// construction does with character tokens: in the body it first re-opens the active
// formatting elements that are no longer open, and in a table it moves text out of the table
// when the run holds more than white space. White space alone changes no insertion mode, no
// stack and no list (before the head it is dropped, elsewhere inserted where it stands). So
// when the input's DOM is the template's own tree, in document order, every element under the
// element of its parent in the template, every text under its own parent, and no element
// implied (but a table's row group, row or column group, and a document's html, head and
// body), re-opened, copied, moved or foster-parented, and no HTML element closed but by its
// own end tag (void ones excepted), then no formatting element was ever
// active while closed, no text left a table, and the output, which differs only in white space
// between the same tokens, builds the same DOM.
//
// One move the test allows: what the template puts after `</body>` lands in the body. There
// the builder is in the after-body mode, which inserts white space by the in-body rules (into
// the current node, the body, as every element inside the body was closed by its own end
// tag) and answers any other token by going back to the in-body mode and reading the token
// again; so an element or text that follows the body in its parent is appended to the body,
// white space before and after it lands in the body too, and only comments (which are not
// compared) land otherwise; the after-after-body mode that `</html>` leads to inserts white
// space the same way. Only items whose parent in the template is the body's own parent move:
// anything inside them must stand where the template puts it.
//
// This holds for both readings of `{{ … }}` once it holds for the reading as text: a character
// more changes tree construction only where it re-opens an element, leaves a table, ends a
// column group or a head, or opens the body, and each of these fails the test above; the
// placement of head content that an empty expression lets stay in the head is the same for
// the input and the output.
bool dom_is_the_template(const Dom& dom) {
  constexpr int kMoved = GUMBO_INSERTION_IMPLIED | GUMBO_INSERTION_CONVERTED_FROM_END_TAG |
                         GUMBO_INSERTION_FROM_ISINDEX | GUMBO_INSERTION_FROM_IMAGE |
                         GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED |
                         GUMBO_INSERTION_ADOPTION_AGENCY_MOVED | GUMBO_INSERTION_FOSTER_PARENTED;
  const auto& sites = dom.page.sites;
  size_t next_site = 0;
  struct Frame {
    const GumboVector* children;
    unsigned next;
    int64_t parent;  // the site of the element, or kRoot
    bool in_table;   // the element is a table or one of its row groups
    bool body;       // the element is the body, made by the template's own tag
  };
  // Whether an item whose parent in the template is `held_by` may stand in the element of `f`:
  // its own parent's, or the body's when the template puts it beside the body (after it: it
  // cannot stand in a body made after it).
  auto stands_in = [&](const Frame& f, int64_t held_by) {
    return held_by == f.parent || (f.body && held_by == sites[static_cast<size_t>(f.parent)].parent);
  };
  std::vector<Frame> stack{{&dom.output->document->v.document.children, 0, kRoot, false, false}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.children->length) {
      stack.pop_back();
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(f.children->data[f.next++]);
    const Frame frame = f;  // `f` does not outlive a push
    const int64_t parent = frame.parent;
    const bool in_table = frame.in_table;
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
      const GumboStringPiece& t = node->v.text.original_text;
      const std::string& html = dom.reading.html;
      if (t.data < html.data() || t.data > html.data() + html.size()) return false;
      const uint32_t p = page_offset_of_html(dom.reading, static_cast<uint32_t>(t.data - html.data()));
      if (!stands_in(frame, parent_at(dom.page, p))) return false;
      continue;
    }
    if (!is_element(node)) continue;
    const GumboElement& e = node->v.element;
    const int64_t site = site_of(dom, node);
    if (site == kNoSite) {
      // The context the fragment is parsed in, a document's own elements, and a table's
      // implied row groups.
      const bool html = e.tag_namespace == GUMBO_NAMESPACE_HTML;
      const bool implied = (node->parse_flags & GUMBO_INSERTION_IMPLIED) != 0 && html;
      const bool context = is_context(dom, e);
      // A head or body is implied into the html element, the template's own or an implied one.
      const bool document_part = implied && (e.tag == GUMBO_TAG_HTML ? parent == kRoot
                                                                     : e.tag == GUMBO_TAG_HEAD || e.tag == GUMBO_TAG_BODY);
      const bool table_part = implied && in_table &&
                              (e.tag == GUMBO_TAG_TBODY || e.tag == GUMBO_TAG_TR || e.tag == GUMBO_TAG_COLGROUP);
      if (!context && !document_part && !table_part) return false;
      stack.push_back({&children_of(node), 0, parent, table_part, false});
      continue;
    }
    if (static_cast<size_t>(site) != next_site) return false;
    ++next_site;
    const Site& s = sites[static_cast<size_t>(site)];
    if (!stands_in(frame, s.parent)) return false;
    if (node->parse_flags & kMoved) return false;
    // An HTML element closed before its end tag may stay active. Foreign elements never are
    // (the builder flags even those their own end tag closes).
    if ((node->parse_flags & GUMBO_INSERTION_IMPLICIT_END_TAG) && e.tag_namespace == GUMBO_NAMESPACE_HTML &&
        !has_trait(s.name, kVoidElement) && e.tag != GUMBO_TAG_HTML && e.tag != GUMBO_TAG_BODY)
      return false;
    const bool table = e.tag_namespace == GUMBO_NAMESPACE_HTML &&
                       (e.tag == GUMBO_TAG_TABLE || e.tag == GUMBO_TAG_TBODY || e.tag == GUMBO_TAG_THEAD ||
                        e.tag == GUMBO_TAG_TFOOT);
    const bool body = e.tag_namespace == GUMBO_NAMESPACE_HTML && e.tag == GUMBO_TAG_BODY;
    stack.push_back({&children_of(node), 0, site, table, body});
  }
  return next_site == sites.size();
}

// When the empty reading needs no parse.
//
// The two readings of a page differ only where a `{{ … }}` stands: one character `x` of text,
// or nothing. A character token does more than add its own text where it re-opens active
// formatting elements, moves out of a table or ends a column group, ends a head or implies a
// body, is dropped (in a frameset, or in a template's column group), or sets the frameset-ok
// flag, which lets a later `<frameset>` replace the body; and the bytes around it may join
// into another token once it is gone (the end tag that ends raw text). None of this happened
// where the `x` of the reading as text is a character of a text node whose parent is the
// element the template puts it in (that element's own, not a copy the builder re-opened, nor
// an element it implied; or the context the fragment is parsed in), when the page holds no
// `<frameset>`, and when, in raw text, a blank or a `>` stands before it: outside raw text the
// bytes before it end no tag, as the `x` is text. Then both readings build the same elements,
// and their texts differ only at the expressions. When the readings as text of the input and
// of the output agree, an expression stands between the same characters in both, and beside
// the same blanks or none (an `x` is not blank, so that reading sees every blank the layout
// adds or drops beside it, and the layout keeps text and expressions in order): their texts
// agree without the expressions too, as runs of blanks collapse (text rendered as written
// the layout keeps byte for byte).
bool empty_reading_builds_these_elements(const Dom& dom) {
  const std::vector<uint32_t>& at = dom.page.expressions;
  const std::vector<uint32_t>& marks = dom.reading.marks;
  if (at.empty()) return true;
  const std::string& html = dom.reading.html;
  if (html.find("<frameset") != std::string::npos) return false;  // tags are written lower case
  // The text nodes by where they start in `html` (each spans the text the builder gathered
  // for it, and spans do not overlap).
  struct Text {
    uint32_t start, end;
    const GumboNode* node;
  };
  std::vector<Text> texts;
  std::vector<const GumboNode*> stack{dom.output->document};
  while (!stack.empty()) {
    const GumboNode* node = stack.back();
    stack.pop_back();
    if (node->type == GUMBO_NODE_TEXT) {
      const GumboStringPiece& t = node->v.text.original_text;
      if (t.data >= html.data() && t.data + t.length <= html.data() + html.size()) {
        const auto start = static_cast<uint32_t>(t.data - html.data());
        texts.push_back({start, start + static_cast<uint32_t>(t.length), node});
      }
      continue;
    }
    if (node->type != GUMBO_NODE_DOCUMENT && !is_element(node)) continue;
    const GumboVector& children = children_of(node);
    for (unsigned i = 0; i < children.length; ++i) stack.push_back(static_cast<const GumboNode*>(children.data[i]));
  }
  std::sort(texts.begin(), texts.end(), [](const Text& a, const Text& b) { return a.start < b.start; });
  for (size_t k = 0; k < at.size(); ++k) {
    const uint32_t h = marks[k];  // kNotText, past every node, where it is no text
    auto it = std::upper_bound(texts.begin(), texts.end(), h, [](uint32_t v, const Text& t) { return v < t.start; });
    if (it == texts.begin()) return false;
    --it;
    if (h >= it->end) return false;
    const GumboNode* parent = it->node->parent;
    if (!parent || !is_element(parent)) return false;
    const GumboElement& e = parent->v.element;
    int64_t site = site_of(dom, parent);
    if (site == kNoSite) {
      if (!is_context(dom, e)) return false;
      site = kRoot;
    } else if (parent->parse_flags &
               (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT | GUMBO_INSERTION_ADOPTION_AGENCY_CLONED)) {
      return false;
    }
    if (parent_at(dom.page, at[k]) != site) return false;
    if (e.tag_namespace == GUMBO_NAMESPACE_HTML &&
        has_trait(gumbo_normalized_tagname(e.tag), html::kRcdataElement | html::kRawTextElement | html::kScriptElement)) {
      const char before = at[k] > 0 ? dom.page.text[at[k] - 1] : ' ';
      if (!is_html_space(before) && before != '>') return false;
    }
  }
  return true;
}

}  // namespace velto::template_formatter::browser
