/*
 * Decodes, encodes, counts and checks UTF-8 text. decode_utf8 does the core work: it reads one
 * code point, and on any malformed, overlong, surrogate or out-of-range sequence it returns U+FFFD
 * and moves one byte. is_valid_utf8 relies on that to spot malformed input while still accepting a
 * U+FFFD that is really encoded in the text.
 */
#include "support/utf8.hpp"

namespace velto::support {

char32_t decode_utf8(std::string_view text, size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // Reads without a bounds check, so pos must be below text.size().
  unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = utf8_sequence_length(b0);
  if (len == 1 || pos + len > n) {
    ++pos;
    return 0xFFFD;
  }
  // The mask keeps the lead byte's payload bits: for C3 A9, len 2 gives 0x1F, cp starts at 0x03
  // and becomes 0xE9.
  char32_t cp = b0 & (0x7F >> len);
  for (int i = 1; i < len; ++i) {
    unsigned char b = s[pos + i];
    if (!is_utf8_continuation(b)) {
      ++pos;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  // Indexed by sequence length; a value below its length's minimum is an overlong form, such as C0
  // 80 for U+0000.
  static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++pos;
    return 0xFFFD;
  }
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

size_t count_chars(std::string_view text) {
  size_t count = 0;
  for (unsigned char c : text) count += !is_utf8_continuation(c);
  return count;
}

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t cp = decode_utf8(text, pos);
    // An encoded EF BF BD also decodes to U+FFFD; only that exact three-byte run is accepted.
    if (cp == 0xFFFD && !(pos - start == 3 && text.substr(start, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

}  // namespace velto::support
