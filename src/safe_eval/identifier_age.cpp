// Identifiers the oldest Python that runs the rewritten text can read.

#include <unicode/uchar.h>

#include <algorithm>
#include <cstdio>

#include "safe_eval/sandbox_names.hpp"
#include "support/utf8.hpp"

namespace velto::safe_eval::detail {

char32_t newer_than_oldest_python(std::string_view id) {
  // The parser took the identifier by the Unicode version of ICU, which gives every character
  // of Unicode 13.0 the identifier properties that version gave it: only the characters that
  // later versions assigned are new to CPython 3.10.
  constexpr uint8_t kOldestUnicode[U_MAX_VERSION_LENGTH] = {13, 0, 0, 0};
  for (size_t i = 0; i < id.size();) {
    if (static_cast<unsigned char>(id[i]) < 0x80) {
      ++i;
      continue;
    }
    const char32_t c = support::decode_utf8(id, i);
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(c), age);
    if (std::lexicographical_compare(kOldestUnicode, kOldestUnicode + U_MAX_VERSION_LENGTH, age,
                                     age + U_MAX_VERSION_LENGTH)) {
      return c;
    }
  }
  return 0;
}

std::string unreadable_identifier_message(char32_t c) {
  // Unassigned in Unicode 13.0, so no printable character to CPython 3.10 either.
  char hex[16];
  std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(c));
  return std::string("SyntaxError: invalid non-printable character U+") + hex;
}

}  // namespace velto::safe_eval::detail
