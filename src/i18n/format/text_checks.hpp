#pragma once
// Text predicates and digests shared by the catalog compiler and compiled catalogs.

#include "support/sha256.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velto::i18n::format {

// True at the first U+061C, U+200E, U+200F, U+202A-U+202E or U+2066-U+2069 (line and
// paragraph separators and joiners are no bidi controls here).
bool contains_bidi_control(std::string_view text);

// A copy without the bidi marks U+200E, U+200F and U+061C (the embedding, override and
// isolate controls stay).
std::string strip_bidi_marks(std::string_view text);

// A plain decimal: an optional "-", integer digits without a leading "0" unless exactly
// "0", then optionally "." and one or more digits. ("-0", "0.50" pass; "", "-", ".5", "5.",
// "01", "+1", "1e3", " 1" fail.)
bool is_integer_text(std::string_view text);
inline bool is_plain_decimal_text(std::string_view text) { return is_integer_text(text); }

// The normal form of a plain decimal: trailing fraction zeros removed, the "." dropped
// when no fraction remains, no sign on zero ("1.000" -> "1", "-0.0" -> "0", "-0.50" ->
// "-0.5"); nothing for a text that is no plain decimal. Equal normal forms are equal values.
std::optional<std::string> plural_operands_from_text(std::string_view text);
inline std::optional<std::string> canonical_decimal_text(std::string_view text) {
  return plural_operands_from_text(text);
}

// SHA-256 as 64 lower-case hexadecimal digits.
using support::sha256_hex;

}  // namespace velto::i18n::format
