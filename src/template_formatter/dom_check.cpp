#include "template_formatter/dom_check.hpp"

#include <gumbo.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/ascii.hpp"
#include "template_formatter/html_page.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

using support::ascii_iequals;

// ---------------------------------------------------------------------------------------
// The page as a browser reads it.

constexpr int64_t kRoot = -1;
constexpr int64_t kNoSite = -2;

// One element of the template, in document order.
struct Site {
  ByteRange range;       // the element in the template text, end tag included
  uint32_t page_offset;  // its start tag in the page
  std::string_view name;
  int64_t parent;        // the site whose body holds it, or kRoot
  bool self_closed = false;
};

// How `{{ … }}` renders: as text, or as nothing (None shown empty, an empty csrf field).
enum class Reading : uint8_t { Text, Empty };

struct Page {
  std::string text;
  std::vector<Site> sites;
  // Sorted: where the template element whose body the page holds there changes, from the
  // offset on.
  std::vector<std::pair<uint32_t, int64_t>> parents;
  // Sorted: (template offset, page offset) where the two move apart or together again.
  std::vector<std::pair<uint32_t, uint32_t>> anchors;
  PageContext context = PageContext::Body;
  bool has_expressions = false;  // else both readings are the same page
};

// A span of the template text that the page writes otherwise.
struct Substitution {
  uint32_t start;
  uint32_t end;
  std::string_view text;
};

constexpr std::string_view kNeutralText = "x";
constexpr std::string_view kNeutralValue = "\"\"";

uint32_t start_of(const ast::Token& t) { return static_cast<uint32_t>(t.start_index()); }
uint32_t end_of(const ast::Token& t) { return static_cast<uint32_t>(t.end_index()); }

// An attribute value that the formatter lays out as Python or as a nested template.
bool is_code_value(std::string_view tag_name, const ast::HtmlAttr& attr) {
  if (attr.kind == ast::HtmlAttrKind::Expression || attr.kind == ast::HtmlAttrKind::Template) return true;
  const std::string_view key = attr.key.content;
  return ascii_iequals(key, "y-for") || ascii_iequals(key, "#y-key") ||
         (ascii_iequals(tag_name, "y-for") && ascii_iequals(key, "each")) ||
         (ascii_iequals(tag_name, "y-fill") && ascii_iequals(key, "data"));
}

// Control-flow tags render as their bodies.
bool renders_as_body(std::string_view name) {
  return name == "y-if" || name == "y-elif" || name == "y-else" || name == "y-for" || name == "y-empty" ||
         name == "y-raw";
}

void tag_substitutions(const ast::HtmlStartTag& tag, std::vector<Substitution>& out) {
  for (const ast::HtmlAttr& attr : tag.attrs)
    if (attr.value && is_code_value(tag.name.content, attr))
      out.push_back({start_of(*attr.value), end_of(*attr.value), kNeutralValue});
  for (const ast::Comment& c : tag.comments) out.push_back({start_of(c.token), end_of(c.token), " "});
}

bool valid_token(const ast::Token& t, size_t size) {
  return t.start_index() <= t.end_index() && t.end_index() <= size;
}

// Visits the elements of `tree` in document order without recursion. `visit(element,
// payload, inner)` sees each element with the payload of its body; it sets `inner` to a body
// to visit next (with that body's payload), and returns false to stop the walk (then so does
// walk_in_order).
template <class Payload>
struct Inner {
  const ast::Template* body = nullptr;
  Payload payload{};
};

template <class Payload, class Visit>
bool walk_in_order(const ast::Template& tree, Payload root, Visit&& visit) {
  struct Frame {
    const ast::List<ast::TemplateElement>* elements;
    size_t next;
    Payload payload;
  };
  std::vector<Frame> stack{{&tree.elements, 0, std::move(root)}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    if (f.next == f.elements->size()) {
      stack.pop_back();
      continue;
    }
    const ast::TemplateElement& e = (*f.elements)[f.next++];
    const Payload payload = f.payload;  // `f` does not outlive a push
    Inner<Payload> inner;
    if (!visit(e, payload, inner)) return false;
    if (inner.body) stack.push_back({&inner.body->elements, 0, std::move(inner.payload)});
  }
  return true;
}

