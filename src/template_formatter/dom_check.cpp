#include "template_formatter/dom_check.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/ascii.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

using support::ascii_iequals;

bool is_space_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool is_tag_name_start(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// ---------------------------------------------------------------------------------------
// The page as a browser reads it.

// One element of the template, in document order.
struct Site {
  ByteRange range;       // the element in the template text, end tag included
  uint32_t view_offset;  // its start tag in the browser view
  std::string_view name;
  bool self_closed = false;
};

struct BrowserView {
  std::string html;
  std::vector<Site> sites;
};

// A span of the template text that the browser view writes otherwise.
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

// The tree builder (gumbo 0.10) inserts the text that ends a form after it has taken the form
// off its stack: `<form>x</form>` puts the `x` after the form, where a following blank then
// joins it. An empty comment before each `</form` ends that text inside the form; comments
// are not compared.
void flush_text_before_form_ends(BrowserView& view) {
  constexpr std::string_view kFlush = "<!---->";
  const std::string& html = view.html;
  std::vector<size_t> at;
  for (size_t i = html.find("</"); i != std::string::npos; i = html.find("</", i + 2))
    if (ascii_iequals(std::string_view(html).substr(i + 2, 4), "form") &&
        (i + 6 == html.size() || !is_tag_name_start(html[i + 6])))
      at.push_back(i);
  if (at.empty()) return;
  std::string out;
  out.reserve(html.size() + at.size() * kFlush.size());
  size_t cursor = 0;
  size_t next_site = 0;
  for (size_t k = 0; k <= at.size(); ++k) {
    const size_t end = k < at.size() ? at[k] : html.size();
    // Sites up to this insertion move by the insertions before it.
    for (; next_site < view.sites.size() && view.sites[next_site].view_offset < end + (k == at.size()); ++next_site)
      view.sites[next_site].view_offset += static_cast<uint32_t>(k * kFlush.size());
    out.append(html, cursor, end - cursor);
    if (k < at.size()) out += kFlush;
    cursor = end;
  }
  view.html = std::move(out);
}

// The browser view of `text`, or nothing when a token of the tree does not fit the text.
std::optional<BrowserView> browser_view(std::string_view text, const ast::Template& tree) {
  std::vector<Substitution> subs;
  BrowserView view;
  // Comments inside tags become one blank: `<p{# c #}id=x>` must not read as `<pid=x>`.
  // They come first, so that the sort keeps them before the same comment of the tree's list.
  struct None {};
  const bool fits = walk_in_order(tree, None{}, [&](const ast::TemplateElement& e, None, Inner<None>& inner) {
    if (const ast::Expr* expr = ast::expr_if(e)) {
      if (!valid_token(expr->token, text.size())) return false;
      subs.push_back({start_of(expr->token), end_of(expr->token), kNeutralText});
      return true;
    }
    const ast::Node* node = ast::node_if(e);
    if (!node) return true;
    const ast::HtmlStartTag& tag = node->start_tag();
    if (!valid_token(tag.token, text.size())) return false;
    Site site{{start_of(tag.token), end_of(tag.token)}, 0, tag.name.content, false};
    tag_substitutions(tag, subs);
    if (const auto* with_body = std::get_if<ast::Node::WithBody>(&node->value)) {
      if (!valid_token(with_body->end_tag.token, text.size())) return false;
      site.range.end = end_of(with_body->end_tag.token);
      for (const ast::Comment& c : with_body->end_tag.comments)
        subs.push_back({start_of(c.token), end_of(c.token), " "});
      inner.body = &*with_body->body;
    } else {
      site.self_closed = tag.is_self_closing;
    }
    view.sites.push_back(site);
    return true;
  });
  if (!fits) return std::nullopt;
  for (const ast::Comment& c : tree.comments)
    if (c.token.content.starts_with("{#")) subs.push_back({start_of(c.token), end_of(c.token), ""});
  std::stable_sort(subs.begin(), subs.end(), [](const Substitution& a, const Substitution& b) {
    return a.start != b.start ? a.start < b.start : a.end > b.end;
  });

  // One pass writes the view and moves each site's start to it; both run in text order, and
  // no substitution covers a start tag's first byte.
  view.html.reserve(text.size());
  uint32_t cursor = 0;
  size_t next_site = 0;
  auto place_sites = [&](uint32_t upto) {
    for (; next_site < view.sites.size() && view.sites[next_site].range.start < upto; ++next_site)
      view.sites[next_site].view_offset =
          static_cast<uint32_t>(view.html.size() - (cursor - view.sites[next_site].range.start));
  };
  for (const Substitution& s : subs) {
    if (s.start < cursor) continue;  // inside one already written (a comment in a value)
    if (s.end > text.size() || s.start > s.end) return std::nullopt;
    view.html.append(text.substr(cursor, s.start - cursor));
    cursor = s.start;
    place_sites(s.start);
    view.html.append(s.text);
    cursor = s.end;
  }
  view.html.append(text.substr(cursor));
  cursor = static_cast<uint32_t>(text.size());
  place_sites(cursor + 1);
  flush_text_before_form_ends(view);
  return view;
}

// ---------------------------------------------------------------------------------------
// A bound on the tree builder's work. Its scope tests walk its stack of open elements and
// its re-opening walks its list of active formatting elements, at most once or a few times a
// token; a page whose depth stays under a bound keeps that linear. A light tokenizer follows
// the view's tags with a model that pops no more than the tree builder would: an end tag pops
// only to its own element, and only across elements that it closes implicitly; a formatting
// element counts as active until its own end tag.

constexpr size_t kMaxBrowserDepth = 1024;

constexpr std::array<std::string_view, 14> kFormattingElements = {
    "a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"};

constexpr std::array<std::string_view, 19> kVoidElements = {
    "area", "base",  "basefont", "bgsound", "br",    "col",   "embed", "frame",  "hr",  "image",
    "img",  "input", "keygen",   "link",    "meta",  "param", "source", "track", "wbr"};

// HTML elements whose text the tokenizer reads up to their own end tag (those it may read
// as markup are read as markup: more tags only raise the modelled depth).
constexpr std::array<std::string_view, 6> kRawTextElements = {"plaintext", "script", "style",
                                                              "textarea",  "title",  "xmp"};

// Start tags that leave SVG and MathML content.
constexpr std::array<std::string_view, 44> kBreakOut = {
    "b",    "big",  "blockquote", "body", "br",   "center", "code",  "dd",     "div",    "dl",   "dt",
    "em",   "embed", "h1",        "h2",   "h3",   "h4",     "h5",    "h6",     "head",   "hr",   "i",
    "img",  "li",   "listing",    "menu", "meta", "nobr",   "ol",    "p",      "pre",    "ruby", "s",
    "small", "span", "strong",    "strike", "sub", "sup",   "table", "tt",     "u",      "ul",   "var"};

// Foreign elements whose content is HTML again.
constexpr std::array<std::string_view, 9> kIntegrationPoints = {
    "foreignobject", "desc", "title", "mi", "mo", "mn", "ms", "mtext", "annotation-xml"};

// Start tags that close an open `p`.
constexpr std::array<std::string_view, 38> kClosesP = {
    "address", "article", "aside",  "blockquote", "center", "details", "dialog",  "dir",       "div",    "dl",
    "fieldset", "figcaption", "figure", "footer", "header", "hgroup",  "main",    "menu",      "nav",    "ol",
    "p",       "search",  "section", "summary",   "ul",     "h1",      "h2",      "h3",        "h4",     "h5",
    "h6",      "pre",     "listing", "form",      "li",     "dd",      "dt",      "plaintext"};

// Where a button scope ends.
constexpr std::array<std::string_view, 10> kScopeEnds = {"applet", "button", "caption", "html",  "marquee",
                                                         "object", "table",  "td",      "template", "th"};

constexpr std::array<std::string_view, 4> kItemCrossings = {"address", "div", "p", "span"};

// A start tag of one of these closes an element of its own name that is the current one.
constexpr std::array<std::string_view, 10> kClosesItsKind = {"dd", "dt",  "li", "option", "p",
                                                              "td", "th", "tr", "table", "optgroup"};

template <size_t N>
bool names_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::any_of(names.begin(), names.end(), [&](std::string_view n) { return ascii_iequals(name, n); });
}

