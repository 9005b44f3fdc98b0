/*
 * Tests the checks that turn parsed text fields into a validated date or time. It covers the word
 * and state of each error kind, a table of dates across calendars and the two-digit-year window, a
 * table of times with day periods, and which error a combined date-time reports. Each case runs a
 * check, passes the result to the matching JSON writer and compares the text exactly. A writer
 * failure comes back as its diagnostic message in place of JSON, so it still fails the comparison.
 * Calendars are built in GMT so that no case depends on the process's default time zone.
 */
#include <gtest/gtest.h>

#include "i18n/format/temporal_checks.hpp"

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>
#include <string>

using namespace velto::i18n::format;
using F = TemporalField;

namespace {

// Builds a calendar of the tag's calendar system. createInstance takes ownership of the zone it is
// given, so the shared GMT zone is cloned first.
std::unique_ptr<icu::Calendar> calendar_for(const char* tag) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> cal(
      icu::Calendar::createInstance(icu::TimeZone::getGMT()->clone(), icu::Locale::forLanguageTag(tag, status), status));
  // If ICU cannot use the tag, the current test is marked failed, naming the tag.
  EXPECT_TRUE(U_SUCCESS(status)) << tag;
  return cal;
}

// start is the first year of the two-digit-year window, or nullopt for no window. For example,
// 1950 reads "87" as 1987 and "49" as 2049.
std::string date_json(const ParsedFields& fields, std::optional<int32_t> start, const char* locale = "en-US") {
  auto cal = calendar_for(locale);
  auto json = date_parse_result_json(check_parsed_date(fields, start, *cal));
  // Both outcomes become one string, so a writer error compares as its message against the
  // expected JSON and shows up in the failure output.
  return json ? *json : json.error().message;
}

std::string time_json(const ParsedFields& fields) {
  auto json = time_parse_result_json(check_parsed_time(fields));
  return json ? *json : json.error().message;
}

// Builds the exact JSON expected for a valid date, including key order and the absence of spaces.
// For example, valid_date(1987, 11, 23) gives
// {"state":"valid","value":{"year":1987,"month":11,"day":23},"error":null}.
std::string valid_date(int y, int m, int d) {
  return R"({"state":"valid","value":{"year":)" + std::to_string(y) + ",\"month\":" + std::to_string(m) +
         ",\"day\":" + std::to_string(d) + "},\"error\":null}";
}

// For a failure the value is null and the error is the kind's word, for example failure("invalid",
// "invalid_date").
std::string failure(const char* state, const char* kind) {
  return std::string(R"({"state":")") + state + R"(","value":null,"error":")" + kind + "\"}";
}

// The three fields a date check needs, keyed by TemporalField and still as raw text.
ParsedFields ymd(std::string y, std::string m, std::string d) {
  return {{F::Year, std::move(y)}, {F::Month, std::move(m)}, {F::Day, std::move(d)}};
}

}  // namespace

// word gives each kind's snake_case name. state_of sorts the kinds: an unfinished separator and a
// too-short year are incomplete, an ambiguous month name is ambiguous, and an impossible date is
// invalid.
TEST(TemporalChecks, KindWordsAndStates) {
  EXPECT_EQ(word(TemporalParseErrorKind::BidiControl), "bidi_control");
  EXPECT_EQ(word(TemporalParseErrorKind::TimeFieldOutOfRange), "time_field_out_of_range");
  EXPECT_EQ(state_of(TemporalParseErrorKind::UnfinishedDateSeparator), ParseState::Incomplete);
  EXPECT_EQ(state_of(TemporalParseErrorKind::AmbiguousMonthName), ParseState::Ambiguous);
  EXPECT_EQ(state_of(TemporalParseErrorKind::YearRequiresFourDigits), ParseState::Incomplete);
  EXPECT_EQ(state_of(TemporalParseErrorKind::InvalidDate), ParseState::Invalid);
}

