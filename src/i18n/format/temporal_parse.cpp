/*
 * Strict readers that walk UTF-8 input with string_views. Input is first normalised: embedding,
 * override and isolate controls are rejected, and directional marks are stripped.
 * parse_temporal_text alternates separators and fields along a layout. The segment readers
 * normalise each field's own text and require it to be consumed whole. Each field reader returns
 * its value plus the remaining text. ParsedFields ends up holding ASCII digits, a month number, or
 * "am"/"pm".
 */
#include "i18n/format/temporal_parse.hpp"

#include <algorithm>

namespace velto::i18n::format {

namespace {

using Kind = TemporalParseErrorKind;

support::Err<TemporalParseError> fail(Kind kind) { return support::make_err(temporal_error(kind)); }

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The value and UTF-8 length of the digit that begins `text`.
std::optional<std::pair<char, size_t>> digit_at(std::string_view text, const LocaleDigits& digits) {
  for (size_t i = 0; i < digits.size(); ++i) {
    // Digits are tried from 0 to 9 and the first match wins. The value is returned as the ASCII
    // character, together with the byte length matched.
    if (!digits[i].empty() && starts_with(text, digits[i])) return std::pair{static_cast<char>('0' + i), digits[i].size()};
  }
  return std::nullopt;
}

// The longest name that begins `text`; ties keep list order.
template <class Name>
const Name* longest_prefix(const std::vector<Name>& names, std::string_view text) {
  const Name* best = nullptr;
  for (const auto& name : names) {
    // Strict > keeps the earlier name on a tie. Given "Mar" and "March", input "March 5" picks
    // "March".
    if (starts_with(text, name.text) && (!best || name.text.size() > best->text.size())) best = &name;
  }
  return best;
}

// Limits, not widths: a digit that follows the limit fails the field instead of starting the next
// one.
constexpr size_t kYearDigits = 5;
constexpr size_t kFieldDigits = 2;

}  // namespace

TemporalRead<std::string> normalize_temporal_input(std::string_view text) {
  // The byte triples E2 80 AA..AE and E2 81 A6..A9 are the UTF-8 forms of U+202A-U+202E and
  // U+2066-U+2069. The bound ensures all three bytes exist.
  for (size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] != '\xE2') continue;
    const unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
    const unsigned char b2 = static_cast<unsigned char>(text[i + 2]);
    if ((b1 == 0x80 && b2 >= 0xAA && b2 <= 0xAE) || (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9))
      return fail(Kind::BidiControl);
  }
  return strip_bidi_marks(text);
}

// Greedy read. Empty text is a missing field, and a non-digit first character is foreign. For
// example, ASCII "1" under Arabic-Indic digits is foreign. With a limit of 2, "12/" gives ("12",
// "/"), while "123" fails as too long.
FieldRead read_numeric_field(std::string_view text, const LocaleDigits& digits, size_t maximum_length) {
  if (text.empty()) return fail(Kind::MissingDateField);
  std::string ascii;
  while (auto digit = digit_at(text, digits)) {
    if (ascii.size() == maximum_length) return fail(Kind::DateFieldTooLong);
    ascii += digit->first;
    text.remove_prefix(digit->second);
  }
  if (ascii.empty()) return fail(Kind::ForeignOrInvalidDigit);
  return std::pair{std::move(ascii), text};
}

FieldRead read_month_text(const std::vector<MonthName>& names, std::string_view text) {
  const MonthName* best = longest_prefix(names, text);
  if (!best) return fail(text.empty() ? Kind::MissingMonthName : Kind::UnknownMonthName);
  // A text recorded for more than one month number cannot pick a month.
  if (best->months.size() != 1) return fail(Kind::AmbiguousMonthName);
  // The month number is returned as decimal text, so months {11} gives "11".
  return std::pair{std::to_string(best->months[0]), text.substr(best->text.size())};
}

FieldRead read_day_period_text(const std::vector<DayPeriodName>& periods, std::string_view text) {
  const DayPeriodName* best = longest_prefix(periods, text);
  if (!best) return fail(text.empty() ? Kind::MissingDayPeriod : Kind::UnknownDayPeriod);
  // The locale's text is replaced by "am" or "pm", so later checks never see it.
  return std::pair{std::string(best->is_pm ? "pm" : "am"), text.substr(best->text.size())};
}

