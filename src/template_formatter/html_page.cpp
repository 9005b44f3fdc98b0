#include "template_formatter/html_page.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "support/ascii.hpp"
#include "support/white_space.hpp"

namespace velto::template_formatter {

namespace {

constexpr uint32_t V = kVoidElement, F = kFormattingElement, S = kSpecialElement, P = kClosesParagraph,
                   B = kBreaksOutOfForeign, RC = kRcdataElement, RT = kRawTextElement, SC = kScriptElement,
                   PT = kPlaintextElement, BS = kButtonScopeEnd, X = kExactText, T = kTablePart;

// Sorted by name. Stand-ins, where the tree builder (gumbo 0.10.1) lags today's standard:
// it predates `search`, and leaves `main` out of the special elements, which both behave as
// `section` does; it predates `dialog`, which closes a p as `div` does and, like `div`, is
// crossed where list items close (it is not special, `div` is: a misnested end tag across it
// is the one difference left); it reads `noscript` as a browser with scripting off does, where
// `noframes` is read as a browser with scripting on reads `noscript`; and it still expands
// `isindex` and takes `menuitem` for a void element, which today are ordinary elements, as an
// unknown name is.
constexpr HtmlElement kElements[] = {
    {"a", F, {}},
    {"address", S | P, {}},
    {"applet", S | BS, {}},
    {"area", V | S, {}},
    {"article", S | P, {}},
    {"aside", S | P, {}},
    {"b", F | B, {}},
    {"base", V | S, {}},
    {"basefont", V | S, {}},
    {"bgsound", V | S, {}},
    {"big", F | B, {}},
    {"blockquote", S | P | B, {}},
    {"body", S | B, {}},
    {"br", V | S | B, {}},
    {"button", S, {}},
    {"caption", S | BS | T, {}},
    {"center", S | P | B, {}},
    {"code", F | B, {}},
    {"col", V | S | T, {}},
    {"colgroup", S | T, {}},
    {"dd", S | P | B, {}},
    {"details", S | P, {}},
    {"dialog", P, "div"},
    {"dir", S | P, {}},
    {"div", S | P | B, {}},
    {"dl", S | P | B, {}},
    {"dt", S | P | B, {}},
    {"em", F | B, {}},
    {"embed", V | S | B, {}},
    {"fieldset", S | P, {}},
    {"figcaption", S | P, {}},
    {"figure", S | P, {}},
    {"font", F, {}},
    {"footer", S | P, {}},
    {"form", S | P, {}},
    {"frame", V | S, {}},
    {"frameset", S, {}},
    {"h1", S | P | B, {}},
    {"h2", S | P | B, {}},
    {"h3", S | P | B, {}},
    {"h4", S | P | B, {}},
    {"h5", S | P | B, {}},
    {"h6", S | P | B, {}},
    {"head", S | B, {}},
    {"header", S | P, {}},
    {"hgroup", S | P, {}},
    {"hr", V | S | P | B, {}},
    {"html", S | BS, {}},
    {"i", F | B, {}},
    {"iframe", S | RT, {}},
    {"image", V, {}},
    {"img", V | S | B, {}},
    {"input", V | S, {}},
    {"isindex", 0, "velto-isindex"},
    {"keygen", V | S, {}},
    {"li", S | P | B, {}},
    {"link", V | S, {}},
    {"listing", S | P | B | X, {}},
    {"main", S | P, "section"},
    {"marquee", S | BS, {}},
    {"menu", S | P | B, {}},
    {"menuitem", 0, "velto-menuitem"},
    {"meta", V | S | B, {}},
    {"nav", S | P, {}},
    {"nobr", F | B, {}},
    {"noembed", S | RT, {}},
    {"noframes", S | RT, {}},
    {"noscript", S | RT, "noframes"},
    {"object", S | BS, {}},
    {"ol", S | P | B, {}},
    {"p", S | P | B, {}},
    {"param", V | S, {}},
    {"plaintext", S | P | PT | X, {}},
    {"pre", S | P | B | X, {}},
    {"ruby", B, {}},
    {"s", F | B, {}},
    {"script", S | SC, {}},
    {"search", S | P, "section"},
    {"section", S | P, {}},
    {"select", S, {}},
    {"small", F | B, {}},
    {"source", V | S, {}},
    {"span", B, {}},
    {"strike", F | B, {}},
    {"strong", F | B, {}},
    {"style", S | RT, {}},
    {"sub", B, {}},
    {"summary", S | P, {}},
    {"sup", B, {}},
    {"table", S | P | B | BS, {}},
    {"tbody", S | T, {}},
    {"td", S | BS | T, {}},
    {"template", S | BS, {}},
    {"textarea", S | RC | X, {}},
    {"tfoot", S | T, {}},
    {"th", S | BS | T, {}},
    {"thead", S | T, {}},
    {"title", S | RC, {}},
    {"tr", S | T, {}},
    {"track", V | S, {}},
    {"tt", F | B, {}},
    {"u", F | B, {}},
    {"ul", S | P | B, {}},
    {"var", B, {}},
    {"wbr", V | S, {}},
    {"xmp", S | P | RT | X, {}},
};

using support::is_ascii_letter;

bool is_space(char c) { return support::is_html_space(c); }

// ---------------------------------------------------------------------------------------
// The tokenizer.

struct Attribute {
  std::string_view name;   // as written; the tokenizer lowers it
  std::string_view value;  // as written, quotes removed
};

struct Tag {
  std::string name;  // lower case
  bool end = false;
  bool self_closing = false;
  std::vector<Attribute> kept;  // only those tree construction reads
  // Of a formatting element: a digest of all its attributes, which the builder compares
  // when it limits how many copies of one element the list of active elements holds.
  std::string digest;
};

// FNV-1a over the attributes by name, the first of each name kept, as the tokenizer keeps it.
std::string attribute_digest(std::vector<std::pair<std::string, std::string_view>>& all) {
  std::stable_sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  uint64_t h = 1469598103934665603ull;
  auto mix = [&](std::string_view bytes) {
    for (char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    h = (h ^ 0xFFu) * 1099511628211ull;
  };
  for (size_t i = 0; i < all.size(); ++i) {
    if (i > 0 && all[i].first == all[i - 1].first) continue;
    mix(all[i].first);
    mix(all[i].second);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out(16, '0');
  for (int i = 15; i >= 0; --i, h >>= 4) out[static_cast<size_t>(i)] = kHex[h & 0xF];
  return out;
}

bool names(std::string_view written, std::string_view lower) { return support::ascii_iequals(written, lower); }

// Whether tree construction reads this attribute of the tag.
bool read_by_tree_builder(std::string_view tag, std::string_view attr) {
  if (tag == "input") return names(attr, "type");
  if (tag == "font") return names(attr, "color") || names(attr, "face") || names(attr, "size");
  if (tag == "annotation-xml") return names(attr, "encoding");
  return false;
}

// Reads the tag that starts at `html[i]` (`<` followed by a letter, or `</` and a letter) as
// the tokenizer's tag states do; returns the position after it (the end of `html` when it
// does not end: the tokenizer then emits nothing).
size_t read_tag(std::string_view html, size_t i, Tag& tag, bool& complete) {
  complete = false;
  tag.end = html[i + 1] == '/';
  size_t k = i + (tag.end ? 2 : 1);
  tag.name.clear();
  tag.kept.clear();
  tag.digest.clear();
  tag.self_closing = false;
  while (k < html.size() && !is_space(html[k]) && html[k] != '/' && html[k] != '>')
    tag.name += support::ascii_lower(html[k++]);
  const bool formatting = !tag.end && has_trait(tag.name, kFormattingElement);
  std::vector<std::pair<std::string, std::string_view>> all;
  auto done = [&](size_t at) {
    if (formatting && !all.empty()) tag.digest = attribute_digest(all);
    complete = true;
    return at;
  };
  // Attributes: the states of the standard's tokenizer, in a loop over the bytes.
  for (;;) {
    while (k < html.size() && (is_space(html[k]) || html[k] == '/')) {
      if (html[k] == '/' && k + 1 < html.size() && html[k + 1] == '>') {
        tag.self_closing = true;
        return done(k + 2);
      }
      ++k;
    }
    if (k >= html.size()) return html.size();
    if (html[k] == '>') return done(k + 1);
    // An attribute name: the first character may be `=`; then up to a space, `/`, `>` or `=`.
    const size_t name_start = k++;
    while (k < html.size() && !is_space(html[k]) && html[k] != '/' && html[k] != '>' && html[k] != '=') ++k;
    const std::string_view name = html.substr(name_start, k - name_start);
    while (k < html.size() && is_space(html[k])) ++k;
    std::string_view value;
    if (k < html.size() && html[k] == '=') {
      ++k;
      while (k < html.size() && is_space(html[k])) ++k;
      if (k >= html.size()) return html.size();
      if (html[k] == '"' || html[k] == '\'') {
        const size_t close = html.find(html[k], k + 1);
        if (close == std::string_view::npos) return html.size();
        value = html.substr(k + 1, close - k - 1);
        k = close + 1;
      } else if (html[k] != '>') {
        const size_t start = k;
        while (k < html.size() && !is_space(html[k]) && html[k] != '>') ++k;
        value = html.substr(start, k - start);
      }
    }
    if (!tag.end && read_by_tree_builder(tag.name, name)) tag.kept.push_back({name, value});
    if (formatting) all.emplace_back(support::ascii_lowercase(name), value);
  }
}

const Attribute* attribute(const Tag& tag, std::string_view name) {
  for (const Attribute& a : tag.kept)
    if (names(a.name, name)) return &a;
  return nullptr;
}

// The end of raw text or RCDATA: `</name` followed by a space, `/` or `>`.
bool ends_raw_text(std::string_view html, size_t i, std::string_view name) {
  if (html.substr(i, 2) != "</" || i + 2 + name.size() >= html.size()) return false;
  if (!support::ascii_iequals(html.substr(i + 2, name.size()), name)) return false;
  const char c = html[i + 2 + name.size()];
  return is_space(c) || c == '/' || c == '>';
}

bool names_script_at(std::string_view html, size_t i) {
  if (i + 6 >= html.size() || !support::ascii_iequals(html.substr(i, 6), "script")) return false;
  const char c = html[i + 6];
  return is_space(c) || c == '/' || c == '>';
}

// The end of script data from `i`, as the tokenizer's escaped and double-escaped states read
// it: the position of the `</script` that ends it, or the end of `html`.
size_t script_data_end(std::string_view html, size_t i) {
  enum { Data, Escaped, DoubleEscaped } state = Data;
  while (i < html.size()) {
    if (state != Data && html.substr(i, 3) == "-->") {
      state = Data;
      i += 3;
      continue;
    }
    if (html[i] != '<') {
      ++i;
      continue;
    }
    if (state == Data && html.substr(i, 4) == "<!--") {
      state = Escaped;
      i += 4;
      // `<!-->` and `<!--->` leave the escape at once.
      while (i < html.size() && html[i] == '-') ++i;
      if (i < html.size() && html[i] == '>') {
        state = Data;
        ++i;
      }
      continue;
    }
    if (html.substr(i, 2) == "</" && names_script_at(html, i + 2)) {
      if (state != DoubleEscaped) return i;
      state = Escaped;
      i += 8;
      continue;
    }
    if (state == Escaped && names_script_at(html, i + 1)) {
      state = DoubleEscaped;
      i += 7;
      continue;
    }
    ++i;
  }
  return html.size();
}

// ---------------------------------------------------------------------------------------
// The tree model. It follows the insertion modes coarsely, and pops only where the tree
// builder pops at least as much: what it cannot tell, it keeps open, which can only raise the
// count.

enum class Ns : uint8_t { Html, Svg, MathMl };

enum class Mode : uint8_t { Body, Table, TableBody, Row, Cell, Caption, ColumnGroup, Select, SelectInTable, Template };

bool table_like(Mode m) {
  return m == Mode::Table || m == Mode::TableBody || m == Mode::Row || m == Mode::Cell || m == Mode::Caption;
}

struct Open {
  std::string name;       // as handed to the tree builder (a stand-in where there is one)
  std::string_view real;  // the element's own name where it has a stand-in
  Ns ns;
  bool html_integration;  // foreign content whose children are HTML
  bool text_integration;  // MathML mi, mo, mn, ms, mtext
  Mode mode;              // the insertion mode while this element is the innermost mode element
};

struct Entry {  // the list of active formatting elements; empty name: a marker
  std::string name;
  std::string attrs;  // the attributes the builder compares (only those kept)
};

class TreeModel {
 public:
  TreeModel(PageContext context, size_t limit)
      : limit_(limit), document_(context == PageContext::Document), quirks_(document_) {
    switch (context) {
      case PageContext::Table: base_ = Mode::Table; break;
      case PageContext::TableBody: base_ = Mode::TableBody; break;
      case PageContext::Row: base_ = Mode::Row; break;
      case PageContext::ColumnGroup: base_ = Mode::ColumnGroup; break;
      case PageContext::Select: base_ = Mode::Select; break;
      default: base_ = Mode::Body; break;
    }
  }

  // An active formatting element counts twice: the builder re-opens one that is closed, so
  // that it stands on the stack again while it stays in the list.
  size_t count() const { return stack_.size() + 2 * list_.size(); }

  // Text that is not all white space ends a column group.
  void text(std::string_view t) {
    if (mode() == Mode::ColumnGroup && current_is("colgroup") &&
        !std::all_of(t.begin(), t.end(), [](char c) { return is_space(c); }))
      pop();
  }

  // A document's mode, from its doctype (without one, quirks).
  void set_quirks(bool quirks) { quirks_ = quirks; }
  bool over() const { return count() > limit_; }

  // Whether the tokenizer reads the content of the element just opened as raw text: set by
  // start_tag.
  uint32_t text_kind = 0;
  std::string text_name;

  // The name to hand the tree builder for this start tag, after the tag is processed.
  std::string written;
  // Set by start_tag and end_tag: the tag is left out (it would end the context the page is
  // parsed in, which a fragment's parser ignores), or written as `replacement` instead.
  bool drop = false;
  std::string replacement;
  std::string_view real;  // the real name when `written` is a stand-in

  // Whether a `<![CDATA[` here opens a CDATA section (foreign content).
  bool in_foreign() const { return !stack_.empty() && stack_.back().ns != Ns::Html && !integration(); }

  void start_tag(const Tag& tag) {
    text_kind = 0;
    real = {};
    written = tag.name;
    replacement.clear();
    const std::string& n = tag.name;
    drop = base_ == Mode::Select && (n == "select" || n == "input" || n == "keygen" || n == "textarea") &&
           !open_html("select");
    if (!drop) process_start(tag, 0);
  }

  // The name to hand the tree builder for this end tag.
  std::string end_tag(const std::string& name) {
    std::string out = name;
    drop = (!document_ && (name == "html" || name == "body" || name == "head")) ||
           (base_ != Mode::Body && base_ != Mode::Select && !document_ && name == "template" && !open_html("template")) ||
           (base_ == Mode::Select && name == "select" && !open_html("select"));
    if (drop) return out;
    replacement.clear();
    const HtmlElement* e = html_element(name);
    if ((e && !e->stand_in.empty()) || name == "form" || misread_integration_point(name, Ns::Svg).size() ||
        misread_integration_point(name, Ns::MathMl).size()) {
      // The stand-in's end tag where the element it ends is an HTML one.
      for (size_t k = stack_.size(); k-- > 0;)
        if (stack_[k].real == name || (stack_[k].real.empty() && stack_[k].name == name)) {
          if (stack_[k].real == name && (stack_[k].ns == Ns::Html || stack_[k].name.starts_with("velto-")))
            out = stack_[k].name;
          break;
        }
    }
    process_end(out);
    return out;
  }

 private:
  Mode mode() const { return stack_.empty() ? base_ : stack_.back().mode; }

  bool open_html(std::string_view n) const {
    for (size_t k = stack_.size(); k-- > 0;)
      if (stack_[k].ns == Ns::Html && stack_[k].name == n) return true;
    return false;
  }

  bool integration() const {
    const Open& o = stack_.back();
    return o.html_integration || o.text_integration;
  }

  bool current_is(std::string_view n) const {
    return !stack_.empty() && stack_.back().ns == Ns::Html && stack_.back().name == n;
  }

  void push(std::string name, Ns ns, Mode mode, bool html_integration = false, bool text_integration = false,
            std::string_view real_name = {}) {
    stack_.push_back({std::move(name), real_name, ns, html_integration, text_integration, mode});
  }

  void pop() {
    if (!stack_.empty()) stack_.pop_back();
  }
  void pop_to(size_t k) {
    while (stack_.size() > k) stack_.pop_back();
  }

  void add_formatting(const Tag& tag) {
    std::string attrs = tag.digest;
    for (const Attribute& a : tag.kept) {
      attrs += support::ascii_lowercase(a.name);
      attrs += '\0';
      attrs += a.value;
      attrs += '\0';
    }
    // Three of a kind since the last marker: the earliest one leaves the list.
    size_t same = 0, earliest = list_.size();
    for (size_t k = list_.size(); k-- > 0 && !list_[k].name.empty();)
      if (list_[k].name == tag.name && list_[k].attrs == attrs) {
        ++same;
        earliest = k;
      }
    if (same >= 3) list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(earliest));
    list_.push_back({tag.name, std::move(attrs)});
  }

  void insert_marker() { list_.push_back({}); }
  void clear_to_marker() {
    while (!list_.empty()) {
      const bool marker = list_.back().name.empty();
      list_.pop_back();
      if (marker) return;
    }
  }

  // The element of this name that closes at a p-closing start tag (button scope).
  void close_p() {
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& o = stack_[k];
      if (o.ns != Ns::Html) return;
      if (o.name == "p") {
        pop_to(k);
        return;
      }
      if (o.name == "button" || has_trait(o.name, kButtonScopeEnd)) return;
    }
  }

  // Inside a ruby, its parts close what they follow: the elements whose end tags the builder
  // implies (an rtc stays open for an rp or rt).
  void close_ruby_parts(bool keep_rtc) {
    bool ruby = false;
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& o = stack_[k];
      if (o.ns != Ns::Html || has_trait(o.name, kButtonScopeEnd)) break;
      if (o.name == "ruby") {
        ruby = true;
        break;
      }
    }
    if (!ruby) return;
    static constexpr std::string_view kImplied[] = {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"};
    while (!stack_.empty() && stack_.back().ns == Ns::Html &&
           std::find(std::begin(kImplied), std::end(kImplied), stack_.back().name) != std::end(kImplied) &&
           !(keep_rtc && stack_.back().name == "rtc"))
      pop();
  }

  // li, dd and dt: the nearest item of the kinds, reached across elements that are not
  // special (address, div and p excepted).
  void close_item(std::initializer_list<std::string_view> kinds) {
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& o = stack_[k];
      if (o.ns != Ns::Html) return;
      if (std::find(kinds.begin(), kinds.end(), o.name) != kinds.end()) {
        pop_to(k);
        return;
      }
      if (has_trait(o.name, kSpecialElement) && o.name != "address" && o.name != "div" && o.name != "p") return;
    }
  }

