#pragma once
// A model of the HTML tree builder, for the bound of the browser DOM check. It follows the
// insertion modes coarsely, and pops only where the tree builder pops at least as much: what
// it cannot tell, it keeps open, which can only raise the count. Its count (the stack of open
// elements, as deep as its innermost element stands in the DOM, plus the list of active
// formatting elements) must stay under a limit, since the builder's scope scans walk both once
// or a few times a token, and the comparison walks the DOM.
//
// The model itself must not cost that: every open element knows the innermost element of each
// kind where a scan stops (at or below it), and the elements of each name are indexed, so that
// a scan is a look-up or two; the list of active formatting elements is indexed by name and by
// what the builder compares. Each token costs a constant amount, amortized over the pops.
//
// Where the standard and the tree builder end an element otherwise (gumbo 0.10.1 tells the
// elements it does not know apart by tag, not by name, and reads some stand-ins' end tags as
// ending the real elements of the stand-in's name), the model decides what the standard pops
// and writes the end tags that make the builder pop the same.

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "html/elements.hpp"
#include "template_formatter/gumbo_page.hpp"
#include "template_formatter/html_tokenizer.hpp"

namespace velto::template_formatter::page {

using Ns = html::Namespace;

enum class Mode : uint8_t { Body, Table, TableBody, Row, Cell, Caption, ColumnGroup, Select, SelectInTable, Template };

// The modes where content that is not of tables is foster-parented.
inline bool fosters(Mode m) { return m == Mode::Table || m == Mode::TableBody || m == Mode::Row; }

inline bool table_like(Mode m) {
  return m == Mode::Table || m == Mode::TableBody || m == Mode::Row || m == Mode::Cell || m == Mode::Caption;
}

// The kinds of element where a scan of the stack stops.
enum Bound : uint8_t {
  kHtmlElement,     // any HTML element (foreign content ends above it)
  kForeignElement,  // any SVG or MathML element
  kScope,           // where "in scope" ends: applet, caption, html, marquee, object, table, td, th,
                    // template; MathML mi, mo, mn, ms, mtext, annotation-xml; SVG foreignObject,
                    // desc, title
  kListScope,       // and ol, ul
  kButtonScope,     // and button
  kTableScope,      // html, table, template
  kSpecial,         // the standard's special elements, by their own names
  kBuilderSpecial,  // the tree builder's, by the names it is handed (SVG title is not one)
  kItemStop,        // where li, dd and dt stop looking for an item: special but address, div, p
  kHeading,         // h1 to h6
  kUnknown,         // an HTML element whose handed name the builder does not know
  kBoundCount
};

struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Positions in the stack (or the list), innermost last, by name.
using NameIndex = std::unordered_map<std::string, std::vector<uint32_t>, NameHash, std::equal_to<>>;
// The positions of a name, made empty where it has none yet.
std::vector<uint32_t>& list_of(NameIndex& index, std::string_view n);

struct Open {
  std::string name;       // as handed to the tree builder (a stand-in where there is one)
  std::string_view real;  // the element's own name where it has a stand-in
  Ns ns;
  bool html_integration;  // foreign content whose children are HTML
  bool text_integration;  // MathML mi, mo, mn, ms, mtext
  Mode mode;              // the insertion mode while this element is the innermost mode element
  // The innermost element of each kind at or below this one, or -1.
  std::array<int32_t, kBoundCount> below;
  std::vector<uint32_t>* handed;  // its place in the index by handed name (HTML elements only)
  std::vector<uint32_t>* own;     // and in the index by own name
  int64_t entry = -1;             // its entry in the list of active formatting elements, if any
  uint32_t kinds = 0;             // the kinds it is of (bits of Bound)
  // Its depth in the DOM, and how many elements that left the stack stand between it and the
  // element below it there: what they held stays inside them in the DOM.
  uint32_t depth = 0;
  uint32_t gap = 0;

  std::string_view own_name() const { return real.empty() ? std::string_view(name) : real; }
};

// The list of active formatting elements. An entry's key is its name, a NUL, and the
// attributes the builder compares (only those kept); an empty key is a marker.
struct Entry {
  std::string key;
  uint32_t at;  // its start tag in the page
  bool alive;
  int32_t open_at;  // its element's place in the stack while the model holds it open, else -1
  int32_t prev, next;  // the alive entries of its segment, in order
  // What a copy of its element needs (the builder re-opens one that is closed).
  uint32_t kinds;
  std::vector<uint32_t>* handed;
  std::vector<uint32_t>* own;
};

struct Segment {  // the entries after one marker (the first: before any)
  size_t start;
  int32_t head, tail;  // its first and last alive entries, or -1
  NameIndex by_key;    // the alive entries of each key: at most three
  NameIndex by_name;   // the entries of each name; removed ones leave it lazily, from the end
};

class TreeModel {
 public:
  TreeModel(PageContext context, size_t limit, bool scripting = true);

  // An active formatting element counts twice: the builder re-opens one that is closed, so
  // that it stands on the stack again while it stays in the list. The stack counts as deep as
  // its innermost element stands in the DOM: an active a that a new a ends out of scope leaves
  // the stack, and still holds what was open inside it.
  size_t count() const { return (stack_.empty() ? 0 : stack_.back().depth) + 2 * listed_; }

  // Text that is not all white space ends a column group; text re-opens the active formatting
  // elements where the builder's rules of the body read it (`marked`: white space handed as
  // marks, foster_text).
  void text(std::string_view t, bool marked);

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
  // parsed in, which a fragment's parser ignores, or the builder would end an element that the
  // standard leaves open), or written after `replacement`, or as `replacement` instead.
  bool drop = false;
  std::string replacement;
  std::string_view real;  // the real name when `written` is a stand-in
  bool hidden = false;     // the stand-in is written as a hidden input

