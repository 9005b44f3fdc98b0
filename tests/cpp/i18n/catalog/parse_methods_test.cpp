/*
 * Tests the catalog's JSON-returning parse functions for numbers, percents, dates, times and
 * datetimes against one shared registry of named profiles built in formats(). Each result is
 * rendered with show() and compared with strings from helpers that spell out the whole envelope:
 * "ok: {...}" with state, value and error on success, or an error code and message when set-up
 * fails. Table rows go through expect_table. The round-trip test formats values with the matching
 * format_* call and parses the text back. The last two tests run parses from several threads and
 * feed oversized or malformed input.
 */
#include "i18n/catalog/parse_methods.hpp"

#include "i18n/catalog/format_methods.hpp"
#include "i18n/format/text_checks.hpp"
#include "i18n/format_test_util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>
#include "concat.hpp"

namespace cat = velto::i18n::catalog;
using namespace velto::i18n;
using namespace velto::i18n::format;
using velto::i18n::format::testing::show;

namespace {

// With no start value, "short_no_window" rejects "11/23/87" as year_requires_four_digits. The
// "short" profile passes 1950 and reads the same text as 1987.
DateInputProfile date_input(InputMode mode, std::optional<int32_t> start = std::nullopt) { return {mode, start}; }

const FormatRegistrySpec& formats() {
  // This function-local static is built once by the immediately invoked lambda. C++ runs that
  // initialization a single time even when several threads reach it first, and every test,
  // including the threaded one, reads the same registry.
  static const FormatRegistrySpec registry = [] {
    FormatRegistrySpec r;
    r.number["decimal"] = {};
    // Only this profile accepts exponents; "decimal" rejects "1.5e3" as foreign_or_invalid_digit.
    r.number["sci"] = {{NumberNotation::DecimalOrScientific}};
    r.percent["required"] = {{PercentAffix::Required}};
    r.percent["omit"] = {{PercentAffix::Omit}};
    // Strict-text profiles parse one string, and "segments" profiles parse separate fields. A
    // profile with std::nullopt, like "format_only", has no input and is refused with an
    // *_INPUT_MODE error.
    r.date["short"] = {TemporalLength::Short, date_input(InputMode::StrictText, 1950)};
    r.date["short_no_window"] = {TemporalLength::Short, date_input(InputMode::StrictText)};
    r.date["medium"] = {TemporalLength::Medium, date_input(InputMode::StrictText)};
    r.date["long"] = {TemporalLength::Long, date_input(InputMode::StrictText)};
    r.date["segments"] = {TemporalLength::Medium, date_input(InputMode::Segments)};
    r.date["format_only"] = {TemporalLength::Short, std::nullopt};
    // Time profiles mirror the date ones. "segments" (medium) demands a second, while
    // "short_segments" forbids one.
    r.time["short"] = {TemporalLength::Short, TimeInputProfile{InputMode::StrictText}};
    r.time["medium"] = {TemporalLength::Medium, TimeInputProfile{InputMode::StrictText}};
    r.time["segments"] = {TemporalLength::Medium, TimeInputProfile{InputMode::Segments}};
    r.time["short_segments"] = {TemporalLength::Short, TimeInputProfile{InputMode::Segments}};
    r.time["format_only"] = {TemporalLength::Short, std::nullopt};
    // The datetime "text" profile carries the same 1950 start as the date "short" profile, so
    // "11/23/87, ..." also yields 1987.
    r.datetime["text"] = {TemporalLength::Short, TimeZoneNameStyle::None,
                          DateTimeInputProfile{InputMode::StrictText, 1950}};
    r.datetime["medium"] = {TemporalLength::Medium, TimeZoneNameStyle::None,
                            DateTimeInputProfile{InputMode::StrictText, std::nullopt}};
    r.datetime["segments"] = {TemporalLength::Medium, TimeZoneNameStyle::None,
                              DateTimeInputProfile{InputMode::Segments, std::nullopt}};
    r.datetime["format_only"] = {TemporalLength::Short, TimeZoneNameStyle::None, std::nullopt};
    return r;
  }();
  return registry;
}

// A null value or error becomes JSON null, and anything else is wrapped in quotes without
// escaping. For example, valid("1500") gives ok: {"state":"valid","value":"1500","error":null}.
std::string number_json(const char* state, const char* value, const char* error) {
  auto q = [](const char* s) { return s ? velto::testing::concat("\"", s, "\"") : std::string("null"); };
  return std::string("ok: {\"state\":\"") + state + "\",\"value\":" + q(value) + ",\"error\":" + q(error) + "}";
}
// The canonical value of a valid number result.
std::string canonical(const I18nResult<std::string>& json) {
  const std::string prefix = "{\"state\":\"valid\",\"value\":\"";
  // A non-valid or failed result is returned as a readable string rather than asserted, so the
  // calling EXPECT_EQ prints what came back. rfind(prefix, 0) only matches at position 0.
  if (!json || json->rfind(prefix, 0) != 0) return "not valid: " + show(json);
  // The value runs up to the next quote, so {"state":"valid","value":"0.50",... yields "0.50".
  const std::string value = json->substr(prefix.size(), json->find('"', prefix.size()) - prefix.size());
  // canonical_decimal_text lets "0.50" from parsing "50%" compare equal to the canonical form of
  // the ratio "0.5". Text it cannot read is reported as "not plain".
  return canonical_decimal_text(value).value_or("not plain: " + value);
}
std::string valid(const char* value) { return number_json("valid", value, nullptr); }
// A failure carries no value, and the kind string sits in the error field.
std::string failed(const char* state, const char* kind) { return number_json(state, nullptr, kind); }

// These builders match the exact key order the parsers emit. Times always expect nanosecond 0.
std::string date_json(int y, int m, int d) {
  return "ok: {\"state\":\"valid\",\"value\":{\"year\":" + std::to_string(y) + ",\"month\":" + std::to_string(m) +
         ",\"day\":" + std::to_string(d) + "},\"error\":null}";
}
std::string time_json(int h, int m, int s) {
  return "ok: {\"state\":\"valid\",\"value\":{\"hour\":" + std::to_string(h) + ",\"minute\":" + std::to_string(m) +
         ",\"second\":" + std::to_string(s) + ",\"nanosecond\":0},\"error\":null}";
}
std::string datetime_json(int y, int mo, int d, int h, int mi, int s) {
  return "ok: {\"state\":\"valid\",\"value\":{\"year\":" + std::to_string(y) + ",\"month\":" + std::to_string(mo) +
         ",\"day\":" + std::to_string(d) + ",\"hour\":" + std::to_string(h) + ",\"minute\":" + std::to_string(mi) +
         ",\"second\":" + std::to_string(s) + ",\"nanosecond\":0},\"error\":null}";
}

// One parse per row: locale, profile, input and the expected result.
struct TextCase {
  // locale and profile are C strings, while input is a std::string so a row can build long input
  // such as 32766 zeros.
  const char* locale;
  const char* profile;
  std::string input;
  std::string expected;
};
using TextParser = I18nResult<std::string> (*)(const FormatRegistrySpec&, std::string_view, std::string_view,
                                               std::string_view);

// All parse_*_json text parsers share this signature, so number and percent tables reuse one loop.
// Locale and input are streamed to identify the failing row.
void expect_table(std::initializer_list<TextCase> cases, TextParser parse) {
  for (const auto& c : cases)
    EXPECT_EQ(show(parse(formats(), c.locale, c.profile, c.input)), c.expected) << c.locale << " " << c.input;
}

TEST(CatalogParseNumber, NotationsAndExponentSplit) {
  // "12e-1" shifts the point to give 1.2, and "0e2" keeps its zeros as "000". "xe1e2" reports
  // multiple_exponents before the mantissa is checked, and "e5" has an empty mantissa. "1e-32767"
  // is accepted, but adding digits ("1.50e-32767") exceeds the number range. Exponent digits must
  // use the locale's own digit set.
  expect_table({
      {"en", "decimal", "1,234.50", valid("1234.50")},
      {"en", "decimal", "1.5e3", failed("invalid", "foreign_or_invalid_digit")},
      {"en", "decimal", "", failed("incomplete", "empty")},
      {"en", "decimal", "1,23", failed("incomplete", "unfinished_group")},
      {"fr", "decimal", "1\u202F234,5", valid("1234.5")},
      {"en", "sci", "1.5e3", valid("1500")},
      {"en", "sci", "1.5E-3", valid("0.0015")},
      {"en", "sci", "1e+5", valid("100000")},
      {"en", "sci", "12e-1", valid("1.2")},
      {"en", "sci", "0e2", valid("000")},
      {"en", "sci", "1e5e2", failed("invalid", "multiple_exponents")},
      {"en", "sci", "xe1e2", failed("invalid", "multiple_exponents")},
      {"en", "sci", "1e", failed("incomplete", "missing_exponent_digits")},
      {"en", "sci", "1e-", failed("incomplete", "missing_exponent_digits")},
      {"en", "sci", "e5", failed("incomplete", "empty")},
      {"en", "sci", "1e5x", failed("invalid", "foreign_or_invalid_exponent_digit")},
      {"en", "sci", "1e\u22125", failed("invalid", "foreign_or_invalid_exponent_digit")},
      {"en", "sci", "1e32768", failed("invalid", "exponent_out_of_range")},
      {"en", "sci", "1e-32767", valid(("0." + std::string(32766, '0') + "1").c_str())},
      {"en", "sci", "1.50e-32767", failed("invalid", "number_out_of_range")},
      {"en", "sci", "1,234e2", valid("123400")},
      {"ar-u-nu-arab", "sci", "\u0661\u0665e\u0662", valid("1500")},
      {"ar-u-nu-arab", "sci", "\u0661\u0665e2", failed("invalid", "foreign_or_invalid_exponent_digit")},
               },
               cat::parse_number_json);
}

// "en!" is also bad in the first call, yet the profile error wins, so the profile is looked up
// before the locale is checked. Names are case-sensitive ("Decimal" is unknown).
TEST(CatalogParseNumber, SetUpFailures) {
  EXPECT_EQ(show(cat::parse_number_json(formats(), "en!", "Decimal", "1")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown number format profile \"Decimal\"");
  EXPECT_EQ(show(cat::parse_number_json(formats(), "en!", "decimal", "1")),
            "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid");
}

TEST(CatalogParsePercent, AffixModes) {
  // "required" needs the locale's own percent sign on the locale's side, and the value is divided
  // by 100 (12.5% gives 0.125). A bidi isolate is rejected while a leading U+200F is accepted.
  // "omit" treats "%" as a bad digit. French demands its no-break space, and a plain space fails.
  expect_table({
      {"en", "required", "12.5%", valid("0.125")},
      {"en", "required", "-12.5%", valid("-0.125")},
      {"en", "required", "+3%", valid("0.03")},
      {"en", "required", "12.5", failed("incomplete", "missing_percent_affix")},
      {"en", "required", "", failed("incomplete", "missing_percent_affix")},
      {"en", "required", "%12.5", failed("invalid", "wrong_percent_affix")},
      {"en", "required", "12.5\u066A", failed("invalid", "wrong_percent_affix")},
      {"en", "required", "12.5\u2068%", failed("invalid", "bidi_control")},
      {"en", "required", "\u200F12.5%", valid("0.125")},
      {"en", "required", "1,2%", failed("incomplete", "unfinished_group")},
      {"en", "omit", "12.5", valid("0.125")},
      {"en", "omit", "12.5%", failed("invalid", "foreign_or_invalid_digit")},
      {"fr", "required", "50\u00A0%", valid("0.50")},
      {"fr", "required", "50 %", failed("invalid", "wrong_percent_affix")},
      {"ar-u-nu-arab", "required", "\u0665\u0660\u066A", valid("0.50")},
               },
               cat::parse_percent_json);
  // The unknown profile again outranks the invalid locale.
  EXPECT_EQ(show(cat::parse_percent_json(formats(), "en!", "nope", "1%")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown percent format profile \"nope\"");
}

TEST(CatalogParseDate, TextAndSegments) {
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en", "short", "11/23/87")), date_json(1987, 11, 23));
  // 2023 is not a leap year, so February 29 yields invalid_date rather than a shifted date.
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en", "short", "2/29/23")),
            failed("invalid", "invalid_date"));
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en", "short_no_window", "11/23/87")),
            failed("incomplete", "year_requires_four_digits"));
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en", "medium", "Nov 23, 1987")), date_json(1987, 11, 23));
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en", "long", "January 5, 2024")), date_json(2024, 1, 5));
  // The medium pattern needs its comma, and dropping it is a separator error, not an incomplete
  // input.
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en", "medium", "Nov 23 1987")),
            failed("invalid", "wrong_date_separator"));
  EXPECT_EQ(show(cat::parse_date_json(formats(), "fr", "long", "5 janvier 2024")), date_json(2024, 1, 5));
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en", "long", "January 5, 2024\u2066")),
            failed("invalid", "bidi_control"));
  // Segments take year, month name and day as separate strings in that order.
  EXPECT_EQ(show(cat::parse_date_segments_json(formats(), "en", "segments", "1987", "Nov", "23")),
            date_json(1987, 11, 23));
  EXPECT_EQ(show(cat::parse_date_segments_json(formats(), "en", "segments", "2023", "Feb", "29")),
            failed("invalid", "invalid_date"));
}

