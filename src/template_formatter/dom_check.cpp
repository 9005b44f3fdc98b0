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
// A noscript's text, where a browser with scripting reads it: it never renders, and its content
// is compared as the markup a browser without scripting reads; only where it ends counts, and
// what follows it is compared. Text that renders as written (the table's exact-text elements:
// pre, textarea, listing, xmp, plaintext) is compared exactly.
TextMode text_mode(const Dom& dom, const GumboElement& e) {
  if (e.tag == GUMBO_TAG_SCRIPT || e.tag == GUMBO_TAG_STYLE) return TextMode::Ignore;
  // Its stand-ins: noframes, and iframe where a noscript opens a template's content.
  if ((e.tag == GUMBO_TAG_NOFRAMES || e.tag == GUMBO_TAG_IFRAME) && element_name(dom, e) == "noscript")
    return TextMode::Ignore;
  if (e.tag_namespace != GUMBO_NAMESPACE_HTML || e.tag == GUMBO_TAG_UNKNOWN) return TextMode::Collapse;
  return has_trait(gumbo_normalized_tagname(e.tag), html::kExactText) ? TextMode::Exact : TextMode::Collapse;
}

void put_field(std::string& out, char kind, std::string_view bytes) {
  out += kind;
  const auto n = static_cast<uint32_t>(bytes.size());
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((n >> shift) & 0xFF);
  out.append(bytes);
}

// The canonical form of a DOM, written as a string that two DOMs share exactly when they are
// the same, a part at a time: two forms are compared as they are written, so that neither is
// ever held whole. Text is compared as it renders: runs of white space are one blank, and a
// blank at either end of a text, which collapses with its neighbour's or at a block's edge,
// is dropped (where the layout keeps such a blank is the layout contract's to check).
class Canonical {
 public:
  explicit Canonical(const Dom& dom)
      : dom_(dom), stack_{{&dom.output->document->v.document.children, 0, TextMode::Collapse}} {}

  std::string text;  // written and not yet taken
  size_t taken = 0;  // the bytes of the form before `text`
  size_t at() const { return taken + text.size(); }

  // Traces the walk up to the position `limit`: the last element opened there that the
  // template's own tags made, and the page offset of the last element or text begun.
  void trace(size_t limit) {
    tracing_ = true;
    limit_ = limit;
  }
  int64_t traced_site = kNoSite;
  uint32_t traced_page = 0;

  // Writes the next part of the form to `text`: false once the walk is done.
  bool step() {
    while (!stack_.empty()) {
      Frame& f = stack_.back();
      if (f.next == f.children->length) {
        flush(f.mode);
        stack_.pop_back();
        if (!stack_.empty()) text += '>';
        return true;
      }
      const auto* node = static_cast<const GumboNode*>(f.children->data[f.next++]);
      switch (node->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
          if (pending_.empty()) begun(node);
          pending_.append(node->v.text.text);
          break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
          const TextMode mode = f.mode;
          flush(mode);
          begun(node);
          open(node);
          const GumboElement& e = node->v.element;
          stack_.push_back({&e.children, 0, mode == TextMode::Collapse ? text_mode(dom_, e) : mode});
          return true;
        }
        default: break;  // comments and the document's own nodes
      }
    }
    return false;
  }

 private:
  struct Frame {
    const GumboVector* children;
    unsigned next;
    TextMode mode;
  };

  void begun(const GumboNode* node) {
    if (!tracing_ || at() > limit_) return;
    const std::string& html = dom_.reading.html;
    const bool element = is_element(node);
    const char* data = element ? node->v.element.original_tag.data : node->v.text.original_text.data;
    if (data && data >= html.data() && data <= html.data() + html.size())
      traced_page = page_offset_of_html(dom_.reading, static_cast<uint32_t>(data - html.data()));
    if (element)
      if (const int64_t site = site_of(dom_, node); site >= 0) traced_site = site;
  }

  void open(const GumboNode* node) {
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
  std::vector<Frame> stack_;
  std::string pending_;  // adjacent text, comments between them left out
  bool tracing_ = false;
  size_t limit_ = 0;
};

