/*
 * Checks the locale-aware number reader. parse_number_text reads plain decimals, and
 * parse_number_input takes a notation switch that also allows scientific forms. show renders each
 * result as a "state detail" string such as "valid 1234" or "incomplete unfinished_group". Most
 * cases use a hand-built English symbol set. load builds real locale data through
 * parse_format_locale and build_number_parser_data, so grouping sizes, swapped separators, native
 * digits and bidi-marked minus prefixes can be checked against actual locales. Later tests cover
 * digit-count limits, the JSON result writer, the word for each error kind, and the sharing of
 * parser data across profile names.
 */
#include <gtest/gtest.h>

#include "format_test_util.hpp"
#include "i18n/format/number_parse.hpp"
#include "i18n/format/percent.hpp"
#include "i18n/format/profiles.hpp"

#include <string>

using namespace velto::i18n::format;
using velto::i18n::format::testing::show;
using velto::i18n::format::testing::spaces;

namespace {

// Builds the symbols that "en" is expected to load, so LocaleSymbols can compare the loaded data
// against this whole value. Each digit index i maps to the one-character ASCII string for i.
NumberSymbols english() {
  NumberSymbols s;
  for (int i = 0; i < 10; ++i) s.digits[size_t(i)] = std::string(1, char('0' + i));
  s.decimal = ".";
  s.grouping = ",";
  s.minus_prefix = "-";
  s.plus_prefix = "+";
  s.numbering_system = "latn";
  // A size of 3 for both the primary and secondary group gives the 1,234,567 pattern. The "hi"
  // locale later shows a secondary size of 2.
  s.primary_group = 3;
  s.secondary_group = 3;
  return s;
}

// Uses EXPECT rather than ASSERT so that a failed lookup is reported and nullptr comes back. The
// caller's ASSERT_TRUE then stops the test. The profile name "p" is arbitrary, as
// LocaleDiagnostics shows.
std::shared_ptr<const NumberSymbols> load(std::string_view locale) {
  auto tag = parse_format_locale(locale);
  EXPECT_TRUE(tag) << locale;
  auto symbols = build_number_parser_data(*tag, "p");
  EXPECT_TRUE(symbols) << locale;
  return symbols ? *symbols : nullptr;
}


// Pairs an input text with the exact show() rendering expected for it.
struct Case {
  const char* input;
  const char* result;
};

}  // namespace

// A valid value keeps the digits as written. Grouping and a plus sign are dropped, but a minus
// sign and leading or trailing zeros stay: "+12" gives "12" while "-0012" stays "-0012".
// Whitespace is rejected, not trimmed, at either end and also for no-break and em spaces.
// "1234,567" is wrong_leading_group because a group of 4 stands before a group of 3.
TEST(NumberParse, EnglishReader) {
  const Case cases[] = {
      {"", "incomplete empty"},
      {" 1", "invalid whitespace"},
      {"1 ", "invalid whitespace"},
      {"1\u00A0", "invalid whitespace"},
      {"\u20031", "invalid whitespace"},
      {"-", "incomplete sign_without_digits"},
      {"+", "incomplete sign_without_digits"},
      {"1,234", "valid 1234"},
      {"1,234,567.5", "valid 1234567.5"},
      {"1234567", "valid 1234567"},
      {"1,23", "incomplete unfinished_group"},
      {"1,", "incomplete unfinished_group"},
      {"1,,", "incomplete unfinished_group"},
      {"1,2345", "invalid wrong_primary_group"},
      {"1234,567", "invalid wrong_leading_group"},
      {"1234,5", "incomplete unfinished_group"},
      {"1,23,456", "invalid wrong_secondary_group"},
      {"1,,234", "invalid empty_group"},
      {",234", "invalid empty_group"},
      {"1.2.3", "invalid multiple_decimal_separators"},
      {"1.", "incomplete missing_fraction_digits"},
      {".5", "incomplete missing_integer_digits"},
      {".", "incomplete missing_integer_digits"},
      {"-.5", "incomplete missing_integer_digits"},
      {"1.2,3", "invalid grouping_in_fraction"},
      {"1\u0662", "invalid foreign_or_invalid_digit"},
      {"1a", "invalid foreign_or_invalid_digit"},
      {"1,23a", "invalid foreign_or_invalid_digit"},
      {"1e5", "invalid foreign_or_invalid_digit"},
      {"--1", "invalid foreign_or_invalid_digit"},
      {"+12", "valid 12"},
      {"-0012", "valid -0012"},
      {"-0", "valid -0"},
      {"007", "valid 007"},
      {"1.50", "valid 1.50"},
      {"\xFF", "invalid foreign_or_invalid_digit"},
  };
  NumberSymbols symbols = english();
  // Streaming c.input names the failing case in the report.
  for (const Case& c : cases) EXPECT_EQ(show(parse_number_text(symbols, c.input)), c.result) << c.input;
}

