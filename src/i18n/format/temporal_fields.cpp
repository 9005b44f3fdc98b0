/*
 * Maps the temporal field and parse-error enums to their text names and, for errors, to the fixed
 * parse state. Lookups use tables indexed by the enum's underlying value.
 */
#include "i18n/format/temporal_fields.hpp"

namespace velto::i18n::format {

namespace {

// Pairs an error kind's JSON word with the state that every error of that kind carries.
struct KindEntry {
  std::string_view word;
  ParseState state;
};

// Rows follow the declaration order of TemporalParseErrorKind, because word and state_of index by
// the enum value. A new kind needs a row at the same position.
constexpr KindEntry kKinds[kTemporalParseErrorKindCount] = {
    {"bidi_control", ParseState::Invalid},
    {"wrong_date_separator", ParseState::Invalid},
    {"unfinished_date_separator", ParseState::Incomplete},
    {"trailing_temporal_input", ParseState::Invalid},
    {"missing_date_field", ParseState::Incomplete},
    {"foreign_or_invalid_digit", ParseState::Invalid},
    {"date_field_too_long", ParseState::Invalid},
    {"missing_month_name", ParseState::Incomplete},
    {"unknown_month_name", ParseState::Invalid},
    {"ambiguous_month_name", ParseState::Ambiguous},
    {"trailing_month_input", ParseState::Invalid},
    {"missing_day_period", ParseState::Incomplete},
    {"unknown_day_period", ParseState::Invalid},
    {"trailing_day_period_input", ParseState::Invalid},
    {"missing_second", ParseState::Incomplete},
    {"unexpected_second", ParseState::Invalid},
    {"unexpected_day_period", ParseState::Invalid},
    {"missing_temporal_field", ParseState::Incomplete},
    {"year_requires_four_digits", ParseState::Incomplete},
    {"date_field_out_of_range", ParseState::Invalid},
    {"invalid_date", ParseState::Invalid},
    {"date_out_of_range", ParseState::Invalid},
    {"hour_out_of_range", ParseState::Invalid},
    {"time_field_out_of_range", ParseState::Invalid},
};

}  // namespace

std::string_view part_field_name(TemporalField field) {
  // The order matches TemporalField, from Year = 0 to DayPeriod.
  static constexpr std::string_view kNames[] = {"year",   "month",  "day",      "hour",
                                                "minute", "second", "dayPeriod"};
  return kNames[static_cast<uint8_t>(field)];
}

std::string_view word(TemporalParseErrorKind kind) { return kKinds[static_cast<uint8_t>(kind)].word; }
// For example, AmbiguousMonthName has the value 9, reads row 9 and gives Ambiguous.
ParseState state_of(TemporalParseErrorKind kind) { return kKinds[static_cast<uint8_t>(kind)].state; }

}  // namespace velto::i18n::format
