#include "support/quoted.hpp"

#include "support/utf8.hpp"

#include <unicode/uchar.h>

namespace velto::support {

namespace {

bool needs_unicode_escape(char32_t c) {
  UChar32 cp = static_cast<UChar32>(c);
  // The plain space is a space separator and would otherwise be escaped below.
  if (c == U' ') return false;
  if (u_hasBinaryProperty(cp, UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(cp)) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

void append_escaped_char(std::string& out, char32_t c, char quote) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case U'\\': out += "\\\\"; return;
    case U'\t': out += "\\t"; return;
    case U'\r': out += "\\r"; return;
    case U'\n': out += "\\n"; return;
    case U'\0': out += "\\0"; return;
    default: break;
  }
  if (c == static_cast<char32_t>(quote)) {
    out += '\\';
    out += quote;
  } else if (c >= 0x20 && c < 0x7F) {
    out += static_cast<char>(c);
  } else if (needs_unicode_escape(c)) {
    char digits[8];
    int n = 0;
    uint32_t v = static_cast<uint32_t>(c);
    do {
      digits[n++] = kHex[v & 0xF];
      v >>= 4;
    } while (v);
    out += "\\u{";
    while (n) out += digits[--n];
    out += '}';
  } else {
    append_utf8(out, c);
  }
}

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  size_t pos = 0;
  while (pos < text.size()) append_escaped_char(out, decode_utf8(text, pos), '"');
  out += '"';
}

std::string quoted(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

}  // namespace velto::support
