#pragma once
// Short texts (names, keys, locales, the pieces of a message) compared and copied in place: a
// few word loads and stores instead of a call to the library's memcmp or memcpy, which costs
// more than the work on a short text.

#include <cstdint>
#include <cstring>
#include <string_view>

namespace velto::support {

inline bool same_text(std::string_view a, std::string_view b) {
  size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n >= 8) {
    for (; n > 8; p += 8, q += 8, n -= 8) {
      uint64_t x, y;
      std::memcpy(&x, p, 8);
      std::memcpy(&y, q, 8);
      if (x != y) return false;
    }
    uint64_t x, y;  // the last eight bytes, overlapping those compared
    std::memcpy(&x, p + n - 8, 8);
    std::memcpy(&y, q + n - 8, 8);
    return x == y;
  }
  if (n >= 4) {
    uint32_t x0, y0, x1, y1;
    std::memcpy(&x0, p, 4);
    std::memcpy(&y0, q, 4);
    std::memcpy(&x1, p + n - 4, 4);
    std::memcpy(&y1, q + n - 4, 4);
    return x0 == y0 && x1 == y1;
  }
  for (size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return false;
  return true;
}

// `text` copied to `at`, its end returned; the usual few bytes without a call to memcpy.
inline char* copy_short_text(char* at, std::string_view text) {
  const char* s = text.data();
  const size_t n = text.size();
  if (n > 16) {
    std::memcpy(at, s, n);
  } else if (n >= 8) {  // two words, overlapping where n < 16
    uint64_t first, last;
    std::memcpy(&first, s, 8);
    std::memcpy(&last, s + n - 8, 8);
    std::memcpy(at, &first, 8);
    std::memcpy(at + n - 8, &last, 8);
  } else if (n >= 4) {
    uint32_t first, last;
    std::memcpy(&first, s, 4);
    std::memcpy(&last, s + n - 4, 4);
    std::memcpy(at, &first, 4);
    std::memcpy(at + n - 4, &last, 4);
  } else {
    for (size_t i = 0; i < n; ++i) at[i] = s[i];
  }
  return at + n;
}

}  // namespace velto::support