class DepthModel {
 public:
  // False as soon as the modelled depth passes the bound.
  bool run(std::string_view html) {
    size_t i = 0;
    while ((i = html.find('<', i)) != std::string_view::npos) {
      if (html.substr(i, 4) == "<!--") {
        i = skip_past(html, i + 4, "-->");
      } else if (i + 1 < html.size() && (html[i + 1] == '!' || html[i + 1] == '?')) {
        i = skip_past(html, i + 2, ">");
      } else if (i + 2 < html.size() && html[i + 1] == '/' && is_tag_name_start(html[i + 2])) {
        const std::string name = read_name(html, i + 2);
        i = skip_past(html, i + 2, ">");
        end_tag(name);
      } else if (i + 1 < html.size() && is_tag_name_start(html[i + 1])) {
        const std::string name = read_name(html, i + 1);
        bool self_closing = false;
        i = skip_start_tag(html, i + 1 + name.size(), self_closing);
        if (!start_tag(name, self_closing)) return false;
        if (raw_text() && stack_.back().name == name) i = skip_raw_text(html, i, name);
      } else {
        ++i;
      }
    }
    return true;
  }

 private:
  static size_t skip_past(std::string_view html, size_t from, std::string_view what) {
    const size_t at = html.find(what, std::min(from, html.size()));
    return at == std::string_view::npos ? html.size() : at + what.size();
  }

