/*
 * Tests the catalog formatting functions (number, percent, currency, date, time, datetime, list,
 * unit and relative time) against one shared registry of named profiles. Results are compared as
 * shown text: "ok: ..." on success or "CODE: message" on failure. The failure tables pass several
 * bad arguments at once, so the error that comes back shows which check runs first. A final test
 * calls the same functions from several threads and expects identical text.
 */
#include "i18n/catalog/format_methods.hpp"

#include "i18n/format_test_util.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace cat = velto::i18n::catalog;
using namespace velto::i18n;
using namespace velto::i18n::format;
using velto::i18n::format::testing::show;
using velto::i18n::format::testing::spaces;

namespace {

// Built once in a function-local static initialized by a lambda. That initialization is
// thread-safe, so the threaded test shares the same registry. A profile name not listed here
// yields I18N_FORMAT_PROFILE_UNKNOWN.
const FormatRegistrySpec& formats() {
  static const FormatRegistrySpec registry = [] {
    FormatRegistrySpec r;
    r.number["default"] = {};
    r.percent["default"] = {};
    r.currency["default"] = {};
    r.date["short"] = {TemporalLength::Short, std::nullopt};
    r.date["medium"] = {TemporalLength::Medium, std::nullopt};
    r.date["long"] = {TemporalLength::Long, std::nullopt};
    r.time["short"] = {TemporalLength::Short, std::nullopt};
    r.time["medium"] = {TemporalLength::Medium, std::nullopt};
    r.datetime["plain"] = {TemporalLength::Short, TimeZoneNameStyle::None, std::nullopt};
    r.datetime["zoned"] = {TemporalLength::Short, TimeZoneNameStyle::Short, std::nullopt};
    r.relative_time["days"] = {};
    r.list["and"] = {ListKind::And, ListLength::Wide};
    r.list["or"] = {ListKind::Or, ListLength::Wide};
    r.list["unit"] = {ListKind::And, ListLength::Narrow};
    r.unit["long"] = {UnitWidth::Long};
    r.unit["short"] = {UnitWidth::Short};
    return r;
  }();
  return registry;
}

// Passes the shown text through spaces(), so expectations can be written with plain spaces.
std::string ok_or_error(const I18nResult<std::string>& r) { return spaces(show(r)); }

// Arabic-Indic digits and signs, for the locale that names its numbering system.
constexpr const char kArab50[] = "\u0665\u0660";

// The input spelling is kept exactly: "-0" keeps its minus, "+1" its plus, "0.000" its trailing
// zeros, and "1e3" expands to "1,000".
TEST(CatalogFormatNumber, ExactDigitsSignsAndLocales) {
  struct Case {
    const char* locale;
    const char* value;
    std::string expected;
  } cases[] = {
      {"en", "1234.50", "ok: 1,234.50"},
      {"en", "-0", "ok: -0"},
      {"en", "+1", "ok: +1"},
      {"en", "1e3", "ok: 1,000"},
      {"en", "0.000", "ok: 0.000"},
      {"en-US", "1234567.891", "ok: 1,234,567.891"},
      {"fr", "1234.5", "ok: 1 234,5"},
      {"de", "-1234.5", "ok: -1.234,5"},
      {"ar-u-nu-arab", "50", std::string("ok: ") + kArab50},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok_or_error(cat::format_number(formats(), c.locale, "default", c.value)), c.expected)
        << c.locale << " " << c.value;
}

// The profile is checked first, and case-sensitively: "Default" fails even with a bad locale and
// value. Next comes the locale, so "en!" fails before the value "x", and an empty locale is
// invalid. Last comes the value, which rejects grouping commas, empty text, a bare sign and an
// exponent too large to hold.
TEST(CatalogFormatNumber, FailuresInCheckOrder) {
  struct Case {
    const char* locale;
    const char* profile;
    const char* value;
    const char* expected;
  } cases[] = {
      {"en!", "Default", "x", "I18N_FORMAT_PROFILE_UNKNOWN: unknown number format profile \"Default\""},
      {"en!", "default", "x",
       "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid"},
      {"", "default", "1", "I18N_FORMAT_LOCALE: invalid format locale \"\": The given language subtag is invalid"},
      {"en", "default", "1,000",
       "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"1,000\": Failed to parse the input string"},
      {"en", "default", "", "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"\": Failed to parse the input string"},
      {"en", "default", "-", "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"-\": Failed to parse the input string"},
      {"en", "default", "1e40000",
       "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"1e40000\": Magnitude or number of digits exceeded"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(cat::format_number(formats(), c.locale, c.profile, c.value)), c.expected) << c.value;
}

// The ratio is scaled by moving the decimal point two places: 0.125 gives 12.5, 12.3456 gives
// 1,234.56, and 0.005 gives 0.5. For "0.50" the moved digits become "050", shown as 50 without the
// leading zero.
TEST(CatalogFormatPercent, ScalesWithoutLeadingZeros) {
  struct Case {
    const char* locale;
    const char* value;
    std::string expected;
  } cases[] = {
      {"en", "0.5", "ok: 50%"},
      {"en", "0", "ok: 0%"},
      {"en", "-0", "ok: -0%"},
      {"en", "0.125", "ok: 12.5%"},
      {"en", "0.50", "ok: 50%"},
      {"en", "0.005", "ok: 0.5%"},
      {"en", "12.3456", "ok: 1,234.56%"},
      {"en", "-1", "ok: -100%"},
      {"fr", "0.5", "ok: 50 %"},
      {"ar-u-nu-latn", "0.5", "ok: 50\u200E%\u200E"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok_or_error(cat::format_percent(formats(), c.locale, "default", c.value)), c.expected) << c.value;
}

// Checks only that the digits in kArab50 appear, that a different percent-sign character appears,
// and that no ASCII '%' remains.
TEST(CatalogFormatPercent, ArabicNumberingSystemTakesTheArabicSign) {
  auto text = cat::format_percent(formats(), "ar-u-nu-arab", "default", "0.5");
  ASSERT_TRUE(text.ok()) << text.error().message;
  EXPECT_NE(text->find(kArab50), std::string::npos) << *text;
  EXPECT_NE(text->find("\u066A"), std::string::npos) << *text;
  EXPECT_EQ(text->find('%'), std::string::npos) << *text;
}

// Multiplying 32767 nines by 100 would push the highest digit past the allowed position, so this
// fails, while one digit fewer succeeds. A zero of the same length passes.
TEST(CatalogFormatPercent, OverflowOnlyForNonZeroRatios) {
  const std::string too_large(32767, '9');  // highest position 32766
  EXPECT_EQ(show(cat::format_percent(formats(), "en", "default", too_large)),
            "I18N_PERCENT_VALUE: percent ratio is too large to multiply by 100");
  EXPECT_TRUE(cat::format_percent(formats(), "en", "default", too_large.substr(1)).ok());
  // Zero shown over the whole range stays zero.
  EXPECT_TRUE(cat::format_percent(formats(), "en", "default", std::string(32767, '0')).ok());
  // The profile check comes before the locale check here too.
  EXPECT_EQ(show(cat::format_percent(formats(), "en!", "nope", "1")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown percent format profile \"nope\"");
  // A trailing '%' in the input is not part of an exact decimal.
  EXPECT_EQ(show(cat::format_percent(formats(), "en", "default", "1%")),
            "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"1%\": Failed to parse the input string");
}

TEST(CatalogFormatCurrency, TableDigitsAndHalfAwayRounding) {
  struct Case {
    const char* value;
    const char* code;
    const char* expected;  // plain spaces
  } cases[] = {
      {"12", "USD", "ok: $12.00"},
      {"12.5", "USD", "ok: $12.50"},
      {"2.345", "USD", "ok: $2.35"},
      {"-2.345", "USD", "ok: -$2.35"},
      {"-0.004", "USD", "ok: -$0.00"},
      {"0.995", "USD", "ok: $1.00"},
      {"12.5", "JPY", "ok: ¥13"},
      {"1234.4", "JPY", "ok: ¥1,234"},
      {"2.3455", "BHD", "ok: BHD 2.346"},
      {"1", "CLF", "ok: CLF 1.0000"},
      {"1234.5", "HUF", "ok: HUF 1,235"},  // ICU's own data would give 2 digits
      {"1234.5", "COP", "ok: COP 1,235"},
      {"7", "XYZ", "ok: XYZ 7.00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok_or_error(cat::format_currency(formats(), "en", "default", c.value, c.code)), c.expected)
        << c.value << " " << c.code;
}

// The order is profile, then currency code, then locale, then value. The code check runs before
// the locale check, so "usd" fails even with "en!". A code must be three ASCII uppercase letters,
// so a leading two-byte UTF-8 letter fails.
TEST(CatalogFormatCurrency, FailuresInCheckOrder) {
  struct Case {
    const char* locale;
    const char* profile;
    const char* value;
    const char* code;
    const char* expected;
  } cases[] = {
      {"en", "nope", "1", "usd", "I18N_FORMAT_PROFILE_UNKNOWN: unknown currency format profile \"nope\""},
      {"en!", "default", "x", "usd",
       "I18N_CURRENCY_CODE: currency code must be exactly three uppercase ASCII letters; got \"usd\""},
      {"en", "default", "1", "US", "I18N_CURRENCY_CODE: currency code must be exactly three uppercase ASCII letters; got \"US\""},
      {"en", "default", "1", "USDX",
       "I18N_CURRENCY_CODE: currency code must be exactly three uppercase ASCII letters; got \"USDX\""},
      {"en", "default", "1", "\xC3\x84US",
       "I18N_CURRENCY_CODE: currency code must be exactly three uppercase ASCII letters; got \"\xC3\x84US\""},
      {"en!", "default", "x", "USD",
       "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid"},
      {"en", "default", "1,5", "USD",
       "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"1,5\": Failed to parse the input string"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(cat::format_currency(formats(), c.locale, c.profile, c.value, c.code)), c.expected) << c.code;
}

// The Buddhist calendar shows 1987 as 2530 BE. Feb 29 is accepted in 2000 and in 2024.
TEST(CatalogFormatDate, LengthsLocalesAndCalendars) {
  struct Case {
    const char* locale;
    const char* profile;
    int32_t year;
    uint8_t month, day;
    std::string expected;
  } cases[] = {
      {"en", "short", 1987, 11, 23, "ok: 11/23/87"},
      {"en", "medium", 1987, 11, 23, "ok: Nov 23, 1987"},
      {"en", "long", 2024, 1, 5, "ok: January 5, 2024"},
      {"en", "long", 2000, 2, 29, "ok: February 29, 2000"},
      {"en", "long", 2024, 2, 29, "ok: February 29, 2024"},
      {"fr", "long", 2024, 1, 5, "ok: 5 janvier 2024"},
      {"de", "medium", 1987, 11, 23, "ok: 23.11.1987"},
      {"en-u-ca-buddhist", "long", 1987, 11, 23, "ok: November 23, 2530 BE"},
      {"ar-u-nu-arab", "short", 1987, 11, 23, "ok: \u0662\u0663\u200F/\u0661\u0661\u200F/\u0661\u0669\u0668\u0667"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok_or_error(cat::format_date(formats(), c.locale, c.profile, c.year, c.month, c.day)), c.expected)
        << c.locale << " " << c.year << "-" << int(c.month) << "-" << int(c.day);
  // Proleptic Gregorian at the edges of the range.
  EXPECT_TRUE(cat::format_date(formats(), "en", "short", -9999, 1, 1).ok());
  EXPECT_EQ(ok_or_error(cat::format_date(formats(), "en", "long", 1000, 3, 1)), "ok: March 1, 1000");
}

// After the profile and locale, the fields are checked in the order year, month, day, so year
// 10000 is reported even though month 0 is also bad. The day limit follows the month and leap
// year: 1900 and 2023 allow 28 days in February, -4 allows 29, and April allows 30.
TEST(CatalogFormatDate, FailuresInCheckOrder) {
  struct Case {
    const char* locale;
    const char* profile;
    int32_t year;
    uint8_t month, day;
    const char* expected;
  } cases[] = {
      {"en!", "Short", 10000, 0, 0, "I18N_FORMAT_PROFILE_UNKNOWN: unknown date format profile \"Short\""},
      {"en!", "short", 10000, 0, 0,
       "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid"},
      {"en", "short", 10000, 0, 0, "I18N_DATE_VALUE: The year = 10000 argument is out of range -9999..=9999"},
      {"en", "short", -10000, 1, 1, "I18N_DATE_VALUE: The year = -10000 argument is out of range -9999..=9999"},
      {"en", "short", 2024, 0, 0, "I18N_DATE_VALUE: The month = 0 argument is out of range 1..=12"},
      {"en", "short", 2024, 13, 1, "I18N_DATE_VALUE: The month = 13 argument is out of range 1..=12"},
      {"en", "short", 2024, 1, 0, "I18N_DATE_VALUE: The day = 0 argument is out of range 1..=31"},
      {"en", "short", 1900, 2, 29, "I18N_DATE_VALUE: The day = 29 argument is out of range 1..=28"},
      {"en", "short", 2023, 2, 29, "I18N_DATE_VALUE: The day = 29 argument is out of range 1..=28"},
      {"en", "short", 2024, 4, 31, "I18N_DATE_VALUE: The day = 31 argument is out of range 1..=30"},
      {"en", "short", -4, 2, 30, "I18N_DATE_VALUE: The day = 30 argument is out of range 1..=29"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(cat::format_date(formats(), c.locale, c.profile, c.year, c.month, c.day)), c.expected);
}

TEST(CatalogFormatTime, PatternsLeapSecondAndRanges) {
  // The short pattern drops the seconds, and 999999999 nanoseconds do not round the second up.
  // Second 60 is accepted as a leap second.
  EXPECT_EQ(ok_or_error(cat::format_time(formats(), "en", "short", 13, 47, 59, 0)), "ok: 1:47 PM");
  EXPECT_EQ(ok_or_error(cat::format_time(formats(), "en", "medium", 13, 47, 59, 999999999)), "ok: 1:47:59 PM");
  EXPECT_EQ(ok_or_error(cat::format_time(formats(), "en", "medium", 23, 59, 60, 0)), "ok: 11:59:60 PM");
  EXPECT_EQ(ok_or_error(cat::format_time(formats(), "fr", "medium", 13, 47, 59, 0)), "ok: 13:47:59");
  // Each case leaves every later field invalid as well, which shows that the profile is checked
  // first and then hour, minute, second and nanosecond in that order.
  struct Case {
    const char* profile;
    uint8_t hour, minute, second;
    uint32_t nanosecond;
    const char* expected;
  } cases[] = {
      {"nope", 99, 0, 0, 0, "I18N_FORMAT_PROFILE_UNKNOWN: unknown time format profile \"nope\""},
      {"short", 24, 60, 61, 1000000000, "I18N_TIME_VALUE: The Hour = 24 argument is out of range 0..=23"},
      {"short", 0, 60, 61, 0, "I18N_TIME_VALUE: The Minute = 60 argument is out of range 0..=59"},
      {"short", 0, 0, 61, 0, "I18N_TIME_VALUE: The Second = 61 argument is out of range 0..=60"},
      {"short", 0, 0, 0, 1000000000,
       "I18N_TIME_VALUE: The Nanosecond = 1000000000 argument is out of range 0..=999999999"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(cat::format_time(formats(), "en", c.profile, c.hour, c.minute, c.second, c.nanosecond)),
              c.expected);
}

TEST(CatalogFormatDateTime, ZoneArgumentsOnlyWhenShown) {
  // "none" reads neither the zone nor the offset.
  EXPECT_EQ(ok_or_error(cat::format_datetime(formats(), "en", "plain", 1987, 11, 23, 13, 47, 59, 0, "Mars/Olympus",
                                             999999, 0)),
            "ok: 11/23/87, 1:47 PM");
  // An unknown zone ID fails only for a profile that shows the zone name.
  EXPECT_EQ(show(cat::format_datetime(formats(), "en", "zoned", 1987, 11, 23, 13, 47, 59, 0, "Mars/Olympus", 0, 0)),
            "I18N_TIME_ZONE_DATA: ICU does not recognize IANA time-zone ID \"Mars/Olympus\"");
  // The offset is in seconds, and the limit is 18 hours, or 64800 seconds, so 64801 fails.
  EXPECT_EQ(show(cat::format_datetime(formats(), "en", "zoned", 1987, 11, 23, 13, 47, 59, 0, "UTC", 64801, 0)),
            "I18N_TIME_ZONE_OFFSET: invalid UTC offset: The time zone offset was invalid. Must be within "
            "\u00B118:00:00.");
  // Month 13 is reported ahead of hour 24 and ahead of the unknown zone, so date and time fields
  // are checked before the zone.
  EXPECT_EQ(show(cat::format_datetime(formats(), "en", "zoned", 1987, 13, 23, 24, 47, 59, 0, "Mars/Olympus", 0, 0)),
            "I18N_DATETIME_VALUE: The month = 13 argument is out of range 1..=12");
  EXPECT_EQ(show(cat::format_datetime(formats(), "en", "zoned", 1987, 11, 23, 24, 47, 59, 0, "UTC", 0, 0)),
            "I18N_DATETIME_VALUE: The Hour = 24 argument is out of range 0..=23");
  // An offset of -18000 seconds is five hours behind UTC.
  auto zoned = cat::format_datetime(formats(), "en", "zoned", 2024, 1, 5, 9, 30, 0, 0, "America/New_York", -18000,
                                    1704465000);
  ASSERT_TRUE(zoned.ok()) << zoned.error().message;
  EXPECT_EQ(spaces(*zoned), "1/5/24, 9:30 AM EST");
}

// Items are joined verbatim: "a, b, and c" as a single item is not split, empty items are still
// joined, and markup and directional marks pass through unchanged. The Spanish conjunction depends
// on the next item ("e" before "Inés", "y" before "Luis"), and French "or" has no comma before the
// last item.
TEST(CatalogFormatList, PatternsAndVerbatimItems) {
  using V = std::vector<std::string>;
  struct Case {
    const char* locale;
    const char* profile;
    V values;
    const char* expected;
  } cases[] = {
      {"en", "and", {}, "ok: "},
      {"en", "and", {"a, b, and c"}, "ok: a, b, and c"},
      {"en", "and", {"a", "b"}, "ok: a and b"},
      {"en", "and", {"a", "b", "c"}, "ok: a, b, and c"},
      {"en", "or", {"a", "b", "c"}, "ok: a, b, or c"},
      {"en", "and", {"", "", ""}, "ok: , , and "},
      {"en", "and", {"<b>", "\u2067x"}, "ok: <b> and \u2067x"},
      {"es", "and", {"Ana", "Inés"}, "ok: Ana e Inés"},
      {"es", "and", {"Ana", "Luis"}, "ok: Ana y Luis"},
      {"fr", "or", {"a", "b", "c"}, "ok: a, b ou c"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(show(cat::format_list(formats(), c.locale, c.profile, c.values)), c.expected) << c.locale;
  // The profile is checked before the locale, even for an empty list.
  EXPECT_EQ(show(cat::format_list(formats(), "en!", "AND", V{})),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown list format profile \"AND\"");
  EXPECT_EQ(show(cat::format_list(formats(), "en!", "and", V{})),
            "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid");
}

// The plural form follows the exact decimal, so "1" is singular while "1.0" is plural. An ID must
// use lowercase ASCII letters, digits and '-' only, and it is checked before the value. A
// well-formed ID with no unit data fails when the formatter is built.
TEST(CatalogFormatUnit, WidthsPluralsAndIds) {
  struct Case {
    const char* profile;
    const char* value;
    const char* unit;
    const char* expected;
  } cases[] = {
      {"long", "1", "meter", "ok: 1 meter"},
      {"long", "1.0", "meter", "ok: 1.0 meters"},
      {"short", "5", "meter", "ok: 5 m"},
      {"long", "-2", "kilogram", "ok: -2 kilograms"},
      {"nope", "1", "Meter", "I18N_FORMAT_PROFILE_UNKNOWN: unknown unit format profile \"nope\""},
      {"long", "x", "Meter", "I18N_UNIT_ID: unit ID \"Meter\" must use lowercase ASCII letters, digits, and '-'"},
      {"long", "1", "", "I18N_UNIT_ID: unit ID \"\" must use lowercase ASCII letters, digits, and '-'"},
      {"long", "1", "square_meter",
       "I18N_UNIT_ID: unit ID \"square_meter\" must use lowercase ASCII letters, digits, and '-'"},
      {"long", "x", "meter", "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"x\": Failed to parse the input string"},
      {"long", "1", "furlong-per-fortnight",
       "I18N_FORMAT_DATA: could not construct unit profile \"long\": U_MISSING_RESOURCE_ERROR"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok_or_error(cat::format_unit(formats(), "en", c.profile, c.value, c.unit)), c.expected) << c.unit;
  // The unit ID is checked even before the locale.
  EXPECT_EQ(show(cat::format_unit(formats(), "en!", "long", "x", "Meter")),
            "I18N_UNIT_ID: unit ID \"Meter\" must use lowercase ASCII letters, digits, and '-'");
}

// The output is always numeric, never a word form: "-1" gives "1 day ago". Both "0" and "-0" read
// "in 0 days", while "-0.0" keeps its fraction digit.
TEST(CatalogFormatRelativeTime, NumericFormOnly) {
  struct Case {
    const char* locale;
    const char* value;
    const char* expected;
  } cases[] = {
      {"en", "-1", "ok: 1 day ago"},
      {"en", "1", "ok: in 1 day"},
      {"en", "0", "ok: in 0 days"},
      {"en", "-0", "ok: in 0 days"},
      {"en", "-0.0", "ok: in 0.0 days"},
      {"en", "1.5", "ok: in 1.5 days"},
      {"en", "1.0", "ok: in 1.0 days"},
      {"en", "-1234", "ok: 1,234 days ago"},
      {"fr", "2", "ok: dans 2 jours"},
      {"fr", "-2", "ok: il y a 2 jours"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ok_or_error(cat::format_relative_time(formats(), c.locale, "days", c.value, "day")), c.expected)
        << c.locale << " " << c.value;
  EXPECT_EQ(show(cat::format_relative_time(formats(), "en!", "nope", "x", "days")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown relative_time format profile \"nope\"");
  // The profile "days" requires the unit to be exactly "day"; case, emptiness and trailing spaces
  // all fail. This unit check runs before the locale and the value.
  for (const char* unit : {"days", "Day", "", "day "})
    EXPECT_EQ(show(cat::format_relative_time(formats(), "en!", "days", "x", unit)),
              std::string("I18N_RELATIVE_TIME_UNIT: relative-time profile \"days\" requires unit 'day'; got \"") + unit +
                  "\"");
  // A trailing space makes the decimal invalid.
  EXPECT_EQ(show(cat::format_relative_time(formats(), "en", "days", "1 ", "day")),
            "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"1 \": Failed to parse the input string");
}

// The shared formatters give every thread the same text.
TEST(CatalogFormatMethods, SameResultsFromManyThreads) {
  // The expected texts are computed once, on the main thread, before any worker starts.
  const std::string expected_date = *cat::format_date(formats(), "fr", "long", 2024, 1, 5);
  const std::string expected_number = *cat::format_number(formats(), "de", "default", "1234.5");
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // Each of the 8 threads repeats the three calls 200 times and counts mismatches in its own
    // slot, so no counter is written by two threads at once.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        auto d = cat::format_date(formats(), "fr", "long", 2024, 1, 5);
        auto n = cat::format_number(formats(), "de", "default", "1234.5");
        auto l = cat::format_list(formats(), "en", "and", std::vector<std::string>{"a", "b", "c"});
        if (!d || *d != expected_date || !n || *n != expected_number || !l || *l != "a, b, and c") ++failures[t];
      }
    });
  }
  // Joins every thread before reading the counters.
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
