/*
 * Checks the fast number path against ICU. For every ICU locale plus some numbering-system
 * variants, it learns a fast decimal and percent format. Where one is learned, both
 * append_fast_number and format_exact_number_text must give ICU's exact text for 399 sample
 * decimals. Other tests pin which styles and inputs the fast path takes and the separators,
 * grouping sizes, digits and affixes it learns.
 */
#include <gtest/gtest.h>

#include "format_test_util.hpp"
#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/number_fast.hpp"
#include "i18n/format/number_icu.hpp"

#include <unicode/locid.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

using namespace velto::i18n::format;

namespace {

// Decimals of many shapes, each unsigned, with "-" and with "+": integer lengths 0 to 24,
// fraction lengths 0 to 12, leading and trailing zeros, zeros inside, zero itself, long
// digit strings and the edges of ICU's 999-digit caps.
std::vector<std::string> sample_decimals() {
  std::vector<std::string> shapes = {"0", "00", "0.0", "000.000", "1", "9", "10", "100", "1000", "10000", "0.5",
                                     "0.05", "0.125", "1.50", "1.000", "007", "0007", "00012345.60", "1e15",
                                     "1e16", "1e17", "1e18", "1e21", "5e-7", "1.5e3"};
  // A fixed seed and a linear congruential step make the random shapes identical on every run;
  // next keeps the bits above bit 16 and reduces them modulo bound.
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int i = 0; i < 100; ++i) {
    // Integer length is 0 to 24. Three cases in four draw 0 to 12 fraction digits, and one case in
    // four draws 0 to 5 leading zeros.
    size_t integer = next(25), fraction = next(4) == 0 ? 0 : next(13), leading = next(4) == 0 ? next(6) : 0;
    std::string text(leading, '0');
    // The first integer digit is 1 to 9, so only the leading run puts zeros in front, and an empty
    // integer part becomes "0".
    for (size_t d = 0; d < integer; ++d) text.push_back(char('0' + (d == 0 ? 1 + next(9) : next(10))));
    if (text.empty()) text.push_back('0');
    if (fraction) {
      text += '.';
      // A zero is forced a third of the time on top of the normal draw, so fractions often have
      // inner and trailing zeros.
      for (size_t d = 0; d < fraction; ++d) text += char('0' + (next(3) == 0 ? 0 : next(10)));
    }
    shapes.push_back(text);
  }
  std::string digits;
  // Since 7 and 10 share no factor, (i * 7 + 3) % 10 runs through all ten digits every ten
  // positions.
  for (int i = 0; i < 300; ++i) digits += char('0' + (i * 7 + 3) % 10);
  shapes.push_back("9" + digits);
  shapes.push_back("0." + digits);
  shapes.push_back(digits.substr(0, 150) + "." + digits.substr(150));
  shapes.push_back("1." + std::string(999, '0'));         // 999 fraction digits: the last ICU fills
  shapes.push_back("1." + std::string(1000, '0'));        // past the cap
  shapes.push_back(std::string(998, '0') + "1");          // 999 integer digits
  shapes.push_back(std::string(1000, '0') + "1");         // past the cap
  std::string many;                                       // past both caps without fill
  // Digits 1 to 9 only, so the 1300-digit integer and 1100-digit fraction exceed the caps with no
  // zeros anywhere.
  for (int i = 0; i < 1300; ++i) many += char('1' + i % 9);
  shapes.push_back(many + "." + many.substr(0, 1100));
  std::vector<std::string> out;
  for (const std::string& shape : shapes)
    for (const char* sign : {"", "-", "+"}) out.push_back(sign + shape);
  return out;
}

