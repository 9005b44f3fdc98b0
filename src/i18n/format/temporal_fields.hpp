#pragma once
// The vocabulary of strict date and time input: the editable fields, the raw field texts a
// reader delivers, and the error kinds of every reading and checking step.
//
// Contract
// - ParsedFields holds ASCII texts: 1-5 digits for Year, 1-2 for the other numeric fields,
//   a month read as a name as its month number, DayPeriod as "am" or "pm". A later value of
//   a field shown twice replaces the earlier.
// - A TemporalParseError never has the state Valid; each kind has one fixed state
//   (state_of), so errors are built from the kind alone.

#include "i18n/format/number_parse.hpp"  // ParseState

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

namespace velto::i18n::format {

enum class TemporalField : uint8_t { Year = 0, Month, Day, Hour, Minute, Second, DayPeriod };

// The CLDR part field name ("year", ..., "dayPeriod").
std::string_view part_field_name(TemporalField field);

using ParsedFields = std::map<TemporalField, std::string>;

enum class TemporalParseErrorKind : uint8_t {
  BidiControl,
  WrongDateSeparator,
  UnfinishedDateSeparator,
  TrailingTemporalInput,
  MissingDateField,
  ForeignOrInvalidDigit,
  DateFieldTooLong,
  MissingMonthName,
  UnknownMonthName,
  AmbiguousMonthName,
  TrailingMonthInput,
  MissingDayPeriod,
  UnknownDayPeriod,
  TrailingDayPeriodInput,
  MissingSecond,
  UnexpectedSecond,
  UnexpectedDayPeriod,
  MissingTemporalField,
  YearRequiresFourDigits,
  DateFieldOutOfRange,
  InvalidDate,
  DateOutOfRange,
  HourOutOfRange,
  TimeFieldOutOfRange,
};
inline constexpr int kTemporalParseErrorKindCount = 24;

// The JSON word ("bidi_control", ...) and the state that goes with the kind.
std::string_view word(TemporalParseErrorKind kind);
ParseState state_of(TemporalParseErrorKind kind);

struct TemporalParseError {
  ParseState state;
  TemporalParseErrorKind kind;
  bool operator==(const TemporalParseError&) const = default;
};

inline TemporalParseError temporal_error(TemporalParseErrorKind kind) {
  return TemporalParseError{state_of(kind), kind};
}

}  // namespace velto::i18n::format
