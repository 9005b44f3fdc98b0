/*
 * Ties the format registry's profiles to the locale layer's parser builders and returns every
 * parse result as JSON text. Number and percent parses look up the profile, parse the locale,
 * build cached parser data and hand the input to the reader. Dates and times go through parse_date
 * and parse_time: they require an input profile of the requested mode, then temporal_setup builds
 * the locale, digits, parser, calendar check and layout in that order, stopping at the first
 * failure. The text and segment entry points differ only in InputMode and the reader called.
 * Failures during set-up are diagnostics; failures after set-up are written into the JSON result.
 */
#include "i18n/catalog/parse_methods.hpp"

#include "i18n/format/locale_icu.hpp"
#include "i18n/format/number_parse.hpp"
#include "i18n/format/percent.hpp"
#include "i18n/format/profiles.hpp"
#include "i18n/format/temporal_input.hpp"
#include "i18n/format/temporal_parse.hpp"
#include "support/quoted.hpp"

namespace velto::i18n::catalog {

// This file joins the locale layer to the catalog: it uses its names throughout.
using namespace format;

namespace {

// Only a writer failure becomes a diagnostic, under `code` with an empty prefix; a failed parse is
// written into the JSON text as its state and error.
I18nResult<std::string> number_result_json(const NumberParseResult& result, const char* code) {
  auto text = write_number_parse_result(result);
  if (!text) return support::make_err(json_error_diagnostic(code, "", std::move(text).error()));
  return std::move(text).value();
}

// What every temporal parse has read before its input: the profile's input settings, the
// locale's digits, the parser formatter and the layout learned from it.
struct TemporalSetup {
  // Copied from the input profile for dates and date-times; times pass nullopt. check_date hands
  // it to check_parsed_date.
  std::optional<int32_t> two_digit_year_start;
  // Shared with the locale layer's cache; its digits serve both the layout and the readers.
  std::shared_ptr<const NumberSymbols> symbols;
  // check_date reads its calendar, so the parser must outlive every check made with this setup.
  TemporalParser parser;
  // The fields and their order as learned from the parser; the readers read input against it.
  std::shared_ptr<const TemporalLayout> layout;
};

using ParserBuilder = I18nResult<TemporalParser> (*)(const icu::Locale&, TemporalLength, std::string_view);

// Locale, number symbols, parser formatter, calendar (when `check_calendar`), layout.
I18nResult<TemporalSetup> temporal_setup(std::string_view locale_text, std::string_view profile_name,
                                         TemporalLength length, std::optional<int32_t> two_digit_year_start,
                                         ParserBuilder build, bool check_calendar) {
  // The locale is parsed strictly before anything is built, so a bad locale is reported before any
  // missing data.
  auto tag = parse_format_locale(locale_text);
  if (!tag) return support::make_err(std::move(tag).error());
  auto locale = icu_locale(*tag);
  // A tag that parses can still fail to become an ICU locale; that failure is reworded as
  // "I18N_FORMAT_LOCALE" with the locale quoted as given.
  if (!locale)
    return support::make_err(plain_diagnostic(
        "I18N_FORMAT_LOCALE", "invalid format locale " + support::quoted(locale_text) + ": " + locale.error().message));
  // Built before the parser because the layout at the end needs the locale's digits.
  auto symbols = build_number_parser_data(*tag, profile_name);
  if (!symbols) return support::make_err(std::move(symbols).error());
  // `build` is build_date_parser, build_time_parser or build_datetime_parser, chosen by the
  // caller.
  auto parser = build(*locale, length, profile_name);
  if (!parser) return support::make_err(std::move(parser).error());
  // True for dates and date-times, false for times, which have no calendar to check.
  if (check_calendar) {
    if (auto ok = require_input_calendar(**parser, profile_name); !ok) return support::make_err(std::move(ok).error());
  }
  // Needs both the parser and the digits, so it comes last.
  auto layout = (*parser)->layout((*symbols)->digits, profile_name);
  if (!layout) return support::make_err(std::move(layout).error());
  return TemporalSetup{two_digit_year_start, std::move(symbols).value(), std::move(parser).value(),
                       std::move(layout).value()};
}

// A reader failure short-circuits with the reader's own error; otherwise the fields are checked
// against the two-digit year start and the parser's calendar.
DateParseResult check_date(const TemporalSetup& setup, const TemporalRead<ParsedFields>& fields) {
  if (!fields) return DateParseResult::failed(fields.error());
  return check_parsed_date(*fields, setup.two_digit_year_start, setup.parser->calendar());
}

// Like check_date but with no setup: time fields need neither a calendar nor a year window.
TimeParseResult check_time(const TemporalRead<ParsedFields>& fields) {
  if (!fields) return TimeParseResult::failed(fields.error());
  return check_parsed_time(*fields);
}

// Shared by both date entry points: in text mode `input` is the whole text and month and day are
// empty; in segment mode `input` is the year.
I18nResult<std::string> parse_date(const FormatRegistrySpec& formats, std::string_view locale,
                                   std::string_view profile_name, InputMode mode, std::string_view input,
                                   std::string_view month, std::string_view day) {
  // Fails unless the profile has an input profile for `mode`, so one profile can accept text but
  // refuse segments.
  auto found = require_date_input_profile(formats.date, profile_name, mode);
  if (!found) return support::make_err(std::move(found).error());
  auto [profile, input_profile] = *found;
  auto setup = temporal_setup(locale, profile_name, profile->length, input_profile->two_digit_year_start,
                              build_date_parser, true);
  if (!setup) return support::make_err(std::move(setup).error());
  const TemporalLayout& layout = *setup->layout;
  // Year, month and day are required in both modes, unlike times, where only text mode checks its
  // fields.
  if (auto ok = require_temporal_fields(layout.fields, {TemporalField::Year, TemporalField::Month, TemporalField::Day},
                                        profile_name);
      !ok)
    return support::make_err(std::move(ok).error());
  const LocaleDigits& digits = setup->symbols->digits;
  auto fields = mode == InputMode::StrictText ? parse_temporal_text(layout, input, digits)
                                              : parse_date_segments_input(layout, digits, input, month, day);
  // From here on every failure is a result inside the JSON, never a diagnostic.
  return date_parse_result_json(check_date(*setup, fields));
}

I18nResult<std::string> parse_time(const FormatRegistrySpec& formats, std::string_view locale,
                                   std::string_view profile_name, InputMode mode, std::string_view input,
                                   std::string_view minute, std::optional<std::string_view> second,
                                   std::optional<std::string_view> day_period) {
  // Only the first element (the profile) is used; a time input profile carries no year setting.
  auto found = require_time_input_profile(formats.time, profile_name, mode);
  if (!found) return support::make_err(std::move(found).error());
  auto setup = temporal_setup(locale, profile_name, found->first->length, std::nullopt, build_time_parser, false);
  if (!setup) return support::make_err(std::move(setup).error());
  const TemporalLayout& layout = *setup->layout;
  const LocaleDigits& digits = setup->symbols->digits;
  // Text mode needs hour and minute in the layout; segment mode runs no field check.
  if (mode == InputMode::StrictText) {
    if (!layout.has(TemporalField::Hour) || !layout.has(TemporalField::Minute))
      return support::make_err(plain_diagnostic(
          "I18N_TIME_INPUT_UNSUPPORTED",
          "time profile " + support::quoted(profile_name) + " did not resolve hour and minute fields"));
    return time_parse_result_json(check_time(parse_temporal_text(layout, input, digits)));
  }
  // `input` is the hour here; an absent second or day period stays nullopt through to the reader.
  return time_parse_result_json(
      check_time(parse_time_segments_input(layout, digits, input, minute, second, day_period)));
}

}  // namespace

// No ICU locale or parser formatter is built: number symbols and the profile's input notation are
// all the reader uses.
I18nResult<std::string> parse_number_json(const FormatRegistrySpec& formats, std::string_view locale,
                                          std::string_view profile_name, std::string_view input) {
  auto profile = lookup_number_profile(formats.number, profile_name);
  if (!profile) return support::make_err(std::move(profile).error());
  auto tag = parse_format_locale(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  auto symbols = build_number_parser_data(*tag, profile_name);
  if (!symbols) return support::make_err(std::move(symbols).error());
  return number_result_json(parse_number_input(**symbols, (*profile)->input.notation, input), "I18N_NUMBER_PARSE_JSON");
}

// Uses the percent parser data in place of number symbols and the profile's input affix in place
// of a notation.
I18nResult<std::string> parse_percent_json(const FormatRegistrySpec& formats, std::string_view locale,
                                           std::string_view profile_name, std::string_view input) {
  auto profile = lookup_percent_profile(formats.percent, profile_name);
  if (!profile) return support::make_err(std::move(profile).error());
  auto tag = parse_format_locale(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  auto data = build_percent_parser_data(*tag, profile_name);
  if (!data) return support::make_err(std::move(data).error());
  return number_result_json(parse_percent_input(**data, (*profile)->input.affix, input), "I18N_PERCENT_PARSE_JSON");
}

I18nResult<std::string> parse_date_json(const FormatRegistrySpec& formats, std::string_view locale,
                                        std::string_view profile, std::string_view input) {
  // Empty month and day are never read in text mode.
  return parse_date(formats, locale, profile, InputMode::StrictText, input, {}, {});
}

I18nResult<std::string> parse_date_segments_json(const FormatRegistrySpec& formats, std::string_view locale,
                                                 std::string_view profile, std::string_view year,
                                                 std::string_view month, std::string_view day) {
  // The year travels in parse_date's `input` parameter.
  return parse_date(formats, locale, profile, InputMode::Segments, year, month, day);
}

I18nResult<std::string> parse_time_json(const FormatRegistrySpec& formats, std::string_view locale,
                                        std::string_view profile, std::string_view input) {
  // An empty minute and nullopt second and day period are never read in text mode.
  return parse_time(formats, locale, profile, InputMode::StrictText, input, {}, std::nullopt, std::nullopt);
}

I18nResult<std::string> parse_time_segments_json(const FormatRegistrySpec& formats, std::string_view locale,
                                                 std::string_view profile, std::string_view hour,
                                                 std::string_view minute, std::optional<std::string_view> second,
                                                 std::optional<std::string_view> day_period) {
  return parse_time(formats, locale, profile, InputMode::Segments, hour, minute, second, day_period);
}

// Text mode only; date-time segments take the separate path in parse_datetime_segments_json.
I18nResult<std::string> parse_datetime_json(const FormatRegistrySpec& formats, std::string_view locale,
                                            std::string_view profile_name, std::string_view input) {
  auto found = require_datetime_input_profile(formats.datetime, profile_name, InputMode::StrictText);
  if (!found) return support::make_err(std::move(found).error());
  auto [profile, input_profile] = *found;
  auto setup = temporal_setup(locale, profile_name, profile->length, input_profile->two_digit_year_start,
                              build_datetime_parser, true);
  if (!setup) return support::make_err(std::move(setup).error());
  const TemporalLayout& layout = *setup->layout;
  if (auto ok = require_temporal_fields(
          layout.fields,
          {TemporalField::Year, TemporalField::Month, TemporalField::Day, TemporalField::Hour, TemporalField::Minute},
          profile_name);
      !ok)
    return support::make_err(std::move(ok).error());
  // A reader error reaches both checks and is reported once, as the date's.
  auto fields = parse_temporal_text(layout, input, setup->symbols->digits);
  // One read feeds both checks; combine_datetime_checks puts the date's failure ahead of the
  // time's.
  return datetime_parse_result_json(combine_datetime_checks(check_date(*setup, fields), check_time(fields)));
}

I18nResult<std::string> parse_datetime_segments_json(const FormatRegistrySpec& formats, std::string_view locale,
                                                     std::string_view profile, std::string_view year,
                                                     std::string_view month, std::string_view day,
                                                     std::string_view hour, std::string_view minute,
                                                     std::optional<std::string_view> second,
                                                     std::optional<std::string_view> day_period) {
  // Delegates everything, including set-up, to the locale layer; no temporal_setup and no field
  // check run here.
  return parse_datetime_segments(formats.datetime, locale, profile, year, month, day, hour, minute, second, day_period);
}

}  // namespace velto::i18n::catalog