TEST(TemporalChecks, DateTable) {
  struct Case {
    ParsedFields fields;
    // With start 1950 the window is 1950 to 2049, so "87" is 1987, "50" is the start itself and
    // "49" is 2049. With start 2000, "99" is 2099; with start 1, "05" is year 5. Years of one or
    // three digits are incomplete even with a window, any short year is incomplete without one,
    // and a leading zero as in "01987" is accepted.
    std::optional<int32_t> start;
    // The locale chooses the calendar the fields are read in, but the value is ISO. For example,
    // Buddhist 2530-11-23 is 1987-11-23, and with start 2500, "30" is read as Buddhist 2530 before
    // conversion.
    const char* locale;
    // A month of "256" or a day of "x" fails conversion as date_field_out_of_range. Numbers that
    // convert but name no day fail as invalid_date: month 0, 13 or 200, April 31, year 10000, or
    // 1500-02-29, since the Gregorian rule is applied before 1582 too. Year 0 is
    // date_out_of_range.
    std::string expected;
  } cases[] = {
      // the two-digit-year window
      {ymd("87", "11", "23"), 1950, "en-US", valid_date(1987, 11, 23)},
      {ymd("23", "11", "23"), 1950, "en-US", valid_date(2023, 11, 23)},
      {ymd("50", "11", "23"), 1950, "en-US", valid_date(1950, 11, 23)},
      {ymd("49", "11", "23"), 1950, "en-US", valid_date(2049, 11, 23)},
      {ymd("00", "1", "1"), 2000, "en-US", valid_date(2000, 1, 1)},
      {ymd("99", "1", "1"), 2000, "en-US", valid_date(2099, 1, 1)},
      {ymd("05", "1", "1"), 1, "en-US", valid_date(5, 1, 1)},
      {ymd("87", "11", "23"), std::nullopt, "en-US", failure("incomplete", "year_requires_four_digits")},
      {ymd("1", "11", "23"), 1950, "en-US", failure("incomplete", "year_requires_four_digits")},
      {ymd("198", "11", "23"), 1950, "en-US", failure("incomplete", "year_requires_four_digits")},
      {ymd("1987", "11", "23"), std::nullopt, "en-US", valid_date(1987, 11, 23)},
      {ymd("01987", "11", "23"), std::nullopt, "en-US", valid_date(1987, 11, 23)},
      // missing and unconvertible fields
      {{{F::Month, "1"}, {F::Day, "1"}}, std::nullopt, "en-US", failure("incomplete", "missing_temporal_field")},
      {{{F::Year, "1987"}, {F::Day, "1"}}, std::nullopt, "en-US", failure("incomplete", "missing_temporal_field")},
      {{{F::Year, "1987"}, {F::Month, "1"}}, std::nullopt, "en-US", failure("incomplete", "missing_temporal_field")},
      {ymd("1987", "256", "1"), std::nullopt, "en-US", failure("invalid", "date_field_out_of_range")},
      {ymd("1987", "1", "x"), std::nullopt, "en-US", failure("invalid", "date_field_out_of_range")},
      // the calendar
      {ymd("2023", "2", "29"), std::nullopt, "en-US", failure("invalid", "invalid_date")},
      {ymd("2024", "2", "29"), std::nullopt, "en-US", valid_date(2024, 2, 29)},
      {ymd("1900", "2", "29"), std::nullopt, "en-US", failure("invalid", "invalid_date")},
      {ymd("1500", "2", "29"), std::nullopt, "en-US", failure("invalid", "invalid_date")},  // proleptic
      {ymd("1000", "3", "1"), std::nullopt, "en-US", valid_date(1000, 3, 1)},
      {ymd("2023", "0", "1"), std::nullopt, "en-US", failure("invalid", "invalid_date")},
      {ymd("2023", "13", "1"), std::nullopt, "en-US", failure("invalid", "invalid_date")},
      {ymd("2023", "200", "1"), std::nullopt, "en-US", failure("invalid", "invalid_date")},
      {ymd("2023", "1", "0"), std::nullopt, "en-US", failure("invalid", "invalid_date")},
      {ymd("2023", "4", "31"), std::nullopt, "en-US", failure("invalid", "invalid_date")},
      {ymd("10000", "1", "1"), std::nullopt, "en-US", failure("invalid", "invalid_date")},
      {ymd("0000", "1", "1"), std::nullopt, "en-US", failure("invalid", "date_out_of_range")},
      {ymd("9999", "12", "31"), std::nullopt, "en-US", valid_date(9999, 12, 31)},
      {ymd("0001", "1", "1"), std::nullopt, "en-US", valid_date(1, 1, 1)},
      // other calendars convert to ISO
      {ymd("1402", "9", "2"), std::nullopt, "fa-IR", valid_date(2023, 11, 23)},
      {ymd("2530", "11", "23"), std::nullopt, "th-TH", valid_date(1987, 11, 23)},
      {ymd("30", "11", "23"), 2500, "th-TH", valid_date(1987, 11, 23)},  // window in Buddhist years
      {ymd("1445", "5", "10"), std::nullopt, "ar-SA", valid_date(2023, 11, 24)},
      {ymd("1402", "12", "31"), std::nullopt, "fa-IR", failure("invalid", "invalid_date")},
      {ymd("7480", "3", "13"), std::nullopt, "en-u-ca-ethioaa", valid_date(1987, 11, 23)},
      {ymd("1980", "3", "13"), std::nullopt, "en-u-ca-ethiopic", valid_date(1987, 11, 23)},
      {ymd("1704", "3", "13"), std::nullopt, "en-u-ca-coptic", valid_date(1987, 11, 23)},
      {ymd("1704", "13", "6"), std::nullopt, "en-u-ca-coptic", failure("invalid", "invalid_date")},
  };
  // Every case runs in its own calendar, built inside date_json.
  for (const auto& c : cases) {
    EXPECT_EQ(date_json(c.fields, c.start, c.locale), c.expected)
        << c.locale << " " << c.fields.at(F::Year);
  }
}

