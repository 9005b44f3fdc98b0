#pragma once
// ICU glue shared by date formatting and strict date parsing: proleptic Gregorian day
// arithmetic of our own, and calendars prepared the way both sides need them.
//
// Contract
// - Every Gregorian-based ICU calendar (gregorian, buddhist, japanese, roc, iso8601) is
//   made proleptic: ICU switches to the Julian calendar before 1582 by default, which
//   would shift old dates by days.
// - ISO dates are turned into ICU instants with our own day count, at GMT, so no ICU
//   cutover or zone rule can touch the wall-clock fields.

#include <unicode/calendar.h>

#include <cstdint>
#include <memory>

namespace velto::i18n::format {

struct IsoDate {
  int32_t year = 1970;
  uint8_t month = 1;
  uint8_t day = 1;
};

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t days_from_civil(int64_t year, unsigned month, unsigned day);
IsoDate civil_from_days(int64_t days);
// 28 to 31.
unsigned iso_month_length(int64_t year, unsigned month);

// The ICU instant of an ISO date and time of day at GMT.
UDate iso_instant(const IsoDate& date, unsigned hour, unsigned minute, unsigned second,
                  uint32_t millisecond);

// Gregorian-based calendars get the cutover moved to the start of time.
void make_proleptic(icu::Calendar& calendar);

// A copy of `calendar` at GMT, proleptic, lenient or not as asked. Null when ICU fails.
std::unique_ptr<icu::Calendar> prepared_calendar(const icu::Calendar& calendar, bool lenient);

}  // namespace velto::i18n::format
