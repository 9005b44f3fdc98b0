#pragma once
// UTF-8 helpers. Text is UTF-8 throughout the core; offsets are uint32_t byte offsets.

#include <cstdint>
#include <string>
#include <string_view>
#include <optional>

namespace velto::support {

// Largest input the core accepts: offsets must fit in uint32_t.
inline constexpr size_t kMaxInputBytes = 0xFFFFFFFFu;
inline bool fits_offsets(std::string_view text) { return text.size() <= kMaxInputBytes; }

// Decodes one code point at `pos`. Returns the code point and advances `pos`; on malformed
// input returns U+FFFD and advances by one byte.
char32_t decode_utf8(std::string_view text, size_t& pos);

// Length in bytes of the UTF-8 sequence starting with lead byte `b` (1 for invalid bytes).
inline int utf8_sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

inline bool is_utf8_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Appends the UTF-8 encoding of `cp` (surrogates and values past U+10FFFF become U+FFFD).
void append_utf8(std::string& out, char32_t cp);

// Number of code points in `text` (malformed bytes count one each).
size_t count_chars(std::string_view text);

// True for the code points with the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

// True when `text` is well-formed UTF-8 (no surrogates, no overlong forms).
bool is_valid_utf8(std::string_view text);

}  // namespace velto::support