  static std::string read_name(std::string_view html, size_t from) {
    size_t end = from;
    while (end < html.size() && !is_space_byte(html[end]) && html[end] != '/' && html[end] != '>') ++end;
    return support::ascii_lowercase(html.substr(from, end - from));
  }

  // Past the tag's `>`; quoted attribute values may hold one.
  static size_t skip_start_tag(std::string_view html, size_t i, bool& self_closing) {
    char last = 0;
    while (i < html.size() && html[i] != '>') {
      const char c = html[i];
      if ((c == '"' || c == '\'') && last == '=') {
        const size_t close = html.find(c, i + 1);
        if (close == std::string_view::npos) return html.size();
        i = close + 1;
        last = c;
        continue;
      }
      if (!is_space_byte(c)) last = c;
      ++i;
    }
    self_closing = last == '/';
    return i < html.size() ? i + 1 : i;
  }

  static size_t skip_raw_text(std::string_view html, size_t i, std::string_view name) {
    if (name == "plaintext") return html.size();
    for (;; ++i) {
      i = html.find("</", i);
      if (i == std::string_view::npos) return html.size();
      if (ascii_iequals(html.substr(i + 2, name.size()), name)) return i;
    }
  }

  // Whether the current node's content is SVG or MathML.
  bool foreign_content() const {
    return !stack_.empty() && stack_.back().foreign && !names_one_of(stack_.back().name, kIntegrationPoints);
  }

  bool start_tag(const std::string& name, bool self_closing) {
    // An HTML element in SVG or MathML closes the foreign elements. `font` does so only with
    // some attributes: the model keeps them open and reads what follows as HTML, which can
    // only raise its depth.
    if (foreign_content() && names_one_of(name, kBreakOut))
      while (foreign_content()) pop_to(stack_.size() - 1);
    const bool foreign = name == "svg" || name == "math" || (foreign_content() && name != "font");
    if (!foreign) {
      if (name == "li") close_item({"li"});
      if (name == "dd" || name == "dt") close_item({"dd", "dt"});
      if (names_one_of(name, kClosesP) || name == "hr" || name == "xmp") close_p();
    }
    if ((!foreign && names_one_of(name, kVoidElements)) || (foreign && self_closing)) return true;
    if (!stack_.empty() && stack_.back().name == name && names_one_of(name, kClosesItsKind)) pop_to(stack_.size() - 1);
    stack_.push_back({name, foreign});
    if (!foreign) counted(name) += 1;
    if (names_one_of(name, kFormattingElements)) formatting_.push_back(name);
    return stack_.size() + formatting_.size() <= kMaxBrowserDepth;
  }

