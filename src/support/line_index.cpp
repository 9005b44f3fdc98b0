#include "support/line_index.hpp"

#include <algorithm>
#include <cstring>

#include "support/utf8.hpp"

namespace velto::support {

namespace {

constexpr uint32_t kBlock = 64;

uint32_t lead_bytes(std::string_view text, size_t from, size_t to) {
  // Branch-free, so that the compiler can count many bytes at a time.
  uint32_t n = 0;
  for (size_t i = from; i < to; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return n;
}

// Length of the line break at `i`, 0 when none starts there.
size_t break_length(std::string_view text, size_t i, LineBreaks breaks) {
  const char c = text[i];
  if (c == '\n') return 1;
  if (c != '\r' || breaks == LineBreaks::LfOnly) return 0;
  if (i + 1 < text.size() && text[i + 1] == '\n') return 2;
  return breaks == LineBreaks::Universal ? 1 : 0;
}

}  // namespace

LineIndex::LineIndex(std::string_view text, LineBreaks breaks) : text_(text) {
  const size_t n = text.size();
  block_chars_.reserve(n / kBlock + 2);
  uint32_t chars = 0;
  for (size_t b = 0; b < n; b += kBlock) {
    block_chars_.push_back(chars);
    chars += lead_bytes(text, b, std::min(b + kBlock, n));
  }
  block_chars_.push_back(chars);  // covers an offset at the very end

  // A line starts after every "\n" (one of "\r\n" too); Universal also ends one at a lone "\r".
  starts_.push_back(0);
  const char* const data = text.data();
  // Without a "\r" every choice reads the lines "\n" ends, found fastest by memchr.
  if (breaks != LineBreaks::Universal || n == 0 || !std::memchr(data, '\r', n)) {
    // An empty view may have no data at all: memchr must not see a null pointer.
    for (const char* p = data; n != 0 && (p = static_cast<const char*>(std::memchr(p, '\n', n - (p - data))));)
      starts_.push_back(static_cast<uint32_t>(++p - data));
    return;
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t len = break_length(text, i, breaks);
    if (len == 0) continue;
    i += len - 1;
    starts_.push_back(static_cast<uint32_t>(i + 1));
  }
}

uint32_t LineIndex::chars_before(uint32_t offset) const {
  const uint32_t block = offset / kBlock;
  return block_chars_[block] + lead_bytes(text_, size_t{block} * kBlock, offset);
}

LineCol LineIndex::line_col(uint32_t offset) const {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  const size_t line = static_cast<size_t>(it - starts_.begin());  // 1-based
  const uint32_t start = starts_[line - 1];
  return {static_cast<uint32_t>(line), chars_before(offset) - chars_before(start) + 1};
}

uint32_t LineIndex::line_start(uint32_t line) const {
  if (line == 0) return 0;
  if (line > starts_.size()) return static_cast<uint32_t>(text_.size());
  return starts_[line - 1];
}

LineCol advance_line_col(LineCol at, std::string_view skipped, LineBreaks breaks) {
  size_t line_from = 0;
  bool new_line = false;
  for (size_t i = 0; i < skipped.size(); ++i) {
    const size_t len = break_length(skipped, i, breaks);
    if (len == 0) continue;
    i += len - 1;
    ++at.first;
    line_from = i + 1;
    new_line = true;
  }
  const uint32_t chars = lead_bytes(skipped, line_from, skipped.size());
  at.second = new_line ? 1 + chars : at.second + chars;
  return at;
}

}  // namespace velto::support
