/*
 * Checks how a formatter, built either from an ICU locale style or from a raw pattern, is turned
 * into an editable layout of fields, separators and a numeric-or-names month flag, using
 * `layout_sample()` as the moment to format. It also checks how month and day-period names are
 * collected from the same formatters. The helpers check their results with EXPECT, so a bad tag or
 * pattern is reported while the test keeps going. `describe` flattens a layout, or its error, into
 * one string that can be compared. Some cases copy the formatter's DateFormatSymbols, change them,
 * and set them back to force repeated names.
 */
#include <gtest/gtest.h>

#include "i18n/format/temporal_layout.hpp"

#include <unicode/dtfmtsym.h>

#include <string>

using namespace velto::i18n::format;
using F = TemporalField;

namespace {

// If the tag cannot be turned into a locale, the failure is recorded with the tag and the root
// locale is returned, so the caller still gets a usable value.
icu::Locale locale(const char* tag) {
  auto l = format_icu_locale(tag);
  EXPECT_TRUE(l.ok()) << tag;
  return l ? *l : icu::Locale::getRoot();
}

// Builds the locale's own style pattern for the given kind and length, then moves the formatter
// out of the result.
TemporalFormatter style(const char* tag, TemporalKind kind, TemporalLength length) {
  auto f = build_temporal_formatter(locale(tag), kind, length);
  EXPECT_TRUE(f.ok()) << tag;
  return std::move(f).value();
}

// The raw pattern is wrapped in an icu::UnicodeString, so the tests can reach layouts that no
// locale style produces.
TemporalFormatter pattern(const char* tag, TemporalKind kind, const char16_t* text) {
  auto f = temporal_formatter_from_pattern(locale(tag), kind, icu::UnicodeString(text));
  EXPECT_TRUE(f.ok());
  return std::move(f).value();
}

// "fields | sep|sep|... | numeric" or the error message.
std::string describe(const TemporalFormatter& f, const LocaleDigits& digits = ascii_digits()) {
  // The profile name "p" is the name the expected error messages quote, as in `temporal profile
  // "p" ...`.
  auto layout = build_temporal_layout(f, layout_sample(), digits, "p");
  // Errors come out as "code: message", so the failing cases below compare the whole error text.
  if (!layout) return std::string(layout.error().code) + ": " + layout.error().message;
  std::string out;
  for (F field : layout->fields) out += std::string(part_field_name(field)) + " ";
  out += "|";
  // Each separator is followed by "|", after the "|" that closes the field list. For en-US short
  // date the separators are "", "/", "/", "" and they give "||/|/||": the leading and trailing
  // empty separators show up as doubled bars.
  for (const auto& s : layout->separators) out += s + "|";
  out += layout->numeric_month ? " numeric" : " names";
  // U+202F takes three bytes in UTF-8, so each one is replaced by a single '_'. This is why the
  // expected time layouts show "_" before the day period.
  for (size_t at; (at = out.find("\u202F")) != std::string::npos;) out.replace(at, 3, 1, '_');
  return out;
}

// Passed as the digits argument. The same fa-IR layout comes out "numeric" with these digits and
// "names" with ASCII digits, so the month flag depends on which digits are supplied.
const LocaleDigits kPersianDigits = {"\u06F0", "\u06F1", "\u06F2", "\u06F3", "\u06F4",
                                     "\u06F5", "\u06F6", "\u06F7", "\u06F8", "\u06F9"};
const LocaleDigits kArabicDigits = {"\u0660", "\u0661", "\u0662", "\u0663", "\u0664",
                                    "\u0665", "\u0666", "\u0667", "\u0668", "\u0669"};

}  // namespace

