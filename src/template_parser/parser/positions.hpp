#pragma once
// Line and column of byte offsets in the text a parse reads. Only "\n" ends a line; columns
// count characters. Tokens are asked for mostly in increasing order, so the last answer is
// kept and the next one continues from it: a long single-line template stays linear.

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::template_parser::parser {

class TextPositions {
 public:
  explicit TextPositions(std::string_view text);

  // 1-based (line, column) of `offset`, clamped to the text's end.
  std::pair<uint32_t, uint32_t> line_col(uint32_t offset) const;

 private:
  std::string_view text_;
  std::vector<uint32_t> line_starts_;
  // The last answer: offset, line and column.
  mutable uint32_t last_offset_ = 0;
  mutable uint32_t last_line_ = 1;
  mutable uint32_t last_column_ = 1;
};

// Advances (line, column) over `skipped`: "\n" starts a new line, any other character adds
// one column.
std::pair<uint32_t, uint32_t> advance_line_col(std::pair<uint32_t, uint32_t> at,
                                               std::string_view skipped);

}  // namespace velto::template_parser::parser
