#pragma once
// Line and column lookups for the tokens of one parse. Tokens are made mostly in text order
// and close together, so the line of the previous answer is tried first, and a column on it
// is counted on from the previous one; anything else goes to the index. Each answer is the
// index's own.

#include <cstdint>
#include <string_view>

#include "support/line_index.hpp"

namespace velto::template_parser::parser {

class LineCursor {
 public:
  // `text` is the text `lines` indexes (line breaks: "\n" only); both must outlive the cursor.
  LineCursor(std::string_view text, const support::LineIndex& lines) : text_(text), lines_(lines) {}

  support::LineCol line_col(uint32_t offset);

 private:
  std::string_view text_;
  const support::LineIndex& lines_;
  bool have_ = false;
  uint32_t offset_ = 0;  // of the previous answer
  uint32_t line_ = 1, column_ = 1;
  uint32_t line_start_ = 0, next_line_start_ = 0;  // of the previous answer's line
};

}  // namespace velto::template_parser::parser
