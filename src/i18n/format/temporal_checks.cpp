/*
 * Turns raw field texts from a temporal parse into checked values and writes the results as JSON.
 * check_parsed_date reads year, month and day, widening two-digit years through the profile's
 * window. It then round-trips them through a strict copy of the profile's calendar to obtain an
 * ISO date. check_parsed_time reads hour, minute and an optional second, folding a day period into
 * 24-hour time. combine_datetime_checks merges the two results, and write_result emits state,
 * value and error for any of the three result types.
 */
#include "i18n/format/temporal_checks.hpp"

#include "i18n/format/temporal_icu.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace velto::i18n::format {

namespace {

using Kind = TemporalParseErrorKind;

// A whole-string decimal parse: empty text, trailing characters or a value that does not fit Int
// all give nullopt, so "300" fails for uint8_t.
template <class Int>
std::optional<Int> to_integer(const std::string& text) {
  Int value{};
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
  return value;
}

// Modulo that stays non-negative for a positive m: floor_mod(-7, 100) is 93.
int64_t floor_mod(int64_t a, int64_t m) { return ((a % m) + m) % m; }

const std::string* field(const ParsedFields& fields, TemporalField which) {
  auto it = fields.find(which);
  return it == fields.end() ? nullptr : &it->second;
}

// The year in the calendar's own count, or the error.
std::optional<Kind> read_year(const std::string* text, std::optional<int32_t> start, int32_t& year) {
  if (!text) return Kind::MissingTemporalField;
  const size_t digits = text->size();
  // One- and three-digit years are always refused; two-digit years are refused only when no window
  // is given.
  if (digits == 1 || digits == 3 || (digits == 2 && !start)) return Kind::YearRequiresFourDigits;
  auto value = to_integer<int32_t>(*text);
  if (!value) return Kind::DateFieldOutOfRange;
  if (digits == 2) {
    const int64_t s = *start;
    // A two-digit year lands in the hundred years that begin at `start`. With start 1950, "49"
    // gives 1950 + floor_mod(49 - 50, 100) = 2049, and "75" gives 1975.
    year = static_cast<int32_t>(s + floor_mod(*value - floor_mod(s, 100), 100));
  } else {
    year = *value;
  }
  return std::nullopt;
}

std::optional<Kind> read_u8(const std::string* text, Kind out_of_range, uint8_t& out) {
  if (!text) return Kind::MissingTemporalField;
  // The uint8_t parse refuses anything above 255 with the caller's kind; tighter ranges are
  // checked by the callers.
  auto value = to_integer<uint8_t>(*text);
  if (!value) return out_of_range;
  out = *value;
  return std::nullopt;
}

// The Buddhist calendar's extended year is the Gregorian one, and the Amete Alem
// calendar's that of the Amete Mihret era: their own year sits in YEAR of their single
// era. The other accepted calendars count their own years in EXTENDED_YEAR.
bool year_needs_era(const icu::Calendar& calendar) {
  return std::strcmp(calendar.getType(), "buddhist") == 0 ||
         std::strcmp(calendar.getType(), "ethiopic-amete-alem") == 0;
}

// The ISO date of a date given in the calendar's own fields, or the error.
std::optional<Kind> calendar_to_iso(const icu::Calendar& calendar, int32_t year, uint8_t month,
                                    uint8_t day, IsoDate& iso) {
  // Years beyond ±9999 in the calendar's own count are refused before ICU sees them.
  if (year < -9999 || year > 9999) return Kind::InvalidDate;
  // A non-lenient copy, so the caller's calendar is never modified.
  auto cal = prepared_calendar(calendar, /*lenient=*/false);
  if (!cal) return Kind::InvalidDate;
  // Month 1 becomes index 0. Month 0 becomes -1, which ICU or the round-trip comparison below
  // refuses.
  const int32_t month_index = static_cast<int32_t>(month > 99 ? 99 : month) - 1;
  const bool era = year_needs_era(*cal);
  // Clearing drops every field, so only the fields set below determine the date.
  cal->clear();
  if (era) {
    cal->set(UCAL_ERA, 0);
    cal->set(UCAL_YEAR, year);
  } else {
    cal->set(UCAL_EXTENDED_YEAR, year);
  }
  cal->set(UCAL_MONTH, month_index);
  cal->set(UCAL_DATE, day);
  UErrorCode status = U_ZERO_ERROR;
  const UDate instant = cal->getTime(status);
  if (U_FAILURE(status)) return Kind::InvalidDate;
  // A calendar that moved the date instead of refusing it has no such date either.
  const int32_t got_year = cal->get(era ? UCAL_YEAR : UCAL_EXTENDED_YEAR, status);
  const int32_t got_month = cal->get(UCAL_MONTH, status);
  const int32_t got_day = cal->get(UCAL_DATE, status);
  // Any ICU error or any field that reads back differently makes the date invalid; for example,
  // day 31 of a 30-day month.
  if (U_FAILURE(status) || got_year != year || got_month != month_index || got_day != day)
    return Kind::InvalidDate;
  // Flooring keeps instants before 1970 on the previous day: -1 ms is day -1.
  iso = civil_from_days(static_cast<int64_t>(std::floor(instant / 86400000.0)));
  // The ISO year must be 1..9999 even when the calendar's own year passed.
  if (iso.year < 1 || iso.year > 9999) return Kind::DateOutOfRange;
  return std::nullopt;
}

void write_date_members(support::json::Writer& w, const ParsedDate& d) {
  w.key("year");
  w.i64(d.year);
  w.key("month");
  w.u64(d.month);
  w.key("day");
  w.u64(d.day);
}

void write_time_members(support::json::Writer& w, const ParsedTime& t) {
  w.key("hour");
  w.u64(t.hour);
  w.key("minute");
  w.u64(t.minute);
  w.key("second");
  w.u64(t.second);
  w.key("nanosecond");
  w.u64(t.nanosecond);
}

void write_members(support::json::Writer& w, const ParsedDate& d) { write_date_members(w, d); }
void write_members(support::json::Writer& w, const ParsedTime& t) { write_time_members(w, t); }
void write_members(support::json::Writer& w, const ParsedDateTime& v) {
  write_date_members(w, v.date);
  write_time_members(w, v.time);
}

template <class Value>
support::json::Result<std::string> write_result(const TemporalParseResult<Value>& result) {
  std::string out;
  support::json::Writer w(out);
  // Keys always come in the order state, value, error, with null for an absent value or error.
  w.begin_object();
  w.key("state");
  w.string(word(result.state));
  w.key("value");
  if (result.value) {
    w.begin_object();
    write_members(w, *result.value);
    w.end_object();
  } else {
    w.null();
  }
  w.key("error");
  if (result.error) w.string(word(*result.error));
  else w.null();
  w.end_object();
  if (!w.ok()) return support::make_err(w.take_error());
  return out;
}

template <class Value>
I18nResult<std::string> result_json(const TemporalParseResult<Value>& result, const char* code) {
  auto text = write_result(result);
  // A writer failure becomes a diagnostic under the caller's code, with the writer's message.
  if (!text) return support::make_err(plain_diagnostic(code, text.error().to_string()));
  return std::move(text).value();
}

}  // namespace

