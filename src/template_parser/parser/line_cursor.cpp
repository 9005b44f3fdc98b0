#include "template_parser/parser/line_cursor.hpp"

#include <algorithm>

namespace velto::template_parser::parser {

namespace {

// Columns are counted over at most this many bytes, and at most this many lines are stepped,
// so that offsets asked for out of order, or far apart, never make the lookups quadratic.
constexpr uint32_t kMaxScan = 256;
constexpr uint32_t kMaxLineSteps = 8;

// Characters in [from, to), as the index counts them, a word at a time where the text allows.
uint32_t chars_in(std::string_view text, uint32_t from, uint32_t to) {
  uint32_t n = 0;
  uint32_t i = from;
  for (; i < to && i + 8 <= text.size(); i += 8) {
    n += LineCursor::chars_in_word(text.data() + i, std::min<uint32_t>(to - i, 8));
  }
  for (; i < to; ++i) n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
  return n;
}

}  // namespace

void LineCursor::enter_line(uint32_t line, uint32_t start) {
  line_ = line;
  line_start_ = start;
  next_line_start_ = line < lines_.line_count() ? lines_.line_start(line + 1)
                                                : static_cast<uint32_t>(text_.size()) + 1;
}

support::LineCol LineCursor::from_index(uint32_t offset) {
  const auto [line, column] = lines_.line_col(offset);
  enter_line(line, lines_.line_start(line));
  column_ = column;
  offset_ = offset;
  have_ = true;
  return {line_, column_};
}

support::LineCol LineCursor::line_col_elsewhere(uint32_t offset) {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  if (!have_ || offset < line_start_) return from_index(offset);
  for (uint32_t steps = 0; offset >= next_line_start_; ++steps) {
    if (steps == kMaxLineSteps) return from_index(offset);
    enter_line(line_ + 1, next_line_start_);
    offset_ = line_start_;
    column_ = 1;
  }
  if (offset >= offset_ && offset - offset_ <= kMaxScan) {
    column_ += chars_in(text_, offset_, offset);
  } else if (offset - line_start_ <= kMaxScan) {
    column_ = 1 + chars_in(text_, line_start_, offset);
  } else {
    return from_index(offset);
  }
  offset_ = offset;
  return {line_, column_};
}

}  // namespace velto::template_parser::parser
