#pragma once
// Line and column lookups for the tokens of one parse. Tokens are made mostly in text order
// and close together, so the cursor keeps the line of the previous answer: an offset on it is
// counted on from the previous answer or from the line's start, an offset a few lines further
// on steps there line by line, and anything else goes to the index. Each answer is the
// index's own.

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "support/line_index.hpp"

namespace velto::template_parser::parser {

class LineCursor {
 public:
  // `text` is the text `lines` indexes; both must outlive the cursor.
  LineCursor(std::string_view text, const support::LineIndex& lines) : text_(text), lines_(lines) {}

  // The common case (on the previous answer's line, at most eight bytes on) is inline.
  support::LineCol line_col(uint32_t offset) {
    if (have_ && offset >= offset_ && offset < next_line_start_ && offset - offset_ <= 8 &&
        offset_ + 8 <= text_.size()) {
      column_ += chars_in_word(text_.data() + offset_, offset - offset_);
      offset_ = offset;
      return {line_, column_};
    }
    return line_col_elsewhere(offset);
  }

  // Characters (bytes that are not UTF-8 continuation bytes) among the first `count` (at most
  // eight) of the eight bytes at `p`.
  static uint32_t chars_in_word(const char* p, uint32_t count) {
    uint64_t w;
    std::memcpy(&w, p, 8);
    if constexpr (std::endian::native != std::endian::little) w = byte_swapped(w);
    const uint64_t wanted = count >= 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * count)) - 1;
    // A continuation byte has bit 7 set and bit 6 clear.
    uint64_t cont = w & ~(w << 1) & wanted & 0x8080808080808080ull;
    uint32_t n = count;
    for (; cont != 0; cont &= cont - 1) --n;
    return n;
  }

 private:
  static uint64_t byte_swapped(uint64_t w) {
    uint64_t r = 0;
    for (int k = 0; k < 8; ++k) r = (r << 8) | ((w >> (8 * k)) & 0xFF);
    return r;
  }
  support::LineCol line_col_elsewhere(uint32_t offset);
  support::LineCol from_index(uint32_t offset);
  void enter_line(uint32_t line, uint32_t start);

  std::string_view text_;
  const support::LineIndex& lines_;
  bool have_ = false;
  uint32_t offset_ = 0;  // of the previous answer
  uint32_t line_ = 1, column_ = 1;
  uint32_t line_start_ = 0, next_line_start_ = 0;  // of the previous answer's line
};

}  // namespace velto::template_parser::parser
