/*
 * Drives format_datetime_value through tables of profiles, locales and wall-clock values. It
 * checks two things: the order in which the argument checks fire, and the exact texts the
 * formatting produces. Each case starts from one fixed Value and changes only the fields under
 * test through v, and format folds the result into one comparable string. Further tests reach the
 * pieces underneath: profile lookup by name, the data-error and range-check helpers, and temporal
 * formatters built straight from an ICU locale for each kind and length.
 */
#include <gtest/gtest.h>

#include "i18n/format/dates.hpp"

#include <string>

using namespace velto::i18n::format;

namespace {

// Only the two z-prefixed profiles carry a zone name style other than None, and the tests below
// show that the zone and offset arguments are checked and printed only for those two.
ProfileMap<DateTimeProfile> profiles() {
  ProfileMap<DateTimeProfile> map;
  map["short"] = {TemporalLength::Short, TimeZoneNameStyle::None, std::nullopt};
  map["medium"] = {TemporalLength::Medium, TimeZoneNameStyle::None, std::nullopt};
  map["long"] = {TemporalLength::Long, TimeZoneNameStyle::None, std::nullopt};
  map["zshort"] = {TemporalLength::Short, TimeZoneNameStyle::Short, std::nullopt};
  map["zlong"] = {TemporalLength::Long, TimeZoneNameStyle::Long, std::nullopt};
  return map;
}

// The default argument set is a Paris wall-clock time whose offset of 3600 seconds (+1 hour) gives
// the "GMT+1" and standard-time texts below; cases override single fields from here.
struct Value {
  int32_t year = 1987;
  uint8_t month = 11, day = 23, hour = 13, minute = 47, second = 59;
  uint32_t nanosecond = 0;
  const char* zone = "Europe/Paris";
  int32_t offset = 3600;
  int64_t epoch = 564670079;  // 1987-11-23T13:47:59+01:00
};

// "ok: text" or "CODE: message"; narrow no-break spaces shown as "_".
std::string format(const char* locale, const char* profile, Value v = {}) {
  auto r = format_datetime_value(profiles(), locale, profile, v.year, v.month, v.day, v.hour, v.minute, v.second,
                                 v.nanosecond, v.zone, v.offset, v.epoch);
  std::string out = r ? "ok: " + *r : std::string(r.error().code) + ": " + r.error().message;
  // U+202F is three bytes in UTF-8, so each match is replaced as a three-byte run by a single '_',
  // keeping the expected texts plain ASCII at that spot.
  for (size_t at; (at = out.find("\u202F")) != std::string::npos;) out.replace(at, 3, 1, '_');
  return out;
}

template <class Change>
Value v(Change change) {
  Value x;
  change(x);
  return x;
}

struct FormatCase {
  const char* locale;
  const char* profile;
  Value value;
  std::string expected;
};

}  // namespace

