#pragma once
// A model of the HTML tree builder, for the bound of the browser DOM check. It follows the
// insertion modes coarsely, and pops only where the tree builder pops at least as much: what
// it cannot tell, it keeps open, which can only raise the count. Its count (the stack of open
// elements plus the list of active formatting elements) must stay under a limit, since the
// builder's scope scans walk both once or a few times a token.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "html/elements.hpp"
#include "template_formatter/gumbo_page.hpp"
#include "template_formatter/html_tokenizer.hpp"

namespace velto::template_formatter::page {

using Ns = html::Namespace;

enum class Mode : uint8_t { Body, Table, TableBody, Row, Cell, Caption, ColumnGroup, Select, SelectInTable, Template };

inline bool table_like(Mode m) {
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
  TreeModel(PageContext context, size_t limit, bool scripting = true);

  // An active formatting element counts twice: the builder re-opens one that is closed, so
  // that it stands on the stack again while it stays in the list.
  size_t count() const { return stack_.size() + 2 * list_.size(); }

  // Text that is not all white space ends a column group.
  void text(std::string_view t);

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

  void start_tag(const Tag& tag);

  // The name to hand the tree builder for this end tag.
  std::string end_tag(const std::string& name);

 private:
  Mode mode() const { return stack_.empty() ? base_ : stack_.back().mode; }

  bool open_html(std::string_view n) const;

  bool integration() const;

  bool current_is(std::string_view n) const;

  void push(std::string name, Ns ns, Mode mode, bool html_integration = false, bool text_integration = false,
            std::string_view real_name = {});

  void pop();
  void pop_to(size_t k);

  void add_formatting(const Tag& tag);

  void insert_marker() { list_.push_back({}); }
  void clear_to_marker();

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

  // The `a` of the list since the last marker leaves it: the builder runs the adoption agency
  // for it and then removes it from both the list and the stack.
  void remove_active(std::string_view n);

  // Pops up to and including the innermost HTML element of this name; false when none is open.
  bool pop_past(std::string_view n);

  void process_end(const std::string& n);

  // A template's end tag closes everything open inside it.
  void end_template();

  // The adoption agency, by its counts: with no special element above the formatting element
  // it pops to it and drops its entry; with one, the element and its entry are replaced by
  // copies, which leaves both counts as they are.
  void end_formatting(const std::string& n);

  std::vector<Open> stack_;
  std::vector<Entry> list_;
  size_t limit_;
  bool document_;
  bool quirks_;
  bool scripting_;  // a noscript's content is raw text
  Mode base_ = Mode::Body;
};

}  // namespace velto::template_formatter::page
