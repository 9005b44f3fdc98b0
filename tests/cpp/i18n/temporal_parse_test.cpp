/*
 * Exercises the temporal readers against hand-built layouts instead of locale data: a numeric
 * month/day/year date, a date with month names that include an entry standing for two months, and
 * time layouts with optional seconds and day period. Each reader gives either the parsed field
 * texts or an error that carries a state (incomplete, invalid, ambiguous) and a kind. `show` turns
 * both outcomes into one string, so table-driven cases can compare them. The tests cover
 * whole-text parsing, separate per-field segments and the single-token readers.
 */
#include <gtest/gtest.h>

#include "i18n/format/temporal_parse.hpp"

#include <string>

using namespace velto::i18n::format;
using F = TemporalField;

namespace {

// The Arabic-Indic digits: text written in them is accepted only when this set is passed, and
// ASCII digits are then refused.
const LocaleDigits kArabicDigits = {"\u0660", "\u0661", "\u0662", "\u0663", "\u0664",
                                    "\u0665", "\u0666", "\u0667", "\u0668", "\u0669"};

// There is one more separator than there are fields: a leading one before the first field, then
// one before each later field, with the last entry trailing after the final field. Here the
// leading and trailing ones are empty.
TemporalLayout short_date() {
  TemporalLayout l;
  l.fields = {F::Month, F::Day, F::Year};
  l.separators = {"", "/", "/", ""};
  return l;
}

TemporalLayout name_date() {
  TemporalLayout l;
  l.fields = {F::Month, F::Day, F::Year};
  l.separators = {"", " ", ", ", ""};
  l.numeric_month = false;
  // "Mai" stands for both May and June, so reading it is ambiguous. "Jun" and "June" share month
  // 6, and "June 5, 2024" parsing shows that the longer name is used instead of its prefix.
  l.month_names = {{"Jun", {6}}, {"June", {6}}, {"Mai", {5, 6}}, {"Nov", {11}}};
  return l;
}

// The separators grow alongside the fields: an empty leading one, ":" before minutes, another ":"
// before seconds, U+202F before the day period, and an empty trailing one pushed last.
TemporalLayout time_layout(bool seconds, bool period) {
  TemporalLayout l;
  l.fields = {F::Hour, F::Minute};
  l.separators = {"", ":"};
  if (seconds) {
    l.fields.push_back(F::Second);
    l.separators.push_back(":");
  }
  if (period) {
    l.fields.push_back(F::DayPeriod);
    l.separators.push_back("\u202F");
    l.day_periods = {{"AM", false}, {"PM", true}};
  }
  l.separators.push_back("");
  return l;
}

// "Month=11 Day=23 ..." in field order, or "state kind".
std::string show(const TemporalRead<ParsedFields>& r) {
  // An error is shown as its state word, then its kind word, such as "invalid
  // wrong_date_separator".
  if (!r) return std::string(word(r.error().state)) + " " + std::string(word(r.error().kind));
  std::string out;
  // The output lists year before month before day even for a layout that reads the month first, so
  // the order comes from iterating ParsedFields, not from the layout.
  for (const auto& [field, text] : *r) {
    if (!out.empty()) out += " ";
    out += std::string(part_field_name(field)) + "=" + text;
  }
  return out;
}

}  // namespace