  // A `p` in button scope: the scope ends at the elements listed, and at every foreign one
  // (more than the tree builder's list, so the model pops no more than it does).
  void close_p() {
    if (open_p_ == 0) return;
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& e = stack_[k];
      if (e.foreign || names_one_of(e.name, kScopeEnds)) return;
      if (e.name == "p") {
        pop_to(k);
        return;
      }
    }
  }

  // An open list item of the same kind, reached across formatting elements, span, address,
  // div and p only (the tree builder goes across every element but the special ones).
  void close_item(std::initializer_list<std::string_view> kinds) {
    if (open_items_ == 0) return;
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& e = stack_[k];
      if (e.foreign) return;
      if (std::find(kinds.begin(), kinds.end(), e.name) != kinds.end()) {
        pop_to(k);
        return;
      }
      if (!names_one_of(e.name, kFormattingElements) && !names_one_of(e.name, kItemCrossings)) return;
    }
  }

  // Whether the tokenizer reads the current element's text up to its end tag.
  bool raw_text() const {
    return !stack_.empty() && !stack_.back().foreign && names_one_of(stack_.back().name, kRawTextElements);
  }

  void end_tag(const std::string& name) {
    if (names_one_of(name, kFormattingElements)) close_formatting(name);
    for (size_t k = stack_.size(); k-- > 0;) {
      if (stack_[k].name == name) {
        pop_to(k);
        return;
      }
      // Across another element only where the tree builder closes it implicitly too.
      if (!names_one_of(stack_[k].name, kFormattingElements) && stack_[k].name != "span") return;
    }
  }

  // A formatting element counts as active until its own end tag.
  void close_formatting(const std::string& name) {
    auto it = std::find(formatting_.rbegin(), formatting_.rend(), name);
    if (it != formatting_.rend()) formatting_.erase(std::next(it).base());
  }

  // The count that an open HTML element of this name adds to (a dummy for other names).
  size_t& counted(std::string_view name) {
    if (name == "p") return open_p_;
    if (name == "li" || name == "dd" || name == "dt") return open_items_;
    return uncounted_;
  }

  void pop_to(size_t size) {
    while (stack_.size() > size) {
      if (!stack_.back().foreign) counted(stack_.back().name) -= 1;
      stack_.pop_back();
    }
  }

  struct Open {
    std::string name;
    bool foreign;  // an SVG or MathML element
  };
  std::vector<Open> stack_;
  std::vector<std::string> formatting_;
  size_t open_p_ = 0;      // open HTML p elements
  size_t open_items_ = 0;  // open HTML li, dd and dt elements
  size_t uncounted_ = 0;
};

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
      void* block = used_ <= budget_ ? std::malloc(chunk) : nullptr;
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
// The canonical form.

