// Plural categories of decimal texts at every length, for every ICU locale: the rule
// conditions agree with ICU wherever ICU's double operands are exact, and long texts get
// the category of a short text that no rule can tell from them.
#include "fluent/plural_conditions.hpp"
#include "fluent/resolver.hpp"
#include "plural_stand_in.hpp"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace f = velto::fluent;
using velto::testing::long_values;
using velto::testing::representative;

namespace {

// Pairs an ICU rule set, which the struct owns, with its locale tag, its type, and the rule source
// as UTF-8.
struct LocaleRules {
  std::string tag;
  UPluralType type;
  std::unique_ptr<icu::PluralRules> icu;
  std::string text;  // getRules()
};

// Collects the cardinal and ordinal rules of every available ICU locale; a locale whose tag or
// rules fail is reported and skipped before its rule text is read.
std::vector<LocaleRules> every_locale_rules() {
  std::vector<LocaleRules> out;
  int32_t count = 0;
  const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
  for (int32_t k = 0; k < count; ++k) {
    for (UPluralType type : {UPLURAL_TYPE_CARDINAL, UPLURAL_TYPE_ORDINAL}) {
      UErrorCode status = U_ZERO_ERROR;
      LocaleRules rules{locales[k].toLanguageTag<std::string>(status), type,
                        std::unique_ptr<icu::PluralRules>(icu::PluralRules::forLocale(locales[k], type, status)), ""};
      EXPECT_TRUE(U_SUCCESS(status)) << locales[k].getName();
      if (U_FAILURE(status)) continue;
      rules.icu->getRules().toUTF8String(rules.text);
      out.push_back(std::move(rules));
    }
  }
  return out;
}

// ICU's category of a text, formatted with exactly its fraction digits.
std::string icu_category(const icu::PluralRules& rules, const std::string& text) {
  size_t dot = text.find('.');
  // The fraction digit count is the number of characters after the dot; for "12.340" (6 bytes, dot
  // at 2) it is 3, so ICU keeps the trailing zero in its operands.
  auto fraction = static_cast<int32_t>(dot == std::string::npos ? 0 : text.size() - dot - 1);
  UErrorCode status = U_ZERO_ERROR;
  // The root locale with grouping off makes ICU take the decimal string as it stands, without
  // locale separators.
  icu::number::FormattedNumber formatted =
      icu::number::NumberFormatter::withLocale(icu::Locale::getRoot())
          .grouping(UNUM_GROUPING_OFF)
          .precision(icu::number::Precision::minMaxFraction(fraction, fraction))
          .formatDecimal(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), status);
  icu::UnicodeString category = rules.select(formatted, status);
  EXPECT_TRUE(U_SUCCESS(status)) << text;
  std::string out;
  category.toUTF8String(out);
  return out;
}

// Builds the integers 0..1200, a set of special integers (large ones, negative zero, leading
// zeros, a tiny fraction), and each of 20 integers joined to 120 fractions (0-9, 00-99 and 10
// chosen fractions with zeros), which adds 2400 texts.
std::vector<std::string> short_values() {
  std::vector<std::string> out;
  for (int k = 0; k <= 1200; ++k) out.push_back(std::to_string(k));
  for (const char* k : {"100000", "1000000", "1000001", "2000000", "20000", "40000", "999999999999999", "-0", "-1",
                        "-21", "007", "0.00000000000001", "-1.00000000000000", "12345678901234.5"})
    out.push_back(k);
  std::vector<std::string> fractions;
  for (int k = 0; k < 10; ++k) fractions.push_back(std::to_string(k));
  for (int k = 0; k < 100; ++k) fractions.push_back(std::string(k < 10 ? "0" : "") + std::to_string(k));
  for (const char* k : {"100", "010", "110", "0010", "1000", "500", "0001", "2100", "111", "1100"})
    fractions.push_back(k);
  for (const char* integer : {"0", "1", "2", "3", "5", "7", "10", "11", "12", "14", "19", "21", "22", "25", "100", "101",
                              "111", "1000000", "-1", "-0"})
    for (const std::string& fraction : fractions) out.push_back(std::string(integer) + "." + fraction);
  return out;
}

