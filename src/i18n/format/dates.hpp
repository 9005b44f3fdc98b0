#pragma once
// Date and time profiles applied: profile lookup, the CLDR (ICU) date, time and date-time
// formatters of a profile's length, value checks and date-time formatting.
//
// Contract
// - Lookups match names byte for byte and point into the registry (nothing copied).
//   Missing: "I18N_FORMAT_PROFILE_UNKNOWN" "unknown {kind} format profile {quoted}".
// - Formatters are ICU SimpleDateFormats of the locale's CLDR style pattern for the length
//   (never a skeleton), in the locale's calendar and numbering system, at GMT, with a
//   proleptic Gregorian calendar (ICU is Julian before 1582 by default). Time patterns are
//   zone-free: the zone fields that CLDR long times carry are cut out with the brackets
//   and spaces around them; the zoned date-time formatter alone shows a zone.
// - Values are ISO fields; the instant handed to ICU is computed by our own day count, so
//   the wall-clock fields are shown as given. A second of 60 (leap second) is formatted as
//   59 and the seconds field's text is then written as 60 in the locale's digits (ICU has
//   no leap seconds and would roll over into the next minute).
// - Zoned formatting names the zone as of `epoch_seconds`: the specific short or long name
//   of the IANA zone when the zone's offset at that moment is `offset_seconds`, else the
//   localized GMT form of `offset_seconds`. The fields themselves stay wall-clock values.
// - Failures are I18nDiagnostics with code and message only; ICU failures carry ICU's
//   error name as the data layer's description.
// - A formatter is immutable after it is built; `format_temporal` only reads it, but ICU
//   formatters are not documented as safe for concurrent use, so shared formatters are
//   used under a lock (temporal_cache.hpp).

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/error.hpp"
#include "i18n/format/profiles.hpp"
#include "i18n/format/registry.hpp"
#include "i18n/format/temporal_icu.hpp"

#include <unicode/fpositer.h>
#include <unicode/smpdtfmt.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace velto::i18n::format {

I18nResult<const DateProfile*> lookup_date_profile(const ProfileMap<DateProfile>& profiles, std::string_view name);
I18nResult<const TimeProfile*> lookup_time_profile(const ProfileMap<TimeProfile>& profiles, std::string_view name);
I18nResult<const DateTimeProfile*> lookup_datetime_profile(const ProfileMap<DateTimeProfile>& profiles,
                                                           std::string_view name);

// "I18N_FORMAT_DATA" "could not construct {kind} profile {quoted name}: {error}"
// (profile_data_error of profiles.hpp) with the kinds "date", "time" and "datetime".
I18nDiagnostic date_profile_data_error(std::string_view name, std::string_view error);
I18nDiagnostic time_profile_data_error(std::string_view name, std::string_view error);
I18nDiagnostic datetime_profile_data_error(std::string_view name, std::string_view error);

// The strict (not canonicalised) ICU locale of a formatting call (parse_format_locale,
// then ICU). Failure: "I18N_FORMAT_LOCALE" "invalid format locale {quoted}: {reason}".
I18nResult<icu::Locale> format_icu_locale(std::string_view locale);
// The same, shared: callers that only read the locale skip the copy.
I18nResult<std::shared_ptr<const icu::Locale>> shared_format_icu_locale(std::string_view locale);

enum class TemporalKind : uint8_t { Date, Time, DateTime, ZonedDateTime };

struct TemporalFormatter {
  TemporalKind kind = TemporalKind::Date;
  std::unique_ptr<icu::SimpleDateFormat> format;

  const icu::Calendar& calendar() const { return *format->getCalendar(); }
  // ICU's calendar type ("gregorian", "buddhist", "persian", ...).
  const char* calendar_type() const { return format->getCalendar()->getType(); }
};

// The formatter of a kind and length; a zoned formatter shows the zone in `zone_style`
// (short or long). The error is ICU's description of the failure.
FormatResult<TemporalFormatter> build_temporal_formatter(
    const icu::Locale& locale, TemporalKind kind, TemporalLength length,
    TimeZoneNameStyle zone_style = TimeZoneNameStyle::None);

// A formatter of an explicit ICU pattern, prepared like the style formatters (GMT,
// proleptic). For tests and fixtures.
FormatResult<TemporalFormatter> temporal_formatter_from_pattern(const icu::Locale& locale,
                                                                                TemporalKind kind,
                                                                                const icu::UnicodeString& pattern);

// Whether an ICU date format field is one of the time-zone fields.
bool is_zone_field(int32_t field);

// A date and a time of day. Date formatters ignore the time, time formatters the date.
struct TemporalValue {
  IsoDate date;
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t nanosecond = 0;
};

// The zone of a zoned formatter's output: the name text replaces the zone field.
struct ZoneName {
  std::string text;
};

// The formatted UTF-16 text; `positions` receives the fields (UTF-16 indices) when given.
// `scratch`, when given, is a copy of the formatter's calendar that the call may set (its
// owner keeps it from concurrent use); without it the call works on a fresh copy.
// The error is ICU's description.
FormatResult<icu::UnicodeString> format_temporal(const TemporalFormatter& formatter,
                                                                  const TemporalValue& value,
                                                                  icu::FieldPositionIterator* positions,
                                                                  const ZoneName* zone = nullptr,
                                                                  icu::Calendar* scratch = nullptr);

// Range checks in field order; the first failure is `code` with "The {field} = {value}
// argument is out of range {min}..={max}" (date fields in lower case, time fields
// capitalised; days up to the length of that ISO month; seconds up to 60).
I18nResult<Unit> check_date_value(const char* code, int32_t year, uint8_t month, uint8_t day);
I18nResult<Unit> check_time_value(const char* code, uint8_t hour, uint8_t minute, uint8_t second,
                                  uint32_t nanosecond);

// The whole of date-time formatting: profile, locale, value, zone and offset (only when
// the profile names the zone), formatter, text. The binding raises the diagnostic as
// I18nCompileError.
I18nResult<std::string> format_datetime_value(const ProfileMap<DateTimeProfile>& profiles,
                                              std::string_view locale, std::string_view profile,
                                              int32_t year, uint8_t month, uint8_t day, uint8_t hour,
                                              uint8_t minute, uint8_t second, uint32_t nanosecond,
                                              std::string_view time_zone, int32_t offset_seconds,
                                              int64_t epoch_seconds);

}  // namespace velto::i18n::format
