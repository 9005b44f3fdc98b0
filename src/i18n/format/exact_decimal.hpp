#pragma once
// ExactDecimal: the value type of number, percent, currency, unit and relative-time
// formatting and of strict number parsing. It keeps every digit as written, the sign as
// written ("-", "+" or none) and three signed 16-bit digit positions (position 0 is the
// units digit, -1 the first fraction digit):
// - `magnitude`: the position of the highest non-zero digit (0 for zero);
// - `upper`: the highest shown position, at least 0 ("007" shows 2);
// - `lower`: the lowest shown position, at most 0 ("1.50" shows -2).
// Trailing and leading zeros written in the text are shown. Values are plain data: no ICU,
// no allocation beyond the digit string.
//
// Contract of the text form (parse_exact_decimal):
// - an optional "-" or "+", then ASCII digits with at most one "." (".5" is taken, "1."
//   is not), then optionally "e" or "E", an optional "-" and one or more digits; the
//   exponent shifts the point ("1.50e1" shows "15.0", "1e-3" shows "0.001");
// - nothing else, no surrounding spaces;
// - every shown position must fit in [-32768, 32767] (at most 32768 digits on either side
//   of the point after the shift).
// Failures are the two reason texts below.

#include "support/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace velto::i18n::format {

inline constexpr char kDecimalSyntaxReason[] = "Failed to parse the input string";
inline constexpr char kDecimalLimitReason[] = "Magnitude or number of digits exceeded";

struct ExactDecimal {
  enum class Sign : uint8_t { None, Minus, Plus };
  Sign sign = Sign::None;
  std::string digits;     // significant digits, no leading or trailing zeros; empty for zero
  int16_t magnitude = 0;  // position of digits[0]
  int16_t upper = 0;      // highest shown position (>= 0, >= magnitude)
  int16_t lower = 0;      // lowest shown position (<= 0, <= position of the last digit)

  bool is_zero() const { return digits.empty(); }
  bool negative() const { return sign == Sign::Minus; }
  // Position of the last significant digit (0 for zero).
  int32_t lowest_digit() const {
    return digits.empty() ? 0 : int32_t(magnitude) - int32_t(digits.size()) + 1;
  }
  // Shown fraction digits ("1.50" has 2).
  uint32_t fraction_digits() const { return uint32_t(-int32_t(lower)); }
  // Digit at a position (0-9).
  int digit_at(int32_t position) const;
};

// Reads the text form; the error is one of the two reason texts.
support::Result<ExactDecimal, const char*> parse_exact_decimal(std::string_view text);

// Multiplies by 10^exponent exactly: every position moves by `exponent`, then the shown
// range is widened to keep position 0 (upper = max(upper + e, 0), lower = min(lower + e, 0)).
// When a moved position leaves the 16-bit range the value becomes zero with both shown
// positions at 0 and the sign kept, and the call returns false.
bool multiply_pow10(ExactDecimal& value, int32_t exponent);

// Rounds half away from zero so that no digit below position -`fraction_digits` remains,
// then shows exactly `fraction_digits` fraction digits (12 -> 12.00; 2.345 -> 2.35;
// -2.345 -> -2.35; 12.5 with 0 digits -> 13). Returns false when the carry would take
// `upper` past 32767 (the value is then unchanged).
bool round_half_away_from_zero(ExactDecimal& value, uint8_t fraction_digits);

// The sign as written ("-", "+" or nothing), then every shown position from `upper` down
// to `lower`, "0" outside the significant digits, "." before position -1: "1000", "0.5",
// "-0012", "+1.50".
std::string decimal_to_plain_text(const ExactDecimal& value);
// The same without the sign.
std::string decimal_to_unsigned_text(const ExactDecimal& value);

}  // namespace velto::i18n::format
