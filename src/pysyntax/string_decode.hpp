#pragma once
// Decoding of string literal bodies: escapes, line continuations and doubled braces.

#include <cstdint>
#include <string>
#include <string_view>

#include "pysyntax/text_range.hpp"

namespace velto::pysyntax {

// Longer than any Unicode character name or alias.
inline constexpr size_t kMaxCharacterNameLength = 256;

struct DecodeMode {
  bool raw = false;
  bool bytes = false;
  bool braces = false;  // f-string or t-string literal text: "{{" and "}}" become single braces
};

// Decodes `body` (which starts at byte `base` of the source) and appends it to `out`. A lone
// surrogate is appended in the generalised UTF-8 form. Returns false with `error` set for a
// malformed escape or a non-ASCII byte in a bytes literal.
bool decode_string_body(std::string_view body, uint32_t base, DecodeMode mode, std::string& out,
                        ParseError& error);

// The code point of a Unicode name alias such as "NULL" or "NBSP" (upper case).
bool lookup_name_alias(std::string_view upper_name, char32_t& cp);

// Appends the code point, surrogates included, in generalised UTF-8.
void append_code_point(std::string& out, char32_t cp);

}  // namespace velto::pysyntax