TEST(CatalogParseDate, CalendarsAndSetUpFailures) {
  // Buddhist years are read in the Buddhist calendar and given back as ISO dates.
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en-u-ca-buddhist", "long", "November 23, 2530 BE")),
            date_json(1987, 11, 23));
  // The calendar check happens before the input is read, so "x" never reaches the parser.
  EXPECT_EQ(show(cat::parse_date_json(formats(), "ja-u-ca-japanese", "long", "x")),
            "I18N_DATE_INPUT_CALENDAR: date profile \"long\" needs explicit era or leap-month fields for calendar "
            "Japanese");
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en!", "nope", "x")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown date format profile \"nope\"");
  // A mode mismatch is also reported before the bad locale "en!" is checked.
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en!", "segments", "x")),
            "I18N_DATE_INPUT_MODE: date format profile \"segments\" does not declare strict_text input");
  EXPECT_EQ(show(cat::parse_date_segments_json(formats(), "en", "short", "1", "2", "3")),
            "I18N_DATE_INPUT_MODE: date format profile \"short\" does not declare segments input");
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en", "format_only", "x")),
            "I18N_DATE_INPUT_MODE: date format profile \"format_only\" does not declare an input mode");
  EXPECT_EQ(show(cat::parse_date_json(formats(), "en!", "short", "x")),
            "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid");
}

