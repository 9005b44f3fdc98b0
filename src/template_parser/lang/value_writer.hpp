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
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "template_parser/lang/source_buffer.hpp"

namespace velto::template_parser::lang {

class ValueWriter {
 public:
  ValueWriter() = default;
  // Writes into `storage`, dropping what it holds but keeping its room.
  explicit ValueWriter(SourceBuffer storage) : out_(std::move(storage)) { out_.clear(); }

  void open_tuple() { open(Container::Tuple, "(", 1); }
  void open_list() { open(Container::List, "[", 1); }
  void open_call(std::string_view name) { open(Container::Call, name.data(), name.size(), true); }
  // Closes the innermost open container.
  void close();

  void raw(std::string_view text) {
    begin_item();
    out_.append(text);
  }
  void quoted(std::string_view text) {
    begin_item();
    put("\"", 1);
    escaped(text, true);
    put("\"", 1);
  }
  void triple_quoted(std::string_view text) {
    begin_item();
    put("\"\"\"", 3);
    escaped(text, false);
    put("\"\"\"", 3);
  }
  void integer(size_t value);
  void boolean(bool value) {
    begin_item();
    if (value)
      put("True", 4);
    else
      put("False", 5);
  }
  // A triple-quoted text that merges with a text written just before it.
  void text(std::string_view text) {
    if (!text_open_) {
      begin_item();
      put("\"\"\"", 3);
      text_open_ = true;
    }
    escaped(text, false);
  }

  // The deepest nesting of containers written so far (1 for a list of plain values).
  uint32_t deepest() const { return deepest_; }
  // Room for about `bytes` of source, taken at once rather than by doubling.
  void reserve(size_t bytes) { out_.reserve(bytes); }
  // The source written; every container must be closed.
  SourceBuffer take() && { return std::move(out_); }

 private:
  enum class Container : uint8_t { Tuple, List, Call };

  // ASCII bytes of the writer's own.
  void put(const char* bytes, size_t n) {
    std::memcpy(out_.room(n), bytes, n);
    out_.advance(n, 0);
  }
  // `text` escaped for a string literal (the line feed too when `line_feed` is set).
  void escaped(std::string_view text, bool line_feed);
  // Ends an open text run and writes the separator before a new item.
  void begin_item() {
    if (text_open_) {
      put("\"\"\"", 3);
      text_open_ = false;
    }
    if (has_items_) put(", ", 2);
    has_items_ = true;
  }
  void open(Container kind, const char* opening, size_t length, bool call = false) {
    begin_item();
    out_.append(std::string_view(opening, length));
    if (call) put("(", 1);
    open_.push_back(kind);
    has_items_ = false;
    if (open_.size() > deepest_) deepest_ = static_cast<uint32_t>(open_.size());
  }

  SourceBuffer out_;
  std::vector<Container> open_;
  bool has_items_ = false;  // the innermost container holds an item
  bool text_open_ = false;  // its last item is a text still open
  uint32_t deepest_ = 0;
};

}  // namespace velto::template_parser::lang
