/*
 * Checks the exact decimal type and the formatters built on it. parse_exact_decimal turns text
 * into significant digits plus position bounds. multiply_pow10 and round_half_away_from_zero
 * change that value in place, and decimal_to_plain_text writes it back out. format_number_value,
 * format_percent_value and format_currency_value first look up a named profile, then validate the
 * locale and the value, then render with the locale's symbols. Local wrappers fix one profile map
 * per formatter and render results through show as "ok: text" or "CODE: message". The later tests
 * cover the currency rounding table, percent-sign localisation, and the shared formatter cache
 * under concurrent use and under a size cap.
 */
#include <gtest/gtest.h>

#include "format_test_util.hpp"
#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/format_cache.hpp"
#include "i18n/format/number_icu.hpp"
#include "i18n/format/numbers.hpp"
#include "i18n/format/profiles.hpp"
#include "support/quoted.hpp"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

using namespace velto::i18n::format;
using velto::i18n::format::testing::show;
using velto::i18n::format::testing::spaces;

namespace {


// Folds success and failure into one string so that both compare directly against the expected
// text.
std::string plain(std::string_view text) {
  auto d = parse_exact_decimal(text);
  return d ? decimal_to_plain_text(*d) : std::string("error: ") + d.error();
}

// Each map holds a single default-constructed profile under the name that the wrapper below passes
// in.
ProfileMap<NumberProfile> number_profiles() { return {{"default", {}}}; }
ProfileMap<PercentProfile> percent_profiles() { return {{"share", {}}}; }
ProfileMap<EmptyProfile> currency_profiles() { return {{"money", {}}}; }

std::string number(std::string_view locale, std::string_view value) {
  return show(format_number_value(number_profiles(), locale, "default", value));
}
std::string percent(std::string_view locale, std::string_view value) {
  return show(format_percent_value(percent_profiles(), locale, "share", value));
}
std::string currency(std::string_view locale, std::string_view value, std::string_view code) {
  return show(format_currency_value(currency_profiles(), locale, "money", value, code));
}


}  // namespace

// Plain text keeps the sign and every written zero. It accepts a bare leading "." (".5" gives
// "0.5"), which the input reader rejects. Exponents are expanded, but only a minus may follow the
// 'e', so "1e+5" fails. "1e-32768" gives "0." plus 32767 zeros and a "1", which is 32770
// characters, and one step further is out of range.
TEST(ExactDecimal, TextForms) {
  struct Case {
    const char* text;
    const char* plain;
  };
  const Case cases[] = {
      {"0", "0"},         {"-0", "-0"},         {"+5", "+5"},         {"007", "007"},
      {"1.50", "1.50"},   {"-0.0", "-0.0"},     {".5", "0.5"},        {"1e3", "1000"},
      {"1E3", "1000"},    {"1.5e3", "1500"},    {"1.50e1", "15.0"},   {"1e-3", "0.001"},
      {"12e-1", "1.2"},   {"0e2", "000"},       {"-2.5e0", "-2.5"},   {"000.000", "000.000"},
      {"", "error: Failed to parse the input string"},
      {"-", "error: Failed to parse the input string"},
      {"+", "error: Failed to parse the input string"},
      {" 5", "error: Failed to parse the input string"},
      {"5 ", "error: Failed to parse the input string"},
      {"1.", "error: Failed to parse the input string"},
      {".", "error: Failed to parse the input string"},
      {"1.2.3", "error: Failed to parse the input string"},
      {"1,000", "error: Failed to parse the input string"},
      {"e5", "error: Failed to parse the input string"},
      {"1e", "error: Failed to parse the input string"},
      {"1e-", "error: Failed to parse the input string"},
      {"1e+5", "error: Failed to parse the input string"},
      {"1e5e5", "error: Failed to parse the input string"},
      {"1.e5", "error: Failed to parse the input string"},
      {"--1", "error: Failed to parse the input string"},
      {"0x10", "error: Failed to parse the input string"},
      {"\xD9\xA1", "error: Failed to parse the input string"},
      {"1e32768", "error: Magnitude or number of digits exceeded"},
      {"1e-32769", "error: Magnitude or number of digits exceeded"},
      {"1e999999999999999999999", "error: Magnitude or number of digits exceeded"},
  };
  for (const Case& c : cases) EXPECT_EQ(plain(c.text), c.plain) << c.text;
  EXPECT_EQ(plain("1e32767").size(), 32768u);
  EXPECT_EQ(plain("1e-32768").size(), 32770u);
}

