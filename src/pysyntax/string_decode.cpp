/*
 * Turns the body of a string literal into its value in one pass, appending to out.
 * decode_string_body copies text, reads source line breaks as "\n", collapses doubled braces in
 * f-string and t-string text, keeps the backslashes of raw literals and decodes each escape. Code
 * points go out through append_code_point, which also writes lone surrogates. Names in \N{...} are
 * resolved through ICU by lookup_character_name, limited to names that every Python from 3.10
 * knows. Error offsets are shifted by base so they point into the whole source.
 */
#include "pysyntax/string_decode.hpp"

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace velto::pysyntax {

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0xD800 || cp > 0xDFFF) {
    support::append_utf8(out, cp);
    return;
  }
  // Python strings may hold lone surrogates; keep them in the generalised form.
  out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
  out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
  out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
}

namespace {

using support::hex_digit_value;

// "\N{...}" takes the names that every Python from 3.10 knows, which has the names of
// Unicode 13.0: a name that only a later Python knows makes a text that the older ones do
// not compile.
constexpr UVersionInfo kNamesVersion = {13, 0, 0, 0};

bool known_to_every_python(char32_t cp) {
  UVersionInfo age;
  u_charAge(static_cast<UChar32>(cp), age);
  // The version bytes compare major first, so any character added after 13.0 is refused.
  return std::memcmp(age, kNamesVersion, U_MAX_VERSION_LENGTH) <= 0;
}

// Aliases of characters that Unicode 13.0 has, added by later versions.
constexpr std::string_view kLaterAliases[] = {
    "ARABIC SMALL HIGH LIGATURE ALEF WITH YEH BARREE", "EM", "FVS4",
    "MYANMAR LETTER KHAMTI LLA", "SUNDANESE LETTER ARCHAIC I"};

// The unified ideographs of Unicode 13.0, whose names Python derives from the code point.
constexpr std::pair<char32_t, char32_t> kUnifiedIdeographs[] = {
    {0x3400, 0x4DBF},   {0x4E00, 0x9FFC},   {0x20000, 0x2A6DD}, {0x2A700, 0x2B734},
    {0x2B740, 0x2B81D}, {0x2B820, 0x2CEA1}, {0x2CEB0, 0x2EBE0}, {0x30000, 0x3134A}};

// Python's reading of "CJK UNIFIED IDEOGRAPH-" + `hex`: four or five upper-case digits.
bool unified_ideograph(std::string_view hex, char32_t& cp) {
  // Only upper-case hex is read, so 4E00 is read but 4e00 is not. 9FFD fails, because the 13.0
  // range ends at 9FFC.
  if (hex.size() != 4 && hex.size() != 5) return false;
  char32_t v = 0;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    v = v * 16 + static_cast<char32_t>(hex_digit_value(c));
  }
  for (const auto& [first, last] : kUnifiedIdeographs) {
    if (v >= first && v <= last) {
      cp = v;
      return true;
    }
  }
  return false;
}

bool lookup_character_name(std::string_view name, char32_t& cp) {
  if (name.empty()) return false;
  std::string z;
  for (char c : name) {
    // A non-ASCII byte can be in no name.
    if (static_cast<unsigned char>(c) >= 0x80) return false;
    z.push_back(support::ascii_upper(c));
  }
  // Python derives these names from the code point and reads them in upper case only; it
  // has no names for Tangut ideographs.
  constexpr std::string_view kIdeograph = "CJK UNIFIED IDEOGRAPH-";
  constexpr std::string_view kSyllable = "HANGUL SYLLABLE ";
  const bool derived = z.starts_with(kIdeograph) || z.starts_with(kSyllable);
  // Other names match in any case, since z is upper case, but derived names must be written in
  // upper case: cjk unified ideograph-4e00 is refused.
  if (derived && z != name) return false;
  if (z.starts_with(kIdeograph)) return unified_ideograph(name.substr(kIdeograph.size()), cp);
  if (z.starts_with("TANGUT IDEOGRAPH-")) return false;
  if (std::find(std::begin(kLaterAliases), std::end(kLaterAliases), z) != std::end(kLaterAliases)) {
    return false;
  }
  // Aliases from lookup_name_alias are checked first and must still pass the age test.
  if (lookup_name_alias(z, cp)) return known_to_every_python(cp);
  // ICU is asked for a proper name first, then for an alias.
  for (UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
    UErrorCode status = U_ZERO_ERROR;
    UChar32 c = u_charFromName(choice, z.c_str(), &status);
    if (U_SUCCESS(status) && c >= 0) {
      cp = static_cast<char32_t>(c);
      return known_to_every_python(cp);
    }
  }
  return false;
}

}  // namespace