  // Whether a `<![CDATA[` here opens a CDATA section (foreign content).
  bool in_foreign() const { return !stack_.empty() && stack_.back().ns != Ns::Html && !integration(); }

  // Whether text here is white space that the builder reads otherwise than a browser: in a
  // table whose current node is an element the table foster-parented, a browser inserts white
  // space by the rules of the body, which first re-open the active formatting elements; the
  // builder holds it as table text, which does not.
  bool foster_text() const;

  // The start tag at page offset `at`.
  void start_tag(const Tag& tag, uint32_t at);

  // The name to hand the tree builder for this end tag.
  std::string end_tag(const std::string& name);

  // The start tag of the oldest active formatting element when the list was at its longest:
  // where a page whose DOM outgrows its text starts growing (or UINT32_MAX).
  uint32_t growth_at() const { return growth_at_; }

 private:
  Mode mode() const { return stack_.empty() ? base_ : stack_.back().mode; }

  int32_t last(Bound b) const { return stack_.empty() ? -1 : stack_.back().below[b]; }
  // The DOM depth of an element inserted into the current node.
  uint32_t depth_above() const { return stack_.empty() ? 1 : stack_.back().depth + 1; }
  static int32_t innermost(const NameIndex& index, std::string_view n);

  bool open_html(std::string_view n) const { return innermost(html_handed_, n) >= 0; }

  bool integration() const;

  bool current_is(std::string_view n) const;
  // A table part's page: the builder reads it inside a template.
  bool table_part_page() const { return base_ != Mode::Body && base_ != Mode::Select; }

  void push(std::string name, Ns ns, Mode mode, bool html_integration = false, bool text_integration = false,
            std::string_view real_name = {});

  void pop();
  void pop_to(size_t k);
  // An element leaving the top of the stack leaves the indexes; one coming back (the adoption
  // agency rearranges the stack above the formatting element) enters them again.
  void unindex(const Open& o);
  void push_moved(Open&& o);
  // Takes the element at `k` off the stack, leaving those above it open.
  void remove_at(size_t k);

  void add_formatting(const Tag& tag, uint32_t at);

  void insert_marker();
  void clear_to_marker();
  // The builder's re-opening of the active formatting elements that are closed, after the last
  // open one or marker: each gets a copy on the stack.
  void reconstruct();
  void unlink(size_t k);
  // The newest entry of this name since the last marker, or -1.
  int64_t newest_entry(std::string_view name);
  void remove_newest_entry(size_t k);
  // Any alive entry of the last segment.
  void remove_entry(size_t k);

  // The element of this name that closes at a p-closing start tag (button scope).
  void close_p();

  // Inside a ruby, its parts close what they follow: the elements whose end tags the builder
  // implies (an rtc stays open for an rp or rt).
  void close_ruby_parts(bool keep_rtc);

  // li, dd and dt: the nearest item of the kinds, reached across elements that are not
  // special (address, div and p excepted).
  void close_item(std::initializer_list<std::string_view> kinds);

  Mode mode_of_html_element(std::string_view n, Mode outer) const;

  void push_html(const std::string& n, std::string_view real_name = {});

  void process_start(const Tag& tag, int depth);

  static bool has_heading_name(std::string_view n);

  static bool is_one_of(std::string_view n, std::initializer_list<std::string_view> names);

  void start_foreign(const Tag& tag, Ns ns);

  // Pops up to and including the innermost HTML element of this name; false when none is open.
  // Pops the innermost element of these names and what stands above it, if one is in table
  // scope.
  // Pops the elements an end tag implies (rtc kept where asked).
  void pop_implied(bool keep_rtc);
  bool close_in_table_scope(std::initializer_list<std::string_view> names);
  // The innermost element of these names, if it is in table scope, or -1.
  int32_t in_table_scope(std::initializer_list<std::string_view> names) const;
  std::string end_table_part(const std::string& name, Mode m);
  bool pop_past(std::string_view n);

  // `name` as the token names it; returns the name handed to the builder.
  std::string process_end(const std::string& name);

  // The end tag `name` that closes the innermost element `k` of its name by the standard's
  // rule (none: -1): the end tags that make the builder pop the same.
  std::string close_to(int32_t k, const std::string& name);
  // Whether the builder, handed the end tag as it is, would pop an element.
  bool builder_pops(const std::string& name) const;

  // A template's end tag closes everything open inside it.
  void end_template();

  // The adoption agency, as the builder runs it (for a formatting element's end tag, and an
  // `a` or `nobr` start tag with one active).
  void adopt(const std::string& n);
  // Whether the element at `node` is the one its entry in the list stands for.
  bool listed(size_t node) const;

  // The rule of end tags that no other rule takes: the innermost element of the name, reached
  // across elements that are not special.
  std::string end_other(const std::string& n);

  std::vector<Open> stack_;
  bool past_head_ = false;     // a head is open or implied, or the page is past it
  bool form_pointer_ = false;  // a form start tag outside templates opened one that no end tag ended
  NameIndex html_handed_;  // HTML elements by the name handed to the builder
  NameIndex any_own_;      // all elements by their own names
  std::vector<Entry> list_;
  std::vector<Segment> segments_;
  size_t listed_ = 0;  // alive entries and markers
  size_t longest_list_ = 0;
  uint32_t growth_at_ = UINT32_MAX;
  uint32_t at_ = 0;  // the start tag being read
  size_t limit_;
  bool document_;
  bool quirks_;
  bool scripting_;  // a noscript's content is raw text
  Mode base_ = Mode::Body;
};

}  // namespace velto::template_formatter::page
