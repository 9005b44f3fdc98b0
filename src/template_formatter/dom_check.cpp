#include "template_formatter/dom_check.hpp"

#include <gumbo.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "html/elements.hpp"
#include "support/ascii.hpp"
#include "template_formatter/browser_page.hpp"
#include "template_formatter/dom_filter.hpp"
#include "template_formatter/gumbo_dom.hpp"
#include "template_formatter/gumbo_page.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

using html::has_trait;
using html::kFormattingElement;
using html::kTablePart;
using html::kVoidElement;
using support::ascii_iequals;
using namespace browser;

// ---------------------------------------------------------------------------------------
// The page as a browser reads it.

// ---------------------------------------------------------------------------------------
// The canonical form.

// The element's tag name: the real one of a stand-in; the standard's for known tags; the
// written one, lowered, for the rest (y-… tags, foreign elements the library does not name).
std::string element_name(const Dom& dom, const GumboElement& e) {
  const std::string& html = dom.reading.html;
  const GumboStringPiece& tag = e.original_tag;
  if (tag.length > 1 && tag.data >= html.data() && tag.data < html.data() + html.size()) {
    const auto h = static_cast<uint32_t>(tag.data - html.data());
    const auto& stand_ins = dom.reading.stand_ins;
    auto it = std::lower_bound(stand_ins.begin(), stand_ins.end(), h,
                               [](const auto& a, uint32_t v) { return a.first < v; });
    if (it != stand_ins.end() && it->first == h) return std::string(it->second);
  }
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  if (piece.length > 0) gumbo_tag_from_original_text(&piece);
  return support::ascii_lowercase(std::string_view(piece.data, piece.length));
}

enum class TextMode : uint8_t { Collapse, Exact, Ignore };

// Script and style text in SVG too: it is code, which the embedded formatters may rewrite.
// Text that renders as written (pre, textarea, listing, xmp, plaintext) is compared exactly.
TextMode text_mode(const GumboElement& e) {
  if (e.tag == GUMBO_TAG_SCRIPT || e.tag == GUMBO_TAG_STYLE) return TextMode::Ignore;
  if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return TextMode::Collapse;
  switch (e.tag) {
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_PLAINTEXT: return TextMode::Exact;
    default: return TextMode::Collapse;
  }
}

void put_field(std::string& out, char kind, std::string_view bytes) {
  out += kind;
  const auto n = static_cast<uint32_t>(bytes.size());
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xFF);
  out.append(bytes);
}

// The canonical form of a DOM, written as a string that two DOMs share exactly when they are
// the same. Text is compared as it renders: runs of white space are one blank, and a blank at
// either end of a text, which collapses with its neighbour's or at a block's edge, is dropped
// (where the layout keeps such a blank is the layout contract's to check). `opens` receives,
// for every element, its position in the string and its node; `places` the page offset of
// every element and text at its position in the string.
class Canonical {
 public:
  std::string text;
  std::vector<std::pair<size_t, const GumboNode*>> opens;
  std::vector<std::pair<size_t, const GumboNode*>> nodes;

  Canonical(const Dom& dom, bool record) : dom_(dom), record_(record) {
    struct Frame {
      const GumboVector* children;
      unsigned next;
      TextMode mode;
    };
    std::vector<Frame> stack{{&dom.output->document->v.document.children, 0, TextMode::Collapse}};
    while (!stack.empty()) {
      Frame& f = stack.back();
      if (f.next == f.children->length) {
        flush(f.mode);
        stack.pop_back();
        if (!stack.empty()) text += '>';
        continue;
      }
      const auto* node = static_cast<const GumboNode*>(f.children->data[f.next++]);
      switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          if (record_ && pending_.empty()) nodes.emplace_back(text.size(), node);
          pending_.append(node->v.text.text);
          break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          const TextMode mode = f.mode;
          flush(mode);
          open(node);
          const GumboElement& e = node->v.element;
          stack.push_back({&e.children, 0, mode == TextMode::Collapse ? text_mode(e) : mode});
          break;
        }
        default: break;  // comments and the document's own nodes
      }
    }
  }

 private:
  void open(const GumboNode* node) {
    if (record_) {
      opens.emplace_back(text.size(), node);
      nodes.emplace_back(text.size(), node);
    }
    const GumboElement& e = node->v.element;
    text += '<';
    text += static_cast<char>('0' + e.tag_namespace);
    put_field(text, 'n', element_name(dom_, e));
    for (unsigned i = 0; i < e.attributes.length; ++i) {
      const auto* a = static_cast<const GumboAttribute*>(e.attributes.data[i]);
      text += static_cast<char>('0' + a->attr_namespace);
      put_field(text, 'a', a->name);
      put_field(text, 'v', a->value);
    }
    text += '|';
  }

  void flush(TextMode mode) {
    if (pending_.empty()) return;
    if (mode == TextMode::Exact) {
      put_field(text, 't', pending_);
    } else if (mode == TextMode::Collapse) {
      std::string collapsed;
      collapsed.reserve(pending_.size());
      for (size_t i = 0; i < pending_.size(); ++i) {
        const size_t mark = marked_space_at(pending_, i);
        if (!mark && !is_html_space(pending_[i])) {
          collapsed += pending_[i];
        } else if (!collapsed.empty() && collapsed.back() != ' ') {
          collapsed += ' ';
        }
        if (mark) i += mark - 1;
      }
      if (!collapsed.empty() && collapsed.back() == ' ') collapsed.pop_back();
      if (!collapsed.empty()) put_field(text, 't', collapsed);
    }
    pending_.clear();
  }

  const Dom& dom_;
  std::string pending_;  // adjacent text, comments between them left out
  bool record_;
};

