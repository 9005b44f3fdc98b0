#pragma once
// Small text tests of the formatter; white space is support/white_space.hpp's (directive
// comments alone are trimmed of Unicode white space, the rest of HTML white space).
// Character boundaries follow UTF-8 lead bytes: a position is a boundary when it is the end
// of the text or its byte is not a continuation byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/white_space.hpp"

namespace velto::template_formatter {

using support::is_html_blank;
using support::is_html_space;
using support::trim_html_space;

constexpr bool is_line_break_byte(char c) { return c == '\n' || c == '\r'; }

constexpr bool is_char_boundary(std::string_view text, size_t pos) {
  if (pos == text.size()) return true;
  if (pos > text.size()) return false;
  return (static_cast<unsigned char>(text[pos]) & 0xC0) != 0x80;
}

// start <= end and both are character boundaries of `text`.
constexpr bool is_valid_span(std::string_view text, size_t start, size_t end) {
  return start <= end && is_char_boundary(text, start) && is_char_boundary(text, end);
}

}  // namespace velto::template_formatter