// ICU's available locales as language tags, plus nine languages times five numbering systems. Tags
// the strict parser rejects are dropped, and the set keeps one tag per canonical string.
std::vector<LanguageTag> all_locales() {
  std::vector<LanguageTag> out;
  int32_t count = 0;
  const icu::Locale* available = icu::Locale::getAvailableLocales(count);
  std::vector<std::string> texts;
  for (int32_t i = 0; i < count; ++i) {
    UErrorCode status = U_ZERO_ERROR;
    std::string text = available[i].toLanguageTag<std::string>(status);
    if (U_SUCCESS(status)) texts.push_back(text);
  }
  for (const char* base : {"en", "ar", "hi", "th", "zh", "de", "fr", "fa", "bn"})
    for (const char* nu : {"arab", "deva", "thai", "hanidec", "latn"})
      texts.push_back(std::string(base) + "-u-nu-" + nu);
  std::set<std::string> seen;
  for (const std::string& text : texts) {
    auto tag = parse_locale_strict(text);
    if (tag && seen.insert(tag->to_string()).second) out.push_back(*tag);
  }
  return out;
}

}  // namespace

TEST(FastNumberFormat, SameTextAsIcuForEveryLocale) {
  const std::vector<std::string> texts = sample_decimals();
  std::vector<ExactDecimal> values;
  for (const std::string& text : texts) {
    auto value = parse_exact_decimal(text);
    ASSERT_TRUE(value) << text;
    values.push_back(*value);
  }
  const std::vector<LanguageTag> locales = all_locales();
  ASSERT_GT(locales.size(), 300u);
  std::set<std::string> taken;
  std::vector<std::string> fallbacks;
  size_t formatters = 0, mismatches = 0;
  for (const LanguageTag& tag : locales) {
    for (NumberStyleKind kind : {NumberStyleKind::Decimal, NumberStyleKind::Percent}) {
      ++formatters;
      std::string name = tag.to_string() + (kind == NumberStyleKind::Percent ? " percent" : " decimal");
      auto fast = learn_fast_number_format(tag, kind);
      // With no learned format this locale and style go only through ICU, and the name is listed
      // in the printed summary.
      if (!fast) {
        fallbacks.push_back(name);
        continue;
      }
      taken.insert(name);
      for (size_t i = 0; i < values.size(); ++i) {
        auto icu = format_exact_number(tag, NumberStyle{kind}, values[i]);
        ASSERT_TRUE(icu) << name << " " << texts[i];
        std::string expected = to_utf8(icu->text);
        std::string written;
        // A false return means the fast path declined, which is allowed, and only accepted output
        // is compared. Both comparisons share one mismatch counter and stop reporting after 20,
        // while the final count still fails the test.
        if (append_fast_number(*fast, values[i], written) && written != expected && ++mismatches <= 20)
          ADD_FAILURE() << name << " " << texts[i] << ": fast \"" << written << "\", ICU \"" << expected << "\"";
        auto text = format_exact_number_text(tag, NumberStyle{kind}, values[i]);
        ASSERT_TRUE(text) << name << " " << texts[i];
        if (*text != expected && ++mismatches <= 20)
          ADD_FAILURE() << name << " " << texts[i] << ": text \"" << *text << "\", ICU \"" << expected << "\"";
      }
    }
  }
  EXPECT_EQ(mismatches, 0u);
  std::cout << "fast number formats: " << taken.size() << " of " << formatters << " formatters ("
            << locales.size() << " locales x decimal, percent); falling back:";
  for (const std::string& name : fallbacks) std::cout << ' ' << name;
  std::cout << '\n';
  // These names are built like name above, from canonical tags, so each spelling must equal
  // to_string output.
  for (const char* locale : {"en", "de", "fr", "hi", "es", "pl", "ar", "ar-u-nu-arab", "hi-u-nu-deva",
                             "en-u-nu-thai", "zh-u-nu-hanidec"})
    for (const char* kind : {" decimal", " percent"})
      EXPECT_TRUE(taken.count(locale + std::string(kind))) << locale << kind << " should take the fast path";
}

