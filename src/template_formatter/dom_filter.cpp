#include "template_formatter/dom_filter.hpp"

#include <vector>

#include "html/elements.hpp"

namespace velto::template_formatter::browser {

using html::has_trait;
using html::kVoidElement;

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
  };
  std::vector<Frame> stack{{&dom.output->document->v.document.children, 0, kRoot, false}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.children->length) {
      stack.pop_back();
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(f.children->data[f.next++]);
    const int64_t parent = f.parent;
    const bool in_table = f.in_table;
    if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_CDATA) {
      const GumboStringPiece& t = node->v.text.original_text;
      const std::string& html = dom.reading.html;
      if (t.data < html.data() || t.data > html.data() + html.size()) return false;
      const uint32_t p = page_offset_of_html(dom.reading, static_cast<uint32_t>(t.data - html.data()));
      if (parent_at(dom.page, p) != parent) return false;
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
      const std::string& text = dom.reading.html;
      const bool context = e.original_tag.data >= text.data() &&
                           e.original_tag.data < text.data() + dom.reading.prefix_size;
      const bool document_part = implied && parent == kRoot &&
                                 (e.tag == GUMBO_TAG_HTML || e.tag == GUMBO_TAG_HEAD || e.tag == GUMBO_TAG_BODY);
      const bool table_part = implied && in_table &&
                              (e.tag == GUMBO_TAG_TBODY || e.tag == GUMBO_TAG_TR || e.tag == GUMBO_TAG_COLGROUP);
      if (!context && !document_part && !table_part) return false;
      stack.push_back({&children_of(node), 0, parent, table_part});
      continue;
    }
    if (static_cast<size_t>(site) != next_site) return false;
    ++next_site;
    const Site& s = sites[static_cast<size_t>(site)];
    if (s.parent != parent) return false;
    if (node->parse_flags & kMoved) return false;
    // An HTML element closed before its end tag may stay active. Foreign elements never are
    // (the builder flags even those their own end tag closes).
    if ((node->parse_flags & GUMBO_INSERTION_IMPLICIT_END_TAG) && e.tag_namespace == GUMBO_NAMESPACE_HTML &&
        !has_trait(s.name, kVoidElement) && e.tag != GUMBO_TAG_HTML && e.tag != GUMBO_TAG_BODY)
      return false;
    const bool table = e.tag_namespace == GUMBO_NAMESPACE_HTML &&
                       (e.tag == GUMBO_TAG_TABLE || e.tag == GUMBO_TAG_TBODY || e.tag == GUMBO_TAG_THEAD ||
                        e.tag == GUMBO_TAG_TFOOT);
    stack.push_back({&children_of(node), 0, site, table});
  }
  return next_site == sites.size();
}

}  // namespace velto::template_formatter::browser