// The bounds representative() relies on, read off the rule text.
void rules_fit_representatives(const std::string& rules) {
  // The rule text is split into words at spaces, commas, semicolons and colons; operand tracks the
  // last operand letter seen, and has_modulus stays set until a new operand appears.
  char operand = 0;
  bool modulus_next = false, has_modulus = false;
  std::string word;
  // i and n are bounded by 1000000, f and t by 1000, and every other operand by 4.
  auto bound = [&] { return operand == 'i' || operand == 'n' ? 1000000u : operand == 'f' || operand == 't' ? 1000u : 4u; };
  auto finish = [&] {
    if (word.size() == 1 && std::string("nifvtwec").find(word[0]) != std::string::npos) {
      operand = word[0];
      has_modulus = false;
    } else if (word == "mod") {
      modulus_next = true;
    } else if (!word.empty() && word[0] >= '0' && word[0] <= '9' && operand != 'e' && operand != 'c') {
      if (modulus_next) {
        // The number after "mod" must divide the operand's bound, and that bound must be above 4;
        // for "i mod 100", 1000000 % 100 == 0 passes.
        EXPECT_TRUE(bound() % std::stoul(word) == 0 && bound() > 4) << rules;
        modulus_next = false;
        has_modulus = true;
      } else if (!has_modulus) {
        // A plain number or range such as "2..4" is split at each "..", and every endpoint must
        // stay below the bound; numbers after e or c, or after a modulus, are not checked.
        for (size_t p = 0; p < word.size();) {
          size_t end = word.find("..", p);
          EXPECT_LT(std::stoul(word.substr(p, end - p)), bound()) << rules;
          p = end == std::string::npos ? word.size() : end + 2;
        }
      }
    }
    word.clear();
  };
  for (char c : rules) {
    if (c == ' ' || c == ',' || c == ';' || c == ':') {
      finish();
    } else {
      word.push_back(c);
    }
  }
  finish();
}

// Conditions parsed from each rule text must match ICU on the short values, and the production
// rules must give each long text the category that ICU gives its representative; the fixed seed 56
// makes the long texts the same on every run.
TEST(PluralConditions, AgreeWithIcuOnShortValuesAndWithRepresentativesOnLongOnes) {
  std::vector<LocaleRules> locales = every_locale_rules();
  ASSERT_GT(locales.size(), 500u);
  const std::vector<std::string> shorts = short_values();
  std::mt19937 random(56);
  std::map<std::string, size_t> seen;  // rule text -> locales with it
  for (const LocaleRules& rules : locales) {
    auto production = f::PluralRules::create(
        rules.tag, rules.type == UPLURAL_TYPE_CARDINAL ? f::PluralRules::Type::Cardinal : f::PluralRules::Type::Ordinal);
    ASSERT_TRUE(production) << rules.tag << " " << rules.text;
    std::optional<f::PluralConditions> conditions = f::PluralConditions::parse(rules.text);
    ASSERT_TRUE(conditions) << rules.text;
    // A rule text is swept in full once, and sampled for every further locale that has it.
    const bool first = seen[rules.text]++ == 0;
    if (first) rules_fit_representatives(rules.text);
    const size_t step = first ? 1 : 97;
    for (size_t k = 0; k < shorts.size(); k += step) {
      ASSERT_EQ(std::string(conditions->select(shorts[k]).value()), icu_category(*rules.icu, shorts[k]))
          << rules.tag << " " << rules.text << " " << shorts[k];
    }
    for (const std::string& text : long_values(random, first ? 400 : 12)) {
      std::string shown = text;
      // Texts over 60 characters are shown as their first and last 30 characters around "..".
      if (text.size() > 60) shown = text.substr(0, 30).append("..").append(text, text.size() - 30);
      ASSERT_EQ((*production)->select(text).value(), icu_category(*rules.icu, representative(text)))
          << rules.tag << " " << rules.text << " " << shown << " as " << representative(text);
    }
  }
  // These lower bounds keep a reduced ICU data set from passing with too few locales or rule
  // texts.
  EXPECT_GT(seen.size(), 40u);
}

TEST(PluralConditions, ParseTakesIcuFormsAndRejectsOthers) {
  // Rules are tried in order, and "other" with an empty condition is the fallback: 21 gives one,
  // 11 gives other because n % 100 is 11, 1.5 gives few because v is 1, and -21 gives one, so the
  // sign does not affect n; texts that are not decimals give no category.
  auto rules = f::PluralConditions::parse("one: n % 10 = 1 and n % 100 != 11; few: v is not 0; two: n within 2..3; other: ");
  ASSERT_TRUE(rules);
  const std::pair<const char*, const char*> cases[] = {
      {"21", "one"}, {"11", "other"}, {"1.5", "few"}, {"2", "two"}, {"3", "two"}, {"101", "one"}, {"x", nullptr},
      {"1.", nullptr}, {"", nullptr}, {"-", nullptr}, {"-21", "one"}};
  for (auto [text, category] : cases) {
    auto got = rules->select(text);
    if (category) {
      EXPECT_EQ(got.value_or("-"), category) << text;
    } else {
      EXPECT_FALSE(got) << text;
    }
  }
  // "within" takes the fraction: 2.5 lies in 2..3, 3.5 does not.
  auto within = f::PluralConditions::parse("two: n within 2..3");
  EXPECT_EQ(within->select("2.5").value(), "two");
  EXPECT_EQ(within->select("3.5").value(), "other");
  EXPECT_EQ(within->select("3.0").value(), "two");
  // Rejected forms: a missing colon, an unknown operand, mod 0, an empty value, a dangling "and",
  // a range end that is not a number, a number too large, and two rules without a ";" between
  // them.
  for (const char* bad : {"one n = 1", "one: q = 1", "one: n mod 0 = 1", "one: n = ", "one: n = 1 and", "one: n in 1..x",
                          "one: n = 99999999999", "one: n = 1 other: "})
    EXPECT_FALSE(f::PluralConditions::parse(bad)) << bad;
}

}  // namespace
