#include "support/line_index.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace velto::support {

LineIndex::LineIndex(std::string_view text, LineBreaks breaks) : text_(text) {
  starts_.push_back(0);
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    if (c == '\n') {
      starts_.push_back(static_cast<uint32_t>(i + 1));
    } else if (c == '\r' && breaks != LineBreaks::LfOnly) {
      if (i + 1 < n && text[i + 1] == '\n') {
        starts_.push_back(static_cast<uint32_t>(i + 2));
        ++i;
      } else if (breaks == LineBreaks::Universal) {
        starts_.push_back(static_cast<uint32_t>(i + 1));
      }
    }
  }
}

std::pair<uint32_t, uint32_t> LineIndex::line_col(uint32_t offset) const {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  size_t line = static_cast<size_t>(it - starts_.begin());  // 1-based
  uint32_t start = starts_[line - 1];
  uint32_t col = static_cast<uint32_t>(count_chars(text_.substr(start, offset - start))) + 1;
  return {static_cast<uint32_t>(line), col};
}

uint32_t LineIndex::line_start(uint32_t line) const {
  if (line == 0) return 0;
  if (line > starts_.size()) return static_cast<uint32_t>(text_.size());
  return starts_[line - 1];
}

}  // namespace velto::support