  Mode mode_of_html_element(std::string_view n, Mode outer) const {
    if (n == "table") return Mode::Table;
    if (n == "tbody" || n == "thead" || n == "tfoot") return Mode::TableBody;
    if (n == "tr") return Mode::Row;
    if (n == "td" || n == "th") return Mode::Cell;
    if (n == "caption") return Mode::Caption;
    if (n == "colgroup") return Mode::ColumnGroup;
    if (n == "template") return Mode::Template;
    if (n == "select") return table_like(outer) ? Mode::SelectInTable : Mode::Select;
    return outer;
  }

  void push_html(const std::string& n, std::string_view real_name = {}) {
    push(n, Ns::Html, mode_of_html_element(n, mode()), false, false, real_name);
  }

  void process_start(const Tag& tag, int depth) {
    if (depth > 8) return;  // every reprocessing pops first; the guard only bounds the loop
    const std::string& n = tag.name;
    // Foreign content: a start tag that breaks out closes the foreign elements first.
    if (!stack_.empty() && stack_.back().ns != Ns::Html) {
      const Open& top = stack_.back();
      const bool mathml_text = top.text_integration && n != "mglyph" && n != "malignmark";
      const bool svg_in_annotation = top.ns == Ns::MathMl && top.name == "annotation-xml" && n == "svg";
      if (!top.html_integration && !mathml_text && !svg_in_annotation) {
        const bool breaks_out =
            has_trait(n, kBreaksOutOfForeign) ||
            (n == "font" && (attribute(tag, "color") || attribute(tag, "face") || attribute(tag, "size")));
        if (!breaks_out) {
          start_foreign(tag, top.ns);
          return;
        }
        while (!stack_.empty() && stack_.back().ns != Ns::Html && !integration()) pop();
      }
    }
    const HtmlElement* e = html_element(n);
    const uint32_t traits = e ? e->traits : 0;
    const Mode m = mode();
    // An HTML element: its stand-in, whatever the model makes of the tag.
    written = e && !e->stand_in.empty() ? std::string(e->stand_in) : n;
    // In a template the tree builder ignores a form's end tag; a div ends where it is written.
    if (n == "form" && open_html("template")) written = "div";
    real = written != n ? e->name : std::string_view();

    if (m == Mode::Template) {
      // The first start tag in a template sets the mode of its content for good.
      Mode content = Mode::Body;
      if (n == "caption" || n == "colgroup" || n == "tbody" || n == "tfoot" || n == "thead") content = Mode::Table;
      if (n == "col") content = Mode::ColumnGroup;
      if (n == "tr") content = Mode::TableBody;
      if (n == "td" || n == "th") content = Mode::Row;
      for (size_t k = stack_.size(); k-- > 0;)
        if (stack_[k].mode == Mode::Template) {
          stack_[k].mode = content;
        } else {
          break;
        }
      if (stack_.empty()) base_ = content;
      process_start(tag, depth + 1);
      return;
    }
    if (m == Mode::Select || m == Mode::SelectInTable) {
      if (m == Mode::SelectInTable && is_one_of(n, {"caption", "table", "tbody", "tfoot", "thead", "tr", "td", "th"})) {
        if (pop_past("select")) process_start(tag, depth + 1);
        return;
      }
      if (n == "option") {
        if (current_is("option")) pop();
        push_html(n);
      } else if (n == "optgroup") {
        if (current_is("option")) pop();
        if (current_is("optgroup")) pop();
        push_html(n);
      } else if (n == "hr") {
        // The builder drops an hr in a select; its end tags close what the hr closes.
        drop = true;
        if (current_is("option")) {
          pop();
          replacement += "</option>";
        }
        if (current_is("optgroup")) {
          pop();
          replacement += "</optgroup>";
        }
      } else if (n == "select") {
        pop_past("select");
      } else if (n == "input" || n == "keygen" || n == "textarea") {
        if (pop_past("select")) process_start(tag, depth + 1);
      } else if (n == "script") {
        push_html(n);
        text_kind = kScriptElement;
        text_name = n;
      } else if (n == "template") {
        push_html(n);
        insert_marker();
      }
      return;  // the tree builder drops every other tag in a select
    }

    // Table parts, where they belong.
    if (m == Mode::ColumnGroup && n != "col" && n != "template" && n != "html") {
      if (current_is("colgroup")) {
        pop();
        process_start(tag, depth + 1);
      }
      return;
    }
    if ((traits & kTablePart) || n == "table") {
      Mode as = m;
      if ((m == Mode::Cell || m == Mode::Caption) && n != "table") {
        // The cell or caption closes first; with more open inside it, the model keeps that
        // open and counts the parts as a table would add them.
        if (current_is("td") || current_is("th") || current_is("caption")) {
          pop();
          clear_to_marker();
          process_start(tag, depth + 1);
          return;
        }
        as = Mode::Table;
      } else if (m == Mode::Row && n != "td" && n != "th" && n != "table") {
        if (current_is("tr")) {
          pop();
          process_start(tag, depth + 1);
        }
        return;
      } else if (m == Mode::TableBody && n != "tr" && n != "td" && n != "th" && n != "table") {
        if (current_is("tbody") || current_is("thead") || current_is("tfoot")) {
          pop();
          process_start(tag, depth + 1);
        }
        return;
      }
      if (as == Mode::Table || as == Mode::TableBody || as == Mode::Row) {
        if (n == "table") {
          // The open table closes first; with none open (a fragment of a table), the tag is
          // dropped.
          if (pop_past("table")) process_start(tag, depth + 1);
          return;
        }
        // Implied parents: a row needs a section, a cell a row, a col a colgroup.
        if (as == Mode::Table && (n == "tr" || n == "td" || n == "th")) push_html("tbody");
        if ((as == Mode::Table || as == Mode::TableBody) && (n == "td" || n == "th")) push_html("tr");
        if (as == Mode::Table && n == "col") push_html("colgroup");
        if (n == "col") return;
        push_html(n);
        if (n == "td" || n == "th" || n == "caption") insert_marker();
        return;
      }
      if (n != "table") return;  // table parts outside a table are dropped
    }

    // HTML content in the body, and what a table foster-parents.
    if (n == "html" || n == "body" || n == "head") {
      // A fragment's context holds them already; a document opens each once.
      if (!document_) return;
      for (const Open& o : stack_)
        if (o.name == n) return;
      push_html(n);
      return;
    }
    if (n == "svg" || n == "math") {
      if (!tag.self_closing)
        push(n, n == "svg" ? Ns::Svg : Ns::MathMl, mode());
      return;
    }
    if (n == "li") close_item({"li"});
    if (n == "dd" || n == "dt") close_item({"dd", "dt"});
    if ((traits & kClosesParagraph) && !(n == "table" && quirks_)) close_p();
    if (n == "rb" || n == "rtc" || n == "rp" || n == "rt") close_ruby_parts(n == "rp" || n == "rt");
    if (n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6' && !stack_.empty() &&
        stack_.back().ns == Ns::Html && has_heading_name(stack_.back().name))
      pop();
    if (n == "option" || n == "optgroup") {
      if (current_is("option")) pop();
    }
    if (n == "a") remove_active("a");
    if (traits & kVoidElement) return;
    push_html(written, real);
    if (traits & kFormattingElement) add_formatting(tag);
    if (n == "applet" || n == "marquee" || n == "object" || n == "template") insert_marker();
    const HtmlElement* w = html_element(written);
    const uint32_t written_traits = w ? w->traits : 0;
    text_kind = written_traits & (kRcdataElement | kRawTextElement | kScriptElement | kPlaintextElement);
    if (text_kind) text_name = n;
  }

