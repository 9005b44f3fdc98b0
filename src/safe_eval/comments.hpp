#pragma once
// The `#` comment scanner of the safe-expression transformer.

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

}  // namespace velto::safe_eval