TEST(ExactDecimal, DigitLimits) {
  // 32768 digits on either side fit; one more does not.
  std::string integer(32768, '7');
  EXPECT_EQ(plain(integer), integer);
  EXPECT_EQ(plain(integer + "7"), "error: Magnitude or number of digits exceeded");
  std::string fraction = "0." + std::string(32768, '3');
  EXPECT_EQ(plain(fraction), fraction);
  EXPECT_EQ(plain(fraction + "3"), "error: Magnitude or number of digits exceeded");
  // An exponent can bring an over-long text back into range.
  EXPECT_EQ(plain(std::string(40000, '1') + "e-10000").size(), 40001u);
}

// digits keeps only the significant run, "1234". magnitude 1 is the tens place of the leading 1.
// upper 3 and lower -4 keep the written span of four integer and four fraction digits, zeros
// included.
TEST(ExactDecimal, Positions) {
  auto d = parse_exact_decimal("0012.3400");
  ASSERT_TRUE(d);
  EXPECT_EQ(d->digits, "1234");
  EXPECT_EQ(d->magnitude, 1);
  EXPECT_EQ(d->upper, 3);
  EXPECT_EQ(d->lower, -4);
  auto zero = parse_exact_decimal("-0.00");
  ASSERT_TRUE(zero);
  EXPECT_TRUE(zero->is_zero());
  EXPECT_TRUE(zero->negative());
  EXPECT_EQ(zero->fraction_digits(), 2u);
}

// A shift moves the written span too, so "0.5" times 10^2 gives "050". The shift fails when the
// top of the span would pass position 32767: "1e32766" fits with a shift of 1 but not 2. "0e32767"
// fails for the same reason even though it is zero. When a shift fails, the expected text is a
// zero carrying the original sign. Rounding pads to the requested places, sends ties away from
// zero, and lets a carry reach new digits: "999.995" gives "1000.00".
TEST(ExactDecimal, Pow10AndRounding) {
  struct Case {
    const char* value;
    int exponent;
    const char* result;
    bool fits;
  };
  const Case shifts[] = {
      {"12.5", -2, "0.125", true}, {"100", -2, "1.00", true}, {"0", -2, "0.00", true},
      {"-3", -2, "-0.03", true},   {"0.5", 2, "050", true},   {"0.125", 2, "012.5", true},
      {"0.50", 2, "050", true},     {"1e32766", 1, "1e32767", true}, {"1e32766", 2, "0", false},
      {"0e32767", 1, "0", false},  {"-1", -32769, "-0", false},
  };
  for (const Case& c : shifts) {
    auto d = parse_exact_decimal(c.value);
    ASSERT_TRUE(d) << c.value;
    EXPECT_EQ(multiply_pow10(*d, c.exponent), c.fits) << c.value;
    EXPECT_EQ(decimal_to_plain_text(*d), plain(c.result)) << c.value;
  }
  const Case rounds[] = {
      {"2.345", 2, "2.35", true},   {"-2.345", 2, "-2.35", true}, {"12.5", 0, "13", true},
      {"12", 2, "12.00", true},     {"12.5", 2, "12.50", true},   {"2.344", 2, "2.34", true},
      {"999.995", 2, "1000.00", true}, {"0.004", 2, "0.00", true}, {"-0.005", 2, "-0.01", true},
      {"0.0005", 3, "0.001", true}, {"1234.5678", 4, "1234.5678", true}, {"9.5", 0, "10", true},
      {"0.5", 0, "1", true},        {"0.49", 0, "0", true},
  };
  for (const Case& c : rounds) {
    auto d = parse_exact_decimal(c.value);
    ASSERT_TRUE(d) << c.value;
    EXPECT_EQ(round_half_away_from_zero(*d, uint8_t(c.exponent)), c.fits) << c.value;
    EXPECT_EQ(decimal_to_plain_text(*d), c.result) << c.value;
  }
  auto nines = parse_exact_decimal(std::string(32768, '9') + ".5");
  ASSERT_TRUE(nines);
  // Rounding up would need a 1 followed by 32768 zeros, which is one integer digit past the limit,
  // so it reports failure.
  EXPECT_FALSE(round_half_away_from_zero(*nines, 0));
}

