#pragma once
// The layout in which a profile writes dates and times, learned from the profile's own
// formatter: which stretches of a formatted sample are editable fields and which are
// literal separators, and the month and day-period names of the locale.
//
// Contract
// - Part offsets are UTF-8 byte offsets into the formatted text (ICU reports UTF-16
//   indices; an index inside a surrogate pair counts as the start of its character).
// - Category "datetime" carries the field names "era", "year", "month", "day", "weekday",
//   "dayPeriod", "hour", "minute", "second", "timeZoneName", "yearName", "relatedYear",
//   "extendedYear", "fractionalSecond", "quarter" and "unknown" for other ICU fields.
// - Separators have U+200E, U+200F and U+061C removed; only the first and the last may be
//   empty. A layout owns everything in it and is never changed once complete, so a cached
//   layout may be read from several threads.
// - Day periods: only the two texts of 01:05:09 and 13:05:09 are learned. A locale with
//   flexible day periods (CLDR "B": "in the morning", "at night", ...) therefore accepts
//   only those two texts. Registry authors who want every period accepted should use a
//   profile whose pattern has none.

#include "i18n/format/dates.hpp"
#include "i18n/format/error.hpp"
#include "i18n/format/temporal_fields.hpp"
#include "i18n/format/text_checks.hpp"  // strip_bidi_marks

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::format {

// The characters for 0 to 9 of the locale's numbering system, each as UTF-8.
using LocaleDigits = std::array<std::string, 10>;
// "0" to "9".
const LocaleDigits& ascii_digits();

struct FormattedPart {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string category;
  std::string field;
};

struct FormattedParts {
  std::string text;
  std::vector<FormattedPart> parts;
};

struct MonthName {
  std::string text;
  std::vector<uint8_t> months;
  bool operator==(const MonthName&) const = default;
};

struct DayPeriodName {
  std::string text;
  bool is_pm = false;
  bool operator==(const DayPeriodName&) const = default;
};

struct TemporalLayout {
  std::vector<TemporalField> fields;
  std::vector<std::string> separators;
  std::vector<MonthName> month_names;
  std::vector<DayPeriodName> day_periods;
  bool numeric_month = true;

  bool has(TemporalField field) const;
};

// The parts sink. The error is ICU's description.
FormatResult<FormattedParts> write_datetime_segments(const TemporalFormatter& formatter,
                                                                     const TemporalValue& value);

// The text of the first part of that category and field, bidi marks stripped. Failure:
// "I18N_TEMPORAL_INPUT_DATA" "could not inspect temporal parts".
I18nResult<std::optional<std::string>> format_sample_parts(const TemporalFormatter& formatter,
                                                           const TemporalValue& value,
                                                           std::string_view category, std::string_view field);

// The fixed samples: 1987-11-23 at 13:47:59, nanosecond 0.
TemporalValue layout_sample();

I18nResult<TemporalLayout> build_temporal_layout(const TemporalFormatter& formatter, const TemporalValue& sample,
                                                 const LocaleDigits& digits, std::string_view profile_name);

// "I18N_TEMPORAL_INPUT_UNSUPPORTED" "temporal profile {quoted} did not resolve the required
// fields" unless every required field is among `fields`.
I18nResult<Unit> require_temporal_fields(const std::vector<TemporalField>& fields,
                                         std::initializer_list<TemporalField> required,
                                         std::string_view profile_name);

// Month names over the 366 days of ISO 2024 in the formatter's calendar (the date-time
// variant at 13:47:59), byte-ordered, each with its month numbers in the order first seen.
I18nResult<std::vector<MonthName>> collect_month_names(const TemporalFormatter& date_formatter);
I18nResult<std::vector<MonthName>> collect_datetime_month_names(const TemporalFormatter& datetime_formatter);

// The texts of 01:05:09 (am) and 13:05:09 (pm, unless the same text); the date-time
// variant on ISO 2026-08-10.
I18nResult<std::vector<DayPeriodName>> collect_day_period_names(const TemporalFormatter& time_formatter);
I18nResult<std::vector<DayPeriodName>> collect_datetime_day_period_names(const TemporalFormatter& datetime_formatter);

}  // namespace velto::i18n::format