// Each row makes two or more things invalid at once to show which check wins: the profile name
// first, then the locale, then year, month, day, hour, minute, second and nanosecond, then the
// zone ID before the offset. For example, month 0 with day 0 reports the month, and day 0 with
// hour 24 reports the day against November's 1..=30.
TEST(DateTimeFormat, ChecksInOrder) {
  // Day ranges follow the proleptic Gregorian calendar: 2023 and 1900 (divisible by 100 but not
  // 400) give February 1..=28, while -4 gives 1..=29. A nanosecond of 3000000000, beyond the int32
  // range, still appears unchanged in the message. Offsets up to ±64800 seconds (18 hours) pass
  // and one second more fails, and an INT64_MAX epoch still formats.
  FormatCase cases[] = {
      {"en_US", "stamp", v([](Value& x) { x.year = 10000; }), R"(I18N_FORMAT_PROFILE_UNKNOWN: unknown datetime format profile "stamp")"},
      {"en_US", "short", v([](Value& x) { x.year = 10000; }),
       R"(I18N_FORMAT_LOCALE: invalid format locale "en_US": The given language subtag is invalid)"},
      {"", "short", {}, R"(I18N_FORMAT_LOCALE: invalid format locale "": The given language subtag is invalid)"},
      {"en-US", "short", v([](Value& x) { x.year = 10000; }), "I18N_DATETIME_VALUE: The year = 10000 argument is out of range -9999..=9999"},
      {"en-US", "short", v([](Value& x) { x.year = -10000; }), "I18N_DATETIME_VALUE: The year = -10000 argument is out of range -9999..=9999"},
      {"en-US", "short", v([](Value& x) { x.month = 0; x.day = 0; }), "I18N_DATETIME_VALUE: The month = 0 argument is out of range 1..=12"},
      {"en-US", "short", v([](Value& x) { x.month = 13; }), "I18N_DATETIME_VALUE: The month = 13 argument is out of range 1..=12"},
      {"en-US", "short", v([](Value& x) { x.year = 2023; x.month = 2; x.day = 29; }), "I18N_DATETIME_VALUE: The day = 29 argument is out of range 1..=28"},
      {"en-US", "short", v([](Value& x) { x.year = 1900; x.month = 2; x.day = 29; }), "I18N_DATETIME_VALUE: The day = 29 argument is out of range 1..=28"},
      {"en-US", "short", v([](Value& x) { x.year = -4; x.month = 2; x.day = 30; }), "I18N_DATETIME_VALUE: The day = 30 argument is out of range 1..=29"},
      {"en-US", "short", v([](Value& x) { x.month = 4; x.day = 31; }), "I18N_DATETIME_VALUE: The day = 31 argument is out of range 1..=30"},
      {"en-US", "short", v([](Value& x) { x.day = 0; x.hour = 24; }), "I18N_DATETIME_VALUE: The day = 0 argument is out of range 1..=30"},
      {"en-US", "short", v([](Value& x) { x.hour = 24; x.minute = 60; }), "I18N_DATETIME_VALUE: The Hour = 24 argument is out of range 0..=23"},
      {"en-US", "short", v([](Value& x) { x.minute = 60; }), "I18N_DATETIME_VALUE: The Minute = 60 argument is out of range 0..=59"},
      {"en-US", "short", v([](Value& x) { x.second = 61; }), "I18N_DATETIME_VALUE: The Second = 61 argument is out of range 0..=60"},
      {"en-US", "short", v([](Value& x) { x.nanosecond = 1000000000; }),
       "I18N_DATETIME_VALUE: The Nanosecond = 1000000000 argument is out of range 0..=999999999"},
      {"en-US", "short", v([](Value& x) { x.nanosecond = 3000000000u; }),
       "I18N_DATETIME_VALUE: The Nanosecond = 3000000000 argument is out of range 0..=999999999"},
      // zone arguments are looked at only when the profile names the zone
      {"en-US", "short", v([](Value& x) { x.zone = "Mars/Olympus"; x.offset = 100000; }), "ok: 11/23/87, 1:47_PM"},
      {"en-US", "zshort", v([](Value& x) { x.zone = "Mars/Olympus"; x.offset = 100000; }),
       R"(I18N_TIME_ZONE_DATA: ICU does not recognize IANA time-zone ID "Mars/Olympus")"},
      {"en-US", "zlong", v([](Value& x) { x.zone = ""; }), R"(I18N_TIME_ZONE_DATA: ICU does not recognize IANA time-zone ID "")"},
      {"en-US", "zlong", v([](Value& x) { x.zone = "GMT+05:00"; }), R"(I18N_TIME_ZONE_DATA: ICU does not recognize IANA time-zone ID "GMT+05:00")"},
      {"en-US", "zshort", v([](Value& x) { x.offset = 64801; }),
       "I18N_TIME_ZONE_OFFSET: invalid UTC offset: The time zone offset was invalid. Must be within \u00B118:00:00."},
      {"en-US", "zshort", v([](Value& x) { x.offset = -64801; }),
       "I18N_TIME_ZONE_OFFSET: invalid UTC offset: The time zone offset was invalid. Must be within \u00B118:00:00."},
      {"en-US", "zshort", v([](Value& x) { x.offset = 64800; }), "ok: 11/23/87, 1:47_PM GMT+18"},
      {"en-US", "zshort", v([](Value& x) { x.offset = -64800; }), "ok: 11/23/87, 1:47_PM GMT-18"},
      {"en-US", "zshort", v([](Value& x) { x.epoch = INT64_MAX; x.offset = 0; }), "ok: 11/23/87, 1:47_PM GMT"},
  };
  // Streaming c.expected into the failure names the row, since a table failure otherwise shows no
  // index.
  for (const auto& c : cases) EXPECT_EQ(format(c.locale, c.profile, c.value), c.expected) << c.expected;
}

