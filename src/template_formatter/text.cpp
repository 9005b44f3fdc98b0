/*
 * Trims white space from both ends of a view and lower-cases ASCII letters, returning views into
 * the input, so callers must keep the input alive.
 */
#include "template_formatter/text.hpp"

#include "support/utf8.hpp"
#include "template_parser/rules/text.hpp"

namespace velto::template_formatter {

std::string_view trim_html_space(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && is_html_space(text[begin])) ++begin;
  while (end > begin && is_html_space(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

// Only A to Z change; bytes of multibyte UTF-8 characters are at least 0x80 and stay as they are.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string_view trim_unicode_space(std::string_view text) {
  // Each character is tested alone with the parser's White_Space test.
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    // Moves `next` past one character, so each test sees exactly one character.
    support::decode_utf8(text, next);
    if (!template_parser::rules::is_blank(text.substr(begin, next - begin))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    size_t lead = end - 1;
    while (lead > begin && !is_char_boundary(text, lead)) --lead;
    if (!template_parser::rules::is_blank(text.substr(lead, end - lead))) break;
    end = lead;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velto::template_formatter