// Where the template lands: found from its first element, looking through control-flow tags
// (a `y-for` of rows is a row template).
PageContext landing(const ast::Template& tree) {
  std::vector<std::pair<const ast::List<ast::TemplateElement>*, size_t>> stack{{&tree.elements, 0}};
  while (!stack.empty()) {
    auto& [elements, next] = stack.back();
    if (next == elements->size()) {
      stack.pop_back();
      continue;
    }
    const ast::TemplateElement& e = (*elements)[next++];
    if (const auto* text = std::get_if<ast::Text>(&e.value)) {
      const std::string_view t = text->token.content;
      if (is_html_blank(t) || t.starts_with("<!--")) continue;
      const bool doctype = t.size() >= 9 && ascii_iequals(t.substr(0, 9), "<!doctype");
      return doctype && stack.size() == 1 ? PageContext::Document : PageContext::Body;
    }
    const ast::Node* node = ast::node_if(e);
    if (!node) return PageContext::Body;
    const std::string_view name = node->start_tag().name.content;
    if (renders_as_body(name)) {
      const auto* with_body = std::get_if<ast::Node::WithBody>(&node->value);
      if (with_body && stack.size() < 64) stack.push_back({&with_body->body->elements, 0});
      continue;
    }
    if (ascii_iequals(name, "html")) return stack.size() == 1 ? PageContext::Document : PageContext::Body;
    if (ascii_iequals(name, "tr")) return PageContext::TableBody;
    if (ascii_iequals(name, "td") || ascii_iequals(name, "th")) return PageContext::Row;
    if (ascii_iequals(name, "col")) return PageContext::ColumnGroup;
    if (ascii_iequals(name, "option") || ascii_iequals(name, "optgroup")) return PageContext::Select;
    if (has_trait(name, kTablePart)) return PageContext::Table;
    return PageContext::Body;
  }
  return PageContext::Body;
}

