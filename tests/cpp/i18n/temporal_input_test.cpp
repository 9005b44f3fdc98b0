/*
 * Tests reading date-time input back into values. It covers finding a format profile's declared
 * input mode, refusing calendars whose input would need era or leap-month fields, parsing
 * separately entered segments through parse_datetime_segments, refusing a layout with no visible
 * separator, and round trips where each formatted text is parsed and checked against its source
 * value. Segment results are JSON strings giving a state, a value and an error kind. Problems
 * found before any input is read come back as diagnostics with a code and a message. The profile
 * map is rebuilt on every call, so no test shares state through it.
 */
#include <gtest/gtest.h>

#include "i18n/format/temporal_input.hpp"
#include "i18n/format/temporal_parse.hpp"

#include <string>

using namespace velto::i18n::format;

namespace {

// Code, then message: the form the expected diagnostic strings use.
std::string show_error(const I18nDiagnostic& d) { return std::string(d.code) + ": " + d.message; }

template <class T>
std::string outcome(const I18nResult<T>& r) {
  // Gives "ok" or the diagnostic text, so a successful lookup compares without touching its value.
  return r ? "ok" : show_error(r.error());
}

// "seg" reads segments with the window starting at 1950. "seg4" reads segments with no window, so
// two-digit years are incomplete. "text" declares only strict text. "x" declares no input mode.
ProfileMap<DateTimeProfile> datetime_profiles() {
  ProfileMap<DateTimeProfile> map;
  map["seg"] = {TemporalLength::Short, TimeZoneNameStyle::Long, DateTimeInputProfile{InputMode::Segments, 1950}};
  map["seg4"] = {TemporalLength::Medium, TimeZoneNameStyle::None, DateTimeInputProfile{InputMode::Segments, std::nullopt}};
  map["text"] = {TemporalLength::Short, TimeZoneNameStyle::None, DateTimeInputProfile{InputMode::StrictText, 1950}};
  map["x"] = {TemporalLength::Short, TimeZoneNameStyle::None, std::nullopt};
  return map;
}

// A nullopt second or day period means that segment was not given; an empty string is a segment
// given empty.
std::string segments(const char* locale, const char* profile, std::string_view y, std::string_view m,
                     std::string_view d, std::string_view h, std::string_view mi,
                     std::optional<std::string_view> s = std::nullopt,
                     std::optional<std::string_view> p = std::nullopt) {
  auto r = parse_datetime_segments(datetime_profiles(), locale, profile, y, m, d, h, mi, s, p);
  // JSON results and diagnostics both come back as one string, so each case is a single EXPECT_EQ.
  return r ? *r : show_error(r.error());
}

// The second defaults to 0, and nanosecond is always 0.
std::string valid(int y, int m, int d, int h, int mi, int s = 0) {
  return R"({"state":"valid","value":{"year":)" + std::to_string(y) + ",\"month\":" + std::to_string(m) +
         ",\"day\":" + std::to_string(d) + ",\"hour\":" + std::to_string(h) + ",\"minute\":" + std::to_string(mi) +
         ",\"second\":" + std::to_string(s) + R"(,"nanosecond":0},"error":null})";
}

std::string failed(const char* state, const char* kind) {
  return std::string(R"({"state":")") + state + R"(","value":null,"error":")" + kind + "\"}";
}

}  // namespace