TEST(TemporalChecks, TimeTable) {
  // nanosecond is always 0 because no case carries a fraction field.
  auto valid = [](int h, int m, int s) {
    return R"({"state":"valid","value":{"hour":)" + std::to_string(h) + ",\"minute\":" + std::to_string(m) +
           ",\"second\":" + std::to_string(s) + ",\"nanosecond\":0},\"error\":null}";
  };
  struct Case {
    ParsedFields fields;
    // Worked cases: 12 am is hour 0, 12 pm is 12 and 1 pm is 13. A period other than am or pm
    // leaves the hour as given. With a day period, hours 0 and 13 are hour_out_of_range. An hour
    // of 24 or 300, a minute or second of 60, and an empty second are time_field_out_of_range. A
    // missing second defaults to 0, but a missing hour or minute is incomplete.
    std::string expected;
  } cases[] = {
      {{{F::Hour, "13"}, {F::Minute, "47"}, {F::Second, "59"}}, valid(13, 47, 59)},
      {{{F::Hour, "13"}, {F::Minute, "47"}}, valid(13, 47, 0)},
      {{{F::Hour, "12"}, {F::Minute, "0"}, {F::DayPeriod, "am"}}, valid(0, 0, 0)},
      {{{F::Hour, "12"}, {F::Minute, "0"}, {F::DayPeriod, "pm"}}, valid(12, 0, 0)},
      {{{F::Hour, "1"}, {F::Minute, "5"}, {F::DayPeriod, "pm"}}, valid(13, 5, 0)},
      {{{F::Hour, "1"}, {F::Minute, "5"}, {F::DayPeriod, "other"}}, valid(1, 5, 0)},
      {{{F::Hour, "0"}, {F::Minute, "5"}, {F::DayPeriod, "am"}}, failure("invalid", "hour_out_of_range")},
      {{{F::Hour, "13"}, {F::Minute, "5"}, {F::DayPeriod, "pm"}}, failure("invalid", "hour_out_of_range")},
      {{{F::Hour, "24"}, {F::Minute, "0"}}, failure("invalid", "time_field_out_of_range")},
      {{{F::Hour, "23"}, {F::Minute, "60"}}, failure("invalid", "time_field_out_of_range")},
      {{{F::Hour, "23"}, {F::Minute, "0"}, {F::Second, "60"}}, failure("invalid", "time_field_out_of_range")},
      {{{F::Hour, "300"}, {F::Minute, "0"}}, failure("invalid", "time_field_out_of_range")},
      {{{F::Hour, "1"}, {F::Minute, "0"}, {F::Second, ""}}, failure("invalid", "time_field_out_of_range")},
      {{{F::Minute, "0"}}, failure("incomplete", "missing_temporal_field")},
      {{{F::Hour, "1"}}, failure("incomplete", "missing_temporal_field")},
  };
  for (const auto& c : cases) EXPECT_EQ(time_json(c.fields), c.expected);
}

// With February 30 and hour 25 both wrong, the date's error is reported. With February 28 the
// time's error shows through. With both right, one object lists the date keys and then the time
// keys.
TEST(TemporalChecks, DateTimeTakesTheDateErrorFirst) {
  auto cal = calendar_for("en-US");
  ParsedFields bad_both = ymd("2023", "2", "30");
  bad_both[F::Hour] = "25";
  bad_both[F::Minute] = "0";
  // Both checks read the same field map; combine_datetime_checks only picks which of the two
  // results to report.
  auto both = combine_datetime_checks(check_parsed_date(bad_both, std::nullopt, *cal), check_parsed_time(bad_both));
  EXPECT_EQ(*datetime_parse_result_json(both), failure("invalid", "invalid_date"));

  ParsedFields bad_time = ymd("2023", "2", "28");
  bad_time[F::Hour] = "25";
  bad_time[F::Minute] = "0";
  auto time_only = combine_datetime_checks(check_parsed_date(bad_time, std::nullopt, *cal),
                                           check_parsed_time(bad_time));
  EXPECT_EQ(*datetime_parse_result_json(time_only), failure("invalid", "time_field_out_of_range"));

  ParsedFields good = ymd("1987", "11", "23");
  good[F::Hour] = "13";
  good[F::Minute] = "47";
  auto ok = combine_datetime_checks(check_parsed_date(good, std::nullopt, *cal), check_parsed_time(good));
  EXPECT_EQ(*datetime_parse_result_json(ok),
            R"({"state":"valid","value":{"year":1987,"month":11,"day":23,"hour":13,"minute":47,"second":0,"nanosecond":0},"error":null})");
  // A result built directly by DateParseResult::failed, without any check, pins how the writer
  // spells an unfinished separator: state incomplete.
  EXPECT_EQ(*write_date_parse_result(DateParseResult::failed(TemporalParseErrorKind::UnfinishedDateSeparator)),
            failure("incomplete", "unfinished_date_separator"));
}
