/*
 * Tests compiled fast patterns against ICU: for every pattern compile_fast_pattern accepts,
 * appending a value must give exactly the text ICU formats. One test walks every ICU locale plus
 * keyword variants through each kind and length, counts how many formatters compile and prints the
 * ones that fall back. One probes single pattern letters, widths and quoting at the edge of what
 * compiles. One checks that the cached shared formatter's UTF-8 output matches ICU, both inside
 * and outside the range the compiled pattern covers. The comparison values come from fixed edge
 * cases plus a seeded generator, so every run checks the same dates.
 */
#include <gtest/gtest.h>

#include "i18n/format/temporal_cache.hpp"
#include "i18n/format/temporal_fast.hpp"

#include <unicode/locid.h>

#include <iostream>
#include <string>
#include <vector>

using namespace velto::i18n::format;

namespace {

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// An ICU failure becomes text beginning "error: ", which the fast output never matches, so it is
// reported as a mismatch rather than stopping the test.
std::string icu_text(const TemporalFormatter& formatter, const TemporalValue& value) {
  auto text = format_temporal(formatter, value, nullptr);
  return text ? utf8(*text) : "error: " + text.error().message;
}

// append adds to out, and out starts empty, so the result holds only this value's text.
std::string fast_text(const FastTemporalPattern& fast, const TemporalValue& value) {
  std::string out;
  fast.append(value, out);
  return out;
}

// Hour, minute and second default to 0, so a call with only a date gives midnight.
TemporalValue at(int32_t year, uint8_t month, uint8_t day, uint8_t hour = 0, uint8_t minute = 0, uint8_t second = 0) {
  TemporalValue v;
  v.date = IsoDate{year, month, day};
  v.hour = hour;
  v.minute = minute;
  v.second = second;
  return v;
}

// Other dates than the compiled patterns' own check uses: spread over the accepted years
// by a fixed generator, with the edges of each field.
std::vector<TemporalValue> comparison_values() {
  // Fixed edges: the first and last accepted days, 2000-02-29, 1900-02-28 (1900 is not a leap
  // year), 1582-10-04 and 1582-10-15 around the Gregorian switch, the two-digit year 50, and a
  // time with single-digit minute and second.
  std::vector<TemporalValue> values = {at(1, 1, 1), at(9999, 12, 31, 23, 59, 59), at(2000, 2, 29, 12, 0, 0),
                                       at(1900, 2, 28, 0, 30, 1), at(1582, 10, 4, 11, 59, 59),
                                       at(1582, 10, 15, 12, 1, 0), at(50, 6, 15, 6, 6, 6), at(2024, 3, 31, 21, 9, 7)};
  uint64_t state = 0x9E3779B97F4A7C15u;
  // Each call advances the state by a multiply and an add, then takes the bits from 33 up modulo
  // bound, so next(n) lies in [0, n). The seed is fixed, so the list is the same every run.
  auto next = [&](uint32_t bound) {
    state = state * 6364136223846793005u + 1442695040888963407u;
    return static_cast<uint32_t>((state >> 33) % bound);
  };
  while (values.size() < 240) {
    // Every third slot draws from years 1 to 9999, and the others from 1900 to 2099. For example,
    // the first generated value fills slot 8, and 8 % 3 is 2, so its year is 1900 + next(200).
    const int32_t year = values.size() % 3 == 0 ? static_cast<int32_t>(1 + next(9999))
                                                : static_cast<int32_t>(1900 + next(200));
    const auto month = static_cast<uint8_t>(1 + next(12));
    // The day is drawn within the chosen month's length, so every date exists; for example,
    // February 2000 gives days 1 to 29.
    const auto day = static_cast<uint8_t>(1 + next(iso_month_length(year, month)));
    // Hours run 0 to 23 and minutes and seconds 0 to 59, so no leap second is generated here.
    values.push_back(at(year, month, day, static_cast<uint8_t>(next(24)), static_cast<uint8_t>(next(60)),
                        static_cast<uint8_t>(next(60))));
  }
  return values;
}

std::vector<icu::Locale> all_locales() {
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  // Copies ICU's array into a vector the test can extend.
  std::vector<icu::Locale> locales(available, available + count);
  // Keywords that change the calendar or the digits.
  for (const char* tag : {"en-u-ca-iso8601", "en-u-ca-buddhist", "ja-u-ca-japanese", "zh-u-ca-chinese",
                          "fa-u-ca-gregory", "ar-u-nu-latn", "en-u-nu-arab", "en-u-nu-thai", "de-u-nu-fullwide",
                          "hi-u-nu-deva", "zh-u-nu-hanidec", "en-u-nu-roman", "th-u-ca-gregory-nu-thai"})
    locales.push_back(*format_icu_locale(tag));
  return locales;
}

}  // namespace

