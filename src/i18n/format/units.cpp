#include "i18n/format/units.hpp"

#include "i18n/format/number_icu.hpp"
#include "i18n/format/plural_choice.hpp"
#include "i18n/format/profiles.hpp"
#include "support/quoted.hpp"

#include <algorithm>
#include <charconv>

namespace velto::i18n::format {

namespace {

bool is_unit_id(std::string_view unit) {
  return !unit.empty() && std::all_of(unit.begin(), unit.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// A sample count of a plural keyword as a decimal with the given sign.
FormatResult<ExactDecimal> sample_decimal(const PluralChoice& plurals, const icu::UnicodeString& keyword,
                                          ExactDecimal::Sign sign) {
  const double* sample = plurals.sample(keyword);
  char buffer[64];
  auto written = sample ? std::to_chars(buffer, buffer + sizeof buffer, *sample, std::chars_format::fixed)
                        : std::to_chars_result{buffer, std::errc::invalid_argument};
  if (written.ec != std::errc()) return support::make_err(icu_status_error(U_MISSING_RESOURCE_ERROR));
  auto decimal = parse_exact_decimal(std::string_view(buffer, size_t(written.ptr - buffer)));
  if (!decimal) return support::make_err(icu_status_error(U_INTERNAL_PROGRAM_ERROR));
  decimal->sign = sign;
  return std::move(*decimal);
}

// ICU picks the unit's pattern by its double operands, which here are not those of the
// digits. Where its category differs from the digits', the text is that of a sample count of
// their category, with the value's digits in place of the sample's; a pattern without a
// number (Arabic "one" of hours: "ساعة") stays as it is.
FormatResult<icu::UnicodeString> with_exact_category(const LanguageTag& tag, const NumberStyle& style,
                                                     const ExactDecimal& value, const ExactNumber& formatted) {
  auto plurals = plural_choice(tag);
  if (!plurals) return support::make_err(std::move(plurals).error());
  auto wanted = (*plurals)->exact_category(value);
  if (!wanted) return support::make_err(std::move(wanted).error());
  auto chosen = (*plurals)->icu_category(formatted.number);
  if (!chosen) return support::make_err(std::move(chosen).error());
  if (*wanted == *chosen) return formatted.text;
  auto sample = sample_decimal(**plurals, *wanted, value.sign);
  if (!sample) return support::make_err(std::move(sample).error());
  auto pattern = format_exact_number(tag, style, *sample);
  if (!pattern) return support::make_err(std::move(pattern).error());
  auto span = number_span(*pattern);
  if (!span) return pattern->text;
  // The sample has the value's sign; its digits become the value's, written as a plain
  // number writes them (the value's own text may lack them: a pattern without a number).
  ExactDecimal absolute = value;
  absolute.sign = ExactDecimal::Sign::None;
  auto number = format_exact_number(tag, NumberStyle{}, absolute);
  if (!number) return support::make_err(std::move(number).error());
  icu::UnicodeString text = pattern->text;
  text.replaceBetween(span->first, span->second, number->text);
  return text;
}

}  // namespace

I18nResult<std::string> format_unit(const ProfileMap<UnitProfile>& profiles, std::string_view locale,
                                    std::string_view profile, std::string_view value, std::string_view unit) {
  auto found = lookup_profile(profiles, "unit", profile);
  if (!found) return support::make_err(std::move(found).error());
  if (!is_unit_id(unit))
    return support::make_err(plain_diagnostic(
        "I18N_UNIT_ID", "unit ID " + support::quoted(unit) + " must use lowercase ASCII letters, digits, and '-'"));
  auto tag = parse_format_locale(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  auto decimal = read_decimal_value(value);
  if (!decimal) return support::make_err(std::move(decimal).error());
  const NumberStyle style{NumberStyleKind::Unit, unit, (*found)->width};
  auto formatted = format_exact_number(*tag, style, *decimal);
  if (!formatted) return support::make_err(profile_data_error("unit", profile, formatted.error().message));
  if (PluralChoice::icu_is_exact(*decimal)) return to_utf8(formatted->text);
  auto text = with_exact_category(*tag, style, *decimal, *formatted);
  if (!text) return support::make_err(profile_data_error("unit", profile, text.error().message));
  return to_utf8(*text);
}

}  // namespace velto::i18n::format