// expect_separator reports an unfinished separator when the remaining input is a prefix of the
// expected separator. For example, "11/2" against "", "/", "/", "" reads month 11 and day 2. It
// then finds an empty rest where "/" was expected, which gives UnfinishedDateSeparator.
TemporalRead<ParsedFields> parse_temporal_text(const TemporalLayout& layout, std::string_view input,
                                               const LocaleDigits& digits) {
  auto normalized = normalize_temporal_input(input);
  if (!normalized) return support::make_err(normalized.error());
  std::string_view rest = *normalized;
  auto expect_separator = [&rest](const std::string& separator) -> std::optional<Kind> {
    if (starts_with(rest, separator)) {
      rest.remove_prefix(separator.size());
      return std::nullopt;
    }
    return starts_with(separator, rest) ? Kind::UnfinishedDateSeparator : Kind::WrongDateSeparator;
  };
  if (layout.separators.size() != layout.fields.size() + 1) return fail(Kind::WrongDateSeparator);
  if (auto e = expect_separator(layout.separators[0])) return fail(*e);
  ParsedFields fields;
  for (size_t i = 0; i < layout.fields.size(); ++i) {
    const TemporalField field = layout.fields[i];
    // Year allows 5 digits. Month is read as a name only when the sample's month was not numeric.
    // Day periods are read as names, and every other field as up to 2 digits.
    FieldRead read = field == TemporalField::Year ? read_numeric_field(rest, digits, kYearDigits)
                     : field == TemporalField::Month && !layout.numeric_month ? read_month_text(layout.month_names, rest)
                     : field == TemporalField::DayPeriod ? read_day_period_text(layout.day_periods, rest)
                                                         : read_numeric_field(rest, digits, kFieldDigits);
    if (!read) return support::make_err(read.error());
    fields[field] = std::move(read->first);
    rest = read->second;
    if (auto e = expect_separator(layout.separators[i + 1])) return fail(*e);
  }
  // Every byte must be consumed, including any after the final separator.
  if (!rest.empty()) return fail(Kind::TrailingTemporalInput);
  return fields;
}

TemporalRead<std::string> read_segment_field(std::string_view text, const LocaleDigits& digits,
                                             size_t maximum_length) {
  auto normalized = normalize_temporal_input(text);
  if (!normalized) return support::make_err(normalized.error());
  auto read = read_numeric_field(*normalized, digits, maximum_length);
  if (!read) return support::make_err(read.error());
  // Leftover text after the digits, such as "12a", counts as a foreign digit rather than trailing
  // input.
  if (!read->second.empty()) return fail(Kind::ForeignOrInvalidDigit);
  return std::move(read->first);
}

TemporalRead<ParsedFields> parse_date_segments_input(const TemporalLayout& layout, const LocaleDigits& digits,
                                                     std::string_view year, std::string_view month,
                                                     std::string_view day) {
  ParsedFields fields;
  auto y = read_segment_field(year, digits, kYearDigits);
  if (!y) return support::make_err(y.error());
  fields[TemporalField::Year] = std::move(y).value();
  auto m = read_segment_field(month, digits, kFieldDigits);
  // Digits are tried first, so a layout with month names also accepts "11". The digit error is
  // kept only when the layout's month is numeric.
  if (m) {
    fields[TemporalField::Month] = std::move(m).value();
  } else if (layout.numeric_month) {
    return support::make_err(m.error());
  } else {
    auto normalized = normalize_temporal_input(month);
    if (!normalized) return support::make_err(normalized.error());
    auto name = read_month_text(layout.month_names, *normalized);
    if (!name) return support::make_err(name.error());
    if (!name->second.empty()) return fail(Kind::TrailingMonthInput);
    fields[TemporalField::Month] = std::move(name->first);
  }
  auto d = read_segment_field(day, digits, kFieldDigits);
  if (!d) return support::make_err(d.error());
  fields[TemporalField::Day] = std::move(d).value();
  return fields;
}

// Seconds and day periods are required exactly when the layout has them. When the layout has them,
// nullopt fails as missing, while "" reaches the reader and fails as a missing field or missing
// day period. When the layout lacks them, both nullopt and "" are accepted.
TemporalRead<ParsedFields> parse_time_segments_input(const TemporalLayout& layout, const LocaleDigits& digits,
                                                     std::string_view hour, std::string_view minute,
                                                     std::optional<std::string_view> second,
                                                     std::optional<std::string_view> day_period) {
  ParsedFields fields;
  auto h = read_segment_field(hour, digits, kFieldDigits);
  if (!h) return support::make_err(h.error());
  fields[TemporalField::Hour] = std::move(h).value();
  auto mi = read_segment_field(minute, digits, kFieldDigits);
  if (!mi) return support::make_err(mi.error());
  fields[TemporalField::Minute] = std::move(mi).value();
  if (layout.has(TemporalField::Second)) {
    if (!second) return fail(Kind::MissingSecond);
    auto s = read_segment_field(*second, digits, kFieldDigits);
    if (!s) return support::make_err(s.error());
    fields[TemporalField::Second] = std::move(s).value();
  } else if (second && !second->empty()) {
    return fail(Kind::UnexpectedSecond);
  }
  if (layout.has(TemporalField::DayPeriod)) {
    if (!day_period) return fail(Kind::MissingDayPeriod);
    auto normalized = normalize_temporal_input(*day_period);
    if (!normalized) return support::make_err(normalized.error());
    auto period = read_day_period_text(layout.day_periods, *normalized);
    if (!period) return support::make_err(period.error());
    if (!period->second.empty()) return fail(Kind::TrailingDayPeriodInput);
    fields[TemporalField::DayPeriod] = std::move(period->first);
  } else if (day_period && !day_period->empty()) {
    return fail(Kind::UnexpectedDayPeriod);
  }
  return fields;
}

}  // namespace velto::i18n::format