// "hi" groups 3 then 2, so "12,34,567" passes. "123,456" fails because the leading group must be
// at most 2 digits, and "1,234,567" fails on its second group of 3. "de" swaps the separators, but
// the reported value always uses "." as its decimal point, for example "1,50" gives "valid 1.50".
TEST(NumberParse, LocaleSymbols) {
  auto en = load("en");
  ASSERT_TRUE(en);
  EXPECT_EQ(*en, english());

  auto hi = load("hi");
  ASSERT_TRUE(hi);
  EXPECT_EQ(hi->primary_group, 3);
  EXPECT_EQ(hi->secondary_group, 2);
  EXPECT_EQ(show(parse_number_text(*hi, "12,34,567")), "valid 1234567");
  EXPECT_EQ(show(parse_number_text(*hi, "123,456")), "invalid wrong_leading_group");
  EXPECT_EQ(show(parse_number_text(*hi, "1,234,567")), "invalid wrong_secondary_group");

  auto de = load("de");
  ASSERT_TRUE(de);
  EXPECT_EQ(de->decimal, ",");
  EXPECT_EQ(de->grouping, ".");
  EXPECT_EQ(show(parse_number_text(*de, "1,50")), "valid 1.50");
  EXPECT_EQ(show(parse_number_text(*de, "1.234,5")), "valid 1234.5");
  EXPECT_EQ(show(parse_number_text(*de, "1,2,3")), "invalid multiple_decimal_separators");

  auto arab = load("ar-u-nu-arab");
  ASSERT_TRUE(arab);
  EXPECT_EQ(arab->numbering_system, "arab");
  EXPECT_EQ(arab->digits[0], "\u0660");
  EXPECT_EQ(arab->digits[9], "\u0669");
  EXPECT_EQ(arab->minus_prefix, "\u061C-");
  // U+066C acts as the group separator and U+066B as the decimal separator here. The result comes
  // back in ASCII as -1234.5 with the bidi-marked minus prefix consumed.
  EXPECT_EQ(show(parse_number_text(*arab, "\u061C-\u0661\u066C\u0662\u0663\u0664\u066B\u0665")), "valid -1234.5");
  // Once a locale uses native digits, ASCII digits count as foreign.
  EXPECT_EQ(show(parse_number_text(*arab, "12")), "invalid foreign_or_invalid_digit");

  auto latn = load("ar-u-nu-latn");
  ASSERT_TRUE(latn);
  EXPECT_EQ(latn->numbering_system, "latn");
  EXPECT_EQ(latn->digits[1], "1");

  auto fa = load("fa");
  ASSERT_TRUE(fa);
  EXPECT_EQ(fa->numbering_system, "arabext");
  EXPECT_EQ(fa->digits[5], "\u06F5");
  EXPECT_EQ(fa->minus_prefix, "\u200E\u2212");

  auto roman = load("en-u-nu-roman");  // algorithmic: the formatters write Latin digits
  ASSERT_TRUE(roman);
  EXPECT_EQ(roman->numbering_system, "latn");
  EXPECT_EQ(roman->digits[7], "7");
}

// The exponent moves the decimal point exactly and the value is shown in plain form, so "1.5e-3"
// gives 0.0015 and "0e2" keeps three zeros. An exponent written beyond ±32767 is
// exponent_out_of_range. A legal exponent that pushes a digit past the allowed positions is
// number_out_of_range, as with "10e32767". " 1e5E" shows that a second exponent is reported before
// the leading space. Grouping rules still apply to the mantissa.
TEST(NumberParse, Scientific) {
  const Case cases[] = {
      {"1.5e3", "valid 1500"},
      {"1.5E3", "valid 1500"},
      {"1.5e-3", "valid 0.0015"},
      {"1.5e+3", "valid 1500"},
      {"12e-1", "valid 1.2"},
      {"0e2", "valid 000"},
      {"-2e2", "valid -200"},
      {"1,234e1", "valid 12340"},
      {"1e5e5", "invalid multiple_exponents"},
      {" 1e5E", "invalid multiple_exponents"},
      {"e5", "incomplete empty"},
      {"1,2e5", "incomplete unfinished_group"},
      {"1e", "incomplete missing_exponent_digits"},
      {"1e-", "incomplete missing_exponent_digits"},
      {"1e+", "incomplete missing_exponent_digits"},
      {"1e--5", "invalid foreign_or_invalid_exponent_digit"},
      {"1e5 ", "invalid foreign_or_invalid_exponent_digit"},
      {"1e\u0665", "invalid foreign_or_invalid_exponent_digit"},
      {"1e32767", "valid 1"},  // checked by length below
      {"1e32768", "invalid exponent_out_of_range"},
      {"1e99999999999999999999", "invalid exponent_out_of_range"},
      {"1e-32767", "valid 0.0"},
      {"10e32767", "invalid number_out_of_range"},
      {"0.1e-32768", "invalid exponent_out_of_range"},
      {"0.01e-32767", "invalid number_out_of_range"},
      {"00e32767", "valid 0"},
  };
  NumberSymbols symbols = english();
  for (const Case& c : cases) {
    std::string got = show(parse_number_input(symbols, NumberNotation::DecimalOrScientific, c.input));
    std::string_view expected = c.result;
    // Results longer than 40 characters are cut to the expected length. For "1e32767", only the
    // prefix "valid 1" is compared here; the full size is checked just below.
    if (got.size() > 40) got = got.substr(0, expected.size());
    EXPECT_EQ(got, expected) << c.input;
  }
  auto big = parse_number_input(symbols, NumberNotation::DecimalOrScientific, "1e32767");
  ASSERT_TRUE(big.value);
  // That is a 1 followed by 32767 zeros.
  EXPECT_EQ(big.value->size(), 32768u);
  // Under plain Decimal notation, 'e' is just another foreign character.
  EXPECT_EQ(show(parse_number_input(symbols, NumberNotation::Decimal, "1e3")), "invalid foreign_or_invalid_digit");

  auto arab = load("ar-u-nu-arab");
  ASSERT_TRUE(arab);
  EXPECT_EQ(show(parse_number_input(*arab, NumberNotation::DecimalOrScientific, "\u0661e\u0662")), "valid 100");
  // The exponent digits must also use the locale's digits, while the marker stays ASCII 'e'.
  EXPECT_EQ(show(parse_number_input(*arab, NumberNotation::DecimalOrScientific, "\u0661e2")),
            "invalid foreign_or_invalid_exponent_digit");
}