  static bool has_heading_name(std::string_view n) {
    return n.size() == 2 && n[0] == 'h' && n[1] >= '1' && n[1] <= '6';
  }

  static bool is_one_of(std::string_view n, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), n) != names.end();
  }

  // The tree builder takes an mi, mo, mn, ms, mtext or annotation-xml for an integration
  // point in SVG too, and a foreignObject, desc or title in MathML: there they are handed it
  // under a name of their own.
  static std::string_view misread_integration_point(std::string_view n, Ns ns) {
    static constexpr std::string_view kMathMl[] = {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"};
    static constexpr std::string_view kSvg[] = {"foreignobject", "desc", "title"};
    if (ns == Ns::Svg)
      for (std::string_view m : kMathMl)
        if (m == n) return m;
    if (ns == Ns::MathMl)
      for (std::string_view m : kSvg)
        if (m == n) return m;
    return {};
  }

  void start_foreign(const Tag& tag, Ns ns) {
    const std::string& n = tag.name;
    if (const std::string_view misread = misread_integration_point(n, ns); !misread.empty()) {
      written = "velto-" + n;
      real = misread;
    }
    if (tag.self_closing) return;
    bool html_integration = false, text_integration = false;
    if (ns == Ns::Svg) {
      html_integration = n == "foreignobject" || n == "desc" || n == "title";
    } else {
      text_integration = n == "mi" || n == "mo" || n == "mn" || n == "ms" || n == "mtext";
      if (n == "annotation-xml") {
        const Attribute* a = attribute(tag, "encoding");
        const std::string encoding = a ? support::ascii_lowercase(a->value) : std::string();
        html_integration = encoding == "text/html" || encoding == "application/xhtml+xml";
      }
    }
    push(written, ns, mode(), html_integration, text_integration, real);
  }

  // The `a` of the list since the last marker leaves it: the builder runs the adoption agency
  // for it and then removes it from both the list and the stack.
  void remove_active(std::string_view n) {
    for (size_t k = list_.size(); k-- > 0 && !list_[k].name.empty();)
      if (list_[k].name == n) {
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(k));
        return;
      }
  }

  // Pops up to and including the innermost HTML element of this name; false when none is open.
  bool pop_past(std::string_view n) {
    for (size_t k = stack_.size(); k-- > 0;)
      if (stack_[k].ns == Ns::Html && stack_[k].name == n) {
        pop_to(k);
        return true;
      }
    return false;
  }

  void process_end(const std::string& n) {
    if (stack_.empty()) return;
    // In foreign content an end tag closes the innermost foreign element of its name, if the
    // foreign elements at the top hold one.
    if (stack_.back().ns != Ns::Html) {
      if (n == "br" || n == "p") {
        // They end the foreign content, as breakout start tags do; the tree builder keeps
        // it open, so it is handed the end tags.
        while (!stack_.empty() && stack_.back().ns != Ns::Html && !integration()) {
          replacement += "</" + stack_.back().name + ">";
          pop();
        }
        if (stack_.empty()) return;
      } else {
        for (size_t k = stack_.size(); k-- > 0 && stack_[k].ns != Ns::Html;)
          if (support::ascii_iequals(stack_[k].name, n)) {
            pop_to(k);
            return;
          }
        return;  // the HTML rules then pop nothing the model holds
      }
    }
    const Mode m = mode();
    if (m == Mode::Select || m == Mode::SelectInTable) {
      if (n == "option" && current_is("option")) pop();
      if (n == "optgroup") {
        if (current_is("option") && stack_.size() > 1 && stack_[stack_.size() - 2].name == "optgroup") pop();
        if (current_is("optgroup")) pop();
      }
      if (n == "select") pop_past("select");
      if (m == Mode::SelectInTable && open_html(n) &&
          (n == "caption" || n == "table" || n == "tbody" || n == "tfoot" || n == "thead" || n == "tr" ||
           n == "td" || n == "th")) {
        pop_past("select");
        process_end(n);
      }
      if (n == "template") end_template();
      return;
    }
    if (n == "template") {
      end_template();
      return;
    }
    if (n == "html" || n == "body" || n == "head" || n == "br") return;
    if (n == "form") {
      // The builder takes the form off its stack and leaves open what it holds, which stays
      // inside the form in the DOM: the model keeps the form unless it is the current node.
      if (current_is("form")) pop();
      return;
    }
    const HtmlElement* e = html_element(n);
    const uint32_t traits = e ? e->traits : 0;
    if (traits & kFormattingElement) {
      end_formatting(n);
      return;
    }
    // Blocks, items and headings close what is open inside them, up to a scope boundary;
    // other end tags close the element they name only across elements that are not special.
    const bool in_scope = (traits & kClosesParagraph) || n == "button" || n == "applet" || n == "marquee" ||
                          n == "object";
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& o = stack_[k];
      if (o.ns != Ns::Html) return;
      if (o.name == n || (has_heading_name(n) && has_heading_name(o.name))) {
        const bool marker = n == "td" || n == "th" || n == "caption" || n == "applet" || n == "marquee" ||
                            n == "object" || n == "template";
        pop_to(k);
        if (marker) clear_to_marker();
        return;
      }
      if (in_scope ? has_trait(o.name, kButtonScopeEnd) || o.name == "button" || o.name == "ol" || o.name == "ul" ||
                         o.name == "select"
                   : has_trait(o.name, kSpecialElement))
        return;
    }
  }

  // A template's end tag closes everything open inside it.
  void end_template() {
    if (!open_html("template")) return;
    pop_past("template");
    clear_to_marker();
  }

  // The adoption agency, by its counts: with no special element above the formatting element
  // it pops to it and drops its entry; with one, the element and its entry are replaced by
  // copies, which leaves both counts as they are.
  void end_formatting(const std::string& n) {
    size_t entry = list_.size();
    for (size_t k = list_.size(); k-- > 0 && !list_[k].name.empty();)
      if (list_[k].name == n) {
        entry = k;
        break;
      }
    if (entry == list_.size()) {
      // Not active: the rule of other end tags.
      for (size_t k = stack_.size(); k-- > 0;) {
        const Open& o = stack_[k];
        if (o.ns != Ns::Html) return;
        if (o.name == n) {
          pop_to(k);
          return;
        }
        if (has_trait(o.name, kSpecialElement)) return;
      }
      return;
    }
    for (size_t k = stack_.size(); k-- > 0;) {
      const Open& o = stack_[k];
      if (o.ns == Ns::Html && o.name == n) {
        pop_to(k);
        list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(entry));
        return;
      }
      if (o.ns != Ns::Html || has_trait(o.name, kSpecialElement) || has_trait(o.name, kButtonScopeEnd)) return;
    }
    // Active but no longer open: the entry goes.
    list_.erase(list_.begin() + static_cast<std::ptrdiff_t>(entry));
  }

  std::vector<Open> stack_;
  std::vector<Entry> list_;
  size_t limit_;
  bool document_;
  bool quirks_;
  Mode base_ = Mode::Body;
};

