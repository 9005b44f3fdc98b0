#pragma once
// Maps byte offsets to 1-based (line, column) pairs; columns count code points.

#include <cstdint>
#include <string_view>
#include <vector>
#include <utility>

namespace velto::support {

enum class LineBreaks {
  LfOnly,      // only "\n" ends a line
  CrLfAsOne,   // "\n" and "\r\n" (as one break) end a line; a lone "\r" does not
  Universal,   // "\n", "\r\n" and a lone "\r"
};

class LineIndex {
 public:
  LineIndex(std::string_view text, LineBreaks breaks);

  // Line and column (both 1-based) of byte `offset` (clamped to the text's end).
  std::pair<uint32_t, uint32_t> line_col(uint32_t offset) const;
  // Byte offset where 1-based `line` starts.
  uint32_t line_start(uint32_t line) const;
  uint32_t line_count() const { return static_cast<uint32_t>(starts_.size()); }

 private:
  std::string_view text_;
  std::vector<uint32_t> starts_;
};

}  // namespace velto::support
