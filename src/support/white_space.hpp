#pragma once
// White-space tests and trimming for the three sets the layers use.
//
// Contract:
// - HTML white space is exactly tab, line feed, form feed, carriage return and space.
// - Python white space (around and between tokens, in pragma comments) is space, tab, line
//   feed, carriage return, form feed and vertical tab.
// - Unicode white space is the code points with the White_Space property
//   (support::is_white_space), read from UTF-8: a malformed byte reads as U+FFFD, which is not
//   white space, so trimming never cuts into or past a malformed sequence.
// The character tests take any character type; a negative char converts to a value past
// U+007F and is never HTML or Python white space. Trimmed texts are views into the argument.

#include <string_view>

#include "support/utf8.hpp"

namespace velto::support {

constexpr bool is_html_space(char32_t c) {
  return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

constexpr bool is_python_space(char32_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// True when every byte of `text` is HTML white space (also for the empty text).
constexpr bool is_html_blank(std::string_view text) {
  for (char c : text)
    if (!is_html_space(c)) return false;
  return true;
}

// `text` without the bytes `is_space` accepts at both ends.
template <class IsSpace>
constexpr std::string_view trim_bytes(std::string_view text, IsSpace is_space) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_space(text[begin])) ++begin;
  while (end > begin && is_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// `text` without HTML (or Python) white space at both ends.
constexpr std::string_view trim_html_space(std::string_view text) {
  return trim_bytes(text, [](char c) { return is_html_space(c); });
}
constexpr std::string_view trim_python_space(std::string_view text) {
  return trim_bytes(text, [](char c) { return is_python_space(c); });
}

// True when `text` is empty or made only of Unicode white space.
bool is_white_space_text(std::string_view text);

// `text` without Unicode white space at both ends.
std::string_view trim_white_space(std::string_view text);

}  // namespace velto::support