TEST(CatalogParseTime, TextAndSegments) {
  // In the English 12-hour patterns, U+202F separates the time from PM, and PM adds 12 (1:47
  // becomes 13:47).
  EXPECT_EQ(show(cat::parse_time_json(formats(), "en", "short", "1:47\u202FPM")), time_json(13, 47, 0));
  EXPECT_EQ(show(cat::parse_time_json(formats(), "en", "medium", "1:47:59\u202FPM")), time_json(13, 47, 59));
  EXPECT_EQ(show(cat::parse_time_json(formats(), "fr", "medium", "13:47:59")), time_json(13, 47, 59));
  // An hour above 12 with PM is out of range rather than read as 24-hour.
  EXPECT_EQ(show(cat::parse_time_json(formats(), "en", "short", "13:47\u202FPM")),
            failed("invalid", "hour_out_of_range"));
  EXPECT_EQ(show(cat::parse_time_segments_json(formats(), "en", "segments", "1", "47", "59", "PM")),
            time_json(13, 47, 59));
  EXPECT_EQ(show(cat::parse_time_segments_json(formats(), "en", "segments", "1", "47", std::nullopt, "PM")),
            failed("incomplete", "missing_second"));
  EXPECT_EQ(show(cat::parse_time_segments_json(formats(), "en", "short_segments", "1", "47", std::nullopt, "PM")),
            time_json(13, 47, 0));
  EXPECT_EQ(show(cat::parse_time_segments_json(formats(), "en", "short_segments", "1", "47", "5", "PM")),
            failed("invalid", "unexpected_second"));
  // Without a day period, an English 12-hour short time is incomplete.
  EXPECT_EQ(show(cat::parse_time_segments_json(formats(), "en", "short_segments", "1", "47", std::nullopt,
                                               std::nullopt)),
            failed("incomplete", "missing_day_period"));
  // The error codes differ by case: a strict-text mismatch reports I18N_TEMPORAL_INPUT_MODE, while
  // a profile with no input reports I18N_TIME_INPUT_MODE.
  EXPECT_EQ(show(cat::parse_time_json(formats(), "en!", "segments", "x")),
            "I18N_TEMPORAL_INPUT_MODE: time format profile \"segments\" does not declare strict_text input");
  EXPECT_EQ(show(cat::parse_time_json(formats(), "en!", "format_only", "x")),
            "I18N_TIME_INPUT_MODE: time format profile \"format_only\" does not declare an input mode");
}

