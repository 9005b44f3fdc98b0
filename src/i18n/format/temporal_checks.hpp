#pragma once
// From raw field texts to values: the two-digit-year window, the calendar and the ranges,
// and the JSON of the three temporal parse results.
//
// Contract
// - No check fails in any other way than with a result: every outcome is a parse result.
// - Dates come out as ISO (proleptic Gregorian) dates, whatever calendar they were written
//   in; times always have nanosecond 0.
// - Invariant of every result: state Valid exactly when `value` is present, and `error`
//   present exactly when it is not.
// - JSON: {"state":W,"value":{...}|null,"error":W|null}, compact, value keys in record
//   order (year, month, day; hour, minute, second, nanosecond).
// - The calendar passed in is only copied, never changed, so one calendar may serve
//   several threads.

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/temporal_fields.hpp"

#include <unicode/calendar.h>

#include <cstdint>
#include <optional>
#include <string>

namespace velto::i18n::format {

struct ParsedDate {
  int32_t year = 0;
  uint8_t month = 0;
  uint8_t day = 0;
  bool operator==(const ParsedDate&) const = default;
};
struct ParsedTime {
  uint8_t hour = 0;
  uint8_t minute = 0;
  uint8_t second = 0;
  uint32_t nanosecond = 0;
  bool operator==(const ParsedTime&) const = default;
};
struct ParsedDateTime {
  ParsedDate date;
  ParsedTime time;
  bool operator==(const ParsedDateTime&) const = default;
};

template <class Value>
struct TemporalParseResult {
  ParseState state = ParseState::Invalid;
  std::optional<Value> value;
  std::optional<TemporalParseErrorKind> error;

  static TemporalParseResult valid(Value v) { return {ParseState::Valid, std::move(v), std::nullopt}; }
  static TemporalParseResult failed(TemporalParseError e) { return {e.state, std::nullopt, e.kind}; }
  static TemporalParseResult failed(TemporalParseErrorKind kind) { return failed(temporal_error(kind)); }
};
using DateParseResult = TemporalParseResult<ParsedDate>;
using TimeParseResult = TemporalParseResult<ParsedTime>;
using DateTimeParseResult = TemporalParseResult<ParsedDateTime>;

// `two_digit_year_start` is the input profile's; `calendar` is that of the profile's
// formatter. The year is the calendar's own year number, without era.
DateParseResult check_parsed_date(const ParsedFields& fields,
                                  std::optional<int32_t> two_digit_year_start,
                                  const icu::Calendar& calendar);
TimeParseResult check_parsed_time(const ParsedFields& fields);
// The date's failure first, then the time's.
DateTimeParseResult combine_datetime_checks(const DateParseResult& date, const TimeParseResult& time);

support::json::Result<std::string> write_date_parse_result(const DateParseResult& result);
support::json::Result<std::string> write_time_parse_result(const TimeParseResult& result);
support::json::Result<std::string> write_datetime_parse_result(const DateTimeParseResult& result);

// The same texts; a writer failure is "I18N_{DATE,TIME,DATETIME}_PARSE_JSON".
I18nResult<std::string> date_parse_result_json(const DateParseResult& result);
I18nResult<std::string> time_parse_result_json(const TimeParseResult& result);
I18nResult<std::string> datetime_parse_result_json(const DateTimeParseResult& result);

}  // namespace velto::i18n::format
