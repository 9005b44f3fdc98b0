#pragma once
// What strict date and time parsing needs before it reads any input: the profile with an
// input profile of the requested mode, the formatter that fixes layout and calendar, and
// a calendar that can be read without era or leap-month fields. Also the whole of
// date-time segment parsing.
//
// Contract
// - Input-mode failures (names quoted, kind and mode word plain):
//   no input: "I18N_{DATE,TIME,DATETIME}_INPUT_MODE" "{kind} format profile {name} does not
//   declare an input mode"; other mode: date "I18N_DATE_INPUT_MODE", time and date-time
//   "I18N_TEMPORAL_INPUT_MODE", "{kind} format profile {name} does not declare {mode} input".
// - Parser formatters are the formatters of dates.hpp for the profile's length (the
//   date-time one without zone), shared through temporal_cache.hpp. Failure:
//   "I18N_FORMAT_DATA" "could not construct {date|time|datetime} parser profile {name}: ...".
// - Calendars: buddhist, coptic, ethiopic, ethiopic-amete-alem, gregorian, indian,
//   islamic-civil, islamic-tbla, islamic-umalqura, iso8601 and persian are read; chinese,
//   dangi, hebrew, islamic (and islamic-rgsa, which ICU reports as islamic), japanese and
//   roc need era or leap-month fields: "I18N_DATE_INPUT_CALENDAR" "date profile {name}
//   needs explicit era or leap-month fields for calendar {Name}". A calendar type ICU adds
//   later is refused under its own type name.
// - Two-digit years need the profile's two_digit_year_start: without it "87" stays
//   incomplete "year_requires_four_digits", even for a short English date that formats
//   with two digits. Registry authors give short date profiles a start.

#include "i18n/format/temporal_cache.hpp"
#include "i18n/format/temporal_checks.hpp"

#include <optional>
#include <string_view>
#include <utility>

namespace velto::i18n::format {

template <class Profile, class Input>
using InputProfiles = std::pair<const Profile*, const Input*>;

I18nResult<InputProfiles<DateProfile, DateInputProfile>> require_date_input_profile(
    const ProfileMap<DateProfile>& profiles, std::string_view name, InputMode mode);
I18nResult<InputProfiles<TimeProfile, TimeInputProfile>> require_time_input_profile(
    const ProfileMap<TimeProfile>& profiles, std::string_view name, InputMode mode);
I18nResult<InputProfiles<DateTimeProfile, DateTimeInputProfile>> require_datetime_input_profile(
    const ProfileMap<DateTimeProfile>& profiles, std::string_view name, InputMode mode);

using TemporalParser = std::shared_ptr<const CachedTemporalFormatter>;

I18nResult<TemporalParser> build_date_parser(const icu::Locale& locale, TemporalLength length, std::string_view name);
I18nResult<TemporalParser> build_time_parser(const icu::Locale& locale, TemporalLength length, std::string_view name);
I18nResult<TemporalParser> build_datetime_parser(const icu::Locale& locale, TemporalLength length,
                                                 std::string_view name);

// The name of a calendar in messages ("Gregorian", "Japanese", ...) and whether input in
// it is read; nothing for a type not in the table.
struct InputCalendar {
  std::string_view name;
  bool accepted;
};
std::optional<InputCalendar> input_calendar(std::string_view icu_type);

I18nResult<Unit> require_input_calendar(const CachedTemporalFormatter& parser, std::string_view name);

// The whole of parse_datetime_segments_json: a failure before the input is read is a
// diagnostic (the binding raises it as I18nCompileError); everything after is a result.
I18nResult<std::string> parse_datetime_segments(const ProfileMap<DateTimeProfile>& profiles,
                                                std::string_view locale, std::string_view profile,
                                                std::string_view year, std::string_view month,
                                                std::string_view day, std::string_view hour,
                                                std::string_view minute, std::optional<std::string_view> second,
                                                std::optional<std::string_view> day_period);

}  // namespace velto::i18n::format