TEST(CatalogParseDateTime, TextAndSegments) {
  EXPECT_EQ(show(cat::parse_datetime_json(formats(), "en", "text", "11/23/87, 1:47\u202FPM")),
            datetime_json(1987, 11, 23, 13, 47, 0));
  // Both parts invalid: the date's kind is reported.
  EXPECT_EQ(show(cat::parse_datetime_json(formats(), "en", "text", "2/30/87, 13:47\u202FPM")),
            failed("invalid", "invalid_date"));
  // When only the time part is wrong, its own kind is reported.
  EXPECT_EQ(show(cat::parse_datetime_json(formats(), "en", "text", "2/28/87, 13:47\u202FPM")),
            failed("invalid", "hour_out_of_range"));
  EXPECT_EQ(show(cat::parse_datetime_segments_json(formats(), "en", "segments", "1987", "Nov", "23", "1", "47", "59",
                                                   "PM")),
            datetime_json(1987, 11, 23, 13, 47, 59));
  EXPECT_EQ(show(cat::parse_datetime_json(formats(), "en!", "segments", "x")),
            "I18N_TEMPORAL_INPUT_MODE: datetime format profile \"segments\" does not declare strict_text input");
  EXPECT_EQ(show(cat::parse_datetime_json(formats(), "en!", "format_only", "x")),
            "I18N_DATETIME_INPUT_MODE: datetime format profile \"format_only\" does not declare an input mode");
  // The datetime parser applies the date profile's calendar check too.
  EXPECT_EQ(show(cat::parse_datetime_json(formats(), "ja-u-ca-japanese", "medium", "x")),
            "I18N_DATE_INPUT_CALENDAR: date profile \"medium\" needs explicit era or leap-month fields for calendar "
            "Japanese");
}

