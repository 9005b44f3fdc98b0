#pragma once
// Relative time in days: "in 3 days", "2 days ago", "dans 2 jours".
//
// Contract
// - The numeric form only: the CLDR phrases for particular offsets ("yesterday", "today",
//   "tomorrow") are never used, so 0 gives "in 0 days" and -1 gives "1 day ago".
// - A negative count takes the past patterns, zero or a positive count the future ones;
//   "-0" is zero and takes the future form ("in 0 days").
// - The pattern is the one of the count's cardinal plural category, with the visible
//   fraction digits taking part ("1" is "one" in English, "1.0" is "other": "in 1.0 days"),
//   taken from the digits as written at any length (plural_choice.hpp).
// - The number is the absolute count written exactly as number formatting writes it: the
//   locale's digits and grouping, every digit kept ("in 1,234 days", "1.5 days ago").
// - ICU exposes CLDR's per-category patterns only through its formatter, which takes a
//   double: the formatter writes a small sample count of the same category and direction
//   and the exact number replaces the sample's number field. Locales whose pattern has no
//   number (Arabic "one") keep their text.
// - The formatter is built once per locale tag (format cache); calls are thread-safe.
// - format_relative_time is the whole method: profile ("relative_time" map), then the unit
//   (exactly "day", else "I18N_RELATIVE_TIME_UNIT" "relative-time profile {quoted} requires
//   unit 'day'; got {quoted}"), locale, value, then the formatter ("I18N_FORMAT_DATA"
//   "could not construct relative_time profile {quoted}: {ICU error}").

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/error.hpp"
#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/locale.hpp"
#include "i18n/format/registry.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace velto::i18n::format {

struct RelativeTimeFormatter;

// The error is the data layer's description.
FormatResult<std::shared_ptr<const RelativeTimeFormatter>> build_relative_time_formatter(
    const LanguageTag& locale);

// `count` is read without its sign. Fails only when ICU fails at format time (an ICU error
// name).
FormatResult<std::string> format_relative_time_value(const RelativeTimeFormatter& formatter,
                                                                     const ExactDecimal& count, bool negative);

I18nResult<std::string> format_relative_time(const ProfileMap<RelativeTimeProfile>& profiles, std::string_view locale,
                                             std::string_view profile, std::string_view value, std::string_view unit);

}  // namespace velto::i18n::format
