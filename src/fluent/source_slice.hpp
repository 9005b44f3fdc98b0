#pragma once
// SourceSlice: the string type of every Fluent syntax tree. A slice is a byte range of one
// shared, immutable copy of a source text; cutting a slice copies no text.
//
// Guarantees (kept by every operation here):
//   base <= start <= end <= base + text->size(), and start - base, end - base fall on UTF-8
//   character boundaries of the shared text when that text is valid UTF-8 (the parser only
//   cuts at ASCII delimiters). Offsets are absolute byte offsets in the authored source, so
//   a slice read back from stored JSON (base == start) still reports authored positions.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velto::fluent {

using SharedText = std::shared_ptr<const std::string>;

class SourceSlice {
 public:
  SourceSlice() = default;
  SourceSlice(SharedText text, uint32_t start, uint32_t end, uint32_t base)
      : text_(std::move(text)), start_(start), end_(end), base_(base) {}

  // Copies `text` into a new shared text and covers all of it (start 0, base 0). The caller
  // guarantees text.size() fits in 32 bits (the parser refuses larger sources).
  static SourceSlice copy_of(std::string_view text);

  uint32_t start() const { return start_; }
  uint32_t end() const { return end_; }
  uint32_t base() const { return base_; }
  uint32_t size() const { return end_ - start_; }
  bool empty() const { return start_ == end_; }
  const SharedText& shared_text() const { return text_; }

  std::string_view view() const {
    if (!text_) return {};
    return std::string_view(*text_).substr(start_ - base_, end_ - start_);
  }

  // Sub-slice for the byte range [from, to) relative to this slice's own text.
  SourceSlice slice(uint32_t from, uint32_t to) const {
    return SourceSlice(text_, start_ + from, start_ + to, base_);
  }
  // Sub-slice for the absolute range [from, to).
  SourceSlice absolute(uint32_t from, uint32_t to) const { return SourceSlice(text_, from, to, base_); }

  // Removes trailing spaces, CR and LF (the pattern's trailing blank; tabs are text).
  void trim_end();

  friend bool operator==(const SourceSlice& a, const SourceSlice& b) { return a.view() == b.view(); }

 private:
  SharedText text_;
  uint32_t start_ = 0;
  uint32_t end_ = 0;
  uint32_t base_ = 0;
};

}  // namespace velto::fluent