// Currency and unit styles are never learned. Each row sits just inside or just past a 999-digit
// cap: 999 zeros are taken and 1000 are not. 1000 nonzero fraction digits, or a 1000-digit integer
// of ones, still go through, and a declined call leaves out empty.
TEST(FastNumberFormat, OnlyDecimalAndPercent) {
  auto tag = parse_locale_strict("en");
  ASSERT_TRUE(tag);
  EXPECT_FALSE(learn_fast_number_format(*tag, NumberStyleKind::Currency));
  EXPECT_FALSE(learn_fast_number_format(*tag, NumberStyleKind::Unit));
  // Zero fill past ICU's caps is left to ICU's path, which pads it; long digits are not.
  auto fast = learn_fast_number_format(*tag, NumberStyleKind::Decimal);
  ASSERT_TRUE(fast);
  struct Case {
    std::string value;
    bool taken;
  };
  const Case cases[] = {
      {std::string(1000, '0'), false},
      {std::string(999, '0') + "1", false},
      {"-0." + std::string(1000, '0'), false},
      {"1." + std::string(999, '1') + "0", false},
      {std::string(999, '0'), true},
      {"0." + std::string(999, '0'), true},
      {"0." + std::string(1000, '1'), true},
      {std::string(1000, '1') + ".5", true},
  };
  for (const Case& c : cases) {
    auto value = parse_exact_decimal(c.value);
    ASSERT_TRUE(value);
    std::string out;
    // The size, not the text, is printed, since the values run to a thousand characters.
    EXPECT_EQ(append_fast_number(*fast, *value, out), c.taken) << c.value.size();
    if (!c.taken) {
      EXPECT_EQ(out, "");
    }
  }
}

// Checks what learning extracted per locale: both separators, the primary and secondary group
// sizes (hi groups by 3 then 2), min_grouping, and the digit for five. ascii_digits is true only
// when that digit is plain 5, and spaces() folds pl's no-break separator so it compares equal to a
// plain space.
TEST(FastNumberFormat, LearnedParts) {
  struct Case {
    const char* locale;
    const char* grouping;
    const char* decimal;
    int primary, secondary, min_grouping;
    const char* five;  // the digit 5
  };
  const Case cases[] = {
      {"en", ",", ".", 3, 3, 1, "5"},
      {"de", ".", ",", 3, 3, 1, "5"},
      {"hi", ",", ".", 3, 2, 1, "5"},
      {"es", ".", ",", 3, 3, 2, "5"},
      {"pl", " ", ",", 3, 3, 2, "5"},  // a no-break space of some width
      {"ar-u-nu-arab", "\u066C", "\u066B", 3, 3, 1, "\u0665"},
      {"en-u-nu-hanidec", ",", ".", 3, 3, 1, "\u4E94"},
  };
  for (const Case& c : cases) {
    auto tag = parse_locale_strict(c.locale);
    ASSERT_TRUE(tag);
    auto fast = learn_fast_number_format(*tag, NumberStyleKind::Decimal);
    ASSERT_TRUE(fast) << c.locale;
    EXPECT_EQ(velto::i18n::format::testing::spaces(fast->grouping), c.grouping) << c.locale;
    EXPECT_EQ(fast->decimal, c.decimal) << c.locale;
    EXPECT_EQ(int(fast->primary), c.primary) << c.locale;
    EXPECT_EQ(int(fast->secondary), c.secondary) << c.locale;
    EXPECT_EQ(int(fast->min_grouping), c.min_grouping) << c.locale;
    EXPECT_EQ(fast->digits[5], c.five) << c.locale;
    EXPECT_EQ(fast->ascii_digits, std::string(c.five) == "5") << c.locale;
  }
  // Percent keeps its sign in the affixes; the minus and plus come from the same learning.
  auto en = parse_locale_strict("en");
  ASSERT_TRUE(en);
  auto percent = learn_fast_number_format(*en, NumberStyleKind::Percent);
  ASSERT_TRUE(percent);
  // The affix arrays are read by sign, with index 0 unsigned, 1 negative and 2 positive, so for en
  // percent the signs sit in the prefixes and % in the suffixes.
  EXPECT_EQ(percent->prefix[1] + "|" + percent->suffix[1] + "|" + percent->prefix[2] + "|" + percent->suffix[0],
            "-|%|+|%");
}