// Every ICU locale, length and kind: a compiled pattern gives exactly ICU's text. Also
// reports how many formatters compile, and how many the samples check turned away.
TEST(TemporalFast, AllLocalesGiveIcuText) {
  const std::vector<TemporalValue> values = comparison_values();
  const TemporalKind kinds[] = {TemporalKind::Date, TemporalKind::Time, TemporalKind::DateTime};
  const TemporalLength lengths[] = {TemporalLength::Short, TemporalLength::Medium, TemporalLength::Long};
  // formatters counts every build. compiled counts those passing the default check, and unchecked
  // counts those compiling with FastPatternCheck::None. The report takes unchecked minus compiled
  // as the number the samples check turned away.
  size_t formatters = 0, compiled = 0, unchecked = 0, mismatches = 0;
  std::vector<std::string> fallback_locales;
  for (const icu::Locale& locale : all_locales()) {
    bool all_fast = true;
    for (TemporalKind kind : kinds) {
      for (TemporalLength length : lengths) {
        auto formatter = build_temporal_formatter(locale, kind, length);
        ASSERT_TRUE(formatter.ok()) << locale.getName();
        ++formatters;
        // This compile skips the samples check and is used only for the count; its result is
        // dropped.
        if (compile_fast_pattern(*formatter, FastPatternCheck::None)) ++unchecked;
        auto fast = compile_fast_pattern(*formatter);
        // A formatter without a fast pattern is skipped, and its whole locale is then listed as
        // going through ICU.
        if (!fast) {
          all_fast = false;
          continue;
        }
        ++compiled;
        for (const TemporalValue& value : values) {
          const std::string expected = icu_text(*formatter, value), got = fast_text(*fast, value);
          if (got == expected) continue;
          // Every mismatch is counted for the expectation below, but only the first ten are
          // reported in detail, keeping the output readable when many values differ.
          if (++mismatches <= 10)
            ADD_FAILURE() << locale.getName() << " kind " << int(kind) << " length " << int(length) << " "
                          << value.date.year << "-" << int(value.date.month) << "-" << int(value.date.day) << " "
                          << int(value.hour) << ":" << int(value.minute) << ":" << int(value.second) << ": ICU \""
                          << expected << "\", compiled \"" << got << "\"";
        }
      }
    }
    if (!all_fast) fallback_locales.push_back(locale.getName());
  }
  EXPECT_EQ(mismatches, 0u);
  std::cout << "[ compiled ] " << compiled << " of " << formatters << " formatters (" << unchecked - compiled
            << " more compiled but turned away by the samples check); " << fallback_locales.size()
            << " locales with a formatter through ICU:";
  for (const auto& name : fallback_locales) std::cout << ' ' << name;
  std::cout << '\n';
  // The common locales must all be compiled: the check would otherwise hide a regression.
  EXPECT_GT(compiled, formatters / 2);
  // Each listed common tag must compile for all nine kind and length pairs, whatever the overall
  // count.
  for (const char* tag : {"en", "en-US", "en-GB", "de", "de-DE", "fr", "fr-FR", "es", "it", "nl", "pt", "ja"}) {
    for (TemporalKind kind : kinds)
      for (TemporalLength length : lengths)
        EXPECT_TRUE(compile_fast_pattern(*build_temporal_formatter(*format_icu_locale(tag), kind, length)))
            << tag << " kind " << int(kind) << " length " << int(length);
  }
}

