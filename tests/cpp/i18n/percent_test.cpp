/*
 * Tests the percent parser for a few locales. `load` turns a locale string into a format tag and
 * builds per-locale parser data, which holds three sign patterns and the number symbols. The data
 * tests check those patterns and the sample cut that derives one pattern from formatted text. The
 * parse tests send strings through `parse_percent_input` in Required or Omit affix mode and
 * compare the `show` rendering of each result. `percent_text_to_ratio`, the step that turns an
 * already parsed number into a ratio by dividing by a hundred, is tested alone in Ratio.
 */
#include <gtest/gtest.h>

#include "format_test_util.hpp"
#include "i18n/format/percent.hpp"
#include "i18n/format/profiles.hpp"

#include <string>

using namespace velto::i18n::format;
using velto::i18n::format::testing::show;
using velto::i18n::format::testing::spaces;

namespace {

// Uses EXPECT, not ASSERT, so a bad locale records a failure and returns null; each caller must
// ASSERT_TRUE the pointer before dereferencing it.
std::shared_ptr<const PercentParserData> load(std::string_view locale) {
  auto tag = parse_format_locale(locale);
  EXPECT_TRUE(tag) << locale;
  // "share" is the profile name handed to the builder along with the tag.
  auto data = build_percent_parser_data(*tag, "share");
  // The ternary reads `data.error()` only when no data was built.
  EXPECT_TRUE(data) << locale << ": " << (data ? "" : data.error().message);
  return data ? *data : nullptr;
}


// One table row: the input text and the expected `show` string, a state word followed by the ratio
// or the error kind.
struct Case {
  const char* input;
  const char* result;
};

// Looks for the left-to-right mark, the right-to-left mark and the Arabic letter mark anywhere in
// the string.
bool has_bidi_mark(std::string_view s) {
  return s.find("\u200E") != s.npos || s.find("\u200F") != s.npos || s.find("\u061C") != s.npos;
}

}  // namespace

TEST(PercentData, Patterns) {
  auto en = load("en");
  ASSERT_TRUE(en);
  // Index 0 is the minus pattern, 1 the explicit plus pattern and 2 the unsigned one; the third
  // field is true only in the minus pattern.
  EXPECT_EQ(en->patterns[0], (PercentPattern{"-", "%", true}));
  EXPECT_EQ(en->patterns[1], (PercentPattern{"+", "%", false}));
  EXPECT_EQ(en->patterns[2], (PercentPattern{"", "%", false}));

  auto tr = load("tr");
  ASSERT_TRUE(tr);
  // Turkish puts the sign before the number, so the unsigned pattern has "%" as its prefix and an
  // empty suffix.
  EXPECT_EQ(tr->patterns[2], (PercentPattern{"%", "", false}));

  // Arabic digits: the Arabic percent sign, and the data's bidi marks stripped.
  for (const char* locale : {"ar-u-nu-arab", "fa", "ar-u-nu-latn", "he"}) {
    auto data = load(locale);
    ASSERT_TRUE(data);
    for (const PercentPattern& p : data->patterns) {
      EXPECT_FALSE(has_bidi_mark(p.prefix) || has_bidi_mark(p.suffix)) << locale;
      // Only Arabic-digit numbering systems must swap "%" for U+066A; "ar-u-nu-latn" and "he" only
      // have to lose their marks.
      if (data->symbols.numbering_system == "arab" || data->symbols.numbering_system == "arabext") {
        EXPECT_EQ((p.prefix + p.suffix).find('%'), std::string::npos) << locale;
        EXPECT_NE((p.prefix + p.suffix).find("\u066A"), std::string::npos) << locale;
      }
    }
  }
  // The number symbols keep theirs.
  auto arab = load("ar-u-nu-arab");
  ASSERT_TRUE(arab);
  // The letter mark stays in the minus symbol, so mark stripping applies only to the percent
  // patterns.
  EXPECT_EQ(arab->symbols.minus_prefix, "\u061C-");
}

TEST(PercentData, SampleCut) {
  // The cut drops the leading mark and takes what surrounds the number as the pattern: "-" before
  // it and a no-break space plus "%" after it.
  auto cut = check_percent_sample("\u200E-1,234,567.89\u00A0%", "1,234,567.89", true, "p");
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, (PercentPattern{"-", "\u00A0%", true}));
  // The digits differ from the expected number, so no cut exists. The quote in the profile name
  // comes back escaped in the message.
  auto missing = check_percent_sample("-123,456,789%", "1,234,567.89", true, "p\"");
  ASSERT_FALSE(missing);
  EXPECT_STREQ(missing.error().code, "I18N_PERCENT_PARSE_DATA");
  EXPECT_EQ(missing.error().message, "percent profile \"p\\\"\" did not preserve its localized number");
}

