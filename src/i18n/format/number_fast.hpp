#pragma once
// Exact decimal and percent numbers written without calling ICU per value: a value that is
// never rounded comes out of ICU as a few fixed texts around its digits, and those texts are
// learned once per locale and style from ICU's own output.
//
// Contract
// - ICU writes such a value (see number_icu.hpp) as: the prefix of its sign as written
//   (none, "-" or "+"), every shown integer digit (zero fill included) in the locale's
//   digits with the grouping separator where ICU groups, then the decimal separator and
//   every shown fraction digit when there are any, then the suffix of the sign.
// - Grouping as ICU does it: a separator follows the digit at integer position p (0 is the
//   units digit) when p >= primary, (p - primary) is a multiple of secondary, and the count
//   of shown integer digits minus primary is at least the minimum grouping digits.
// - learn_fast_number_format reads the affixes, the ten digits, both separators and the
//   three grouping sizes from ICU's texts and field positions for the locale and style,
//   then writes a fixed set of samples both ways; any ICU failure, anything it cannot
//   derive and any sample whose text differs by one byte gives no format: ICU then writes
//   every value of that locale and style.
// - Only the Decimal and Percent styles (Percent as ICU writes it, before
//   localize_percent_sign). Currency and unit texts stay with ICU.
// - append_fast_number takes no value that needs zero fill past ICU's 999-digit caps (more
//   than 999 integer digits with leading zeros, more than 999 fraction digits with trailing
//   zeros): false, nothing written; format_exact_number pads those itself. Long digit
//   strings without such fill are taken.
// - format_exact_number_text is format_exact_number's text in UTF-8, byte for byte, through
//   the learned format whenever it exists and takes the value. Learned formats are cached
//   per (style, locale tag) in the format cache, with a per-thread memo in front; a thread
//   learns one on its third use (the first two go through ICU), so that one-off locales
//   cost no learning.

#include "i18n/format/error.hpp"
#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/locale.hpp"
#include "i18n/format/number_icu.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace velto::i18n::format {

struct FastNumberFormat {
  std::array<std::string, 3> prefix, suffix;  // by ExactDecimal::Sign: none, minus, plus
  std::array<std::string, 10> digits;
  std::string grouping, decimal;
  uint8_t primary = 0;  // 0: no grouping
  uint8_t secondary = 0;
  uint8_t min_grouping = 1;
  bool ascii_digits = false;  // digits are "0" to "9"
  uint8_t digit_bytes = 1;    // the longest digit's UTF-8 length
};

std::optional<FastNumberFormat> learn_fast_number_format(const LanguageTag& tag, NumberStyleKind kind);

bool append_fast_number(const FastNumberFormat& format, const ExactDecimal& value, std::string& out);

FormatResult<std::string> format_exact_number_text(const LanguageTag& tag, const NumberStyle& style,
                                                   const ExactDecimal& value);

}  // namespace velto::i18n::format
