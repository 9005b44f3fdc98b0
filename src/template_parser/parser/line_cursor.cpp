#include "template_parser/parser/line_cursor.hpp"

#include "support/utf8.hpp"

namespace velto::template_parser::parser {

namespace {

// Columns are counted on from the previous answer over at most this many bytes, so that
// offsets asked for out of order never make the lookups quadratic.
constexpr uint32_t kMaxScan = 256;

}  // namespace

support::LineCol LineCursor::line_col(uint32_t offset) {
  if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
  if (have_ && offset >= offset_ && offset - offset_ <= kMaxScan && offset < next_line_start_) {
    column_ += static_cast<uint32_t>(support::count_chars(text_.substr(offset_, offset - offset_)));
    offset_ = offset;
    return {line_, column_};
  }
  const auto [line, column] = lines_.line_col(offset);
  line_ = line;
  column_ = column;
  line_start_ = lines_.line_start(line);
  next_line_start_ = line < lines_.line_count() ? lines_.line_start(line + 1)
                                                : static_cast<uint32_t>(text_.size()) + 1;
  have_ = true;
  offset_ = offset;
  return {line_, column_};
}

}  // namespace velto::template_parser::parser
