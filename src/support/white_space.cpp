#include "support/white_space.hpp"

namespace velto::support {

bool is_white_space_text(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (!is_white_space(decode_utf8(text, pos))) return false;
  }
  return true;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    size_t next = begin;
    if (!is_white_space(decode_utf8(text, next))) break;
    begin = next;
  }
  size_t end = text.size();
  while (end > begin) {
    // The last character is the one whose lead byte is the last byte that does not continue
    // a sequence; it counts only when it reads as one character up to the end.
    size_t start = end - 1;
    while (start > begin && is_utf8_continuation(static_cast<unsigned char>(text[start]))) --start;
    size_t probe = start;
    if (!is_white_space(decode_utf8(text, probe)) || probe != end) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace velto::support