bool decode_string_body(std::string_view body, uint32_t base, DecodeMode mode, std::string& out,
                        ParseError& error) {
  const size_t n = body.size();
  // Offsets a and b are inside body; base moves them into the source, so with base 10 a range 2..4
  // becomes 12..14.
  auto fail = [&](const char* msg, size_t a, size_t b) {
    error = ParseError{msg, TextRange{static_cast<uint32_t>(base + a), static_cast<uint32_t>(base + b)}};
    return false;
  };
  size_t i = 0;
  while (i < n) {
    const char c = body[i];
    const unsigned char uc = static_cast<unsigned char>(c);
    // Checked on every byte before any other rule, raw literals included.
    if (mode.bytes && uc >= 0x80) return fail("bytes can only contain ASCII literal characters", i, i + 1);
    if (c == '\r') {
      // Source line breaks read as "\n", as Python reads source text.
      out.push_back('\n');
      // \r\n and a lone \r both give one \n.
      i += (i + 1 < n && body[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (mode.braces && (c == '{' || c == '}') && i + 1 < n && body[i + 1] == c) {
      out.push_back(c);
      i += 2;
      continue;
    }
    // A backslash that is the last byte is copied as is.
    if (c != '\\' || i + 1 >= n) {
      out.push_back(c);
      ++i;
      continue;
    }
    const char d = body[i + 1];
    if (mode.raw) {
      // A raw literal keeps the backslash and the character after it.
      out.push_back('\\');
      ++i;
      continue;
    }
    const size_t esc = i;
    i += 2;
    switch (d) {
      // A backslash before a line break joins the lines and adds nothing.
      case '\n': break;
      case '\r': if (i < n && body[i] == '\n') ++i; break;
      case '\\': out.push_back('\\'); break;
      case '\'': out.push_back('\''); break;
      case '"': out.push_back('"'); break;
      case 'a': out.push_back('\a'); break;
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'v': out.push_back('\v'); break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        // Up to three octal digits are read: \101 gives 65, and \777 gives 511, which is kept as
        // U+01FF in a str and cut to 0xFF in bytes.
        unsigned v = static_cast<unsigned>(d - '0');
        for (int k = 0; k < 2 && i < n && body[i] >= '0' && body[i] <= '7'; ++k, ++i) {
          v = v * 8 + static_cast<unsigned>(body[i] - '0');
        }
        if (mode.bytes) {
          out.push_back(static_cast<char>(v & 0xFF));
        } else {
          append_code_point(out, v);
        }
        break;
      }
      case 'x': {
        if (i + 2 > n || hex_digit_value(body[i]) < 0 || hex_digit_value(body[i + 1]) < 0) {
          // The range covers the backslash up to two bytes past the x, cut at the end of the body.
          return fail(mode.bytes ? "invalid \\x escape" : "truncated \\xXX escape", esc, std::min(n, i + 2));
        }
        unsigned v = static_cast<unsigned>(hex_digit_value(body[i]) * 16 + hex_digit_value(body[i + 1]));
        i += 2;
        if (mode.bytes) {
          out.push_back(static_cast<char>(v));
        } else {
          // \xe9 in a str is the code point U+00E9, written as two UTF-8 bytes.
          append_code_point(out, v);
        }
        break;
      }
      case 'u': case 'U': {
        if (mode.bytes) {
          out.push_back('\\');
          out.push_back(d);
          break;
        }
        const size_t digits = d == 'u' ? 4 : 8;
        char32_t v = 0;
        for (size_t k = 0; k < digits; ++k) {
          if (i + k >= n || hex_digit_value(body[i + k]) < 0) {
            // The range ends at the first missing or non-hex digit.
            return fail(d == 'u' ? "truncated \\uXXXX escape" : "truncated \\UXXXXXXXX escape", esc,
                        std::min(n, i + k));
          }
          v = v * 16 + static_cast<char32_t>(hex_digit_value(body[i + k]));
        }
        i += digits;
        if (v > 0x10FFFF) return fail("illegal Unicode character in \\U escape", esc, i);
        append_code_point(out, v);
        break;
      }
      case 'N': {
        if (mode.bytes) {
          out.push_back('\\');
          out.push_back('N');
          break;
        }
        if (i >= n || body[i] != '{') return fail("malformed \\N character escape", esc, i);
        // The search for '}' stops kMaxCharacterNameLength bytes after '{', so a missing brace
        // costs a bounded scan.
        size_t close = body.substr(0, std::min(n, i + 1 + kMaxCharacterNameLength)).find('}', i + 1);
        if (close == std::string_view::npos) return fail("malformed \\N character escape", esc, std::min(n, i + 1));
        char32_t cp = 0;
        if (!lookup_character_name(body.substr(i + 1, close - i - 1), cp)) {
          return fail("unknown Unicode character name", esc, close + 1);
        }
        append_code_point(out, cp);
        i = close + 1;
        break;
      }
      default:
        // An unknown escape keeps its backslash (Python warns, but accepts it).
        out.push_back('\\');
        // Rewinds to just after the backslash, so the unknown letter is read as ordinary text: \q
        // stays \q.
        i = esc + 1;
        break;
    }
  }
  return true;
}

}  // namespace velto::pysyntax