// The element's tag name: the standard's for known tags, the written one, lowered, for the
// rest (y-… tags, foreign elements the library does not name).
std::string element_name(const GumboElement& e) {
  if (e.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(e.tag);
  GumboStringPiece piece = e.original_tag;
  if (piece.length > 0) gumbo_tag_from_original_text(&piece);
  return support::ascii_lowercase(std::string_view(piece.data, piece.length));
}

enum class TextMode : uint8_t { Collapse, Exact, Ignore };

// Script and style text in SVG too: it is code, which the embedded formatters may rewrite.
TextMode text_mode(const GumboElement& e) {
  if (e.tag == GUMBO_TAG_SCRIPT || e.tag == GUMBO_TAG_STYLE) return TextMode::Ignore;
  if (e.tag_namespace != GUMBO_NAMESPACE_HTML) return TextMode::Collapse;
  switch (e.tag) {
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_LISTING: return TextMode::Exact;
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
// the same. `opens` receives, for every element, its position in the string and its node.
class Canonical {
 public:
  std::string text;
  std::vector<std::pair<size_t, const GumboNode*>> opens;

  explicit Canonical(const GumboNode* document, bool record) : record_(record) {
    struct Frame {
      const GumboVector* children;
      unsigned next;
      TextMode mode;
    };
    std::vector<Frame> stack{{&document->v.document.children, 0, TextMode::Collapse}};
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
        case GUMBO_NODE_CDATA: pending_.append(node->v.text.text); break;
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
    if (record_) opens.emplace_back(text.size(), node);
    const GumboElement& e = node->v.element;
    text += '<';
    text += static_cast<char>('0' + e.tag_namespace);
    put_field(text, 'n', element_name(e));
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
    } else if (mode == TextMode::Collapse &&
               !std::all_of(pending_.begin(), pending_.end(), is_space_byte)) {
      std::string collapsed;
      collapsed.reserve(pending_.size());
      for (char c : pending_) {
        if (!is_space_byte(c)) {
          collapsed += c;
        } else if (collapsed.empty() || collapsed.back() != ' ') {
          collapsed += ' ';
        }
      }
      put_field(text, 't', collapsed);
    }
    pending_.clear();
  }

  std::string pending_;  // adjacent text, comments between them left out
  bool record_;
};

// ---------------------------------------------------------------------------------------
// Which element moved.

constexpr int64_t kNoSite = -1;

// The site whose start tag made `node` (a re-opened copy keeps the tag of its original), or
// kNoSite for an element the parser implied.
int64_t site_of(const BrowserView& view, const GumboNode* node) {
  const GumboStringPiece& tag = node->v.element.original_tag;
  if (tag.length < 2 || tag.data[1] == '/' || tag.data < view.html.data() ||
      tag.data >= view.html.data() + view.html.size())
    return kNoSite;
  const auto offset = static_cast<uint32_t>(tag.data - view.html.data());
  auto it = std::lower_bound(view.sites.begin(), view.sites.end(), offset,
                             [](const Site& s, uint32_t o) { return s.view_offset < o; });
  if (it == view.sites.end() || it->view_offset != offset) return kNoSite;
  return it - view.sites.begin();
}

// For every site, where the DOM puts the elements its tag made: each one's parent, as a site,
// or as the tag of an element the parser implied.
std::vector<std::vector<int64_t>> places(const BrowserView& view, const Canonical& dom) {
  std::vector<std::vector<int64_t>> out(view.sites.size());
  for (const auto& [position, node] : dom.opens) {
    const int64_t site = site_of(view, node);
    if (site == kNoSite) continue;
    const GumboNode* parent = node->parent;
    int64_t where = -2;
    if (parent && (parent->type == GUMBO_NODE_ELEMENT || parent->type == GUMBO_NODE_TEMPLATE)) {
      where = site_of(view, parent);
      if (where == kNoSite) where = -3 - static_cast<int64_t>(parent->v.element.tag);
    }
    out[static_cast<size_t>(site)].push_back(where);
  }
  return out;
}

FormatError moved_error(const Site& site) {
  const std::string name(site.name);
  std::string message;
  if (site.self_closed && !names_one_of(site.name, kVoidElements)) {
    message = "formatted template moves <" + name + "> in the browser DOM: it is written self-closed, but <" + name +
              "> is not a void element, so the HTML parser keeps it open";
  } else if (names_one_of(site.name, kFormattingElements)) {
    message = "formatted template moves the formatting element <" + name +
              "> in the browser DOM: a block closes it and the HTML parser re-opens it around the new white space";
  } else {
    message = "formatted template changes the browser DOM at <" + name + ">";
  }
  return make_format_error(FormatErrorKind::Verification, std::move(message), site.range);
}

// The first site whose elements the two DOMs place differently; else the element open at
// the first difference of the canonical forms.
FormatError difference_error(const BrowserView& before_view, const Canonical& before, const BrowserView& after_view,
                             const Canonical& after) {
  if (before_view.sites.size() == after_view.sites.size()) {
    const auto a = places(before_view, before);
    const auto b = places(after_view, after);
    for (size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return moved_error(before_view.sites[i]);
  }
  const size_t first = static_cast<size_t>(
      std::mismatch(before.text.begin(), before.text.end(), after.text.begin(), after.text.end()).first -
      before.text.begin());
  for (auto it = before.opens.rbegin(); it != before.opens.rend(); ++it) {
    if (it->first > first) continue;
    const int64_t site = site_of(before_view, it->second);
    if (site != kNoSite) return moved_error(before_view.sites[static_cast<size_t>(site)]);
  }
  return verification_error("formatted template changes the browser DOM");
}

FormatError too_deep_error() { return verification_error("template nests too deeply for the browser DOM check"); }

FormatError too_large_error() { return verification_error("template is too large for the browser DOM check"); }

// ---------------------------------------------------------------------------------------
// Where the DOM can differ. New white space moves nothing in a DOM whose elements nest as the
// template's do: there it only lengthens text, or makes text of only white space, which the
// canonical form drops. It moves elements where tree construction closes an element early
// (a block in `p`, an item in its own kind) or leaves one open (`/>` on a non-void element,
// markup the template does not parse), so that a formatting element is re-opened at the
// next text, white space included; where text is foster-parented out of a table; and where
// SVG or MathML content ends early. The scan flags every element of these kinds, generously:
// a flag costs only the check.

// The scope bits of the SVG or MathML content and of a select; the bits above them belong
// to kNestingScopes.
enum Scope : uint32_t {
  kForeign = 1u << 0,
  kInSelect = 1u << 1,
  kFirstNestingScope = 2,
};

constexpr std::array<std::string_view, 11> kHeadContent = {"base",    "basefont", "bgsound", "link",  "meta", "noframes",
                                                           "noscript", "script",  "style",   "template", "title"};

// Elements whose text HTML reads as text, where the template may see markup.
constexpr std::array<std::string_view, 5> kTextOnly = {"iframe", "noembed", "noframes", "noscript", "title"};

// Elements whose body the template and HTML both read as text.
constexpr std::array<std::string_view, 6> kRawInBoth = {"plaintext", "script", "style", "textarea", "xmp", "title"};

constexpr std::array<std::string_view, 9> kTableParts = {"caption", "col",   "colgroup", "tbody", "td",
                                                         "tfoot",   "th",    "thead",    "tr"};

constexpr std::array<std::string_view, 6> kNeverSafe = {"frame",    "frameset", "image",
                                                        "isindex",  "plaintext", "template"};

// The lower-case name, or empty when it is longer than any name the scan tells apart.
std::string_view lower_name(std::string_view name, std::array<char, 16>& buffer) {
  if (name.size() > buffer.size()) return {};
  for (size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    buffer[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return {buffer.data(), name.size()};
}

bool is_one_of(std::string_view lower, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), lower) != names.end();
}

template <size_t N>
bool is_one_of(std::string_view lower, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), lower) != names.end();
}

bool is_heading(std::string_view n) { return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6'; }

bool is_ruby_part(std::string_view n) { return is_one_of(n, {"rb", "rp", "rt", "rtc"}); }

// An element inside which tree construction closes it, or another one, early when one of the
// start tags `ends` names follows: the element's body opens the scope, and such a tag inside
// it is flagged.
struct NestingScope {
  bool (*opens)(std::string_view);
  bool (*ends)(std::string_view);
};

template <const std::string_view& Name>
bool named(std::string_view n) {
  return n == Name;
}

constexpr std::string_view kP = "p", kLi = "li", kOptgroup = "optgroup", kA = "a", kNobr = "nobr", kForm = "form",
                           kButton = "button";

constexpr NestingScope kNestingScopes[] = {
    {named<kP>, [](std::string_view n) { return is_one_of(n, kClosesP) || is_one_of(n, {"table", "hr", "xmp"}); }},
    {is_heading, is_heading},
    {named<kLi>, named<kLi>},
    {[](std::string_view n) { return n == "dd" || n == "dt"; }, [](std::string_view n) { return n == "dd" || n == "dt"; }},
    {[](std::string_view n) { return n == "option"; }, [](std::string_view n) { return n == "option" || n == "optgroup"; }},
    {named<kOptgroup>, named<kOptgroup>},
    {named<kA>, named<kA>},
    {named<kNobr>, named<kNobr>},
    {named<kForm>, named<kForm>},
    {named<kButton>, named<kButton>},
    {is_ruby_part, is_ruby_part},
};

bool is_table_context(std::string_view n) { return is_one_of(n, {"table", "tbody", "thead", "tfoot", "tr", "colgroup"}); }

// Whether `child` may stand in the table context `parent` without being foster-parented or
// closing an element.
bool fits_table_context(std::string_view parent, std::string_view child) {
  if (is_one_of(child, {"script", "style", "template"})) return parent != "colgroup" || child == "template";
  if (parent == "table") return is_one_of(child, kTableParts);
  if (parent == "colgroup") return child == "col";
  if (parent == "tr") return child == "td" || child == "th";
  return is_one_of(child, {"tr", "td", "th"});  // a table section
}

// Whether a table part stands where tree construction keeps it.
bool table_part_in_place(std::string_view parent, std::string_view part) {
  if (part == "tr") return is_one_of(parent, {"table", "tbody", "thead", "tfoot"});
  if (part == "td" || part == "th") return is_one_of(parent, {"tr", "tbody", "thead", "tfoot", "table"});
  if (part == "col") return parent == "colgroup" || parent == "table";
  return parent == "table";
}

// Whether text holds markup that the template did not parse as elements.
bool holds_markup(std::string_view text) {
  for (size_t i = text.find('<'); i != std::string_view::npos && i + 1 < text.size(); i = text.find('<', i + 1)) {
    const char c = text[i + 1];
    if (is_tag_name_start(c) || c == '/' || (c == '!' && !text.substr(i).starts_with("<!--"))) return true;
    if (c == '!') {
      const size_t end = text.find("-->", i + 4);
      if (end == std::string_view::npos) return true;
      i = end;
    }
  }
  return false;
}

class DomRisk {
 public:
  // True when an element of the kinds above occurs.
  bool scan(const ast::Template& tree) {
    return !walk_in_order(tree, Frame{}, [&](const ast::TemplateElement& e, const Frame& f, Inner<Frame>& inner) {
      return !risky(e, f, inner);
    });
  }

 private:
  struct Frame {
    std::array<char, 16> parent{};  // lower-case; empty at the top and for names the scan ignores
    size_t parent_size = 0;
    uint32_t scope = 0;
    bool top = true;
  };

  bool risky(const ast::TemplateElement& e, const Frame& f, Inner<Frame>& inner_body) {
    const std::string_view parent(f.parent.data(), f.parent_size);
    const uint32_t scope = f.scope;
    const bool top = f.top;
    if (const auto* text = std::get_if<ast::Text>(&e.value)) {
      const std::string_view t = text->token.content;
      const bool blank = is_html_blank(t) || (t.starts_with("<!--") && t.ends_with("-->"));
      if (!blank && (is_table_context(parent) || parent == "head" || parent == "html" || (top && seen_html_)))
        return true;
      return !is_one_of(parent, kRawInBoth) && holds_markup(t) && !is_doctype_or_comment(t);
    }
    if (ast::is_expr(e))
      return is_table_context(parent) || parent == "head" || parent == "html" || (top && seen_html_);
    const ast::Node& node = ast::as_node(e);
    const ast::HtmlStartTag& tag = node.start_tag();
    std::array<char, 16> buffer{};
    const std::string_view n = lower_name(tag.name.content, buffer);
    if (top && seen_html_) return true;
    if (n == "html") {
      if (!top || seen_html_) return true;
      seen_html_ = true;
    } else if (is_one_of(n, kNeverSafe)) {
      return true;
    }
    if (tag.is_self_closing && !(scope & kForeign) && !is_one_of(n, kVoidElements) &&
        tag.name.content.find('-') == std::string_view::npos)
      return true;
    if (is_table_context(parent) && !fits_table_context(parent, n)) return true;
    if (is_one_of(n, kTableParts) && !table_part_in_place(parent, n)) return true;
    if (is_one_of(parent, kTextOnly)) return true;
    if (parent == "head" && !is_one_of(n, kHeadContent)) return true;
    if (parent == "html" && n != "head" && n != "body") return true;
    if ((n == "head" || n == "body") && parent != "html" && !top) return true;
    for (size_t i = 0; i < std::size(kNestingScopes); ++i)
      if ((scope & (1u << (kFirstNestingScope + i))) && kNestingScopes[i].ends(n)) return true;
    if ((scope & kForeign) && (is_one_of(n, kBreakOut) || n == "font")) return true;
    // In a select the tree builder drops the tags of other elements and keeps their text.
    if ((scope & kInSelect) && !is_one_of(n, {"option", "optgroup", "hr", "script", "template"})) return true;
    const auto* with_body = std::get_if<ast::Node::WithBody>(&node.value);
    if (!with_body) return false;
    uint32_t inner = scope;
    for (size_t i = 0; i < std::size(kNestingScopes); ++i)
      if (kNestingScopes[i].opens(n)) inner |= 1u << (kFirstNestingScope + i);
    if (n == "select") inner |= kInSelect;
    if (n == "svg" || n == "math") inner |= kForeign;
    if (is_one_of(n, kIntegrationPoints)) inner &= ~kForeign;
    inner_body.body = &*with_body->body;
    inner_body.payload = Frame{buffer, n.size(), inner, false};
    return false;
  }

  static bool is_doctype_or_comment(std::string_view t) {
    return (t.starts_with("<!--") && t.ends_with("-->")) ||
           (t.size() > 9 && ascii_iequals(t.substr(0, 9), "<!doctype") && t.ends_with(">") &&
            t.find('<', 1) == std::string_view::npos);
  }

  bool seen_html_ = false;
};

}  // namespace

FormatStatus check_browser_dom(std::string_view before, const ast::Template& before_tree, std::string_view after,
                               const ast::Template& after_tree) {
  auto before_view = browser_view(before, before_tree);
  auto after_view = browser_view(after, after_tree);
  if (!before_view || !after_view)
    return fail(FormatErrorKind::Internal, "template tree does not fit its text in the browser DOM check");
  if (!DepthModel().run(before_view->html) || !DepthModel().run(after_view->html)) return fail(too_deep_error());
  Arena before_arena(kFixedBudget + kBytesPerByte * before_view->html.size());
  Arena after_arena(kFixedBudget + kBytesPerByte * after_view->html.size());
  const GumboOutput* before_dom = parse_html(before_arena, before_view->html);
  if (!before_dom) return fail(too_large_error());
  const GumboOutput* after_dom = parse_html(after_arena, after_view->html);
  if (!after_dom) return fail(too_large_error());
  {
    const Canonical a(before_dom->document, false);
    const Canonical b(after_dom->document, false);
    if (a.text == b.text) return support::Unit{};
  }
  const Canonical a(before_dom->document, true);
  const Canonical b(after_dom->document, true);
  return fail(difference_error(*before_view, a, *after_view, b));
}

bool may_differ_in_browser(const ast::Template& tree) { return DomRisk().scan(tree); }

}  // namespace velto::template_formatter
