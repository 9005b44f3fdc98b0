#pragma once
// Moves the byte ranges of a parser message from a wrapped text into the caller's text.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/result.hpp"

namespace velto::safe_eval {

// Rewrites every "byte range A..B" in `message` (offsets into a text that holds `source_text`
// at byte `prefix_len`) to offsets into `source_text`, floored at 0, and appends the quoted
// slice ": '...'" when the range is non-empty and lies inside `source_text`. The error side is
// an internal failure of the regular-expression engine.
support::Result<std::string, std::string> rewrite_byte_ranges(std::string_view message,
                                                               std::string_view source_text,
                                                               uint32_t prefix_len);

}  // namespace velto::safe_eval