void append_escaped(std::string& out, std::string_view text) {
  for (char c : text) {
    if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
}

void write_attribute(std::string& out, const Attribute& a) {
  out += ' ';
  out += support::ascii_lowercase(a.name);
  out += "=\"";
  for (char c : a.value) {
    if (c == '"') {
      out += "&quot;";
    } else {
      out += c;
    }
  }
  out += '"';
}


// ---------------------------------------------------------------------------------------
// The document's mode. The tree builder decides it from exact public identifiers only; it is
// decided here as the standard does, and the builder handed a doctype of that mode.

constexpr std::string_view kQuirksPublicPrefixes[] = {
    "+//silmaril//dtd html pro v0r11 19970101//",
    "-//as//dtd html 3.0 aswedit + extensions//",
    "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
    "-//ietf//dtd html 2.0 level 1//",
    "-//ietf//dtd html 2.0 level 2//",
    "-//ietf//dtd html 2.0 strict level 1//",
    "-//ietf//dtd html 2.0 strict level 2//",
    "-//ietf//dtd html 2.0 strict//",
    "-//ietf//dtd html 2.0//",
    "-//ietf//dtd html 2.1e//",
    "-//ietf//dtd html 3.0//",
    "-//ietf//dtd html 3.2 final//",
    "-//ietf//dtd html 3.2//",
    "-//ietf//dtd html 3//",
    "-//ietf//dtd html level 0//",
    "-//ietf//dtd html level 1//",
    "-//ietf//dtd html level 2//",
    "-//ietf//dtd html level 3//",
    "-//ietf//dtd html strict level 0//",
    "-//ietf//dtd html strict level 1//",
    "-//ietf//dtd html strict level 2//",
    "-//ietf//dtd html strict level 3//",
    "-//ietf//dtd html strict//",
    "-//ietf//dtd html//",
    "-//metrius//dtd metrius presentational//",
    "-//microsoft//dtd internet explorer 2.0 html strict//",
    "-//microsoft//dtd internet explorer 2.0 html//",
    "-//microsoft//dtd internet explorer 2.0 tables//",
    "-//microsoft//dtd internet explorer 3.0 html strict//",
    "-//microsoft//dtd internet explorer 3.0 html//",
    "-//microsoft//dtd internet explorer 3.0 tables//",
    "-//netscape comm. corp.//dtd html//",
    "-//netscape comm. corp.//dtd strict html//",
    "-//o'reilly and associates//dtd html 2.0//",
    "-//o'reilly and associates//dtd html extended 1.0//",
    "-//o'reilly and associates//dtd html extended relaxed 1.0//",
    "-//sq//dtd html 2.0 hotmetal + extensions//",
    "-//softquad software//dtd hotmetal pro 6.0::19990601::extensions to html 4.0//",
    "-//softquad//dtd hotmetal pro 4.0::19971010::extensions to html 4.0//",
    "-//spyglass//dtd html 2.0 extended//",
    "-//sun microsystems corp.//dtd hotjava html//",
    "-//sun microsystems corp.//dtd hotjava strict html//",
    "-//w3c//dtd html 3 1995-03-24//",
    "-//w3c//dtd html 3.2 draft//",
    "-//w3c//dtd html 3.2 final//",
    "-//w3c//dtd html 3.2//",
    "-//w3c//dtd html 3.2s draft//",
    "-//w3c//dtd html 4.0 frameset//",
    "-//w3c//dtd html 4.0 transitional//",
    "-//w3c//dtd html experimental 19960712//",
    "-//w3c//dtd html experimental 970421//",
    "-//w3c//dtd w3 html//",
    "-//w3o//dtd w3 html 3.0//",
    "-//webtechs//dtd mozilla html 2.0//",
    "-//webtechs//dtd mozilla html//",
};

// Whether the doctype `<!DOCTYPE …>` (its bytes after `<!DOCTYPE`, up to and without the `>`,
// `closed` when the `>` was there) puts the document in quirks mode, as the tokenizer's
// doctype states and the initial insertion mode decide.
bool doctype_is_quirks(std::string_view d, bool closed) {
  size_t i = 0;
  auto skip_space = [&] {
    while (i < d.size() && is_space(d[i])) ++i;
  };
  skip_space();
  if (i == d.size()) return true;  // no name
  const size_t name_start = i;
  while (i < d.size() && !is_space(d[i])) ++i;
  const std::string name = support::ascii_lowercase(d.substr(name_start, i - name_start));
  std::optional<std::string> public_id, system_id;
  bool force = !closed;
  // A quoted identifier after a keyword; false when none stands there (a bogus doctype).
  auto quoted = [&](std::optional<std::string>& id) {
    skip_space();
    if (i >= d.size() || (d[i] != '"' && d[i] != '\'')) return false;
    const char q = d[i++];
    const size_t end = d.find(q, i);
    if (end == std::string_view::npos) {  // ended by `>`: the id so far, and quirks
      id = support::ascii_lowercase(d.substr(i));
      force = true;
      i = d.size();
      return true;
    }
    id = support::ascii_lowercase(d.substr(i, end - i));
    i = end + 1;
    return true;
  };
  skip_space();
  if (i < d.size()) {
    const std::string keyword = support::ascii_lowercase(d.substr(i, 6));
    i += std::min<size_t>(6, d.size() - i);
    if (keyword == "public") {
      if (!quoted(public_id)) force = true;
      else if (!force) {
        skip_space();
        if (i < d.size() && !quoted(system_id)) force = true;
      }
    } else if (keyword == "system") {
      if (!quoted(system_id)) force = true;
    } else {
      force = true;
    }
  }
  if (force || name != "html") return true;
  if (public_id) {
    const std::string& p = *public_id;
    if (p == "-//w3o//dtd w3 html strict 3.0//en//" || p == "-/w3c/dtd html 4.0 transitional/en" || p == "html")
      return true;
    for (std::string_view prefix : kQuirksPublicPrefixes)
      if (std::string_view(p).starts_with(prefix)) return true;
    if (!system_id && (std::string_view(p).starts_with("-//w3c//dtd html 4.01 frameset//") ||
                       std::string_view(p).starts_with("-//w3c//dtd html 4.01 transitional//")))
      return true;
  }
  return system_id && *system_id == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";
}

}  // namespace

