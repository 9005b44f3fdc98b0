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

namespace velto::template_parser::lang {

class ValueWriter {
 public:
  void open_tuple() { open(Container::Tuple, "(", 1); }
  void open_list() { open(Container::List, "[", 1); }
  void open_call(std::string_view name) { open(Container::Call, name.data(), name.size(), true); }
  // Closes the innermost open container.
  void close();

  void raw(std::string_view text) {
    begin_item();
    put(text.data(), text.size());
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
  void reserve(size_t bytes) {
    if (bytes > buffer_.size()) buffer_.resize(bytes);
  }
  // The source written; every container must be closed.
  std::string take() &&;

 private:
  enum class Container : uint8_t { Tuple, List, Call };

  // Room for `n` more bytes at the end of what is written.
  char* room(size_t n) {
    if (buffer_.size() - length_ < n) grow(n);
    return buffer_.data() + length_;
  }
  void grow(size_t n);
  void put(const char* bytes, size_t n) {
    std::memcpy(room(n), bytes, n);
    length_ += n;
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
    put(opening, length);
    if (call) put("(", 1);
    open_.push_back(kind);
    has_items_ = false;
    if (open_.size() > deepest_) deepest_ = static_cast<uint32_t>(open_.size());
  }

  std::string buffer_;  // written bytes, then spare room
  size_t length_ = 0;   // bytes written
  std::vector<Container> open_;
  bool has_items_ = false;  // the innermost container holds an item
  bool text_open_ = false;  // its last item is a text still open
  uint32_t deepest_ = 0;
};

}  // namespace velto::template_parser::lang