// What a profile writes, it reads back to the same value.
TEST(CatalogFormatParse, RoundTrips) {
  // This is a copy, so the added currency profile leaves the shared formats() registry unchanged.
  FormatRegistrySpec f = formats();
  f.currency["default"] = {};
  // The locales cover Latin, Arabic-Indic and Devanagari digits, French spacing and the Buddhist
  // calendar.
  for (const char* locale : {"en", "fr", "de", "ar-u-nu-arab", "hi-u-nu-deva", "en-u-ca-buddhist", "fa"}) {
    SCOPED_TRACE(locale);
    for (const char* value : {"0", "1", "-42", "1234567.891", "0.50", "-0.125", "100000"}) {
      auto text = cat::format_number(f, locale, "decimal", value);
      // ASSERT stops at the first formatting failure, because the following parse dereferences
      // text.
      ASSERT_TRUE(text.ok()) << text.error().message;
      // Decimal round trips must keep the exact digit text, so "0.50" comes back as "0.50", not
      // "0.5".
      EXPECT_EQ(show(cat::parse_number_json(f, locale, "decimal", *text)), valid(value)) << *text;
    }
    for (const char* ratio : {"0.5", "0.125", "-0.03", "12.3456", "0"}) {
      auto text = cat::format_percent(f, locale, "required", ratio);
      ASSERT_TRUE(text.ok()) << text.error().message;
      auto parsed = cat::parse_percent_json(f, locale, "required", *text);
      // The ratio comes back with the percentage's digits ("50%" reads as 0.50).
      EXPECT_EQ(canonical(parsed), *canonical_decimal_text(ratio)) << *text;
    }
    struct D {
      int y, m, d;
    } dates[] = {{1987, 11, 23}, {2024, 2, 29}, {2000, 1, 1}, {1999, 12, 31}};
    for (const auto& d : dates) {
      for (const char* profile : {"medium", "long"}) {
        auto text = cat::format_date(f, locale, profile, d.y, uint8_t(d.m), uint8_t(d.d));
        ASSERT_TRUE(text.ok()) << text.error().message;
        EXPECT_EQ(show(cat::parse_date_json(f, locale, profile, *text)), date_json(d.y, d.m, d.d)) << *text;
      }
      // "short" is checked apart from medium and long because it is the profile with the 1950
      // start; its text must still parse back to the full ISO year.
      auto short_text = cat::format_date(f, locale, "short", d.y, uint8_t(d.m), uint8_t(d.d));
      ASSERT_TRUE(short_text.ok());
      EXPECT_EQ(show(cat::parse_date_json(f, locale, "short", *short_text)), date_json(d.y, d.m, d.d))
          << *short_text;
      // The datetime is formatted at 13:05:00 UTC with zero offsets, and parsing yields only the
      // wall-clock fields.
      auto dt = cat::format_datetime(f, locale, "text", d.y, uint8_t(d.m), uint8_t(d.d), 13, 5, 0, 0, "UTC", 0, 0);
      ASSERT_TRUE(dt.ok()) << dt.error().message;
      EXPECT_EQ(show(cat::parse_datetime_json(f, locale, "text", *dt)), datetime_json(d.y, d.m, d.d, 13, 5, 0))
          << *dt;
    }
    struct T {
      int h, m, s;
    } times[] = {{0, 0, 0}, {13, 47, 59}, {12, 5, 9}, {23, 59, 59}};
    for (const auto& t : times) {
      // "medium" prints seconds, so the second value survives the round trip.
      auto text = cat::format_time(f, locale, "medium", uint8_t(t.h), uint8_t(t.m), uint8_t(t.s), 0);
      ASSERT_TRUE(text.ok()) << text.error().message;
      EXPECT_EQ(show(cat::parse_time_json(f, locale, "medium", *text)), time_json(t.h, t.m, t.s)) << *text;
    }
  }
}