DateParseResult check_parsed_date(const ParsedFields& fields,
                                  std::optional<int32_t> two_digit_year_start,
                                  const icu::Calendar& calendar) {
  int32_t year = 0;
  uint8_t month = 0, day = 0;
  // Year, month and day are read in that order, and the first failure is the result.
  if (auto e = read_year(field(fields, TemporalField::Year), two_digit_year_start, year))
    return DateParseResult::failed(*e);
  if (auto e = read_u8(field(fields, TemporalField::Month), Kind::DateFieldOutOfRange, month))
    return DateParseResult::failed(*e);
  if (auto e = read_u8(field(fields, TemporalField::Day), Kind::DateFieldOutOfRange, day))
    return DateParseResult::failed(*e);
  IsoDate iso;
  if (auto e = calendar_to_iso(calendar, year, month, day, iso)) return DateParseResult::failed(*e);
  return DateParseResult::valid(ParsedDate{iso.year, iso.month, iso.day});
}

TimeParseResult check_parsed_time(const ParsedFields& fields) {
  uint8_t hour = 0, minute = 0, second = 0;
  if (auto e = read_u8(field(fields, TemporalField::Hour), Kind::TimeFieldOutOfRange, hour))
    return TimeParseResult::failed(*e);
  if (auto e = read_u8(field(fields, TemporalField::Minute), Kind::TimeFieldOutOfRange, minute))
    return TimeParseResult::failed(*e);
  // Second is optional; when absent it stays 0.
  if (const std::string* text = field(fields, TemporalField::Second)) {
    if (auto e = read_u8(text, Kind::TimeFieldOutOfRange, second)) return TimeParseResult::failed(*e);
  }
  if (const std::string* period = field(fields, TemporalField::DayPeriod)) {
    // With a day period the hour must be 1..12. The hour 12 becomes 0 and "pm" adds 12, so 12 am
    // is 0, 12 pm is 12 and 3 pm is 15; any period text other than "pm" keeps the morning hour.
    if (hour < 1 || hour > 12) return TimeParseResult::failed(Kind::HourOutOfRange);
    if (hour == 12) hour = 0;
    if (*period == "pm") hour += 12;
  } else if (hour > 23) {
    return TimeParseResult::failed(Kind::TimeFieldOutOfRange);
  }
  if (minute > 59 || second > 59) return TimeParseResult::failed(Kind::TimeFieldOutOfRange);
  return TimeParseResult::valid(ParsedTime{hour, minute, second, 0});
}

DateTimeParseResult combine_datetime_checks(const DateParseResult& date, const TimeParseResult& time) {
  // Each failure keeps its own state and error, and the date's failure is checked first.
  if (!date.value) return {date.state, std::nullopt, date.error};
  if (!time.value) return {time.state, std::nullopt, time.error};
  return DateTimeParseResult::valid(ParsedDateTime{*date.value, *time.value});
}

support::json::Result<std::string> write_date_parse_result(const DateParseResult& r) { return write_result(r); }
support::json::Result<std::string> write_time_parse_result(const TimeParseResult& r) { return write_result(r); }
support::json::Result<std::string> write_datetime_parse_result(const DateTimeParseResult& r) {
  return write_result(r);
}

I18nResult<std::string> date_parse_result_json(const DateParseResult& r) {
  // Each of the three wrappers differs only in the diagnostic code it reports.
  return result_json(r, "I18N_DATE_PARSE_JSON");
}
I18nResult<std::string> time_parse_result_json(const TimeParseResult& r) {
  return result_json(r, "I18N_TIME_PARSE_JSON");
}
I18nResult<std::string> datetime_parse_result_json(const DateTimeParseResult& r) {
  return result_json(r, "I18N_DATETIME_PARSE_JSON");
}

}  // namespace velto::i18n::format
