/*
 * Formats a day count as relative time. format_relative_time checks the profile and the unit,
 * parses the locale and the decimal value, then fetches a per-locale RelativeTimeFormatter through
 * the shared format cache and hands it to format_relative_time_value. That function writes the
 * absolute count with exact number formatting and picks the count's plural category. It has ICU
 * format that category's sample double in the requested direction, then writes the exact number
 * text over the sample's numeric field.
 */
#include "i18n/format/relative_time.hpp"

#include "i18n/format/format_cache.hpp"
#include "i18n/format/locale_icu.hpp"
#include "i18n/format/number_icu.hpp"
#include "i18n/format/plural_choice.hpp"
#include "i18n/format/profiles.hpp"
#include "support/quoted.hpp"

#include <unicode/reldatefmt.h>

namespace velto::i18n::format {

// Everything one locale needs, filled in only by load_formatter and afterwards shared read-only
// through the cache.
struct RelativeTimeFormatter {
  LanguageTag tag;
  std::unique_ptr<icu::RelativeDateTimeFormatter> formatter;  // immutable, thread-safe
  // Plural rules of the same tag; they choose the category and supply a sample double for it.
  std::shared_ptr<const PluralChoice> plurals;
};

namespace {

using FormatterResult = FormatResult<std::shared_ptr<const RelativeTimeFormatter>>;

// An unresolvable tag gives U_ILLEGAL_ARGUMENT_ERROR; any ICU or plural-rule failure returns
// before the half-built object is handed out.
FormatterResult load_formatter(const LanguageTag& tag) {
  auto locale = icu_locale(tag);
  if (!locale) return support::make_err(icu_status_error(U_ILLEGAL_ARGUMENT_ERROR));
  UErrorCode status = U_ZERO_ERROR;
  auto out = std::make_shared<RelativeTimeFormatter>();
  out->tag = tag;
  // A null number format lets ICU use its own, which is fine because the sample's digits are
  // replaced afterwards.
  out->formatter = std::make_unique<icu::RelativeDateTimeFormatter>(*locale, nullptr, UDAT_STYLE_LONG,
                                                                    UDISPCTX_CAPITALIZATION_NONE, status);
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  auto plurals = plural_choice(tag);
  if (!plurals) return support::make_err(std::move(plurals).error());
  out->plurals = std::move(*plurals);
  return std::shared_ptr<const RelativeTimeFormatter>(std::move(out));
}

}  // namespace

FormatterResult build_relative_time_formatter(const LanguageTag& locale) {
  // The key is "rel|" plus the tag's string form, so tags that print alike share one formatter.
  return cached_format_object<RelativeTimeFormatter>("rel|" + locale.to_string(), [&] { return load_formatter(locale); });
}

FormatResult<std::string> format_relative_time_value(const RelativeTimeFormatter& f,
                                                                     const ExactDecimal& count, bool negative) {
  // The sign is dropped so that the number text and the plural category come from the magnitude;
  // direction travels separately in `negative`.
  ExactDecimal absolute = count;
  absolute.sign = ExactDecimal::Sign::None;
  auto number = format_exact_number(f.tag, NumberStyle{}, absolute);
  if (!number) return support::make_err(std::move(number).error());
  // The category sees both the value and the formatted digits, so "1.0" can fall in a different
  // category than "1".
  auto keyword = f.plurals->category(absolute, number->number);
  if (!keyword) return support::make_err(std::move(keyword).error());
  const double* sample = f.plurals->sample(*keyword);
  // A category with no sample cannot be rendered through ICU, so it is reported as missing data.
  if (!sample) return support::make_err(icu_status_error(U_MISSING_RESOURCE_ERROR));
  // A zero sample still carries the direction in its sign (-0.0 is the past).
  double offset = negative ? -*sample : *sample;
  UErrorCode status = U_ZERO_ERROR;
  // The numeric form always gives "in N days"-style text, never phrases such as "tomorrow".
  icu::FormattedRelativeDateTime formatted = f.formatter->formatNumericToValue(offset, UDAT_REL_UNIT_DAY, status);
  icu::UnicodeString text = formatted.toString(status);
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  icu::ConstrainedFieldPosition position;
  // Only the numeric field is searched. The first match is overwritten with the exact text; for a
  // count of 1234, the sample's digits become "1,234".
  position.constrainField(UFIELD_CATEGORY_RELATIVE_DATETIME, UDAT_REL_NUMERIC_FIELD);
  // When the pattern has no number, nextPosition finds nothing and ICU's text is kept unchanged.
  if (formatted.nextPosition(position, status) && U_SUCCESS(status))
    text.replaceBetween(position.getStart(), position.getLimit(), number->text);
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  return to_utf8(text);
}

I18nResult<std::string> format_relative_time(const ProfileMap<RelativeTimeProfile>& profiles, std::string_view locale,
                                             std::string_view profile, std::string_view value, std::string_view unit) {
  auto found = lookup_profile(profiles, "relative_time", profile);
  if (!found) return support::make_err(std::move(found).error());
  if (unit != "day")
    return support::make_err(plain_diagnostic("I18N_RELATIVE_TIME_UNIT", "relative-time profile " + support::quoted(profile) +
                                                                             " requires unit 'day'; got " +
                                                                             support::quoted(unit)));
  auto tag = parse_format_locale(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  auto count = read_decimal_value(value);
  if (!count) return support::make_err(std::move(count).error());
  auto formatter = build_relative_time_formatter(*tag);
  // Both building and formatting failures surface as profile data errors that carry the ICU
  // message.
  if (!formatter) return support::make_err(profile_data_error("relative_time", profile, formatter.error().message));
  // The past form is used only for a nonzero negative value, so "-0" takes the future form.
  auto text = format_relative_time_value(**formatter, *count, count->negative() && !count->is_zero());
  if (!text) return support::make_err(profile_data_error("relative_time", profile, text.error().message));
  return std::move(*text);
}

}  // namespace velto::i18n::format