// The page of `text` in one reading, or nothing when a token of the tree does not fit the
// text.
std::optional<Page> build_page(std::string_view text, const ast::Template& tree, Reading reading) {
  std::vector<Substitution> subs;
  std::deque<std::string> owned;  // replacement texts made here
  Page page;
  page.context = landing(tree);
  std::vector<std::pair<uint32_t, int64_t>> parents;  // in template offsets, unsorted
  // Comments inside tags become one blank: `<p{# c #}id=x>` must not read as `<pid=x>`.
  // They come first, so that the sort keeps them before the same comment of the tree's list.
  const bool fits = walk_in_order(tree, kRoot, [&](const ast::TemplateElement& e, int64_t parent,
                                                   Inner<int64_t>& inner) {
    if (const ast::Expr* expr = ast::expr_if(e)) {
      if (!valid_token(expr->token, text.size())) return false;
      page.has_expressions = true;
      subs.push_back({start_of(expr->token), end_of(expr->token),
                      reading == Reading::Text ? kNeutralText : std::string_view()});
      return true;
    }
    const ast::Node* node = ast::node_if(e);
    if (!node) return true;
    const ast::HtmlStartTag& tag = node->start_tag();
    if (!valid_token(tag.token, text.size())) return false;
    const auto* with_body = std::get_if<ast::Node::WithBody>(&node->value);
    if (with_body && !valid_token(with_body->end_tag.token, text.size())) return false;
    if (renders_as_body(tag.name.content)) {
      subs.push_back({start_of(tag.token), end_of(tag.token), {}});
      if (with_body) {
        subs.push_back({start_of(with_body->end_tag.token), end_of(with_body->end_tag.token), {}});
        inner.body = &*with_body->body;
        inner.payload = parent;
      }
      return true;
    }
    const auto index = static_cast<int64_t>(page.sites.size());
    Site site{{start_of(tag.token), end_of(tag.token)}, 0, tag.name.content, parent, false};
    tag_substitutions(tag, subs);
    if (with_body) {
      site.range.end = end_of(with_body->end_tag.token);
      for (const ast::Comment& c : with_body->end_tag.comments)
        subs.push_back({start_of(c.token), end_of(c.token), " "});
      inner.body = &*with_body->body;
      inner.payload = index;
      parents.emplace_back(end_of(tag.token), index);
      parents.emplace_back(start_of(with_body->end_tag.token), parent);
    } else {
      site.self_closed = tag.is_self_closing;
      // A component written self-closed renders where the template closes it.
      if (tag.is_self_closing && tag.name.content.starts_with("y-") && tag.token.content.ends_with("/>")) {
        owned.push_back("></" + std::string(tag.name.content) + ">");
        subs.push_back({end_of(tag.token) - 2, end_of(tag.token), owned.back()});
      }
    }
    page.sites.push_back(site);
    return true;
  });
  if (!fits) return std::nullopt;
  for (const ast::Comment& c : tree.comments)
    if (c.token.content.starts_with("{#")) subs.push_back({start_of(c.token), end_of(c.token), ""});
  std::stable_sort(subs.begin(), subs.end(), [](const Substitution& a, const Substitution& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });

  // One pass writes the page and records where the template's offsets land in it.
  page.text.reserve(text.size());
  uint32_t cursor = 0;
  page.anchors.emplace_back(0, 0);
  for (const Substitution& s : subs) {
    if (s.start < cursor) continue;  // inside one already written (a comment in a value)
    if (s.end > text.size() || s.start > s.end) return std::nullopt;
    page.text.append(text.substr(cursor, s.start - cursor));
    page.anchors.emplace_back(s.start, static_cast<uint32_t>(page.text.size()));
    page.text.append(s.text);
    cursor = s.end;
    page.anchors.emplace_back(s.end, static_cast<uint32_t>(page.text.size()));
  }
  page.text.append(text.substr(cursor));
  auto to_page = [&](uint32_t t) {
    auto it = std::upper_bound(page.anchors.begin(), page.anchors.end(), std::pair<uint32_t, uint32_t>{t, UINT32_MAX});
    --it;  // the first anchor is (0, 0)
    return it->second + (t - it->first);
  };
  for (Site& site : page.sites) site.page_offset = to_page(site.range.start);
  page.parents.reserve(parents.size() + 1);
  page.parents.emplace_back(0, kRoot);
  for (const auto& [t, parent] : parents) page.parents.emplace_back(to_page(t), parent);
  std::stable_sort(page.parents.begin(), page.parents.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return page;
}

// The template offset of a page offset.
uint32_t template_offset(const Page& page, uint32_t p) {
  // Anchors are sorted by both fields; the last one at or before `p`.
  auto it = std::upper_bound(page.anchors.begin(), page.anchors.end(), p,
                             [](uint32_t v, const std::pair<uint32_t, uint32_t>& a) { return v < a.second; });
  --it;
  return it->first + (p - it->second);
}

// The template element whose body holds the page at `p` (kRoot for the top).
int64_t parent_at(const Page& page, uint32_t p) {
  auto it = std::upper_bound(page.parents.begin(), page.parents.end(), p,
                             [](uint32_t v, const std::pair<uint32_t, int64_t>& a) { return v < a.first; });
  --it;
  return it->second;
}

// ---------------------------------------------------------------------------------------
// The tree builder, on an arena that is released at once: its own teardown recurses on the
// depth of the DOM. A budget bounds the arena, so that a page whose DOM grows faster than its
// text (formatting elements that every block re-opens) is refused instead of exhausting
// memory.

class Arena {
 public:
  explicit Arena(size_t budget) : budget_(budget) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (void* chunk : chunks_) std::free(chunk);
  }

  // Only called from inside the tree builder: a failure leaves it through `escape`.
  void* allocate(size_t size) {
    size = (size + kAlign - 1) & ~(kAlign - 1);
    if (size > room_) {
      const size_t chunk = std::max(size, kChunk);
      used_ += chunk;
      // Zeroed: the builder leaves a field or two of its own records unset (the quirks mode
      // of a fragment's document among them), and zero is their right value.
      void* block = used_ <= budget_ ? std::calloc(1, chunk) : nullptr;
      if (!block || !keep(block)) std::longjmp(escape, 1);
      next_ = static_cast<char*>(block);
      room_ = chunk;
    }
    void* out = next_;
    next_ += size;
    room_ -= size;
    return out;
  }

  std::jmp_buf escape;

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
  static constexpr size_t kChunk = size_t{1} << 16;

  // Records a chunk without throwing through the tree builder's C frames.
  bool keep(void* block) {
    if (chunks_.size() == chunks_.capacity()) {
      std::vector<void*> grown;
      try {
        grown.reserve(chunks_.size() * 2 + 16);
      } catch (...) {
        std::free(block);
        return false;
      }
      grown.assign(chunks_.begin(), chunks_.end());
      chunks_.swap(grown);
    }
    chunks_.push_back(block);
    return true;
  }

  std::vector<void*> chunks_;
  size_t budget_;
  size_t used_ = 0;
  char* next_ = nullptr;
  size_t room_ = 0;
};

extern "C" void* arena_allocate(void* arena, size_t size) { return static_cast<Arena*>(arena)->allocate(size); }
extern "C" void arena_release(void*, void*) {}

// Several hundred bytes of tree per byte of text: documentation pages take 15 at most.
constexpr size_t kBytesPerByte = 512;
constexpr size_t kFixedBudget = size_t{32} << 20;

// The DOM of `html`, or null when it does not fit the arena. No object with a destructor
// lives between setjmp and the tree builder's return.
GumboOutput* parse_html(Arena& arena, const std::string& html) {
  GumboOptions options = kGumboDefaultOptions;

  options.allocator = arena_allocate;
  options.deallocator = arena_release;
  options.userdata = &arena;
  options.max_errors = 0;  // the check needs the tree only
  if (setjmp(arena.escape) != 0) return nullptr;
  return gumbo_parse_with_options(&options, html.data(), html.size());
}