TEST(TemporalLayout, OfTheFixedSample) {
  using K = TemporalKind;
  using L = TemporalLength;
  // en-US short date reads month first, and its slashes become the two inner separators.
  EXPECT_EQ(describe(style("en-US", K::Date, L::Short)), "month day year ||/|/|| numeric");
  EXPECT_EQ(describe(style("en-US", K::Date, L::Medium)), "month day year || |, || names");
  EXPECT_EQ(describe(style("en-US", K::Time, L::Short)), "hour minute dayPeriod ||:|_|| numeric");
  EXPECT_EQ(describe(style("en-US", K::Time, L::Long)), "hour minute second dayPeriod ||:|:|_|| numeric");
  EXPECT_EQ(describe(style("en-US", K::DateTime, L::Short)),
            "month day year hour minute dayPeriod ||/|/|, |:|_|| numeric");
  // In de-DE long date-time, " um " sits between the year and the hour as an ordinary separator,
  // and the month is written as a name.
  EXPECT_EQ(describe(style("de-DE", K::DateTime, L::Long)),
            "day month year hour minute second ||. | | um |:|:|| names");
  // digits of the locale's own numbering system
  EXPECT_EQ(describe(style("fa-IR", K::Date, L::Short), kPersianDigits), "year month day ||/|/|| numeric");
  // With ASCII digits the Persian month digits are not seen as digits, so the month is classed as
  // names.
  EXPECT_EQ(describe(style("fa-IR", K::Date, L::Short)), "year month day ||/|/|| names");
  // right-to-left marks are dropped from the separators; the era stays in a separator
  EXPECT_EQ(describe(style("ar-SA", K::Date, L::Short), kArabicDigits), "day month year ||/|/| هـ| numeric");
  // The era G is not an editable field; its text " AD" is kept as the trailing separator.
  EXPECT_EQ(describe(pattern("en-US", K::Date, u"MMM d, y G")), "month day year || |, | AD| names");
  // A weekday in the pattern rejects the whole layout instead of being dropped.
  EXPECT_EQ(describe(pattern("en-US", K::Date, u"EEE, MMM d, y")),
            R"(I18N_TEMPORAL_INPUT_UNSUPPORTED: temporal profile "p" needs the unsupported field "weekday")");
  EXPECT_EQ(describe(pattern("en-US", K::Time, u"h:mm a z")),
            R"(I18N_TEMPORAL_INPUT_UNSUPPORTED: temporal profile "p" needs the unsupported field "timeZoneName")");
  // A pattern with only an era has no editable field left at all.
  EXPECT_EQ(describe(pattern("en-US", K::Date, u"G")),
            R"(I18N_TEMPORAL_INPUT_UNSUPPORTED: temporal profile "p" resolved no editable fields)");
  // A right-to-left mark alone between two fields does not count as a visible separator, so it is
  // refused just like "dM" with nothing between the fields.
  EXPECT_EQ(describe(pattern("en-US", K::Date, u"d'\u200F'M")),
            R"(I18N_TEMPORAL_INPUT_UNSUPPORTED: temporal profile "p" has no visible separator between fields)");
  EXPECT_EQ(describe(pattern("en-US", K::Date, u"dM")),
            R"(I18N_TEMPORAL_INPUT_UNSUPPORTED: temporal profile "p" has no visible separator between fields)");
  // Marks before the first field and after the last are dropped, leaving only "/" between day and
  // month.
  EXPECT_EQ(describe(pattern("en-US", K::Date, u"'\u200F'd/M'\u200E'")), "day month ||/|| numeric");
}

TEST(TemporalLayout, RequiredFields) {
  // The fields are given in a different order from the required list and are still accepted. The
  // second call lacks Year and fails.
  EXPECT_TRUE(require_temporal_fields({F::Day, F::Month, F::Year}, {F::Year, F::Month, F::Day}, "p").ok());
  auto e = require_temporal_fields({F::Day, F::Month}, {F::Year, F::Month, F::Day}, "p");
  ASSERT_FALSE(e.ok());
  EXPECT_EQ(e.error().message, R"(temporal profile "p" did not resolve the required fields)");
}

// Part offsets are UTF-8 byte offsets: each Persian digit takes two bytes, so the byte range of
// the year part cuts out exactly its four digits. The last part ending at `text.size()` shows that
// no trailing text follows the day.
TEST(TemporalLayout, PartsAreUtf8Offsets) {
  auto parts = write_datetime_segments(style("fa-IR", TemporalKind::Date, TemporalLength::Short), layout_sample());
  ASSERT_TRUE(parts.ok());
  ASSERT_EQ(parts->parts.size(), 3u);
  EXPECT_EQ(parts->parts[0].field, "year");
  EXPECT_EQ(parts->text.substr(parts->parts[0].start, parts->parts[0].end - parts->parts[0].start),
            "\u06F1\u06F3\u06F6\u06F6");
  EXPECT_EQ(parts->parts[2].end, parts->text.size());
  // U+200E, U+200F and U+061C are removed, while the embedding control U+202B and the isolate
  // control U+2067 are kept.
  EXPECT_EQ(strip_bidi_marks("a\u200Eb\u200Fc\u061Cd\u202Be\u2067"), "abcd\u202Be\u2067");
}