const HtmlElement* html_element(std::string_view name) {
  if (name.empty() || name.size() > 10) return nullptr;
  std::array<char, 10> buffer{};
  for (size_t i = 0; i < name.size(); ++i) buffer[i] = support::ascii_lower(name[i]);
  const std::string_view lower(buffer.data(), name.size());
  const auto* end = std::end(kElements);
  const auto* it = std::lower_bound(std::begin(kElements), end, lower,
                                    [](const HtmlElement& e, std::string_view n) { return e.name < n; });
  return it != end && it->name == lower ? it : nullptr;
}

// A fragment is parsed as a document whose body holds its context element: the tree builder
// breaks out of SVG and MathML content in documents only. Tables and their parts are the
// content of a template element, whose first table part sets the insertion mode as the
// context element would; the page's tags that would close the context are left out, as a
// fragment's parser ignores them.
std::string_view context_prefix(PageContext context) {
  switch (context) {
    case PageContext::Body: return "<!DOCTYPE html><body>";
    case PageContext::Table:
    case PageContext::TableBody:
    case PageContext::Row:
    case PageContext::ColumnGroup: return "<!DOCTYPE html><template>";
    case PageContext::Select: return "<!DOCTYPE html><body><select>";
    case PageContext::Document: break;
  }
  return {};
}