// Checks run in the order profile, locale, value: an unknown profile is reported even when the
// locale and value are also bad. The profile name is quoted with escapes, so "x\n" appears as x\n.
TEST(Profiles, LookupsAndOrderOfChecks) {
  EXPECT_EQ(number("en", "1"), "ok: 1");
  EXPECT_EQ(show(format_number_value(number_profiles(), "en!", "Default", " 5")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown number format profile \"Default\"");
  EXPECT_EQ(number("en!", " 5"),
            "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid");
  EXPECT_EQ(number("en", " 5"), "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \" 5\": Failed to parse the input string");
  EXPECT_EQ(number("en", std::string(40000, '1')),
            "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"" + std::string(40000, '1') +
                "\": Magnitude or number of digits exceeded");
  auto missing = lookup_percent_profile(percent_profiles(), "x\n");
  ASSERT_FALSE(missing);
  EXPECT_STREQ(missing.error().code, "I18N_FORMAT_PROFILE_UNKNOWN");
  EXPECT_EQ(missing.error().message, "unknown percent format profile \"x\\n\"");
  EXPECT_EQ(profile_data_error("relative_time", "r", "U_MISSING_RESOURCE_ERROR").message,
            "could not construct relative_time profile \"r\": U_MISSING_RESOURCE_ERROR");
}

// Every written digit survives: trailing zeros, leading zeros, "+0", and digit counts beyond what
// a double holds. Locale tags match regardless of case, and a -u-nu- extension chooses the digit
// set.
TEST(NumberFormat, ExactDigitsSignsAndGrouping) {
  struct Case {
    const char* locale;
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {"en", "1234567.891", "1,234,567.891"},
      {"en", "1.50", "1.50"},
      {"en", "1.000", "1.000"},
      {"en", "-0", "-0"},
      {"en", "-0.00", "-0.00"},
      {"en", "+5", "+5"},
      {"en", "+0", "+0"},
      {"en", "-1234.5", "-1,234.5"},
      {"en", "1e3", "1,000"},
      {"en", "1.5e-3", "0.0015"},
      {"en", "007", "007"},
      {"en", "0.1234567890123456789", "0.1234567890123456789"},
      {"en", "123456789012345678901234567890", "123,456,789,012,345,678,901,234,567,890"},
      {"de", "-1234567.5", "-1.234.567,5"},
      {"hi", "1234567", "12,34,567"},
      {"ar-u-nu-arab", "-1234.50", "؜-١٬٢٣٤٫٥٠"},
      {"ar-u-nu-latn", "1234.5", "1,234.5"},
      {"fa", "12", "۱۲"},
      {"en-u-nu-thai", "12", "๑๒"},
      {"EN-us", "1234", "1,234"},
  };
  for (const Case& c : cases) EXPECT_EQ(number(c.locale, c.value), std::string("ok: ") + c.text) << c.locale << " " << c.value;
}

TEST(NumberFormat, HostileSizes) {
  // Every digit of a 32768-digit integer and of a 32768-digit fraction is written.
  std::string digits(32768, '5');
  auto big = format_number_value(number_profiles(), "en-u-nu-latn", "default", digits);
  ASSERT_TRUE(big);
  // 32768 digits in groups of three need (32768 − 1) / 3 = 10922 separators.
  EXPECT_EQ(big->size(), 32768u + 32767u / 3);
  std::string fraction = "0." + std::string(2000, '0');
  auto zeros = format_number_value(number_profiles(), "en", "default", fraction);
  ASSERT_TRUE(zeros);
  EXPECT_EQ(*zeros, fraction);  // beyond ICU's 999-digit precision limit
  auto mixed = format_number_value(number_profiles(), "en", "default", "1." + std::string(1500, '2') + "000");
  ASSERT_TRUE(mixed);
  EXPECT_EQ(*mixed, "1." + std::string(1500, '2') + "000");
  auto arab = format_number_value(number_profiles(), "ar-u-nu-arab", "default", "0." + std::string(1000, '0'));
  ASSERT_TRUE(arab);
  // Each Arabic-Indic digit takes two UTF-8 bytes, so the last two bytes must hold a native zero.
  EXPECT_EQ(arab->substr(arab->size() - 2), "٠");
  // Leading zeros past ICU's integer width limit are written and grouped like the rest.
  auto wide = format_number_value(number_profiles(), "en", "default", std::string(1000, '0') + "1");
  ASSERT_TRUE(wide);
  std::string grouped = "00";  // 1001 digits
  // 1001 = 2 + 333 × 3, so the text starts with "00" followed by 333 groups, the last being
  // ",001".
  for (int i = 0; i < 333; ++i) grouped += i == 332 ? ",001" : ",000";
  EXPECT_EQ(*wide, grouped);
  auto indian = format_number_value(number_profiles(), "hi", "default", "0e1200");
  ASSERT_TRUE(indian);
  EXPECT_EQ(indian->substr(indian->size() - 9), "00,00,000");
  // 1201 zeros form a final group of 3 and 599 pairs, which is 600 groups and therefore 599
  // separators.
  EXPECT_EQ(indian->size(), 1201u + 599u);
  auto plain_zeros = format_number_value(number_profiles(), "es", "default", "0e1500");
  ASSERT_TRUE(plain_zeros);
  // Counting '0' bytes confirms that all 1501 digits are written without depending on the locale's
  // separator.
  EXPECT_EQ(std::count(plain_zeros->begin(), plain_zeros->end(), '0'), 1501);
  auto arabic = format_number_value(number_profiles(), "ar-u-nu-arab", "default", "0e1000");
  ASSERT_TRUE(arabic);
  // Padded leading zeros are written in native digits too.
  EXPECT_EQ(arabic->substr(0, 2), "\u0660");
}

// The ratio is multiplied by 100 exactly. Unlike plain numbers, the leading zero created by
// scaling is not shown: "0.50" and "00.5" both give 50%. Locales with Arabic-script digit sets use
// U+066A instead of the ASCII percent sign. A bad profile is reported first, then the locale, then
// the value. Grouped input such as "1,5" is not an exact decimal.
TEST(PercentFormat, ScalingSignsAndArabicSign) {
  struct Case {
    const char* locale;
    const char* value;
    const char* text;
  };
  const Case cases[] = {
      {"en", "0", "0%"},
      {"en", "0.5", "50%"},
      {"en", "0.125", "12.5%"},
      {"en", "0.50", "50%"},
      {"en", "-0.03", "-3%"},
      {"en", "+0.1", "+10%"},
      {"en", "12.34567", "1,234.567%"},
      {"de", "0.5", "50 %"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spaces(percent(c.locale, c.value)), std::string("ok: ") + c.text) << c.locale << " " << c.value;
  std::string arab = percent("ar-u-nu-arab", "0.5");
  EXPECT_NE(arab.find("٪"), std::string::npos) << arab;
  EXPECT_EQ(arab.find('%'), std::string::npos) << arab;
  EXPECT_NE(percent("fa", "0.5").find("٪"), std::string::npos);

  EXPECT_EQ(show(format_percent_value(percent_profiles(), "en!", "x", "z")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown percent format profile \"x\"");
  EXPECT_EQ(percent("en!", "z"), "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid");
  EXPECT_EQ(percent("en", "1,5"), "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"1,5\": Failed to parse the input string");
  // The highest shown position may reach 32767 after scaling, not more; zero never fails.
  EXPECT_EQ(percent("en", std::string(32767, '1')),
            "I18N_PERCENT_VALUE: percent ratio is too large to multiply by 100");
  EXPECT_TRUE(format_percent_value(percent_profiles(), "en", "share", std::string(32766, '1')));
  EXPECT_EQ(percent("en", std::string(32767, '0')), "ok: 0%");
  EXPECT_EQ(percent("en", "00.5"), "ok: 50%");
}

// Each currency's fraction digits come from the fixed table, rounding half away from zero, so
// "-2.345" in USD gives -$2.35. A code missing from the table, such as XYZ, gets two digits. The
// code's shape is validated after the profile and before the locale, which is why a bad code is
// reported even with "en!".
TEST(CurrencyFormat, FixedTableAndRounding) {
  struct Case {
    const char* locale;
    const char* value;
    const char* code;
    const char* text;
  };
  const Case cases[] = {
      {"en", "1234.5", "USD", "$1,234.50"},
      {"en", "2.345", "USD", "$2.35"},
      {"en", "-2.345", "USD", "-$2.35"},
      {"en", "12", "USD", "$12.00"},
      {"en", "1234.5", "JPY", "¥1,235"},
      {"en", "12.5", "JPY", "¥13"},
      {"en", "2.3456", "BHD", "BHD 2.346"},
      {"en", "2.34565", "CLF", "CLF 2.3457"},
      // The table, not the current CLDR data, decides these digits.
      {"en", "1234.56", "HUF", "HUF 1,235"},
      {"en", "1234.56", "COP", "COP 1,235"},
      {"en", "1234.5", "RSD", "RSD 1,234.50"},
      {"en", "12", "XYZ", "XYZ 12.00"},
      {"en", "1e3", "USD", "$1,000.00"},
      {"de", "1234.5", "EUR", "1.234,50 €"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(spaces(currency(c.locale, c.value, c.code)), std::string("ok: ") + c.text) << c.value << " " << c.code;

  EXPECT_EQ(show(format_currency_value(currency_profiles(), "en!", "x", "z", "usd")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown currency format profile \"x\"");
  for (const char* code : {"usd", "US", "USDX", "", "U\u00DCD", "US1"})
    EXPECT_EQ(currency("en!", "z", code), "I18N_CURRENCY_CODE: currency code must be exactly three uppercase ASCII "
                                          "letters; got " + velto::support::quoted(code)) << code;
  EXPECT_EQ(currency("en!", "z", "USD"),
            "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid");
  EXPECT_EQ(currency("en", "", "USD"), "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"\": Failed to parse the input string");
  EXPECT_EQ(currency("en", "-", "USD"), "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"-\": Failed to parse the input string");
}

// The codes in each group are separated by single spaces, so stepping by 4 reads every
// three-letter code. The first literal ends in a space so the step still lines up across the
// joined literals. The final count of 70 guards against that layout drifting.
TEST(CurrencyFormat, RoundingTable) {
  struct Group {
    const char* codes;
    CurrencyRounding rounding;
  };
  const Group groups[] = {
      {"ADP AFN ALL BIF BYR CLP COP DJF ESP GNF IDR IQD IRR ISK ITL JPY KMF KPW KRW LAK LBP LUF MGA MGF MMK "
       "MRO PKR PYG RWF SLL SOS STD SYP TMM TRL UGX UYI VND VUV XAF XOF XPF YER ZMK ZWD",
       {0, 0, std::nullopt, std::nullopt}},
      {"BHD JOD KWD LYD OMR TND", {3, 0, std::nullopt, std::nullopt}},
      {"CLF UYW", {4, 0, std::nullopt, std::nullopt}},
      {"AMD CRC CZK GYD MNT MUR NOK RSD SEK TWD TZS UZS VEF", {2, 0, 0, 0}},
      {"CAD CHF", {2, 0, std::nullopt, 5}},
      {"DKK", {2, 0, std::nullopt, 50}},
      {"HUF", {0, 0, std::nullopt, 5}},
  };
  size_t count = 0;
  for (const Group& g : groups) {
    std::string_view codes = g.codes;
    for (size_t at = 0; at < codes.size(); at += 4, ++count) {
      auto found = lookup_currency_rounding(codes.substr(at, 3));
      ASSERT_TRUE(found) << codes.substr(at, 3);
      EXPECT_EQ(*found, g.rounding) << codes.substr(at, 3);
    }
  }
  EXPECT_EQ(count, 70u);
  // Lookup is case-sensitive and exact: "jpy" and "JP" miss. USD and EUR are absent, and they fall
  // back to two digits as shown above.
  for (const char* absent : {"USD", "jpy", "EUR", "AAA", "ZZZ", "", "JP"}) EXPECT_FALSE(lookup_currency_rounding(absent)) << absent;
}

// Only the exact system names "arab" and "arabext" switch to U+066A, and every percent sign is
// replaced. replace_char_with_pair swaps each occurrence of one code point for a string.
TEST(PercentSign, Localised) {
  EXPECT_EQ(localize_percent_sign("12 %", "arab"), "12 ٪");
  EXPECT_EQ(localize_percent_sign("%12%", "arabext"), "٪12٪");
  EXPECT_EQ(localize_percent_sign("12 %", "arabic"), "12 %");
  EXPECT_EQ(localize_percent_sign("12 %", "latn"), "12 %");
  EXPECT_EQ(replace_char_with_pair("a\"b\"", U'"', "\\\""), "a\\\"b\\\"");
  EXPECT_EQ(replace_char_with_pair("", U'"', "xy"), "");
}

TEST(FormatCache, ReusedAndThreadSafe) {
  // Many threads format the same and different shapes at once; results equal the
  // single-threaded ones.
  const char* values[] = {"1", "1.5", "-2.25", "+3", "1234567.891", "0.001", "007"};
  const char* locales[] = {"en", "de", "fr", "hi", "ar-u-nu-arab"};
  std::vector<std::string> expected;
  // Expected strings are built single-threaded first, in the same locale-then-value order the
  // threads walk.
  for (const char* l : locales)
    for (const char* v : values) expected.push_back(number(l, v) + percent(l, v) + currency(l, v, "EUR"));
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t) {
    // Thread 0 clears the cache every fifth round so that clearing races with lookups. Each thread
    // counts misses only in its own slot of failures.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        if (t == 0 && round % 5 == 0) clear_format_cache();
        size_t i = 0;
        for (const char* l : locales)
          for (const char* v : values)
            if (number(l, v) + percent(l, v) + currency(l, v, "EUR") != expected[i++]) ++failures[size_t(t)];
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
  EXPECT_GT(format_cache_size(), 0u);
}

TEST(FormatCache, BoundedUnderVaryingShapes) {
  // Each precision is its own formatter: thousands of shapes stay within the cap and keep
  // formatting correctly.
  clear_format_cache();
  for (int i = 0; i < 5000; ++i) {
    std::string value = "1." + std::string(size_t(i % 900), '0') + "1";
    auto r = format_number_value(number_profiles(), i % 2 ? "en" : "en-GB", "default", value);
    ASSERT_TRUE(r);
    ASSERT_EQ(*r, value);
    // Decimal texts no longer need a formatter per precision: ICU's own path still builds one.
    auto decimal = parse_exact_decimal(value);
    auto tag = parse_locale_strict(i % 2 ? "en" : "en-GB");
    ASSERT_TRUE(decimal && tag);
    // format_exact_number goes through the ICU path, which still builds a formatter for each
    // precision. Up to 900 precisions across two locales exceed the cap, which ASSERT_LE checks on
    // every pass.
    auto icu = format_exact_number(*tag, NumberStyle{}, *decimal);
    ASSERT_TRUE(icu);
    ASSERT_LE(format_cache_size(), kFormatCacheCapacity);
  }
}