// The names are ordered by text, so "Apr" comes first and "Sep" last among the twelve English
// short names. Each entry pairs a text with the months it can stand for.
TEST(TemporalLayout, MonthNames) {
  auto en = collect_month_names(style("en-US", TemporalKind::Date, TemporalLength::Medium));
  ASSERT_TRUE(en.ok());
  ASSERT_EQ(en->size(), 12u);
  EXPECT_EQ((*en)[0], (MonthName{"Apr", {4}}));
  EXPECT_EQ((*en)[11], (MonthName{"Sep", {9}}));
  // The date-time collector on a long style yields the full name "April" instead of the short one.
  auto dt = collect_datetime_month_names(style("en-US", TemporalKind::DateTime, TemporalLength::Long));
  ASSERT_TRUE(dt.ok());
  EXPECT_EQ((*dt)[0], (MonthName{"April", {4}}));
  // the months of the Persian calendar that 2024 touches
  auto fa = collect_month_names(style("fa-IR", TemporalKind::Date, TemporalLength::Medium));
  ASSERT_TRUE(fa.ok());
  EXPECT_EQ(fa->size(), 12u);
  // Each Persian month name maps to exactly one month number.
  for (const auto& name : *fa) EXPECT_EQ(name.months.size(), 1u) << name.text;
  // one text for two months makes that text stand for both
  auto f = pattern("en-US", TemporalKind::Date, u"MMM d, y");
  UErrorCode status = U_ZERO_ERROR;
  // The symbols are copied, their short months replaced with "Jan" in both the first and twelfth
  // places, and then set back on the formatter.
  icu::DateFormatSymbols symbols(*f.format->getDateFormatSymbols());
  icu::UnicodeString months[12] = {u"Jan", u"Feb", u"Mar", u"Apr", u"May", u"Jun",
                                   u"Jul", u"Aug", u"Sep", u"Oct", u"Nov", u"Jan"};
  symbols.setShortMonths(months, 12);
  f.format->setDateFormatSymbols(symbols);
  ASSERT_TRUE(U_SUCCESS(status));
  auto twice = collect_month_names(f);
  ASSERT_TRUE(twice.ok());
  // The two "Jan" entries merge into one, leaving 11 texts. In sorted order Apr, Aug, Feb, Jan...,
  // "Jan" lands at index 3 and carries months 1 and 12.
  ASSERT_EQ(twice->size(), 11u);
  EXPECT_EQ((*twice)[3], (MonthName{"Jan", {1, 12}}));
  // numeric months carry no month part text that is a name; the collector still lists them
  auto numeric = collect_month_names(style("en-US", TemporalKind::Date, TemporalLength::Short));
  ASSERT_TRUE(numeric.ok());
  // A numeric short style still gives all twelve entries.
  EXPECT_EQ(numeric->size(), 12u);
}

// Each DayPeriodName pairs a text with a flag that is false for the first half of the day and true
// for the second, so AM is false and PM is true.
TEST(TemporalLayout, DayPeriods) {
  auto en = collect_day_period_names(style("en-US", TemporalKind::Time, TemporalLength::Short));
  ASSERT_TRUE(en.ok());
  EXPECT_EQ(*en, (std::vector<DayPeriodName>{{"AM", false}, {"PM", true}}));
  auto dt = collect_datetime_day_period_names(style("en-US", TemporalKind::DateTime, TemporalLength::Medium));
  ASSERT_TRUE(dt.ok());
  EXPECT_EQ(*dt, (std::vector<DayPeriodName>{{"AM", false}, {"PM", true}}));
  // no day period in a 24-hour layout
  auto de = collect_day_period_names(style("de-DE", TemporalKind::Time, TemporalLength::Short));
  ASSERT_TRUE(de.ok());
  // A 24-hour de-DE time has no day-period field, so the list is empty rather than an error.
  EXPECT_TRUE(de->empty());
  // flexible day periods: only the two sample texts are learned
  auto flexible = collect_day_period_names(pattern("en-US", TemporalKind::Time, u"h:mm B"));
  ASSERT_TRUE(flexible.ok());
  // With the flexible period B, the texts come from the sample times; each text takes the
  // half-of-day flag of the time it was formatted from.
  EXPECT_EQ(*flexible, (std::vector<DayPeriodName>{{"at night", false}, {"in the afternoon", true}}));
  // one text for both halves of the day gives one entry
  auto f = pattern("en-US", TemporalKind::Time, u"h:mm a");
  icu::DateFormatSymbols symbols(*f.format->getDateFormatSymbols());
  // When both halves share one text, only one entry is kept, and it keeps the first-half flag
  // false.
  icu::UnicodeString same[2] = {u"x", u"x"};
  symbols.setAmPmStrings(same, 2);
  f.format->setDateFormatSymbols(symbols);
  auto one = collect_day_period_names(f);
  ASSERT_TRUE(one.ok());
  EXPECT_EQ(*one, (std::vector<DayPeriodName>{{"x", false}}));
}
