#pragma once
// ICU glue of exact number formatting, shared by the number, percent, currency, unit,
// relative-time and parser-data code. Only ICU-dependent files include this.
//
// Contract
// - ICU receives the exact decimal as a decimal string (never a double), with the shown
//   fraction digits as minimum precision (trailing zeros stay), no maximum (no rounding),
//   the shown integer digits as zero fill (leading zeros stay, grouped as ICU groups them:
//   "0007" -> "0,007" in English), and sign display "always" exactly when the value was
//   written with "+" (otherwise "-" values, "-0" included, get the minus sign).
// - ICU caps both precisions at 999 digits. More shown fraction digits are written by
//   appending the locale's zero digit after ICU's fraction; more leading zeros are put in
//   front of ICU's integer digits and grouped as ICU grouped the rest. The plural category,
//   decided on the capped form, is the same (leading zeros and trailing zeros past the
//   first do not change it). Field positions of `number` then no longer match `text`.
//   A text without a number (a unit pattern that has none) stays as ICU wrote it.
// - Formatters are cached per (style, locale tag, unit, width, sign, precision) in the
//   format cache; LocalizedNumberFormatter is immutable and thread-safe.
// - Errors are ICU error names (u_errorName).

#include "i18n/format/error.hpp"
#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/locale.hpp"
#include "i18n/format/registry.hpp"

#include <unicode/numberformatter.h>
#include <unicode/unistr.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velto::i18n::format {

enum class NumberStyleKind : uint8_t { Decimal, Percent, Currency, Unit };

struct NumberStyle {
  NumberStyleKind kind;
  std::string_view unit;  // the currency code (Currency) or a unit id known to ICU (Unit)
  UnitWidth width;

  constexpr NumberStyle(NumberStyleKind kind = NumberStyleKind::Decimal, std::string_view unit = {},
                        UnitWidth width = UnitWidth::Long)
      : kind(kind), unit(unit), width(width) {}
};

struct ExactNumber {
  icu::UnicodeString text;               // the finished text
  icu::number::FormattedNumber number;   // ICU's result: field positions, plural selection
};

// The percent formatter does not scale: `value` is the percentage itself.
FormatResult<ExactNumber> format_exact_number(const LanguageTag& tag, const NumberStyle& style,
                                                              const ExactDecimal& value);

// Where the digits of the number (separators between them, no sign) lie in `formatted.text`,
// the digits past ICU's caps included; start and limit in UTF-16 units. Nothing for a text
// without a number (a unit pattern may have none).
std::optional<std::pair<int32_t, int32_t>> number_span(const ExactNumber& formatted);

// The same formatting through formatters of its own, one per shape, built on first use and
// never put into the format cache: for code that studies ICU's output (number_fast.hpp)
// without filling the cache. Not thread-safe; texts equal format_exact_number's.
class OwnNumberFormatters {
 public:
  OwnNumberFormatters(const LanguageTag& tag, const NumberStyle& style);
  ~OwnNumberFormatters();
  OwnNumberFormatters(const OwnNumberFormatters&) = delete;
  OwnNumberFormatters& operator=(const OwnNumberFormatters&) = delete;
  FormatResult<ExactNumber> format(const ExactDecimal& value);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string to_utf8(const icu::UnicodeString& text);
std::string error_name(UErrorCode status);

}  // namespace velto::i18n::format