// Whole-text parsing. A year of 2, 4 or 5 digits is kept as typed, but 6 digits are too long. "11"
// with no separator yet is unfinished, while "11/" is missing its next field. Digits from a set
// other than the one given are foreign. Directional marks anywhere are ignored, but embedding and
// isolate controls are rejected. Month names and day periods must match in case, and a no-break
// space does not stand in for an ordinary space.
TEST(TemporalReaders, StrictText) {
  struct Case {
    TemporalLayout layout;
    std::string input;
    std::string expected;
    // A pointer lets single cases switch to Arabic-Indic digits while the rest default to ASCII.
    const LocaleDigits* digits = &ascii_digits();
  } cases[] = {
      {short_date(), "11/23/87", "year=87 month=11 day=23"},
      {short_date(), "11/23/1987", "year=1987 month=11 day=23"},
      {short_date(), "11/23/01987", "year=01987 month=11 day=23"},
      {short_date(), "11/23/198765", "invalid date_field_too_long"},
      {short_date(), "11/2", "incomplete unfinished_date_separator"},
      {short_date(), "11/", "incomplete missing_date_field"},
      {short_date(), "11", "incomplete unfinished_date_separator"},
      {short_date(), "11-23-87", "invalid wrong_date_separator"},
      {short_date(), "11/23/87 ", "invalid trailing_temporal_input"},
      {short_date(), "", "incomplete missing_date_field"},
      {short_date(), "111/23/87", "invalid date_field_too_long"},
      {short_date(), "1a/23/87", "invalid wrong_date_separator"},
      {short_date(), "a1/23/87", "invalid foreign_or_invalid_digit"},
      {short_date(), "\u0661\u0661/23/87", "invalid foreign_or_invalid_digit"},
      {short_date(), "11/23/87", "invalid foreign_or_invalid_digit", &kArabicDigits},
      {short_date(), "\u0661\u0661/\u0662\u0663/\u0668\u0667", "year=87 month=11 day=23", &kArabicDigits},
      {short_date(), "\u200F11/\u200E23\u061C/87\u200F", "year=87 month=11 day=23"},
      {short_date(), "11/23/87\u2067", "invalid bidi_control"},
      {short_date(), "\u202A11/23/87", "invalid bidi_control"},
      {short_date(), "\u202E", "invalid bidi_control"},
      // names
      {name_date(), "June 5, 2024", "year=2024 month=6 day=5"},
      {name_date(), "Jun 5, 2024", "year=2024 month=6 day=5"},
      {name_date(), "Junee 5, 2024", "invalid wrong_date_separator"},
      {name_date(), "Ju 5, 2024", "invalid unknown_month_name"},
      {name_date(), "nov 5, 2024", "invalid unknown_month_name"},
      {name_date(), "", "incomplete missing_month_name"},
      {name_date(), "Mai 5, 2024", "ambiguous ambiguous_month_name"},
      {name_date(), "Nov\u00A05, 2024", "invalid wrong_date_separator"},
      {name_date(), "Nov 5,", "incomplete unfinished_date_separator"},
      // times
      {time_layout(false, true), "1:47\u202FPM", "hour=1 minute=47 dayPeriod=pm"},
      {time_layout(false, true), "1:47\u202FAM", "hour=1 minute=47 dayPeriod=am"},
      {time_layout(false, true), "1:47 PM", "invalid wrong_date_separator"},
      {time_layout(false, true), "1:47\u202F", "incomplete missing_day_period"},
      {time_layout(false, true), "1:47\u202Fpm", "invalid unknown_day_period"},
      {time_layout(true, false), "13:47:59", "hour=13 minute=47 second=59"},
      {time_layout(true, false), "13:47:", "incomplete missing_date_field"},
  };
  // The input is streamed on failure, so the failing row can be found in the table.
  for (const auto& c : cases) EXPECT_EQ(show(parse_temporal_text(c.layout, c.input, *c.digits)), c.expected) << c.input;
}

