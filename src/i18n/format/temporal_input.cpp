/*
 * Checks that a date, time or datetime profile declares the requested input mode, builds cached
 * parsers for a locale and vets the parser's calendar. parse_datetime_segments chains these steps
 * in order and returns the first setup failure as an error. It then reads the date and time
 * segments against the parser's layout, merges their fields and runs the combined checks into a
 * JSON result.
 */
#include "i18n/format/temporal_input.hpp"

#include "i18n/format/locale_icu.hpp"
#include "i18n/format/temporal_parse.hpp"
#include "support/quoted.hpp"

namespace velto::i18n::format {

namespace {

// Builds the kind, then " format profile ", then the name as append_quoted writes it, then rest.
// Kind "date" and rest " does not declare an input mode" give the date profile's message.
std::string profile_message(std::string_view kind, std::string_view name, std::string_view rest) {
  std::string m(kind);
  m += " format profile ";
  support::append_quoted(m, name);
  m.append(rest);
  return m;
}

// Steps 2 and 3 of every input-profile check.
template <class Profile, class Input>
I18nResult<InputProfiles<Profile, Input>> require_input(const ProfileMap<Profile>& profiles, std::string_view kind,
                                                        std::string_view name, InputMode mode,
                                                        const char* missing_code, const char* mode_code) {
  // A lookup failure is passed on unchanged.
  auto profile = lookup_profile(profiles, kind, name);
  if (!profile) return support::make_err(std::move(profile).error());
  const auto& input = (*profile)->input;
  // A profile with no input section gets missing_code. One whose mode differs gets mode_code, with
  // a message naming the wanted mode's word.
  if (!input)
    return support::make_err(plain_diagnostic(missing_code, profile_message(kind, name, " does not declare an input mode")));
  if (input->mode != mode) {
    std::string rest = " does not declare ";
    rest.append(word(mode));
    rest += " input";
    return support::make_err(plain_diagnostic(mode_code, profile_message(kind, name, rest)));
  }
  // The second member points at the input stored inside the found profile, not at a copy.
  return InputProfiles<Profile, Input>{*profile, &*input};
}

I18nResult<TemporalParser> build_parser(const icu::Locale& locale, TemporalKind kind, TemporalLength length,
                                        std::string_view kind_word, std::string_view name) {
  // A formatter data error is reworded as a profile data error naming the parser kind and the
  // profile.
  auto parser = cached_temporal_formatter(locale, kind, length);
  if (!parser) return support::make_err(profile_data_error(kind_word, name, parser.error().message));
  return std::move(parser).value();
}

}  // namespace

I18nResult<InputProfiles<DateProfile, DateInputProfile>> require_date_input_profile(
    const ProfileMap<DateProfile>& profiles, std::string_view name, InputMode mode) {
  // Date input reports both failures under one code. Time and datetime use their own code for a
  // missing input and I18N_TEMPORAL_INPUT_MODE for a wrong mode.
  return require_input<DateProfile, DateInputProfile>(profiles, "date", name, mode, "I18N_DATE_INPUT_MODE",
                                                      "I18N_DATE_INPUT_MODE");
}
I18nResult<InputProfiles<TimeProfile, TimeInputProfile>> require_time_input_profile(
    const ProfileMap<TimeProfile>& profiles, std::string_view name, InputMode mode) {
  return require_input<TimeProfile, TimeInputProfile>(profiles, "time", name, mode, "I18N_TIME_INPUT_MODE",
                                                      "I18N_TEMPORAL_INPUT_MODE");
}
I18nResult<InputProfiles<DateTimeProfile, DateTimeInputProfile>> require_datetime_input_profile(
    const ProfileMap<DateTimeProfile>& profiles, std::string_view name, InputMode mode) {
  return require_input<DateTimeProfile, DateTimeInputProfile>(profiles, "datetime", name, mode,
                                                              "I18N_DATETIME_INPUT_MODE", "I18N_TEMPORAL_INPUT_MODE");
}

I18nResult<TemporalParser> build_date_parser(const icu::Locale& locale, TemporalLength length, std::string_view name) {
  return build_parser(locale, TemporalKind::Date, length, "date parser", name);
}
I18nResult<TemporalParser> build_time_parser(const icu::Locale& locale, TemporalLength length, std::string_view name) {
  return build_parser(locale, TemporalKind::Time, length, "time parser", name);
}
I18nResult<TemporalParser> build_datetime_parser(const icu::Locale& locale, TemporalLength length,
                                                 std::string_view name) {
  return build_parser(locale, TemporalKind::DateTime, length, "datetime parser", name);
}

std::optional<InputCalendar> input_calendar(std::string_view type) {
  // Maps ICU calendar type keys to a display name and to whether input without explicit era or
  // leap-month fields is accepted. islamic and islamic-rgsa share one name, and an unlisted type
  // gives nullopt.
  static constexpr std::pair<std::string_view, InputCalendar> kCalendars[] = {
      {"buddhist", {"Buddhist", true}},
      {"chinese", {"Chinese", false}},
      {"coptic", {"Coptic", true}},
      {"dangi", {"Dangi", false}},
      {"ethiopic", {"Ethiopian", true}},
      {"ethiopic-amete-alem", {"EthiopianAmeteAlem", true}},
      {"gregorian", {"Gregorian", true}},
      {"hebrew", {"Hebrew", false}},
      {"indian", {"Indian", true}},
      {"islamic", {"HijriSimulatedMecca", false}},
      {"islamic-civil", {"HijriTabularTypeIIFriday", true}},
      {"islamic-rgsa", {"HijriSimulatedMecca", false}},
      {"islamic-tbla", {"HijriTabularTypeIIThursday", true}},
      {"islamic-umalqura", {"HijriUmmAlQura", true}},
      {"iso8601", {"Iso", true}},
      {"japanese", {"Japanese", false}},
      {"persian", {"Persian", true}},
      {"roc", {"Roc", false}},
  };
  for (const auto& [icu_type, calendar] : kCalendars) {
    if (icu_type == type) return calendar;
  }
  return std::nullopt;
}

I18nResult<Unit> require_input_calendar(const CachedTemporalFormatter& parser, std::string_view name) {
  const std::string type = parser.calendar_type();
  auto calendar = input_calendar(type);
  // A listed, accepted calendar passes. Otherwise the message names the calendar: chinese as
  // Chinese, an unlisted type by its raw key.
  if (calendar && calendar->accepted) return Unit{};
  std::string m = "date profile ";
  support::append_quoted(m, name);
  m += " needs explicit era or leap-month fields for calendar ";
  m.append(calendar ? calendar->name : std::string_view(type));
  return support::make_err(plain_diagnostic("I18N_DATE_INPUT_CALENDAR", std::move(m)));
}

I18nResult<std::string> parse_datetime_segments(const ProfileMap<DateTimeProfile>& profiles,
                                                std::string_view locale_text, std::string_view profile_name,
                                                std::string_view year, std::string_view month,
                                                std::string_view day, std::string_view hour,
                                                std::string_view minute, std::optional<std::string_view> second,
                                                std::optional<std::string_view> day_period) {
  // The setup steps run in this order, and the first failure is returned as an error before any
  // segment is read.
  auto profiles_found = require_datetime_input_profile(profiles, profile_name, InputMode::Segments);
  if (!profiles_found) return support::make_err(std::move(profiles_found).error());
  auto [profile, input] = *profiles_found;
  auto tag = parse_format_locale(locale_text);
  if (!tag) return support::make_err(std::move(tag).error());
  auto locale = format_icu_locale(locale_text);
  if (!locale) return support::make_err(std::move(locale).error());
  auto symbols = build_number_parser_data(*tag, profile_name);
  if (!symbols) return support::make_err(std::move(symbols).error());
  auto parser = build_datetime_parser(*locale, profile->length, profile_name);
  if (!parser) return support::make_err(std::move(parser).error());
  // A calendar that is not accepted stops here, since the segments carry only year, month and day.
  if (auto ok = require_input_calendar(**parser, profile_name); !ok) return support::make_err(std::move(ok).error());
  const LocaleDigits& digits = (*symbols)->digits;
  auto layout = (*parser)->layout(digits, profile_name);
  if (!layout) return support::make_err(std::move(layout).error());

  // Both halves are parsed even when the date fails; a date error is reported before a time error.
  auto date_fields = parse_date_segments_input(**layout, digits, year, month, day);
  auto time_fields = parse_time_segments_input(**layout, digits, hour, minute, second, day_period);
  DateTimeParseResult result;
  if (!date_fields) {
    result = DateTimeParseResult::failed(date_fields.error());
  } else if (!time_fields) {
    result = DateTimeParseResult::failed(time_fields.error());
  } else {
    ParsedFields fields = std::move(date_fields).value();
    // std::map::merge moves in every time entry whose field is not already among the date fields.
    fields.merge(std::move(time_fields).value());
    // The date check uses the input profile's two_digit_year_start and the parser's calendar, and
    // the time check sees the same merged fields.
    result = combine_datetime_checks(check_parsed_date(fields, input->two_digit_year_start, (*parser)->calendar()),
                                     check_parsed_time(fields));
  }
  // Parse failures end up in the JSON text as a successful result; only setup failures return an
  // error.
  return datetime_parse_result_json(result);
}

}  // namespace velto::i18n::format