TEST(TemporalInput, InputProfiles) {
  ProfileMap<DateProfile> dates;
  // "x" declares segments with no window, while "none" is value-initialised and declares no input
  // mode.
  dates["x"] = {TemporalLength::Short, DateInputProfile{InputMode::Segments, std::nullopt}};
  dates["none"] = {};
  ProfileMap<TimeProfile> times;
  times["x"] = {TemporalLength::Short, TimeInputProfile{InputMode::StrictText}};
  times["none"] = {};
  auto dt = datetime_profiles();
  // Three failures are told apart: the wrong mode, no mode at all, and an unknown profile name.
  // For a wrong mode, a date gives I18N_DATE_INPUT_MODE, while time and datetime give
  // I18N_TEMPORAL_INPUT_MODE. For no mode, each kind has its own code.
  EXPECT_EQ(outcome(require_date_input_profile(dates, "x", InputMode::Segments)), "ok");
  EXPECT_EQ(outcome(require_date_input_profile(dates, "x", InputMode::StrictText)),
            R"(I18N_DATE_INPUT_MODE: date format profile "x" does not declare strict_text input)");
  EXPECT_EQ(outcome(require_date_input_profile(dates, "none", InputMode::StrictText)),
            R"(I18N_DATE_INPUT_MODE: date format profile "none" does not declare an input mode)");
  EXPECT_EQ(outcome(require_date_input_profile(dates, "y", InputMode::StrictText)),
            R"(I18N_FORMAT_PROFILE_UNKNOWN: unknown date format profile "y")");
  EXPECT_EQ(outcome(require_time_input_profile(times, "x", InputMode::Segments)),
            R"(I18N_TEMPORAL_INPUT_MODE: time format profile "x" does not declare segments input)");
  EXPECT_EQ(outcome(require_time_input_profile(times, "none", InputMode::Segments)),
            R"(I18N_TIME_INPUT_MODE: time format profile "none" does not declare an input mode)");
  EXPECT_EQ(outcome(require_datetime_input_profile(dt, "text", InputMode::Segments)),
            R"(I18N_TEMPORAL_INPUT_MODE: datetime format profile "text" does not declare segments input)");
  EXPECT_EQ(outcome(require_datetime_input_profile(dt, "x", InputMode::Segments)),
            R"(I18N_DATETIME_INPUT_MODE: datetime format profile "x" does not declare an input mode)");
  auto found = require_date_input_profile(dates, "x", InputMode::Segments);
  // On success the pair points at the profile and its input settings inside dates itself;
  // comparing addresses checks that these are not copies.
  EXPECT_EQ(found->first, &dates["x"]);
  EXPECT_EQ(found->second, &*dates["x"].input);
}

TEST(TemporalInput, Calendars) {
  struct Case {
    const char* locale;
    std::string expected;
  } cases[] = {
      {"en-US", "ok"},
      {"th-TH", "ok"},
      {"fa-IR", "ok"},
      {"ar-SA", "ok"},
      {"en-u-ca-iso8601", "ok"},
      {"en-u-ca-coptic", "ok"},
      {"en-u-ca-ethiopic", "ok"},
      {"en-u-ca-ethioaa", "ok"},
      {"en-u-ca-indian", "ok"},
      {"en-u-ca-islamic-civil", "ok"},
      {"en-u-ca-islamic-tbla", "ok"},
      {"ja-JP-u-ca-japanese", R"(I18N_DATE_INPUT_CALENDAR: date profile "short" needs explicit era or leap-month fields for calendar Japanese)"},
      {"zh-u-ca-chinese", R"(I18N_DATE_INPUT_CALENDAR: date profile "short" needs explicit era or leap-month fields for calendar Chinese)"},
      {"ko-u-ca-dangi", R"(I18N_DATE_INPUT_CALENDAR: date profile "short" needs explicit era or leap-month fields for calendar Dangi)"},
      {"he-u-ca-hebrew", R"(I18N_DATE_INPUT_CALENDAR: date profile "short" needs explicit era or leap-month fields for calendar Hebrew)"},
      {"ar-u-ca-islamic", R"(I18N_DATE_INPUT_CALENDAR: date profile "short" needs explicit era or leap-month fields for calendar HijriSimulatedMecca)"},
      {"ar-u-ca-islamic-rgsa", R"(I18N_DATE_INPUT_CALENDAR: date profile "short" needs explicit era or leap-month fields for calendar HijriSimulatedMecca)"},
      {"zh-TW-u-ca-roc", R"(I18N_DATE_INPUT_CALENDAR: date profile "short" needs explicit era or leap-month fields for calendar Roc)"},
  };
  for (const auto& c : cases) {
    // "short" is only the profile name that the calendar message quotes.
    auto parser = build_date_parser(*format_icu_locale(c.locale), TemporalLength::Short, "short");
    ASSERT_TRUE(parser.ok()) << c.locale;
    // Building the parser succeeds for every listed calendar; only require_input_calendar refuses
    // one.
    EXPECT_EQ(outcome(require_input_calendar(**parser, "short")), c.expected) << c.locale;
  }
}