// Where the canonical forms of two DOMs first differ, or nothing when they are the same.
std::optional<size_t> first_difference(const Dom& a, const Dom& b) {
  Canonical ca(a);
  Canonical cb(b);
  size_t ia = 0;  // read so far of ca.text and of cb.text: the same bytes
  size_t ib = 0;
  auto refill = [](Canonical& c, size_t& i) {
    if (i < c.text.size()) return;
    c.taken += c.text.size();
    c.text.clear();
    i = 0;
    while (c.text.empty() && c.step()) {
    }
  };
  for (;;) {
    refill(ca, ia);
    refill(cb, ib);
    const size_t n = std::min(ca.text.size() - ia, cb.text.size() - ib);
    if (n == 0) {
      if (ca.text.size() == ia && cb.text.size() == ib) return std::nullopt;
      return ca.taken + ia;  // one form is a part of the other
    }
    const char* pa = ca.text.data() + ia;
    const size_t same = static_cast<size_t>(std::mismatch(pa, pa + n, cb.text.data() + ib).first - pa);
    if (same < n) return ca.taken + ia + same;
    ia += n;
    ib += n;
  }
}

// ---------------------------------------------------------------------------------------
// What differs.

// For every site, where the DOM puts the elements its tag made: each one's parent, as a site,
// or as the tag of an element the parser implied.
std::vector<std::vector<int64_t>> places(const Dom& dom) {
  std::vector<std::vector<int64_t>> out(dom.page.sites.size());
  std::vector<std::pair<const GumboVector*, unsigned>> stack{{&dom.output->document->v.document.children, 0}};
  while (!stack.empty()) {
    auto& [children, next] = stack.back();
    if (next == children->length) {
      stack.pop_back();
      continue;
    }
    const auto* node = static_cast<const GumboNode*>(children->data[next++]);
    if (!is_element(node)) continue;
    if (const int64_t site = site_of(dom, node); site >= 0) {
      const GumboNode* parent = node->parent;
      int64_t where = -2;
      if (parent && is_element(parent)) {
        where = site_of(dom, parent);
        if (where < 0) where = -3 - static_cast<int64_t>(parent->v.element.tag);
      }
      out[static_cast<size_t>(site)].push_back(where);
    }
    stack.emplace_back(&node->v.element.children, 0);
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

// The page's root item that holds the template offset `t` (or the first after it).
std::optional<ByteRange> root_item_at(const ast::List<ast::TemplateElement>& items, uint32_t t) {
  std::optional<ByteRange> last;
  for (const ast::TemplateElement& e : items) {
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
// differs: the last element of the template opened at or before `first`, where the canonical
// forms part, or the root item that holds the difference.
FormatError difference_error(const Dom& before, const Dom& after, size_t first) {
  if (before.page.sites.size() == after.page.sites.size()) {
    const auto pa = places(before);
    const auto pb = places(after);
    for (size_t i = 0; i < pa.size(); ++i)
      if (pa[i] != pb[i]) return moved_error(before.page.sites[i]);
  }
  Canonical a(before);
  a.trace(first);
  while (a.at() <= first && a.step()) {
    a.taken += a.text.size();
    a.text.clear();
  }
  if (a.traced_site >= 0) {
    const Site& s = before.page.sites[static_cast<size_t>(a.traced_site)];
    return make_format_error(FormatErrorKind::Verification,
                             "formatted template changes the browser DOM at <" + std::string(s.name) + ">", s.range);
  }
  // No element of the template holds the difference: name the root item where it starts.
  return make_format_error(FormatErrorKind::Verification, "formatted template changes the browser DOM",
                           root_item_at(*before.page.items, template_offset(before.page, a.traced_page)));
}

// The element where a reading stopped: the site whose start tag stands at `page_offset` of
// `read` (the output's sites are the input's, in the same order), else, in the input, the
// element whose body holds it or the template's root item there.
std::optional<ByteRange> element_at(const Dom& read, uint32_t page_offset, const Dom& input) {
  const auto& sites = read.page.sites;
  auto it = std::lower_bound(sites.begin(), sites.end(), page_offset,
                             [](const Site& s, uint32_t o) { return s.page_offset < o; });
  if (it != sites.end() && it->page_offset == page_offset && sites.size() == input.page.sites.size())
    return input.page.sites[static_cast<size_t>(it - sites.begin())].range;
  if (&read != &input) return std::nullopt;
  if (const int64_t parent = parent_at(read.page, page_offset); parent >= 0)
    return input.page.sites[static_cast<size_t>(parent)].range;
  return root_item_at(*read.page.items, template_offset(read.page, page_offset));
}

FormatStatus read_failure(ReadStatus status, const Dom& read, const Dom& input) {
  if (status == ReadStatus::TooDeep)
    return fail(make_format_error(FormatErrorKind::Verification, "template nests too deeply for the browser DOM check",
                                  element_at(read, read.reading.too_deep_at, input)));
  std::optional<ByteRange> range;
  if (read.reading.growth_at != UINT32_MAX) range = element_at(read, read.reading.growth_at, input);
  return fail(make_format_error(FormatErrorKind::Verification, "template is too large for the browser DOM check", range));
}

}  // namespace

namespace {

FormatStatus internal_failure() {
  return fail(FormatErrorKind::Internal, "template tree does not fit its text in the browser DOM check");
}

// The pages of a text in both readings of `{{ … }}`, each made when first needed.
class PageSet {
 public:
  PageSet(std::string_view text, const ast::Template& tree) : text_(text), tree_(tree) {}

  // Null when a token of the tree does not fit the text.
  std::vector<Page>* get(Reading reading) {
    auto& pages = pages_[reading == Reading::Text ? 0 : 1];
    if (!pages) pages = build_pages(text_, tree_, reading);
    return pages ? &*pages : nullptr;
  }

  // Page `i` in one reading, for a browser with scripting on or off; the set keeps no copy.
  Page take(size_t i, Reading reading, bool scripting) {
    Page out = std::move((*get(reading))[i]);
    out.scripting = scripting;
    return out;
  }

 private:
  std::string_view text_;
  const ast::Template& tree_;
  std::optional<std::vector<Page>> pages_[2];
};

// The same page, read with scripting off.
Page without_scripting(const Page& page) {
  Page out = page;
  out.scripting = false;
  return out;
}

// Reads each page of `text` as text, with scripting on and, where a noscript was read as raw
// text, off, and hands each DOM to `use` (one budget for them all): false as soon as a page
// is not read or `use` answers false.
template <class Use>
bool each_reading(std::string_view text, const ast::Template& tree, size_t limit, Use use) {
  PageSet pages(text, tree);
  const std::vector<Page>* all = pages.get(Reading::Text);
  if (!all) return false;
  Budget budget(check_budget(text.size()));
  for (size_t i = 0; i < all->size(); ++i) {
    Dom on;
    if (read_dom(pages.take(i, Reading::Text, true), on, budget, limit) != ReadStatus::Read || !use(on))
      return false;
    if (!on.reading.noscript) continue;
    Dom off;
    if (read_dom(without_scripting(on.page), off, budget, limit) != ReadStatus::Read || !use(off)) return false;
  }
  return true;
}

FormatStatus check(std::string_view before, const ast::Template& before_tree, std::string_view after,
                   const ast::Template& after_tree, bool shortcut) {
  // One budget for all the DOMs of the check, counted on the template's own bytes; a
  // reading's input and output are compared and let go before the next reading is read.
  Budget budget(check_budget(before.size()));
  PageSet inputs(before, before_tree);
  PageSet outputs(after, after_tree);
  const std::vector<Page>* pages = inputs.get(Reading::Text);
  if (!pages) return internal_failure();
  const size_t count = pages->size();
  const Reading readings[] = {Reading::Text, Reading::Empty};
  for (size_t i = 0; i < count; ++i) {
    // The page's readings: `{{ … }}` as text and as nothing (the same page where it holds
    // none), with scripting on and, where a noscript was read as raw text, off.
    const size_t n = (*pages)[i].has_expressions ? 2 : 1;
    const PageContext context = (*pages)[i].context;
    Page kept[2][2];            // by side (input, output) and reading: read with scripting on
    bool has_kept[2][2] = {};
    bool noscript = false;
    for (int scripting = 1; scripting >= 0; --scripting) {
      if (!scripting && !noscript) break;
      // A side's page in one reading: the one read with scripting on, or the set's.
      auto page_of = [&](PageSet& set, int side, size_t k) {
        if (!has_kept[side][k]) return set.take(i, readings[k], scripting);
        Page page = std::move(kept[side][k]);
        page.scripting = scripting;
        return page;
      };
      size_t m = n;
      for (size_t k = 0; k < m; ++k) {
        if (!inputs.get(readings[k]) || inputs.get(readings[k])->size() != count) return internal_failure();
        Dom input;
        if (const ReadStatus s = read_dom(page_of(inputs, 0, k), input, budget); s != ReadStatus::Read)
          return read_failure(s, input, input);
        noscript = noscript || input.reading.noscript;
        // With scripting on, the pages are kept for the reading with scripting off, where a
        // noscript asks for one; their DOMs go at the end of the reading.
        auto keep = [&](int side, Dom& dom) {
          if (!scripting) return;
          kept[side][k] = std::move(dom.page);
          has_kept[side][k] = true;
        };
        if (k == 0 && shortcut && dom_is_the_template(input)) {
          keep(0, input);
          break;
        }
        const std::vector<Page>* those = outputs.get(readings[k]);
        if (!those) return internal_failure();
        // The layout keeps the template's tree, and with it where each body lands.
        if (those->size() != count || (has_kept[1][k] ? kept[1][k] : (*those)[i]).context != context)
          return fail(verification_error("formatted template changes the browser DOM"));
        Dom output;
        if (const ReadStatus s = read_dom(page_of(outputs, 1, k), output, budget); s != ReadStatus::Read)
          return read_failure(s, output, input);
        if (const auto first = first_difference(input, output)) return fail(difference_error(input, output, *first));
        if (k == 0 && shortcut && m == 2 && empty_reading_builds_these_elements(input) &&
            empty_reading_builds_these_elements(output))
          m = 1;
        keep(0, input);
        keep(1, output);
      }
    }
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
  return each_reading(text, tree, kMaxBrowserDepth, [](const Dom& dom) { return dom_is_the_template(dom); });
}

bool empty_reading_builds_the_same_elements(std::string_view text, const ast::Template& tree) {
  return each_reading(text, tree, kMaxBrowserDepth,
                      [](const Dom& dom) { return empty_reading_builds_these_elements(dom); });
}

namespace {

// The depth of the DOM the builder made, where the context the fragment is parsed in and the
// document elements the builder implies count nothing (the model does not count them either).
size_t built_depth(const Dom& dom) {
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
  return deepest;
}

}  // namespace

std::optional<BrowserDepths> browser_depths(std::string_view text, const ast::Template& tree) {
  std::optional<BrowserDepths> closest;
  const auto margin = [](const BrowserDepths& d) {
    return static_cast<int64_t>(d.counted) - static_cast<int64_t>(d.built);
  };
  const bool read = each_reading(text, tree, SIZE_MAX, [&](const Dom& dom) {
    const BrowserDepths depths{dom.reading.most_counted, built_depth(dom)};
    if (!closest || margin(depths) < margin(*closest)) closest = depths;
    return true;
  });
  return read ? closest : std::nullopt;
}

}  // namespace velto::template_formatter