PageReading read_page(std::string_view page, PageContext context, size_t limit) {
  PageReading out;
  out.html.reserve(page.size() + page.size() / 8 + 32);
  out.html = context_prefix(context);
  out.prefix_size = static_cast<uint32_t>(out.html.size());
  TreeModel model(context, limit);
  auto copy_text = [&](size_t from, size_t to) {
    if (to <= from) return;
    model.text(page.substr(from, to - from));
    out.text_runs.emplace_back(static_cast<uint32_t>(out.html.size()), static_cast<uint32_t>(from));
    // A `<` of text, escaped: what the reader leaves out or writes otherwise after it must not
    // make it a tag.
    append_escaped(out.html, page.substr(from, to - from));
  };
  auto copy_raw = [&](size_t from, size_t to) {
    if (to <= from) return;
    out.text_runs.emplace_back(static_cast<uint32_t>(out.html.size()), static_cast<uint32_t>(from));
    append_escaped(out.html, page.substr(from, to - from));
  };
  Tag tag;
  size_t i = 0;
  size_t text_from = 0;
  bool seen_doctype = false;
  while (i < page.size()) {
    const size_t lt = page.find('<', i);
    if (lt == std::string_view::npos) break;
    i = lt;
    const std::string_view rest = page.substr(i);
    const bool end_tag = rest.size() > 2 && rest[1] == '/' && is_ascii_letter(rest[2]);
    if (rest.size() > 1 && (is_ascii_letter(rest[1]) || end_tag)) {
      bool complete = false;
      const size_t after = read_tag(page, i, tag, complete);
      copy_text(text_from, i);
      text_from = i = after;
      if (!complete) break;  // a tag cut off by the end of the page is dropped
      if (tag.end) {
        const std::string name = model.end_tag(tag.name);
        // `</p>` with no p open, and `</br>`, insert an element.
        if (name == "p" || name == "br") out.most_counted = std::max(out.most_counted, model.count() + 1);
        if (model.drop) continue;
        out.html += model.replacement;
        if (name == "form") out.html += "<!---->";  // see dom_check.cpp: text that ends a form
        out.html += "</";
        out.html += name;
        out.html += '>';
        continue;
      }
      // A start tag inserts an element over what is open, void ones and implied parents
      // included.
      out.most_counted = std::max(out.most_counted, model.count() + 1);
      model.start_tag(tag);
      out.most_counted = std::max(out.most_counted, model.count() + 1);
      if (model.over()) {
        out.too_deep = true;
        return out;
      }
      if (model.drop) {
        out.html += model.replacement;
        continue;
      }
      out.start_tags.emplace_back(static_cast<uint32_t>(lt), static_cast<uint32_t>(out.html.size()));
      if (!model.real.empty())
        out.stand_ins.emplace_back(static_cast<uint32_t>(out.html.size()), model.real);
      out.html += '<';
      out.html += model.written;
      for (const Attribute& a : tag.kept) write_attribute(out.html, a);
      if (!tag.digest.empty()) write_attribute(out.html, {"v", tag.digest});
      if (tag.self_closing) out.html += '/';
      out.html += '>';
      if (model.text_kind) {
        // Raw text, read up to the element's end tag; written with its markup escaped, so
        // that the tree builder sees no tag the model has not seen.
        size_t end = page.size();
        if (model.text_kind & kScriptElement) {
          end = script_data_end(page, i);
        } else if (!(model.text_kind & kPlaintextElement)) {
          for (size_t k = page.find("</", i); k != std::string_view::npos; k = page.find("</", k + 2))
            if (ends_raw_text(page, k, model.text_name)) {
              end = k;
              break;
            }
        }
        copy_raw(i, end);
        text_from = i = end;
      }
      continue;
    }
    if (rest.starts_with("<!--")) {
      // A comment: `<!-->` and `<!--->` end at once; else the first `-->` or `--!>`.
      copy_text(text_from, i);
      size_t k = i + 4;
      if (k < page.size() && page[k] == '>') {
        k += 1;
      } else if (page.substr(k, 2) == "->") {
        k += 2;
      } else {
        size_t end = page.size();
        for (size_t d = page.find("--", k); d != std::string_view::npos; d = page.find("--", d + 1)) {
          if (d + 2 < page.size() && page[d + 2] == '>') {
            end = d + 3;
            break;
          }
          if (page.substr(d + 2, 2) == "!>") {
            end = d + 4;
            break;
          }
        }
        k = end;
      }
      out.html += "<!---->";
      text_from = i = k;
      continue;
    }
    if (rest.size() >= 9 && support::ascii_iequals(rest.substr(0, 9), "<!doctype")) {
      copy_text(text_from, i);
      const size_t close = page.find('>', i);
      const size_t k = close == std::string_view::npos ? page.size() : close + 1;
      // Only the document's first doctype counts; the builder is handed one of its mode.
      if (context == PageContext::Document && !seen_doctype) {
        const size_t body_end = close == std::string_view::npos ? page.size() : close;
        const bool quirks = doctype_is_quirks(page.substr(i + 9, body_end - (i + 9)), close != std::string_view::npos);
        model.set_quirks(quirks);
        out.html += quirks ? "<!DOCTYPE html PUBLIC \"HTML\">" : "<!DOCTYPE html>";
      }
      seen_doctype = true;
      text_from = i = k;
      continue;
    }
    if (rest.starts_with("<![CDATA[") && model.in_foreign()) {
      copy_text(text_from, i);
      const size_t close = page.find("]]>", i + 9);
      const size_t k = close == std::string_view::npos ? page.size() : close + 3;
      out.html += "<![CDATA[";
      append_escaped(out.html, page.substr(i + 9, (close == std::string_view::npos ? page.size() : close) - (i + 9)));
      out.html += "]]>";
      text_from = i = k;
      continue;
    }
    if (rest.size() > 1 && (rest[1] == '!' || rest[1] == '?' || rest[1] == '/')) {
      // `</>` is nothing; `<!…>`, `<?…>` and `</` before another character, bogus comments.
      copy_text(text_from, i);
      size_t k;
      if (rest.starts_with("</>")) {
        k = i + 3;
      } else {
        const size_t close = page.find('>', i + 2);
        k = close == std::string_view::npos ? page.size() : close + 1;
        out.html += "<!---->";
      }
      text_from = i = k;
      continue;
    }
    ++i;  // a `<` of text
  }
  copy_text(text_from, page.size());
  return out;
}

}  // namespace velto::template_formatter
