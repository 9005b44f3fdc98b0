#pragma once
// A document of layout elements and its printer (the Wadler/Prettier kind).
//
// A document is a flat list of elements with begin/end tags for nested parts. Groups print
// flat when their contents, and what follows them up to the next line break, fit in the
// remaining width; otherwise they break, and their soft lines become line breaks. A hard
// line or an expand-parent marker forces every enclosing group to break. Widths count
// Unicode scalar values.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velto::pyformat {

enum class El : uint8_t {
  Text,             // a: offset into the text pool, b: length
  Space,            // one blank, never written at the end of a line
  SoftLine,         // nothing when flat, a line break when broken
  SoftLineOrSpace,  // a blank when flat, a line break when broken
  HardLine,         // always a line break; breaks the enclosing groups
  IndentBegin,
  IndentIfBreaksBegin,  // a: group id; indents only when that group breaks
  IndentEnd,
  GroupBegin,       // a: group id (0: none); b: kGroupBroken, kGroupFirstLine flags
  GroupEnd,
  IfBreaksBegin,    // a: group id (0: the enclosing group); contents only when it breaks
  IfFlatBegin,      // a: group id (0: the enclosing group); contents only when it is flat
  IfEnd,
  ExpandParent,     // breaks the enclosing groups
  LineSuffixBegin,  // a: width to reserve; contents are written just before the next line break
  LineSuffixEnd,
};

// A group forced to break (set by Doc::propagate_breaks).
inline constexpr uint32_t kGroupBroken = 1;
// A group that prints flat when its first line fits with the groups inside it broken (a
// body that can break its own brackets); breaks inside those groups do not force it.
inline constexpr uint32_t kGroupFirstLine = 2;

struct Element {
  El kind;
  uint32_t a = 0;
  uint32_t b = 0;
};

class Doc {
 public:
  void text(std::string_view s);
  void space() { push(El::Space); }
  void soft_line() { push(El::SoftLine); }
  void soft_line_or_space() { push(El::SoftLineOrSpace); }
  void hard_line() { push(El::HardLine); }
  void indent_begin() { push(El::IndentBegin); }
  void indent_if_breaks_begin(uint32_t group_id) { push(El::IndentIfBreaksBegin, group_id); }
  void indent_end() { push(El::IndentEnd); }
  uint32_t new_group_id() { return ++last_group_id_; }
  void group_begin(uint32_t id = 0, uint32_t flags = 0) { push(El::GroupBegin, id, flags); }
  void group_end() { push(El::GroupEnd); }
  void if_breaks_begin(uint32_t group_id = 0) { push(El::IfBreaksBegin, group_id); }
  void if_flat_begin(uint32_t group_id = 0) { push(El::IfFlatBegin, group_id); }
  void if_end() { push(El::IfEnd); }
  void expand_parent() { push(El::ExpandParent); }
  void line_suffix_begin(uint32_t reserved_width) { push(El::LineSuffixBegin, reserved_width); }
  void line_suffix_end() { push(El::LineSuffixEnd); }

  const std::vector<Element>& elements() const { return elements_; }
  std::string_view text_of(const Element& e) const { return std::string_view(pool_).substr(e.a, e.b); }
  uint32_t group_count() const { return last_group_id_; }

  // Marks every group that holds a hard line or an expand-parent marker (directly or in a
  // nested group) as forced to break. The printer calls it; idempotent.
  void propagate_breaks();

 private:
  void push(El k, uint32_t a = 0, uint32_t b = 0) { elements_.push_back(Element{k, a, b}); }
  std::vector<Element> elements_;
  std::string pool_;
  uint32_t last_group_id_ = 0;
};

struct PrintOptions {
  uint32_t line_width = 80;    // columns, counted in Unicode scalar values
  uint32_t indent_width = 2;   // spaces per indentation level
  std::string_view newline = "\n";  // written for every line break, and for LF inside text
};

// Prints the document. Begin and end tags must balance (the layout code guarantees it); an
// unbalanced document gives an error message instead of output.
bool print_document(Doc& doc, const PrintOptions& options, std::string& out, std::string& error);

}  // namespace velto::pyformat