TEST(TemporalReaders, Segments) {
  // Parses year, month and day each given as a separate segment, with no separators to check.
  auto date = [](const TemporalLayout& l, std::string_view y, std::string_view m, std::string_view d) {
    return show(parse_date_segments_input(l, ascii_digits(), y, m, d));
  };
  EXPECT_EQ(date(short_date(), "1987", "11", "23"), "year=1987 month=11 day=23");
  EXPECT_EQ(date(short_date(), "", "11", "23"), "incomplete missing_date_field");
  EXPECT_EQ(date(short_date(), "1987", "Nov", "23"), "invalid foreign_or_invalid_digit");
  EXPECT_EQ(date(short_date(), "19 87", "11", "23"), "invalid foreign_or_invalid_digit");
  EXPECT_EQ(date(short_date(), "198765", "11", "23"), "invalid date_field_too_long");
  EXPECT_EQ(date(short_date(), "1987", "11", "2\u2066"), "invalid bidi_control");
  EXPECT_EQ(date(short_date(), "x", "y", "z"), "invalid foreign_or_invalid_digit");
  // A name layout still accepts a numeric month segment, as well as a name with a leading
  // right-to-left mark.
  EXPECT_EQ(date(name_date(), "1987", "11", "23"), "year=1987 month=11 day=23");
  EXPECT_EQ(date(name_date(), "1987", "Nov", "23"), "year=1987 month=11 day=23");
  EXPECT_EQ(date(name_date(), "1987", "\u200FNov", "23"), "year=1987 month=11 day=23");
  // A month segment must be wholly a name: the trailing "." gives trailing_month_input.
  EXPECT_EQ(date(name_date(), "1987", "Nov.", "23"), "invalid trailing_month_input");
  EXPECT_EQ(date(name_date(), "1987", "", "23"), "incomplete missing_month_name");
  EXPECT_EQ(date(name_date(), "1987", "Mai", "23"), "ambiguous ambiguous_month_name");
  EXPECT_EQ(date(name_date(), "1987", "Nov", ""), "incomplete missing_date_field");

  using O = std::optional<std::string_view>;
  // A segment given as nullopt is absent, which differs from a segment that is present but empty.
  auto time = [](const TemporalLayout& l, std::string_view h, std::string_view m, O s, O p) {
    return show(parse_time_segments_input(l, ascii_digits(), h, m, s, p));
  };
  EXPECT_EQ(time(time_layout(true, false), "13", "47", "59", std::nullopt), "hour=13 minute=47 second=59");
  // When the layout has seconds, an absent second segment is reported as missing_second, while an
  // empty one (next line) is reported as a missing field.
  EXPECT_EQ(time(time_layout(true, false), "13", "47", std::nullopt, std::nullopt), "incomplete missing_second");
  EXPECT_EQ(time(time_layout(true, false), "13", "47", "", std::nullopt), "incomplete missing_date_field");
  EXPECT_EQ(time(time_layout(false, false), "13", "47", "00", std::nullopt), "invalid unexpected_second");
  // When the layout has neither seconds nor a day period, empty segments for both are accepted;
  // only non-empty ones are refused as unexpected.
  EXPECT_EQ(time(time_layout(false, false), "13", "47", "", ""), "hour=13 minute=47");
  EXPECT_EQ(time(time_layout(false, false), "13", "47", std::nullopt, "PM"), "invalid unexpected_day_period");
  EXPECT_EQ(time(time_layout(false, true), "1", "47", std::nullopt, "PM"), "hour=1 minute=47 dayPeriod=pm");
  // The day period must match the whole segment, so a trailing space is refused rather than
  // trimmed.
  EXPECT_EQ(time(time_layout(false, true), "1", "47", std::nullopt, "PM "), "invalid trailing_day_period_input");
  EXPECT_EQ(time(time_layout(false, true), "1", "47", std::nullopt, std::nullopt), "incomplete missing_day_period");
  EXPECT_EQ(time(time_layout(false, true), "1", "47", std::nullopt, ""), "incomplete missing_day_period");
  EXPECT_EQ(time(time_layout(false, true), "1", "47", std::nullopt, "P"), "invalid unknown_day_period");
  EXPECT_EQ(time(time_layout(false, true), "1", "47", std::nullopt, "\u2068PM"), "invalid bidi_control");
  EXPECT_EQ(time(time_layout(false, true), "", "47", std::nullopt, "PM"), "incomplete missing_date_field");
  EXPECT_EQ(time(time_layout(false, true), "1", "470", std::nullopt, "PM"), "invalid date_field_too_long");
}

TEST(TemporalReaders, SingleReaders) {
  // A token longer than the maximum width of 2 is an error; it is not split into two digits plus a
  // remainder.
  auto n = read_numeric_field("123", ascii_digits(), 2);
  EXPECT_FALSE(n.ok());
  EXPECT_EQ(n.error().kind, TemporalParseErrorKind::DateFieldTooLong);
  // Reading stops at the first non-digit and returns the digits taken and the rest of the text.
  auto ok = read_numeric_field("12x", ascii_digits(), 2);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->first, "12");
  EXPECT_EQ(ok->second, "x");
  // Normalizing removes U+200F, U+061C and U+200E from the text.
  EXPECT_EQ(*normalize_temporal_input("\u200Fa\u061Cb\u200E"), "ab");
  // The month is returned as its number in text form, "6", together with the unread rest "!".
  auto june = read_month_text(name_date().month_names, "June!");
  ASSERT_TRUE(june.ok());
  EXPECT_EQ(june->first, "6");
  EXPECT_EQ(june->second, "!");
}