TEST(TemporalInput, DateTimeSegments) {
  using std::nullopt;
  // English short: a day period and no seconds
  EXPECT_EQ(segments("en-US", "seg", "1987", "11", "23", "1", "47", nullopt, "PM"), valid(1987, 11, 23, 13, 47));
  // With the 1950 window "87" reads as 1987, and 12 AM becomes hour 0.
  EXPECT_EQ(segments("en-US", "seg", "87", "11", "23", "12", "47", nullopt, "AM"), valid(1987, 11, 23, 0, 47));
  // "seg4" has no window, so the two-digit year is incomplete even though every other segment is
  // fine.
  EXPECT_EQ(segments("en-US", "seg4", "87", "11", "23", "1", "47", "05", "PM"),
            failed("incomplete", "year_requires_four_digits"));
  // The medium layout of "seg4" accepts the month name "Nov" and expects seconds, so leaving out
  // the second is incomplete. The short "seg" layout has no seconds, so giving one is invalid.
  EXPECT_EQ(segments("en-US", "seg4", "1987", "Nov", "23", "1", "47", "05", "PM"), valid(1987, 11, 23, 13, 47, 5));
  EXPECT_EQ(segments("en-US", "seg4", "1987", "Nov", "23", "1", "47", nullopt, "PM"), failed("incomplete", "missing_second"));
  EXPECT_EQ(segments("en-US", "seg", "1987", "11", "23", "1", "47", "00", "PM"), failed("invalid", "unexpected_second"));
  // the date's reading fails first, then the time's
  EXPECT_EQ(segments("en-US", "seg", "x", "11", "23", "y", "47", nullopt, "PM"), failed("invalid", "foreign_or_invalid_digit"));
  // An empty year segment counts as missing, making it incomplete rather than an invalid digit.
  EXPECT_EQ(segments("en-US", "seg", "", "11", "23", "1", "47", nullopt, "PM"), failed("incomplete", "missing_date_field"));
  EXPECT_EQ(segments("en-US", "seg", "1987", "11", "23", "1", "47", nullopt, nullopt), failed("incomplete", "missing_day_period"));
  // February 29, 2023 is reported even though hour 13 with PM would also fail. With February 28 on
  // the next line, the hour's error appears, since 13 lies outside a 12-hour clock.
  EXPECT_EQ(segments("en-US", "seg", "2023", "2", "29", "13", "47", nullopt, "PM"), failed("invalid", "invalid_date"));
  EXPECT_EQ(segments("en-US", "seg", "2023", "2", "28", "13", "47", nullopt, "PM"), failed("invalid", "hour_out_of_range"));
  // 24-hour locales, other calendars and digits
  EXPECT_EQ(segments("de-DE", "seg", "1987", "11", "23", "13", "47"), valid(1987, 11, 23, 13, 47));
  // de-DE uses a 24-hour clock, so giving a day period is invalid rather than ignored.
  EXPECT_EQ(segments("de-DE", "seg", "1987", "11", "23", "13", "47", nullopt, "PM"), failed("invalid", "unexpected_day_period"));
  // Thai Buddhist year 2530 is 1987, and "seg4" needs it in four digits.
  EXPECT_EQ(segments("th-TH", "seg4", "2530", "11", "23", "13", "47", "59"), valid(1987, 11, 23, 13, 47, 59));
  EXPECT_EQ(segments("fa-IR", "seg", "\u06F1\u06F4\u06F0\u06F2", "\u06F9", "\u06F2", "\u06F1\u06F3", "\u06F4\u06F7"),
            valid(2023, 11, 23, 13, 47));
  // The fa-IR segments must be written in the locale's own digits: the same date in ASCII digits,
  // as on this line, is refused as foreign.
  EXPECT_EQ(segments("fa-IR", "seg", "1402", "9", "2", "13", "47"), failed("invalid", "foreign_or_invalid_digit"));
  // failures before the input is read are diagnostics, in step order
  EXPECT_EQ(segments("en-US", "text", "1987", "11", "23", "1", "47"),
            R"(I18N_TEMPORAL_INPUT_MODE: datetime format profile "text" does not declare segments input)");
  EXPECT_EQ(segments("en-US", "x", "1987", "11", "23", "1", "47"),
            R"(I18N_DATETIME_INPUT_MODE: datetime format profile "x" does not declare an input mode)");
  // An underscore does not make a valid language tag, so the locale diagnostic comes back before
  // any segment is read.
  EXPECT_EQ(segments("en_US", "seg", "1987", "11", "23", "1", "47"),
            R"(I18N_FORMAT_LOCALE: invalid format locale "en_US": The given language subtag is invalid)");
  // The Japanese calendar is refused under the profile name "seg", with the same message as in
  // Calendars.
  EXPECT_EQ(segments("ja-JP-u-ca-japanese", "seg", "1987", "11", "23", "1", "47"),
            R"(I18N_DATE_INPUT_CALENDAR: date profile "seg" needs explicit era or leap-month fields for calendar Japanese)");
}

TEST(TemporalInput, DayPeriodWithoutSeparatorIsUnsupported) {
  // zh-TW writes the day period right against the hour ("下午1:47")
  auto parser = build_time_parser(*format_icu_locale("zh-TW"), TemporalLength::Short, "t");
  ASSERT_TRUE(parser.ok());
  // The parser builds; only learning its layout fails, so the error comes from layout and not from
  // the build.
  auto layout = (*parser)->layout(ascii_digits(), "t");
  ASSERT_FALSE(layout.ok());
  EXPECT_EQ(show_error(layout.error()),
            R"(I18N_TEMPORAL_INPUT_UNSUPPORTED: temporal profile "t" has no visible separator between fields)");
}

