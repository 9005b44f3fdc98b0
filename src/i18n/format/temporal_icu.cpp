/*
 * Converts between proleptic Gregorian dates and day counts from 1970-01-01 and builds GMT
 * instants from them. It also prepares ICU calendar copies set to GMT with no Julian cutover.
 */
#include "i18n/format/temporal_icu.hpp"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace velto::i18n::format {

// Howard Hinnant's civil-date algorithms, floored for negative years.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day) {
  // Counting years from March puts February and its leap day at the end of the year, so January
  // 1970 is treated as a late month of 1969.
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yoe = year - era * 400;
  // doy is the day within the March-based year; for 1970-01-01 it is (153 * 10 + 2) / 5, which is
  // 306.
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01, doe is 135080 and era 4 adds 584388, which totals 719468. The constant is
  // therefore that date's offset from 0000-03-01, and the result is 0.
  return era * 146097 + doe - 719468;
}

IsoDate civil_from_days(int64_t days) {
  days += 719468;
  // Subtracting 146096 makes the division floor for negative counts, just as year - 399 does in
  // days_from_civil.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const unsigned day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  const unsigned month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  const int64_t year = yoe + era * 400 + (month <= 2);
  return IsoDate{static_cast<int32_t>(year), static_cast<uint8_t>(month), static_cast<uint8_t>(day)};
}

unsigned iso_month_length(int64_t year, unsigned month) {
  static constexpr unsigned kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2) {
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return leap ? 29 : 28;
  }
  // A month outside 1 to 12 gives 0.
  return month >= 1 && month <= 12 ? kLengths[month - 1] : 0;
}

UDate iso_instant(const IsoDate& date, unsigned hour, unsigned minute, unsigned second,
                  uint32_t millisecond) {
  const int64_t days = days_from_civil(date.year, date.month, date.day);
  const int64_t seconds = days * 86400 + hour * 3600 + minute * 60 + second;
  // The whole-second count is computed in int64_t and then converted to the double that UDate is.
  return static_cast<UDate>(seconds) * 1000.0 + millisecond;
}

void make_proleptic(icu::Calendar& calendar) {
  // Only GregorianCalendar objects change; any other calendar passes through untouched.
  if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(&calendar)) {
    UErrorCode status = U_ZERO_ERROR;
    // ICU's own lower bound of time; an infinite date would overflow its field arithmetic.
    gregorian->setGregorianChange(-184303902528000000.0, status);
  }
}

std::unique_ptr<icu::Calendar> prepared_calendar(const icu::Calendar& calendar, bool lenient) {
  std::unique_ptr<icu::Calendar> copy(calendar.clone());
  if (!copy) return nullptr;
  // At GMT, no zone offset or daylight rule shifts the field values.
  copy->setTimeZone(*icu::TimeZone::getGMT());
  make_proleptic(*copy);
  copy->setLenient(lenient);
  return copy;
}

}  // namespace velto::i18n::format