// ---------------------------------------------------------------------------------------
// What differs.

// For every site, where the DOM puts the elements its tag made: each one's parent, as a site,
// or as the tag of an element the parser implied.
std::vector<std::vector<int64_t>> places(const Dom& dom, const Canonical& canonical) {
  std::vector<std::vector<int64_t>> out(dom.page.sites.size());
  for (const auto& [position, node] : canonical.opens) {
    const int64_t site = site_of(dom, node);
    if (site < 0) continue;
    const GumboNode* parent = node->parent;
    int64_t where = -2;
    if (parent && is_element(parent)) {
      where = site_of(dom, parent);
      if (where < 0) where = -3 - static_cast<int64_t>(parent->v.element.tag);
    }
    out[static_cast<size_t>(site)].push_back(where);
  }
  return out;
}

FormatError moved_error(const Site& site) {
  const std::string name(site.name);
  std::string message;
  if (site.self_closed && !has_trait(site.name, kVoidElement)) {
    message = "formatted template moves <" + name + "> in the browser DOM: it is written self-closed, but <" + name +
              "> is not a void element, so the HTML parser keeps it open";
  } else if (has_trait(site.name, kFormattingElement)) {
    message = "formatted template moves the formatting element <" + name +
              "> in the browser DOM: a block closes it and the HTML parser re-opens it around the new white space";
  } else {
    message = "formatted template changes the browser DOM at <" + name + ">";
  }
  return make_format_error(FormatErrorKind::Verification, std::move(message), site.range);
}

// The template's root item that holds the template offset `t` (or the first after it).
std::optional<ByteRange> root_item_at(const ast::Template& tree, uint32_t t) {
  std::optional<ByteRange> last;
  for (const ast::TemplateElement& e : tree.elements) {
    ByteRange r{};
    if (const ast::Node* node = ast::node_if(e)) {
      r = {start_of(node->start_tag().token), end_of(node->start_tag().token)};
      if (const auto* with_body = std::get_if<ast::Node::WithBody>(&node->value))
        r.end = end_of(with_body->end_tag.token);
    } else if (const ast::Expr* expr = ast::expr_if(e)) {
      r = {start_of(expr->token), end_of(expr->token)};
    } else {
      const auto& token = std::get<ast::Text>(e.value).token;
      r = {start_of(token), end_of(token)};
    }
    if (r.end > t) return r;
    last = r;
  }
  return last;
}

// The first site whose elements the two DOMs place differently: it moved. Else the text
// differs: the element open at the first difference of the canonical forms, or the root item
// that holds it.
FormatError difference_error(const Dom& before, const Canonical& a, const Dom& after, const Canonical& b,
                             const ast::Template& before_tree) {
  if (before.page.sites.size() == after.page.sites.size()) {
    const auto pa = places(before, a);
    const auto pb = places(after, b);
    for (size_t i = 0; i < pa.size(); ++i)
      if (pa[i] != pb[i]) return moved_error(before.page.sites[i]);
  }
  const size_t first = static_cast<size_t>(
      std::mismatch(a.text.begin(), a.text.end(), b.text.begin(), b.text.end()).first - a.text.begin());
  for (auto it = a.opens.rbegin(); it != a.opens.rend(); ++it) {
    if (it->first > first) continue;
    const int64_t site = site_of(before, it->second);
    if (site >= 0) {
      const Site& s = before.page.sites[static_cast<size_t>(site)];
      return make_format_error(FormatErrorKind::Verification,
                               "formatted template changes the browser DOM at <" + std::string(s.name) + ">", s.range);
    }
  }
  // No element of the template holds the difference: name the root item where it starts.
  uint32_t page = 0;
  for (const auto& [position, node] : a.nodes) {
    if (position > first) break;
    const std::string& html = before.reading.html;
    const char* data = is_element(node) ? node->v.element.original_tag.data : node->v.text.original_text.data;
    if (data && data >= html.data() && data <= html.data() + html.size())
      page = page_offset_of_html(before.reading, static_cast<uint32_t>(data - html.data()));
  }
  return make_format_error(FormatErrorKind::Verification, "formatted template changes the browser DOM",
                           root_item_at(before_tree, template_offset(before.page, page)));
}