// Parser data and layouts are shared: every thread reads the same results.
TEST(CatalogParseMethods, SameResultsFromManyThreads) {
  // The baselines are taken and checked on the main thread first, so the threads compare against
  // known-good results.
  const std::string date = show(cat::parse_date_json(formats(), "fr", "long", "5 janvier 2024"));
  const std::string number = show(cat::parse_number_json(formats(), "de", "sci", "1.234,5e2"));
  ASSERT_EQ(date, date_json(2024, 1, 5));
  ASSERT_EQ(number, valid("123450"));
  std::vector<std::thread> threads;
  // Each thread increments only its own slot, and the counts are read only after every join.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // t is captured by value so each thread keeps its own index; the rest is by reference.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        if (show(cat::parse_date_json(formats(), "fr", "long", "5 janvier 2024")) != date ||
            show(cat::parse_number_json(formats(), "de", "sci", "1.234,5e2")) != number ||
            show(cat::parse_time_json(formats(), "en", "medium", "1:47:59\u202FPM")) != time_json(13, 47, 59))
          ++failures[t];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

// Hostile inputs are results, never failures or crashes.
TEST(CatalogParseMethods, HostileInputsAreResults) {
  // The inputs are huge digit runs, a 70000-digit mantissa with an exponent, raw high bytes, an
  // embedded NUL (kept by the explicit length 3), a right-to-left override before "12%", and
  // 100000 commas.
  const std::string inputs[] = {std::string(100000, '9'), std::string(70000, '1') + "e1",
                                std::string("\xFF\xFE", 2), std::string("1\0" "2", 3),
                                std::string(5000, '\xE2'), "\u202E12%", std::string(100000, ',')};
  // ok() only checks that no set-up error came back. The state inside the JSON is not checked, and
  // the same text fills every segment.
  for (const auto& input : inputs) {
    EXPECT_TRUE(cat::parse_number_json(formats(), "en", "sci", input).ok());
    EXPECT_TRUE(cat::parse_percent_json(formats(), "en", "required", input).ok());
    EXPECT_TRUE(cat::parse_date_json(formats(), "en", "medium", input).ok());
    EXPECT_TRUE(cat::parse_time_json(formats(), "en", "short", input).ok());
    EXPECT_TRUE(cat::parse_datetime_json(formats(), "en", "text", input).ok());
    EXPECT_TRUE(cat::parse_date_segments_json(formats(), "en", "segments", input, input, input).ok());
    EXPECT_TRUE(cat::parse_time_segments_json(formats(), "en", "segments", input, input, input, input).ok());
  }
}

}  // namespace