// ---------------------------------------------------------------------------------------
// One reading of one text: the page, what the tree builder was handed, and its DOM.

// About a thousand open elements: past that the builder's scope scans would cost more than
// linear time.
constexpr size_t kMaxBrowserDepth = 1024;

enum class ReadStatus : uint8_t { Read, TooDeep, TooLarge };

struct Dom {
  Page page;
  PageReading reading;
  std::unique_ptr<Arena> arena;
  const GumboOutput* output = nullptr;
};

ReadStatus read_dom(Page page, Dom& dom, size_t limit = kMaxBrowserDepth) {
  dom.page = std::move(page);
  dom.reading = read_page(dom.page.text, dom.page.context, limit);
  if (dom.reading.too_deep) return ReadStatus::TooDeep;
  dom.arena = std::make_unique<Arena>(kFixedBudget + kBytesPerByte * dom.reading.html.size());
  dom.output = parse_html(*dom.arena, dom.reading.html);
  return dom.output ? ReadStatus::Read : ReadStatus::TooLarge;
}

// The page offset of a place in what the builder was handed.
uint32_t page_offset_of_html(const PageReading& reading, uint32_t h) {
  auto tag = std::upper_bound(reading.start_tags.begin(), reading.start_tags.end(), h,
                              [](uint32_t v, const std::pair<uint32_t, uint32_t>& a) { return v < a.second; });
  auto run = std::upper_bound(reading.text_runs.begin(), reading.text_runs.end(), h,
                              [](uint32_t v, const std::pair<uint32_t, uint32_t>& a) { return v < a.first; });
  uint32_t best_html = 0, page = 0;
  if (tag != reading.start_tags.begin()) {
    --tag;
    best_html = tag->second;
    page = tag->first;
  }
  if (run != reading.text_runs.begin()) {
    --run;
    if (run->first >= best_html) {
      best_html = run->first;
      page = run->second;  // a text node starts where its run does; escapes move what follows
    }
  }
  return page;
}

// The site whose start tag made `node` (a re-opened copy keeps the tag of its original), or
// kNoSite for an element the parser implied or that the template holds as text.
int64_t site_of(const Dom& dom, const GumboNode* node) {
  const GumboStringPiece& tag = node->v.element.original_tag;
  const std::string& html = dom.reading.html;
  if (tag.length < 2 || tag.data[1] == '/' || tag.data < html.data() || tag.data >= html.data() + html.size())
    return kNoSite;
  const auto h = static_cast<uint32_t>(tag.data - html.data());
  auto t = std::lower_bound(dom.reading.start_tags.begin(), dom.reading.start_tags.end(), h,
                            [](const std::pair<uint32_t, uint32_t>& a, uint32_t v) { return a.second < v; });
  if (t == dom.reading.start_tags.end() || t->second != h) return kNoSite;
  const uint32_t offset = t->first;
  const auto& sites = dom.page.sites;
  auto it = std::lower_bound(sites.begin(), sites.end(), offset,
                             [](const Site& s, uint32_t o) { return s.page_offset < o; });
  if (it == sites.end() || it->page_offset != offset) return kNoSite;
  return it - sites.begin();
}

bool is_element(const GumboNode* n) { return n->type == GUMBO_NODE_ELEMENT || n->type == GUMBO_NODE_TEMPLATE; }

const GumboVector& children_of(const GumboNode* n) {
  return n->type == GUMBO_NODE_DOCUMENT ? n->v.document.children : n->v.element.children;
}

// ---------------------------------------------------------------------------------------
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
      for (char c : pending_) {
        if (!is_html_space(c)) {
          collapsed += c;
        } else if (!collapsed.empty() && collapsed.back() != ' ') {
          collapsed += ' ';
        }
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

FormatError too_deep_error() { return verification_error("template nests too deeply for the browser DOM check"); }

FormatError too_large_error() { return verification_error("template is too large for the browser DOM check"); }

FormatStatus read_failure(ReadStatus status) {
  return fail(status == ReadStatus::TooDeep ? too_deep_error() : too_large_error());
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
    if (const ReadStatus s = read_dom(std::move(*page), input[k]); s != ReadStatus::Read) return read_failure(s);
    if (k == 0 && shortcut && dom_is_the_template(input[0])) return support::Unit{};
  }
  for (int k = 0; k < count; ++k) {
    auto page = build_page(after, after_tree, readings[k]);
    if (!page) return fail(FormatErrorKind::Internal, "template tree does not fit its text in the browser DOM check");
    Dom output;
    if (const ReadStatus s = read_dom(std::move(*page), output); s != ReadStatus::Read) return read_failure(s);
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