// 32768 integer digits are the limit: show returns "valid " (6 characters) plus every digit, and
// one more digit fails. Twenty thousand well-formed ",000" groups give 60001 digits, which fails
// on size rather than grouping. A text made only of commas ends as unfinished_group.
TEST(NumberParse, HostileInputs) {
  NumberSymbols symbols = english();
  std::string digits(32768, '9');
  EXPECT_EQ(show(parse_number_text(symbols, digits)).size(), 6u + digits.size());
  EXPECT_EQ(show(parse_number_text(symbols, digits + "9")), "invalid number_out_of_range");
  EXPECT_EQ(show(parse_number_text(symbols, "0." + std::string(40000, '1'))), "invalid number_out_of_range");
  std::string grouped = "1";
  for (int i = 0; i < 20000; ++i) grouped += ",000";
  EXPECT_EQ(show(parse_number_text(symbols, grouped)), "invalid number_out_of_range");
  EXPECT_EQ(show(parse_number_text(symbols, std::string(100000, ','))), "incomplete unfinished_group");
}

// The JSON always has the three keys state, value and error, with null in place of whichever of
// value or error does not apply.
TEST(NumberParse, ResultJsonAndWords) {
  EXPECT_EQ(*write_number_parse_result(parse_number_text(english(), "1,23")),
            R"({"state":"incomplete","value":null,"error":"unfinished_group"})");
  EXPECT_EQ(*write_number_parse_result(parse_number_text(english(), "-1.50")),
            R"({"state":"valid","value":"-1.50","error":null})");
  EXPECT_EQ(word(ParseState::Ambiguous), "ambiguous");
  const char* words[] = {"empty", "whitespace", "sign_without_digits", "multiple_decimal_separators",
                         "missing_integer_digits", "missing_fraction_digits", "empty_group", "unfinished_group",
                         "grouping_not_allowed", "wrong_primary_group", "wrong_secondary_group",
                         "wrong_leading_group", "foreign_or_invalid_digit", "grouping_in_fraction",
                         "number_out_of_range", "multiple_exponents", "missing_exponent_digits",
                         "foreign_or_invalid_exponent_digit", "exponent_out_of_range", "bidi_control",
                         "missing_percent_affix", "wrong_percent_affix"};
  // Casting the index to NumberParseErrorKind relies on the words array following the enum order,
  // one entry per kind.
  for (size_t i = 0; i < std::size(words); ++i) EXPECT_EQ(word(NumberParseErrorKind(i)), words[i]);
  // count_chars counts code points: U+0661 takes two UTF-8 bytes but counts once, so the result is
  // 3.
  EXPECT_EQ(count_chars("a\u0661b"), 3u);
  // text_contains takes the needle first and the haystack second.
  EXPECT_TRUE(text_contains(",", "1,2"));
  EXPECT_FALSE(text_contains(",", "12"));
}

// Group sizes of 0 disable grouping. A separator is then rejected as grouping_not_allowed, while
// ungrouped digits still parse.
TEST(NumberParse, GroupingNotAllowed) {
  NumberSymbols symbols = english();
  symbols.primary_group = 0;
  symbols.secondary_group = 0;
  EXPECT_EQ(show(parse_number_text(symbols, "1,234")), "invalid grouping_not_allowed");
  EXPECT_EQ(show(parse_number_text(symbols, "1234")), "valid 1234");
}

TEST(NumberParse, LocaleDiagnostics) {
  auto tag = parse_format_locale("en");
  ASSERT_TRUE(tag);
  auto ok = build_number_parser_data(*tag, "x");
  ASSERT_TRUE(ok);
  // The same data serves every profile name.
  auto again = build_number_parser_data(*tag, "y");
  ASSERT_TRUE(again);
  // This compares raw pointers, not values, so both profile names must receive the very same
  // shared object.
  EXPECT_EQ(ok->get(), again->get());
}
