#pragma once
// Number, percent and currency formatting of exact decimals through named profiles, the
// Arabic percent sign and the fixed currency rounding table.
//
// Contract
// - format_number_value: profile, then locale, then value, then the locale's decimal
//   formatter (ICU, default options: the locale's grouping and numbering system, "nu"
//   honoured). Every digit of the value is written, leading and trailing zeros included
//   ("1.50" keeps two fraction digits); "-" values get the minus sign ("-0" too), "+"
//   values the plus sign, unsigned values neither.
// - format_percent_value: percent profile, locale, the number symbols (their numbering
//   system decides the Arabic sign), value, then the value as a ratio times 100 exactly
//   (0.5 -> 50, 0.125 -> 12.5, 0.50 -> 50): a non-zero ratio whose highest shown position
//   would pass 32767 fails with "I18N_PERCENT_VALUE" "percent ratio is too large to
//   multiply by 100"; then ICU's percent format (without its own scaling) and
//   localize_percent_sign.
// - format_currency_value: profile ("currency" map), the code (exactly three bytes A-Z,
//   else "I18N_CURRENCY_CODE" "currency code must be exactly three uppercase ASCII
//   letters; got {quoted}"), locale, value, then the fraction digits of the fixed table
//   below (never ICU's, which differ for COP, HUF, IDR, PKR, RSD and others), rounding
//   half away from zero to exactly that many digits, and ICU's currency pattern.
// - Every failure is an I18nDiagnostic with code and message only; the checks run in the
//   order given and the first failure is returned.
// - Formatters are reused through the format cache; calls are safe from any thread.

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/locale.hpp"
#include "i18n/format/registry.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto::i18n::format {

I18nResult<std::string> format_number_value(const ProfileMap<NumberProfile>& profiles, std::string_view locale,
                                            std::string_view profile, std::string_view value);
// The same with the locale already parsed (by parse_format_locale).
I18nResult<std::string> format_number_value(const ProfileMap<NumberProfile>& profiles, const LanguageTag& tag,
                                            std::string_view profile, std::string_view value);
I18nResult<std::string> format_percent_value(const ProfileMap<PercentProfile>& profiles, std::string_view locale,
                                             std::string_view profile, std::string_view value);
I18nResult<std::string> format_currency_value(const ProfileMap<EmptyProfile>& profiles, std::string_view locale,
                                              std::string_view profile, std::string_view value,
                                              std::string_view currency);

// Every "%" becomes U+066A when the numbering system is exactly "arab" or "arabext".
std::string localize_percent_sign(std::string_view text, std::string_view numbering_system);
// Every occurrence of `character` becomes `pair`, a two-byte text ("\\\"" puts a backslash
// before each double quote; "\xD9\xAA" is U+066A).
std::string replace_char_with_pair(std::string_view text, char32_t character, std::string_view pair);

struct CurrencyRounding {
  uint8_t digits = 2;
  uint8_t rounding = 0;  // increment in units of the last fraction digit; 0 = none
  std::optional<uint8_t> cash_digits;
  std::optional<uint8_t> cash_rounding;
  bool operator==(const CurrencyRounding&) const = default;
};

// The 70 codes whose data differs from the default (2 digits, no increment, no cash
// values), compared as bytes ("jpy" is not found). Each code's word packs four nibbles
// from the bottom: digits, rounding, cash digits (15 = absent), cash rounding (15 =
// absent, 14 = 50).
std::optional<CurrencyRounding> lookup_currency_rounding(std::string_view code);

}  // namespace velto::i18n::format
