#pragma once
// ValueWriter: writes values straight as the Python source that renders them, as the
// compiler walks a template, so that no value tree is built and walked again.
//
//   raw "x" -> x          quoted "a" -> "a"          triple_quoted "a" -> """a"""
//   integer 3 -> 3        boolean -> True / False
//   tuple (a, b,) or ()   list [a, b,] or []         call f(a, b) or f()
//
// Items of one container are separated by ", ". `text` writes a triple-quoted text that
// joins the text written just before it in the same container, so a run of adjacent texts
// becomes one literal.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::template_parser::lang {

class ValueWriter {
 public:
  void open_tuple() { open(Container::Tuple, "(", 1); }
  void open_list() { open(Container::List, "[", 1); }
  void open_call(std::string_view name);
  // Closes the innermost open container.
  void close();

  void raw(std::string_view text);
  void quoted(std::string_view text);
  void triple_quoted(std::string_view text);
  void integer(size_t value);
  void boolean(bool value);
  // A triple-quoted text that merges with a text written just before it.
  void text(std::string_view text);

  // The deepest nesting of containers written so far (1 for a list of plain values).
  uint32_t deepest() const { return deepest_; }
  void reserve(size_t bytes) { out_.reserve(bytes); }
  // The source written; every container must be closed.
  std::string take() && { return std::move(out_); }

 private:
  enum class Container : uint8_t { Tuple, List, Call };
  void open(Container kind, const char* opening, size_t length);
  // Ends an open text run and writes the separator before a new item.
  void begin_item() {
    if (text_open_) {
      out_.append("\"\"\"", 3);
      text_open_ = false;
    }
    if (has_items_) out_.append(", ", 2);
    has_items_ = true;
  }

  std::string out_;
  std::vector<Container> open_;
  bool has_items_ = false;  // the innermost container holds an item
  bool text_open_ = false;  // its last item is a text still open
  uint32_t deepest_ = 0;
};

// Appends `text` escaped for a Python string literal: backslash, double quote, carriage
// return and NUL always, the line feed only when `line_feed` is set.
void append_python_escaped(std::string& out, std::string_view text, bool line_feed);

}  // namespace velto::template_parser::lang
