/*
 * Answers line and column queries from a table of line starts built once over the text. When the
 * next offset is on the last answer's line and not behind it, characters are counted on from that
 * answer.
 */
#include "template_parser/parser/positions.hpp"

#include <algorithm>

#include "support/utf8.hpp"

namespace velto::template_parser::parser {

namespace {

uint32_t count_chars_between(std::string_view text, uint32_t from, uint32_t to) {
  uint32_t n = 0;
  for (uint32_t i = from; i < to; ++i) {
    if (!support::is_utf8_continuation(static_cast<unsigned char>(text[i]))) ++n;
  }
  return n;
}

}  // namespace

TextPositions::TextPositions(std::string_view text) : text_(text) {
  line_starts_.push_back(0);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') line_starts_.push_back(static_cast<uint32_t>(i + 1));
  }
}

std::pair<uint32_t, uint32_t> TextPositions::line_col(uint32_t offset) const {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  const auto it = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
  const uint32_t line = static_cast<uint32_t>(it - line_starts_.begin());
  const uint32_t line_start = line_starts_[line - 1];
  uint32_t column;
  if (line == last_line_ && offset >= last_offset_) {
    column = last_column_ + count_chars_between(text_, last_offset_, offset);
  } else {
    column = 1 + count_chars_between(text_, line_start, offset);
  }
  last_offset_ = offset;
  last_line_ = line;
  last_column_ = column;
  return {line, column};
}

std::pair<uint32_t, uint32_t> advance_line_col(std::pair<uint32_t, uint32_t> at,
                                               std::string_view skipped) {
  // Continuation bytes add nothing, so a multi-byte character advances the column once.
  for (unsigned char c : skipped) {
    if (c == '\n') {
      ++at.first;
      at.second = 1;
    } else if (!support::is_utf8_continuation(c)) {
      ++at.second;
    }
  }
  return at;
}

}  // namespace velto::template_parser::parser
