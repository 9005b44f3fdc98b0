#pragma once
// Small text tests of the formatter. HTML white space is exactly tab, line feed, form feed,
// carriage return and space; directive comments alone are trimmed of Unicode white space.
// Character boundaries follow UTF-8 lead bytes: a position is a boundary when it is the end
// of the text or its byte is not a continuation byte.

#include <cstdint>
#include <string>
#include <string_view>

namespace velto::template_formatter {

constexpr bool is_html_space(char c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

// True when every byte of `text` is HTML white space (also for the empty text).
constexpr bool is_html_blank(std::string_view text) {
  for (char c : text)
    if (!is_html_space(c)) return false;
  return true;
}

constexpr bool is_line_break_byte(char c) { return c == '\n' || c == '\r'; }

std::string_view trim_html_space(std::string_view text);

// Only A-Z are folded.
std::string ascii_lower(std::string_view text);

// Trimmed of characters with the Unicode White_Space property at both ends.
std::string_view trim_unicode_space(std::string_view text);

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