// Format, then read back what was formatted, for every length and kind.
TEST(TemporalInput, FormatParseRoundTrips) {
  const char* locales[] = {"en-US", "de-DE", "fr-FR", "fa-IR", "th-TH", "ar-SA", "ja-JP", "ko-KR", "zh-CN", "hi-IN",
                           "en-US-u-ca-persian", "en-US-u-ca-islamic-umalqura", "ru-RU", "es-ES",
                           "en-u-ca-ethioaa", "en-u-ca-ethiopic", "en-u-ca-coptic", "en-u-ca-indian",
                           "en-u-ca-islamic-civil", "en-u-ca-islamic-tbla", "en-u-ca-iso8601", "th-TH-u-nu-thai"};
  // Besides layout_sample(), the values are a leap day with small minutes, noon on the last day of
  // a year, and 23:59:01.
  const TemporalValue values[] = {layout_sample(), TemporalValue{IsoDate{2024, 2, 29}, 0, 5, 9, 0},
                                  TemporalValue{IsoDate{1999, 12, 31}, 12, 0, 0, 0},
                                  TemporalValue{IsoDate{2031, 6, 1}, 23, 59, 1, 0}};
  for (const char* tag : locales) {
    auto locale = *format_icu_locale(tag);
    // The digits come from the locale's number data, so a tag such as th-TH-u-nu-thai is formatted
    // and parsed in its own digits.
    auto symbols = build_number_parser_data(*parse_format_locale(tag), "p");
    ASSERT_TRUE(symbols.ok()) << tag;
    for (auto kind : {TemporalKind::Date, TemporalKind::Time, TemporalKind::DateTime}) {
      for (auto length : {TemporalLength::Short, TemporalLength::Medium, TemporalLength::Long}) {
        auto parser = cached_temporal_formatter(locale, kind, length);
        ASSERT_TRUE(parser.ok());
        // The layout is learned with the same digits that parse_temporal_text receives below.
        auto layout = (*parser)->layout((*symbols)->digits, "p");
        ASSERT_TRUE(layout.ok()) << tag << " " << layout.error().message;
        for (const auto& value : values) {
          std::string text;
          (*parser)->format(value)->toUTF8String(text);
          auto fields = parse_temporal_text(**layout, text, (*symbols)->digits);
          // On a parse failure the formatted text and the error kind's word are reported.
          ASSERT_TRUE(fields.ok()) << tag << " " << text << " " << word(fields.error().kind);
          const std::string where = std::string(tag) + " " + text;
          if (kind != TemporalKind::Date) {
            auto time = check_parsed_time(*fields);
            ASSERT_TRUE(time.value.has_value()) << where;
            EXPECT_EQ(time.value->hour, value.hour) << where;
            EXPECT_EQ(time.value->minute, value.minute) << where;
            // Seconds are compared only when the layout has a Second field, since a layout without
            // one cannot give the value's second back.
            if ((*layout)->has(TemporalField::Second)) {
              EXPECT_EQ(time.value->second, value.second) << where;
            }
          }
          if (kind != TemporalKind::Time) {
            // a two-digit year window that holds the value's own year
            std::unique_ptr<icu::Calendar> calendar((*parser)->calendar().clone());
            UErrorCode status = U_ZERO_ERROR;
            calendar->setTime(iso_instant(value.date, 12, 0, 0, 0), status);
            const std::string type = (*parser)->calendar_type();
            // Buddhist and ethiopic-amete-alem calendars count by era year (UCAL_YEAR) and the
            // others by extended year, so own_year is in the numbering the fields are read in. For
            // example, 1987 in Buddhist is 2530.
            const bool era_year = type == "buddhist" || type == "ethiopic-amete-alem";
            const int32_t own_year = calendar->get(era_year ? UCAL_YEAR : UCAL_EXTENDED_YEAR, status);
            // Starting the window 50 years before own_year puts the value's year mid-window. For
            // example, with Buddhist 2530 the window is 2480 to 2579, so "30" reads back as 2530.
            auto date = check_parsed_date(*fields, own_year - 50, (*parser)->calendar());
            ASSERT_TRUE(date.value.has_value()) << where << " " << word(*date.error);
            // The parsed date is compared in ISO terms, whatever calendar the text was in.
            EXPECT_EQ(*date.value, (ParsedDate{value.date.year, value.date.month, value.date.day})) << where;
          }
        }
      }
    }
  }
}
