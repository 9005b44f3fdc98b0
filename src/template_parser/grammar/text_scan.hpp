#pragma once
// Byte-level scanning helpers of the grammar run. Text is UTF-8; a malformed byte counts as
// one character, so an ASCII byte is always a character boundary and byte searches for ASCII
// delimiters agree with stepping character by character.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velto::template_parser::grammar {

inline bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Length of the character at `i` (i < text.size()): a complete UTF-8 sequence of two to four
// bytes, else one byte.
inline uint32_t char_length_at(std::string_view text, size_t i) {
  unsigned char b = static_cast<unsigned char>(text[i]);
  if (b < 0x80) return 1;
  uint32_t n = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 1;
  if (n == 1 || i + n > text.size()) return 1;
  for (uint32_t k = 1; k < n; ++k) {
    if (!is_continuation_byte(text[i + k])) return 1;
  }
  return n;
}

// Decodes the character at `i` (length as char_length_at); malformed bytes give U+FFFD.
inline char32_t char_at(std::string_view text, size_t i, uint32_t& length) {
  length = char_length_at(text, i);
  unsigned char b = static_cast<unsigned char>(text[i]);
  if (length == 1) return b < 0x80 ? b : 0xFFFD;
  char32_t cp = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
  for (uint32_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  return cp;
}

// First offset >= from holding `a` or `b`, else text.size().
inline size_t find_either(std::string_view text, size_t from, char a, char b) {
  const char* p = text.data();
  const size_t n = text.size();
  size_t i = from;
  // Word-at-a-time would be faster still; two memchr calls bounded by each other's hit are
  // simple and fast for the delimiters the grammar looks for.
  const void* pa = i < n ? std::memchr(p + i, a, n - i) : nullptr;
  size_t limit = pa ? static_cast<size_t>(static_cast<const char*>(pa) - p) : n;
  const void* pb = i < limit ? std::memchr(p + i, b, limit - i) : nullptr;
  return pb ? static_cast<size_t>(static_cast<const char*>(pb) - p) : limit;
}

// First offset >= from where `needle` occurs, else text.size().
inline size_t find_text(std::string_view text, size_t from, std::string_view needle) {
  if (from > text.size()) return text.size();
  size_t hit = text.find(needle, from);
  return hit == std::string_view::npos ? text.size() : hit;
}

// Remembers the last forward search for a fixed needle: no occurrence in [from, found), one at
// `found` (or none before the end of the text when found == size). Repeated searches from
// positions inside that window answer at once, so many failing matches that each search to
// the end of the text stay linear together.
class NextOccurrence {
 public:
  explicit NextOccurrence(std::string_view needle) : needle_(needle) {}

  size_t find(std::string_view text, size_t from) {
    if (valid_ && from >= from_ && from <= found_) return found_;
    size_t hit;
    if (valid_ && from < from_) {
      // Search only up to the known window; beyond it the answer is known.
      size_t limit = from_ + needle_.size() - 1;
      if (limit > text.size()) limit = text.size();
      std::string_view head = text.substr(0, limit);
      size_t h = head.find(needle_, from);
      hit = h == std::string_view::npos ? found_ : h;
    } else {
      hit = find_text(text, from, needle_);
    }
    from_ = from;
    found_ = hit;
    valid_ = true;
    return hit;
  }

 private:
  std::string_view needle_;
  size_t from_ = 0;
  size_t found_ = 0;
  bool valid_ = false;
};

}  // namespace velto::template_parser::grammar