// The element where a reading stopped: the site whose start tag stands at `page_offset` of
// `read` (the output's sites are the input's, in the same order), else, in the input, the
// element whose body holds it or the template's root item there.
std::optional<ByteRange> element_at(const Dom& read, uint32_t page_offset, const Dom& input,
                                    const ast::Template& before_tree) {
  const auto& sites = read.page.sites;
  auto it = std::lower_bound(sites.begin(), sites.end(), page_offset,
                             [](const Site& s, uint32_t o) { return s.page_offset < o; });
  if (it != sites.end() && it->page_offset == page_offset && sites.size() == input.page.sites.size())
    return input.page.sites[static_cast<size_t>(it - sites.begin())].range;
  if (&read != &input) return std::nullopt;
  if (const int64_t parent = parent_at(read.page, page_offset); parent >= 0)
    return input.page.sites[static_cast<size_t>(parent)].range;
  return root_item_at(before_tree, template_offset(read.page, page_offset));
}

FormatStatus read_failure(ReadStatus status, const Dom& read, const Dom& input, const ast::Template& before_tree) {
  if (status == ReadStatus::TooDeep)
    return fail(make_format_error(FormatErrorKind::Verification, "template nests too deeply for the browser DOM check",
                                  element_at(read, read.reading.too_deep_at, input, before_tree)));
  std::optional<ByteRange> range;
  if (read.reading.growth_at != UINT32_MAX) range = element_at(read, read.reading.growth_at, input, before_tree);
  return fail(make_format_error(FormatErrorKind::Verification, "template is too large for the browser DOM check", range));
}

}  // namespace

namespace {

FormatStatus check(std::string_view before, const ast::Template& before_tree, std::string_view after,
                   const ast::Template& after_tree, bool shortcut) {
  const Reading readings[] = {Reading::Text, Reading::Empty};
  Dom input[2];
  int count = 2;
  for (int k = 0; k < count; ++k) {
    auto page = build_page(before, before_tree, readings[k]);
    if (!page) return fail(FormatErrorKind::Internal, "template tree does not fit its text in the browser DOM check");
    if (!page->has_expressions) count = 1;  // the output holds the same expressions
    if (const ReadStatus s = read_dom(std::move(*page), input[k]); s != ReadStatus::Read)
      return read_failure(s, input[k], input[k], before_tree);
    if (k == 0 && shortcut && dom_is_the_template(input[0])) return support::Unit{};
  }
  for (int k = 0; k < count; ++k) {
    auto page = build_page(after, after_tree, readings[k]);
    if (!page) return fail(FormatErrorKind::Internal, "template tree does not fit its text in the browser DOM check");
    Dom output;
    if (const ReadStatus s = read_dom(std::move(*page), output); s != ReadStatus::Read)
      return read_failure(s, output, input[k], before_tree);
    {
      const Canonical a(input[k], false);
      const Canonical b(output, false);
      if (a.text == b.text) continue;
    }
    const Canonical a(input[k], true);
    const Canonical b(output, true);
    return fail(difference_error(input[k], a, output, b, before_tree));
  }
  return support::Unit{};
}

}  // namespace

FormatStatus check_browser_dom(std::string_view before, const ast::Template& before_tree, std::string_view after,
                               const ast::Template& after_tree) {
  return check(before, before_tree, after, after_tree, true);
}

FormatStatus compare_browser_doms(std::string_view before, const ast::Template& before_tree, std::string_view after,
                                  const ast::Template& after_tree) {
  return check(before, before_tree, after, after_tree, false);
}

bool dom_is_the_templates_tree(std::string_view text, const ast::Template& tree) {
  auto page = build_page(text, tree, Reading::Text);
  Dom dom;
  return page && read_dom(std::move(*page), dom) == ReadStatus::Read && dom_is_the_template(dom);
}

std::optional<BrowserDepths> browser_depths(std::string_view text, const ast::Template& tree) {
  auto page = build_page(text, tree, Reading::Text);
  Dom dom;
  if (!page || read_dom(std::move(*page), dom, SIZE_MAX) != ReadStatus::Read) return std::nullopt;
  // Element depths, where the context the fragment is parsed in and the document elements
  // the builder implies count nothing (the model does not count them either).
  size_t deepest = 0;
  const std::string& html = dom.reading.html;
  std::vector<std::pair<const GumboNode*, size_t>> stack{{dom.output->document, 0}};
  while (!stack.empty()) {
    auto [node, depth] = stack.back();
    stack.pop_back();
    if (is_element(node)) {
      const GumboElement& e = node->v.element;
      const bool context = e.original_tag.data >= html.data() &&
                           e.original_tag.data < html.data() + dom.reading.prefix_size;
      const bool implied = (node->parse_flags & GUMBO_INSERTION_IMPLIED) && e.tag_namespace == GUMBO_NAMESPACE_HTML &&
                           (e.tag == GUMBO_TAG_HTML || e.tag == GUMBO_TAG_HEAD || e.tag == GUMBO_TAG_BODY);
      if (!context && !implied) deepest = std::max(deepest, ++depth);
    } else if (node->type != GUMBO_NODE_DOCUMENT) {
      continue;
    }
    const GumboVector& children = children_of(node);
    for (unsigned i = 0; i < children.length; ++i)
      stack.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth);
  }
  return BrowserDepths{dom.reading.most_counted, deepest};
}

}  // namespace velto::template_formatter
