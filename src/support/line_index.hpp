#pragma once
// Line and column positions of byte offsets: the one place that defines them.
//
// Contract:
// - Lines and columns are 1-based. A column counts code points: every byte that is not a
//   UTF-8 continuation byte (so a malformed byte counts as one). An offset inside a
//   character counts that character as read.
// - What ends a line is chosen per text with LineBreaks. With CrLfAsOne and Universal,
//   "\r\n" is one break; an offset between its two bytes is still on the line of the "\r",
//   one column past it.
// - LineIndex reads `text` once when built (time and memory linear in its size); it borrows
//   the text, which must outlive it. A query costs O(log lines) plus a scan of at most 64
//   bytes, in any order, and never changes the index: one index may serve several threads.
// - Offsets past the end are clamped to the end.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::support {

enum class LineBreaks {
  LfOnly,      // only "\n" ends a line
  CrLfAsOne,   // "\n" and "\r\n" (as one break) end a line; a lone "\r" does not
  Universal,   // "\n", "\r\n" and a lone "\r"
};

// A 1-based (line, column) pair.
using LineCol = std::pair<uint32_t, uint32_t>;

class LineIndex {
 public:
  LineIndex(std::string_view text, LineBreaks breaks);

  // Line and column of byte `offset` (clamped to the text's end).
  LineCol line_col(uint32_t offset) const;
  // Byte offset where 1-based `line` starts (0 for line 0, the text's end past the last).
  uint32_t line_start(uint32_t line) const;
  uint32_t line_count() const { return static_cast<uint32_t>(starts_.size()); }

 private:
  // Code points in text_[0, offset).
  uint32_t chars_before(uint32_t offset) const;

  std::string_view text_;
  std::vector<uint32_t> starts_;
  // Code points before byte k * kBlock, for every block k of the text.
  std::vector<uint32_t> block_chars_;
};

// The position reached from `at` after reading `skipped`, by the same rules as LineIndex.
// Linear in `skipped`; use a LineIndex when asking for many offsets of one text.
LineCol advance_line_col(LineCol at, std::string_view skipped, LineBreaks breaks);

// The position in an enclosing text of `local`, a position within a part of it that starts
// at `origin` there: lines after the part's first start again at column 1.
inline LineCol compose_line_col(LineCol origin, LineCol local) {
  if (local.first <= 1) return {origin.first, origin.second + local.second - 1};
  return {origin.first + local.first - 1, local.second};
}

}  // namespace velto::support