TEST(PercentParse, RequiredAffix) {
  auto en = load("en");
  ASSERT_TRUE(en);
  const Case cases[] = {
      {"12.5%", "valid 0.125"},
      {"-3%", "valid -0.03"},
      {"+3%", "valid 0.03"},
      {"100%", "valid 1.00"},
      {"0%", "valid 0.00"},
      {"1,234.5%", "valid 12.345"},
      {"-0%", "valid -0.00"},
      {"\u200E12%", "valid 0.12"},
      {"12%\u200F", "valid 0.12"},
      {"\u202A12%", "invalid bidi_control"},
      {"12%\u2069", "invalid bidi_control"},
      {"12", "incomplete missing_percent_affix"},
      {"", "incomplete missing_percent_affix"},
      {"%", "incomplete empty"},
      {"-%", "incomplete empty"},
      {"12 %", "invalid whitespace"},
      {"%12", "invalid wrong_percent_affix"},
      {"12\u066A", "invalid wrong_percent_affix"},
      {"1,23%", "incomplete unfinished_group"},
      {"1.%", "incomplete missing_fraction_digits"},
      // A sign inside a pattern that carries one is no number.
      {"--3%", "invalid wrong_percent_affix"},
      {"-+3%", "invalid wrong_percent_affix"},
      {"+-3%", "invalid wrong_percent_affix"},
      {"++3%", "invalid wrong_percent_affix"},
  };
  // Required mode needs the en pattern around the number. A single LRM or RLM at either end is
  // allowed, but embedding and isolate controls fail, and any doubled sign matches no pattern.
  for (const Case& c : cases) EXPECT_EQ(show(parse_percent_input(*en, PercentAffix::Required, c.input)), c.result) << c.input;
}

TEST(PercentParse, OmittedAffixAndLocales) {
  auto en = load("en");
  ASSERT_TRUE(en);
  const Case omitted[] = {
      {"12.5", "valid 0.125"}, {"-3", "valid -0.03"}, {"12%", "invalid foreign_or_invalid_digit"},
      {"1,2", "incomplete unfinished_group"}, {"", "incomplete empty"},
  };
  // In Omit mode a trailing "%" is a stray character, not an affix, and empty input reports
  // `empty`, not a missing affix.
  for (const Case& c : omitted) EXPECT_EQ(show(parse_percent_input(*en, PercentAffix::Omit, c.input)), c.result) << c.input;

  auto de = load("de");
  ASSERT_TRUE(de);
  // German writes a comma decimal and a no-break space before "%".
  EXPECT_EQ(show(parse_percent_input(*de, PercentAffix::Required, "12,5\u00A0%")), "valid 0.125");
  EXPECT_EQ(show(parse_percent_input(*de, PercentAffix::Required, "-12,5\u00A0%")), "valid -0.125");

  auto arab = load("ar-u-nu-arab");
  ASSERT_TRUE(arab);
  // What the locale's own format writes reads back.
  std::string typed = "\u061C-\u0661\u0662\u066B\u0665\u066A\u061C";
  EXPECT_EQ(show(parse_percent_input(*arab, PercentAffix::Required, typed)), "valid -0.125");
  EXPECT_EQ(show(parse_percent_input(*arab, PercentAffix::Required, "\u0661\u0662%")), "invalid wrong_percent_affix");
}

TEST(PercentParse, Ratio) {
  const Case cases[] = {
      {"12.5", "valid 0.125"}, {"-3", "valid -0.03"}, {"100", "valid 1.00"},
      {"0", "valid 0.00"},     {"007", "valid 0.07"}, {"1.50", "valid 0.0150"},
  };
  // Dividing by a hundred moves the decimal point and keeps every digit: "1.50" gives "0.0150",
  // "100" gives "1.00", and "007" gives "0.07" without the leading zeros.
  for (const Case& c : cases) EXPECT_EQ(show(percent_text_to_ratio(NumberParseResult::valid(c.input), false)), c.result);
  // A true flag makes the result negative whatever the input sign, so "3" and "-3" both give
  // -0.03.
  EXPECT_EQ(show(percent_text_to_ratio(NumberParseResult::valid("3"), true)), "valid -0.03");
  EXPECT_EQ(show(percent_text_to_ratio(NumberParseResult::valid("-3"), true)), "valid -0.03");
  auto incomplete = NumberParseResult::failed(ParseState::Incomplete, NumberParseErrorKind::UnfinishedGroup);
  // A failed parse result comes back unchanged.
  EXPECT_EQ(percent_text_to_ratio(incomplete, true), incomplete);
  // A fraction of 32767 digits moved two places leaves the decimal's range, and text that is not a
  // number gets the same error.
  std::string deep = "0." + std::string(32767, '1');
  EXPECT_EQ(show(percent_text_to_ratio(NumberParseResult::valid(deep), false)), "invalid number_out_of_range");
  EXPECT_EQ(show(percent_text_to_ratio(NumberParseResult::valid("x"), false)), "invalid number_out_of_range");
}