// Patterns at the edges of the compiled set: quoting, field widths, and the fields and
// calendars left to ICU.
TEST(TemporalFast, PatternsInsideAndOutside) {
  struct Case {
    const char* locale;
    const char16_t* pattern;
    bool compiled;
  };
  // Accepted: quoted literals, with '' giving an apostrophe; eras; years up to four letters;
  // months and standalone months up to five; weekday names; all four hour cycles up to two
  // letters; and day periods up to three letters. Each refused case names its reason inline.
  const Case cases[] = {
      {"en", u"h 'o''clock' a", true},
      {"en", u"''yy''", true},
      {"en", u"'d'd'M'M", true},
      {"en", u"GGGG GGGGG G y yy yyy yyyy", true},
      {"en", u"M MM MMM MMMM MMMMM L LL LLL LLLL LLLLL", true},
      {"en", u"E EE EEE EEEE EEEEE EEEEEE ccc cccc ccccc cccccc", true},
      {"en", u"H HH h hh K KK k kk m mm s ss a aa aaa", true},
      {"de", u"EEEE, d. MMMM y 'um' HH:mm:ss", true},
      {"en", u"yyyyy", false},     // padding past four digits
      {"en", u"MMMMMM", false},    // six letters of a month
      {"en", u"c", false},         // the local weekday number
      {"en", u"e", false},
      {"en", u"w", false},         // week of year
      {"en", u"D", false},         // day of year
      {"en", u"S", false},         // fractional seconds
      {"en", u"z", false},         // zones
      {"en", u"aaaa", false},      // wide day periods
      {"en", u"B", false},         // flexible day periods
      {"en", u"Y", false},         // week-based year
      {"en", u"hhh", false},
      {"en-u-ca-buddhist", u"d MMM y G", false},
      {"en-u-ca-japanese", u"d MMM y G", false},
      {"en-u-nu-roman", u"d MMM y", false},  // digits that are not a decimal run
  };
  const std::vector<TemporalValue> values = comparison_values();
  for (const Case& c : cases) {
    // The formatter is built from an explicit pattern instead of the locale's own, so single
    // letters can be tested one at a time.
    auto formatter = temporal_formatter_from_pattern(*format_icu_locale(c.locale), TemporalKind::DateTime,
                                                     icu::UnicodeString(c.pattern));
    ASSERT_TRUE(formatter.ok()) << utf8(c.pattern);
    auto fast = compile_fast_pattern(*formatter);
    // The check runs both ways: a refused pattern that compiles fails just as an accepted one that
    // does not.
    EXPECT_EQ(fast != nullptr, c.compiled) << c.locale << " " << utf8(c.pattern);
    if (!fast) continue;
    // ASSERT stops at the first differing value, reporting the pattern.
    for (const TemporalValue& value : values)
      ASSERT_EQ(fast_text(*fast, value), icu_text(*formatter, value)) << utf8(c.pattern);
  }
}

// The shared formatter's UTF-8 text is ICU's, through the compiled pattern inside its
// values and through ICU outside them (years before 1, leap seconds).
TEST(TemporalFast, SharedFormatterUtf8) {
  struct Case {
    const char* locale;
    TemporalKind kind;
    TemporalLength length;
    TemporalValue value;
  };
  // These values lie outside what comparison_values covers: years 0 and below and a second of 60.
  const Case cases[] = {
      {"en", TemporalKind::Date, TemporalLength::Medium, at(2024, 1, 5)},
      {"en", TemporalKind::Date, TemporalLength::Long, at(0, 12, 31)},
      {"en", TemporalKind::Date, TemporalLength::Short, at(-44, 3, 15)},
      {"de", TemporalKind::DateTime, TemporalLength::Medium, at(-9999, 1, 1, 23, 59, 59)},
      {"fr", TemporalKind::Time, TemporalLength::Medium, at(2016, 12, 31, 23, 59, 60)},
      {"en", TemporalKind::DateTime, TemporalLength::Long, at(2016, 12, 31, 23, 59, 60)},
      {"ar", TemporalKind::DateTime, TemporalLength::Short, at(2024, 2, 29, 13, 5, 9)},
      {"en-u-ca-buddhist", TemporalKind::Date, TemporalLength::Long, at(2024, 2, 29)},
  };
  for (const Case& c : cases) {
    auto shared = cached_temporal_formatter(*format_icu_locale(c.locale), c.kind, c.length);
    ASSERT_TRUE(shared.ok());
    // text starts with "kept|", so the comparison also proves that format_utf8 appends and leaves
    // earlier content in place.
    std::string text = "kept|";
    auto ok = (*shared)->format_utf8(c.value, text);
    // format gives ICU's own text, which is the reference for the UTF-8 output.
    auto icu = (*shared)->format(c.value);
    ASSERT_TRUE(ok.ok() && icu.ok());
    EXPECT_EQ(text, "kept|" + utf8(*icu)) << c.locale << " " << c.value.date.year;
  }
  auto en = cached_temporal_formatter(*format_icu_locale("en"), TemporalKind::Date, TemporalLength::Medium);
  // English medium date keeps a compiled pattern, while the Buddhist calendar has none, matching
  // its refusal in PatternsInsideAndOutside.
  EXPECT_NE((*en)->fast_pattern(), nullptr);
  auto buddhist =
      cached_temporal_formatter(*format_icu_locale("en-u-ca-buddhist"), TemporalKind::Date, TemporalLength::Long);
  EXPECT_EQ((*buddhist)->fast_pattern(), nullptr);
}
