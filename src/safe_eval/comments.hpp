#pragma once
// The `#` comment scanner of the safe-expression transformer.

#include <cstddef>
#include <string_view>
#include <vector>

#include "safe_eval/records.hpp"

namespace velto::support {
class LineIndex;
}

namespace velto::safe_eval {

// Finds the `#` comments of `text` in one pass. It knows single- and triple-quoted strings
// with backslash escapes, but no string prefixes and no replacement fields, so a quote inside
// an f-string field closes the scanned string. Positions are those of `text`, with lines and
// columns taken from `lines` (an index over `text`).
std::vector<Comment> scan_comments(std::string_view text, const support::LineIndex& lines);

// The same scan, calling `found(p, q)` for each comment: "#" at byte p, its text running to
// (not including) byte q.
template <class Found>
void for_each_comment(std::string_view text, Found&& found) {
  const size_t n = text.size();
  size_t i = 0;
  char quote = 0;          // the open string's quote byte, 0 outside a string
  size_t quote_count = 0;  // 1 or 3
  while (i < n) {
    const char c = text[i];
    if (quote == 0) {
      if (c == '"' || c == '\'') {
        quote = c;
        if (i + 2 < n && text[i + 1] == c && text[i + 2] == c) {
          quote_count = 3;
          i += 3;
        } else {
          quote_count = 1;
          i += 1;
        }
      } else if (c == '#') {
        size_t q = i + 1;
        while (q < n && text[q] != '\n' && text[q] != '\r') ++q;
        found(i, q);
        i = q;
      } else {
        ++i;
      }
    } else if (c == '\\' && i + 1 < n) {
      i += 2;
    } else if (c == quote) {
      size_t run = 0;
      while (run < quote_count && i + run < n && text[i + run] == quote) ++run;
      if (run == quote_count) {
        i += run;
        quote = 0;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
}

}  // namespace velto::safe_eval