// The long profile's zone text is removed while zlong keeps it. The zone name follows the epoch
// and offset rather than the wall-clock fields: with offset 7200 and an epoch in late June 1987,
// the November wall time is still called summer time. Buddhist year 2530 is 1987 + 543, and ISO
// year -9999 prints as 10000 because ISO counts a year 0.
TEST(DateTimeFormat, Texts) {
  FormatCase cases[] = {
      {"en-US", "short", {}, "ok: 11/23/87, 1:47_PM"},
      {"en-US", "medium", {}, "ok: Nov 23, 1987, 1:47:59_PM"},
      // the long time's zone is cut out unless the profile names the zone
      {"en-US", "long", {}, "ok: November 23, 1987 at 1:47:59_PM"},
      {"en-US", "zshort", {}, "ok: 11/23/87, 1:47_PM GMT+1"},
      {"en-US", "zlong", {}, "ok: November 23, 1987 at 1:47:59_PM Central European Standard Time"},
      // summer time as of the moment; an offset the zone does not have then is shown as is
      {"en-US", "zlong", v([](Value& x) { x.offset = 7200; x.epoch = 552000000; }),
       "ok: November 23, 1987 at 1:47:59_PM Central European Summer Time"},
      {"en-US", "zlong", v([](Value& x) { x.offset = 5400; }), "ok: November 23, 1987 at 1:47:59_PM GMT+01:30"},
      {"de-DE", "long", {}, "ok: 23. November 1987 um 13:47:59"},
      {"de-DE", "zshort", {}, "ok: 23.11.87, 13:47 MEZ"},
      {"fa-IR", "long", {}, "ok: \u06F2 \u0622\u0630\u0631 \u06F1\u06F3\u06F6\u06F6 \u0633\u0627\u0639\u062A \u06F1\u06F3:\u06F4\u06F7:\u06F5\u06F9"},
      {"zh-TW", "long", {}, "ok: 1987年11月23日 下午1:47:59"},
      {"zh-TW", "zlong", {}, "ok: 1987年11月23日 下午1:47:59 [中歐標準時間]"},
      {"en-US-u-ca-buddhist", "medium", {}, "ok: Nov 23, 2530 BE, 1:47:59_PM"},
      // proleptic Gregorian: no Julian dates before 1582
      {"en-US", "medium", v([](Value& x) { x.year = 1500; x.month = 2; x.day = 28; }), "ok: Feb 28, 1500, 1:47:59_PM"},
      {"en-US", "medium", v([](Value& x) { x.year = 1582; x.month = 10; x.day = 10; }), "ok: Oct 10, 1582, 1:47:59_PM"},
      {"en-US", "medium", v([](Value& x) { x.year = -9999; x.month = 1; x.day = 1; }), "ok: Jan 1, 10000, 1:47:59_PM"},
      {"en-US", "medium", v([](Value& x) { x.year = 9999; x.month = 12; x.day = 31; }), "ok: Dec 31, 9999, 1:47:59_PM"},
      // a leap second stays in its minute
      {"en-US", "medium", v([](Value& x) { x.hour = 23; x.minute = 59; x.second = 60; }), "ok: Nov 23, 1987, 11:59:60_PM"},
      {"fa-IR", "medium", v([](Value& x) { x.hour = 23; x.minute = 59; x.second = 60; }),
       "ok: \u06F2 \u0622\u0630\u0631 \u06F1\u06F3\u06F6\u06F6\u060C \u06F2\u06F3:\u06F5\u06F9:\u06F6\u06F0"},
      {"en-US", "short", v([](Value& x) { x.hour = 23; x.minute = 59; x.second = 60; }), "ok: 11/23/87, 11:59_PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(format(c.locale, c.profile, c.value), c.expected) << c.expected;
}

// Lookups hand back a pointer into the map itself, match names case-sensitively, and write the
// name's quote escaped. Data errors use code I18N_FORMAT_DATA and write a newline in the name as
// \n. The range checks accept February 29 in 2024 and 2000 (divisible by 400), the lower year edge
// -9999, and a leap second 60 with 999999999 nanoseconds, and they report failures under the code
// passed in.
TEST(DateTimeFormat, LookupsAndDataErrors) {
  ProfileMap<DateProfile> dates;
  dates["d"] = {};
  ASSERT_TRUE(lookup_date_profile(dates, "d").ok());
  EXPECT_EQ(*lookup_date_profile(dates, "d"), &dates["d"]);
  EXPECT_EQ(lookup_date_profile(dates, "D").error().message, R"(unknown date format profile "D")");
  EXPECT_EQ(lookup_time_profile({}, "a\"b").error().message, R"(unknown time format profile "a\"b")");
  auto e = time_profile_data_error("t\n", "U_MISSING_RESOURCE_ERROR");
  EXPECT_STREQ(e.code, "I18N_FORMAT_DATA");
  EXPECT_EQ(e.message, R"(could not construct time profile "t\n": U_MISSING_RESOURCE_ERROR)");
  EXPECT_EQ(date_profile_data_error("x", "e").message, R"(could not construct date profile "x": e)");
  EXPECT_EQ(check_date_value("I18N_DATE_VALUE", 2024, 2, 29).ok(), true);
  EXPECT_EQ(check_date_value("I18N_DATE_VALUE", 2000, 2, 29).ok(), true);
  EXPECT_EQ(check_date_value("I18N_DATE_VALUE", -9999, 1, 1).ok(), true);
  EXPECT_EQ(check_time_value("I18N_TIME_VALUE", 23, 59, 60, 999999999).ok(), true);
  EXPECT_STREQ(check_time_value("I18N_TIME_VALUE", 0, 0, 0, 1000000000).error().code, "I18N_TIME_VALUE");
}

// Builds each kind of formatter directly from an ICU locale at each length, indexing the expected
// arrays by i in step with the length loop; no zone is named, so the long time text equals the
// medium one.
TEST(DateTimeFormat, TimeAndDateFormattersOfEveryLength) {
  auto locale = format_icu_locale("en-US");
  ASSERT_TRUE(locale.ok());
  const char* expected_time[] = {"1:47_PM", "1:47:59_PM", "1:47:59_PM"};
  const char* expected_date[] = {"11/23/87", "Nov 23, 1987", "November 23, 1987"};
  int i = 0;
  for (auto length : {TemporalLength::Short, TemporalLength::Medium, TemporalLength::Long}) {
    TemporalValue value{IsoDate{1987, 11, 23}, 13, 47, 59, 0};
    for (auto [kind, want] : {std::pair{TemporalKind::Time, expected_time[i]}, std::pair{TemporalKind::Date, expected_date[i]}}) {
      auto f = build_temporal_formatter(*locale, kind, length);
      ASSERT_TRUE(f.ok());
      auto text = format_temporal(*f, value, nullptr);
      ASSERT_TRUE(text.ok());
      std::string s;
      // toUTF8String appends to s, which starts empty for each pair.
      text->toUTF8String(s);
      for (size_t at; (at = s.find("\u202F")) != std::string::npos;) s.replace(at, 3, 1, '_');
      EXPECT_EQ(s, want);
    }
    ++i;
  }
}
