#pragma once
// The readers of strict date and time input: one text read against a profile's layout, or
// one text per field (segments). They check form only (digits, lengths, names, separators,
// bidi controls); ranges and calendars are temporal_checks.hpp's.
//
// Contract
// - Texts are compared byte for byte: case matters, and white space (no-break spaces
//   included) must match the layout exactly. U+200E, U+200F and U+061C are ignored
//   wherever they stand; embedding, override and isolate controls (U+202A-U+202E,
//   U+2066-U+2069) make the input "bidi_control".
// - Only the locale's own ten digits are digits; they are delivered as ASCII. Year takes up
//   to 5 digits, every other numeric field up to 2.
// - Names (months, day periods) match by longest prefix; ties keep the byte order of the
//   list. A month name standing for several months is "ambiguous_month_name".
// - Readers never fail in any other way than with a TemporalParseError.

#include "i18n/format/temporal_fields.hpp"
#include "i18n/format/temporal_layout.hpp"
#include "support/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace velto::i18n::format {

template <class T>
using TemporalRead = support::Result<T, TemporalParseError>;
// A read value and the text after it (a view into the reader's input).
using FieldRead = TemporalRead<std::pair<std::string, std::string_view>>;

TemporalRead<std::string> normalize_temporal_input(std::string_view text);

FieldRead read_numeric_field(std::string_view text, const LocaleDigits& digits, size_t maximum_length);
FieldRead read_month_text(const std::vector<MonthName>& names, std::string_view text);
FieldRead read_day_period_text(const std::vector<DayPeriodName>& periods, std::string_view text);

TemporalRead<ParsedFields> parse_temporal_text(const TemporalLayout& layout, std::string_view input,
                                               const LocaleDigits& digits);

TemporalRead<std::string> read_segment_field(std::string_view text, const LocaleDigits& digits,
                                             size_t maximum_length);

TemporalRead<ParsedFields> parse_date_segments_input(const TemporalLayout& layout, const LocaleDigits& digits,
                                                     std::string_view year, std::string_view month,
                                                     std::string_view day);
// Absent (nullopt) and empty seconds and day periods are different inputs.
TemporalRead<ParsedFields> parse_time_segments_input(const TemporalLayout& layout, const LocaleDigits& digits,
                                                     std::string_view hour, std::string_view minute,
                                                     std::optional<std::string_view> second,
                                                     std::optional<std::string_view> day_period);

}  // namespace velto::i18n::format
