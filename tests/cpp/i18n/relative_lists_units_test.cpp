/*
 * Tests relative-time, list and unit formatting. Each helper builds a one-profile map, formats
 * through that profile's name and renders the result or error with `show`, so tables compare plain
 * strings. The tests cover numeric forms and plural agreement, and list connectors by kind and
 * length. They also check the fixed order in which the profile, unit ID, locale and number value
 * are checked. One test checks that very long values take the same plural form as a shorter value
 * from `representative`, with their own digits. Two tests call the formatters from eight threads
 * and compare with single-threaded results.
 */
#include <gtest/gtest.h>

#include "format_test_util.hpp"
#include "i18n/format/lists.hpp"
#include "i18n/format/number_icu.hpp"
#include "i18n/format/profiles.hpp"
#include "i18n/format/relative_time.hpp"
#include "i18n/format/units.hpp"
#include "plural_stand_in.hpp"

#include <unicode/locid.h>
#include <unicode/plurrule.h>

#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace velto::i18n::format;
using velto::i18n::format::testing::show;
using velto::i18n::format::testing::spaces;

namespace {


// Uses profile "rel" with default settings. The unit defaults to "day", the only unit
// OrderOfChecks shows being accepted.
std::string days(std::string_view locale, std::string_view value, std::string_view unit = "day") {
  return show(format_relative_time({{"rel", {}}}, locale, "rel", value, unit));
}

std::string list(std::string_view locale, ListKind kind, ListLength length, std::vector<std::string> values) {
  return show(format_list({{"l", ListProfile{kind, length}}}, locale, "l", values));
}

std::string unit(std::string_view locale, UnitWidth width, std::string_view value, std::string_view id) {
  return show(format_unit({{"u", UnitProfile{width}}}, locale, "u", value, id));
}


// One row: locale, exact decimal value and the expected text after "ok: ".
struct Case {
  const char* locale;
  const char* value;
  const char* text;
};

}  // namespace

TEST(RelativeTime, NumericFormPluralAndExactDigits) {
  // Values keep their exact digits. "1.0" and "1.50" keep trailing zeros and take the plural form
  // ("1.0 days", not "1 day"). "-0" and "-0.0" read as future. "2e1" writes as "20". A 23-digit
  // value is grouped in full.
  const Case cases[] = {
      {"en", "3", "in 3 days"},
      {"en", "-3", "3 days ago"},
      {"en", "1", "in 1 day"},
      {"en", "-1", "1 day ago"},
      {"en", "0", "in 0 days"},
      {"en", "-0", "in 0 days"},
      {"en", "-0.0", "in 0.0 days"},
      {"en", "+2", "in 2 days"},
      {"en", "1234", "in 1,234 days"},
      {"en", "-1.5", "1.5 days ago"},
      {"en", "1.0", "in 1.0 days"},
      {"en", "1.50", "in 1.50 days"},
      {"en", "2e1", "in 20 days"},
      {"en", "12345678901234567890.125", "in 12,345,678,901,234,567,890.125 days"},
      {"fr", "2", "dans 2 jours"},
      {"fr", "-2", "il y a 2 jours"},
      {"fr", "1.5", "dans 1,5 jour"},
      {"fr", "0", "dans 0 jour"},
      {"de", "-1", "vor 1 Tag"},
      {"de", "1", "in 1 Tag"},
      {"ru", "1", "через 1 день"},
      {"ru", "2", "через 2 дня"},
      {"ru", "5", "через 5 дней"},
      {"ru", "1.5", "через 1,5 дня"},
      {"ru", "-21", "21 день назад"},
  };
  for (const Case& c : cases) EXPECT_EQ(spaces(days(c.locale, c.value)), std::string("ok: ") + c.text) << c.locale << " " << c.value;
  std::string arab = days("ar-u-nu-arab", "-12");
  // Under ar-u-nu-arab the number 12 is written in Arabic-Indic digits.
  EXPECT_NE(arab.find("\u0661\u0662"), std::string::npos) << arab;
}

TEST(RelativeTime, OrderOfChecks) {
  // Locale, value and unit are all bad too, yet the unknown profile is reported first; profile
  // names are case-sensitive.
  EXPECT_EQ(show(format_relative_time({{"rel", {}}}, "en!", "Rel", "x", "days")),
            "I18N_FORMAT_PROFILE_UNKNOWN: unknown relative_time format profile \"Rel\"");
  // The unit is checked next and must be exactly "day", before the bad locale is noticed.
  for (const char* u : {"days", "Day", "", "week"})
    EXPECT_EQ(days("en!", "x", u), std::string("I18N_RELATIVE_TIME_UNIT: relative-time profile \"rel\" requires unit "
                                               "'day'; got \"") + u + "\"");
  // The locale is checked before the value.
  EXPECT_EQ(days("en!", "x"), "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid");
  // The value is an exact decimal with "." only, so "1,5" fails even though it is English-looking.
  EXPECT_EQ(days("en", "1,5"), "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"1,5\": Failed to parse the input string");
}

TEST(Lists, ConnectorsAndWidths) {
  using K = ListKind;
  using L = ListLength;
  // No items give empty text. One item is returned as it is, even when it already contains
  // connectors.
  EXPECT_EQ(list("en", K::And, L::Wide, {}), "ok: ");
  EXPECT_EQ(list("en", K::And, L::Wide, {"a, b, and c"}), "ok: a, b, and c");
  EXPECT_EQ(list("en", K::And, L::Wide, {"a", "b"}), "ok: a and b");
  EXPECT_EQ(list("en", K::And, L::Wide, {"a", "b", "c"}), "ok: a, b, and c");
  EXPECT_EQ(list("en", K::And, L::Wide, {"a", "b", "c", "d"}), "ok: a, b, c, and d");
  EXPECT_EQ(list("en", K::Or, L::Wide, {"a", "b", "c"}), "ok: a, b, or c");
  EXPECT_EQ(list("en", K::And, L::Short, {"a", "b", "c"}), "ok: a, b, & c");
  EXPECT_EQ(list("en", K::And, L::Narrow, {"a", "b", "c"}), "ok: a, b, c");
  // Items are joined as they are, with no trimming or escaping of spaces, tags or braces.
  EXPECT_EQ(list("en", K::And, L::Wide, {"", "", ""}), "ok: , , and ");
  EXPECT_EQ(list("en", K::And, L::Wide, {" <b>", "{x}"}), "ok:  <b> and {x}");
  EXPECT_EQ(list("de", K::And, L::Wide, {"a", "b", "c"}), "ok: a, b und c");
  // Conditional connectors depend on the next item.
  EXPECT_EQ(list("es", K::And, L::Wide, {"padre", "hijo"}), "ok: padre e hijo");
  EXPECT_EQ(list("es", K::And, L::Wide, {"agua", "hielo"}), "ok: agua y hielo");
  EXPECT_EQ(list("es", K::And, L::Wide, {"agua", "vino"}), "ok: agua y vino");
  EXPECT_EQ(list("es", K::Or, L::Wide, {"siete", "ocho"}), "ok: siete u ocho");
  // A language without its own data falls back to root, which here gives "a and b".
  EXPECT_EQ(list("xx-Latn", K::And, L::Wide, {"a", "b"}), "ok: a and b");  // root fallback

  // The profile is checked before the locale, and names are case-sensitive.
  EXPECT_EQ(show(format_list({{"l", {}}}, "en!", "L", {})), "I18N_FORMAT_PROFILE_UNKNOWN: unknown list format profile \"L\"");
  EXPECT_EQ(show(format_list({{"l", {}}}, "en!", "l", {})),
            "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid");
}

TEST(Lists, LongItemsAndThreads) {
  std::vector<std::string> items(1000, std::string(1000, 'x'));
  auto joined = format_list({{"l", {}}}, "en", "l", items);
  ASSERT_TRUE(joined);
  // 1000 items of 1000 bytes. There are 999 joins: 998 ", " of two bytes each and a final ", and "
  // of six bytes, so 1,000,000 + 1,996 + 6.
  EXPECT_EQ(joined->size(), 1000u * 1000u + 998u * 2u + 6u);
  std::vector<std::thread> threads;
  // Each thread counts only into its own slot, so threads never write the same int.
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // The third item differs in every call, so each join is checked against an exact result.
      for (int i = 0; i < 200; ++i)
        if (list("en", ListKind::Or, ListLength::Wide, {"a", "b", std::to_string(i)}) != "ok: a, b, or " + std::to_string(i))
          ++failures[size_t(t)];
    });
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

TEST(Units, WidthsPluralsAndExactDigits) {
  using W = UnitWidth;
  struct UnitCase {
    const char* locale;
    UnitWidth width;
    const char* value;
    const char* id;
    const char* text;
  };
  // "1.0" takes the plural "meters". The sign is kept as written ("+3 hr"), and compound IDs with
  // "per" format as whole phrases.
  const UnitCase cases[] = {
      {"en", W::Long, "1", "meter", "1 meter"},
      {"en", W::Long, "1.0", "meter", "1.0 meters"},
      {"en", W::Long, "2", "meter", "2 meters"},
      {"en", W::Short, "5", "meter", "5 m"},
      {"en", W::Narrow, "5", "meter", "5m"},
      {"en", W::Long, "-1.50", "kilogram", "-1.50 kilograms"},
      {"en", W::Short, "+3", "hour", "+3 hr"},
      {"en", W::Long, "1234.5", "liter", "1,234.5 liters"},
      {"en", W::Short, "12", "kilometer-per-hour", "12 km/h"},
      {"en", W::Long, "2", "liter-per-100-kilometer", "2 liters per 100 kilometers"},
      {"de", W::Long, "2", "meter", "2 Meter"},
  };
  for (const UnitCase& c : cases) {
    EXPECT_EQ(spaces(unit(c.locale, c.width, c.value, c.id)), std::string("ok: ") + c.text) << c.value << " " << c.id;
  }
}

TEST(Units, OrderOfChecksAndUnknownUnits) {
  // An unknown profile is reported before the bad unit ID and locale.
  EXPECT_EQ(show(format_unit({{"u", {}}}, "en!", "U", "x", "Meter")), "I18N_FORMAT_PROFILE_UNKNOWN: unknown unit format profile \"U\"");
  // Unit IDs must be lowercase ASCII letters, digits and '-', with no spaces or underscores, and
  // this is checked before the locale.
  for (const char* id : {"Meter", "", "square_meter", "meter ", "m\u00E8tre"})
    EXPECT_EQ(unit("en!", UnitWidth::Long, "x", id),
              std::string("I18N_UNIT_ID: unit ID ") + (std::string("\"") + id + "\"") +
                  " must use lowercase ASCII letters, digits, and '-'")
        << id;
  EXPECT_EQ(unit("en!", UnitWidth::Long, "x", "meter"),
            "I18N_FORMAT_LOCALE: invalid format locale \"en!\": The given language subtag is invalid");
  EXPECT_EQ(unit("en", UnitWidth::Long, "x", "meter"),
            "I18N_FORMAT_NUMBER_VALUE: invalid exact decimal \"x\": Failed to parse the input string");
  // Well-formed ids the data lacks, prefixed ids and compounds ICU would make up.
  for (const char* id : {"smoot", "length-meter", "kilogram-meter", "usd", "base", "meter-per-second-squared-x"})
    EXPECT_EQ(unit("en", UnitWidth::Long, "1", id),
              "I18N_FORMAT_DATA: could not construct unit profile \"u\": U_MISSING_RESOURCE_ERROR")
        << id;
}

namespace {

// The plain decimal of `value` ("1.5e1" -> "15", "+2" -> "+2").
std::string plain_text(std::string_view value) {
  // Returns "?" when the value does not parse; exponents are expanded, and a written "+" is kept.
  auto decimal = parse_exact_decimal(value);
  return decimal ? decimal_to_plain_text(*decimal) : std::string("?");
}

// The digits of `value` as the locale writes them, without the sign.
std::string number_text(std::string_view locale, std::string_view value) {
  auto tag = parse_format_locale(locale);
  auto decimal = parse_exact_decimal(value);
  if (!tag || !decimal) return "?";
  // The sign is cleared so only the digits are formatted and then swapped in `with_number`; the
  // pattern's own minus or direction stays in place.
  decimal->sign = ExactDecimal::Sign::None;
  auto formatted = format_exact_number(*tag, NumberStyle{}, *decimal);
  return formatted ? to_utf8(formatted->text) : "?";
}

// `text` with the first `from` replaced by `to`; unchanged when `from` is not in it (a
// pattern without a number).
std::string with_number(std::string text, const std::string& from, const std::string& to) {
  // Replaces only the first match.
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// One locale for each distinct cardinal rule text ICU has, after the named ones.
std::vector<std::string> locales_of_every_rule(std::vector<std::string> named) {
  // Locales are kept by their rule text, so a locale whose rules match one already seen adds
  // nothing; the named locales always come first, even if their rules repeat.
  std::set<std::string> seen;
  int32_t count = 0;
  const icu::Locale* locales = icu::Locale::getAvailableLocales(count);
  for (int32_t k = 0; k < count; ++k) {
    UErrorCode status = U_ZERO_ERROR;
    // Locales without cardinal rules are skipped.
    std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(locales[k], UPLURAL_TYPE_CARDINAL, status));
    if (U_FAILURE(status)) continue;
    std::string text;
    rules->getRules().toUTF8String(text);
    if (seen.insert(text).second) named.push_back(locales[k].toLanguageTag<std::string>(status));
  }
  return named;
}

}  // namespace

// Past 15 digits ICU's doubles no longer hold the plural operands of a value, and with them
// the unit name or relative-time pattern it picks. The form is the one of a short stand-in of
// the same category, with the value's own number in it.
TEST(PluralForms, LongValuesTakeTheFormOfTheirDigits) {
  // The named locales get more values each than the locales picked from ICU.
  const std::vector<std::string> named = {"en", "fr", "lv", "lt", "ar", "ar-u-nu-latn", "ru", "pl", "cy", "ga", "he", "sl"};
  const std::vector<std::string> locales = locales_of_every_rule(named);
  // Requires more than 20 extra distinct rule sets from ICU beyond the named list.
  ASSERT_GT(locales.size(), named.size() + 20);
  // Exponent and "+" forms the text reader takes, beside the generated plain ones.
  const char* written[] = {"1e21", "-1e21", "+1000000000000000000001", "1000000000000000000001e-3", "21e30", "11e-20",
                           "-2.00000000000000000001e0", "1.00000000000000000000", "+0.000000000000000000000"};
  struct Form {
    UnitWidth width;
    const char* id;
  };
  const Form forms[] = {{UnitWidth::Long, "kilometer"}, {UnitWidth::Long, "hour"}, {UnitWidth::Short, "day"}};
  // The fixed seed makes the generated values the same on every run.
  std::mt19937 random(61);
  for (size_t k = 0; k < locales.size(); ++k) {
    const std::string& locale = locales[k];
    if (!parse_format_locale(locale)) continue;
    // Named locales get 60 generated values each, others 8, and every locale also gets the written
    // forms.
    std::vector<std::string> values = velto::testing::long_values(random, k < named.size() ? 60 : 8);
    values.insert(values.end(), std::begin(written), std::end(written));
    for (const std::string& value : values) {
      std::string plain = plain_text(value);
      // The "+" is taken off before `representative` and put back, so the two values agree in
      // sign.
      bool plus = plain[0] == '+';
      std::string stand_in = (plus ? "+" : "") + velto::testing::representative(plain.substr(plus ? 1 : 0));
      // Values longer than 60 characters are shortened to their first and last 30 for failure
      // messages.
      std::string shown = value.size() > 60 ? value.substr(0, 30) + ".." + value.substr(value.size() - 30) : value;
      for (const Form& form : forms) {
        // The expected text comes from formatting the shorter value, then swapping its formatted
        // digits for those of the long value. The plural form thus follows the short value and the
        // digits the long one.
        std::string want = with_number(unit(locale, form.width, stand_in, form.id), number_text(locale, stand_in),
                                       number_text(locale, value));
        std::string got = unit(locale, form.width, value, form.id);
        ASSERT_EQ(got, want) << locale << " " << form.id << " " << shown << " as " << stand_in;
      }
      // The same is done for relative days, whose pattern also picks its plural form by the value.
      std::string want = with_number(days(locale, stand_in), number_text(locale, stand_in), number_text(locale, value));
      ASSERT_EQ(days(locale, value), want) << locale << " " << shown << " as " << stand_in;
    }
  }
}

TEST(RelativeTime, SharedAcrossThreads) {
  // The plural rules behind the shared formatter are guarded; results match the
  // single-threaded ones.
  const char* values[] = {"1", "-1", "1.0", "2", "-21", "0", "1.5", "5"};
  // Covers Latin and Arabic-Indic digits and the rule sets of English, Russian and French.
  const char* locales[] = {"en", "ru", "fr", "ar-u-nu-arab"};
  std::vector<std::string> expected;
  for (const char* l : locales)
    for (const char* v : values) expected.push_back(days(l, v) + unit(l, UnitWidth::Long, v, "meter"));
  std::vector<std::thread> threads;
  std::vector<int> failures(8, 0);
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      // Each thread makes 50 rounds over all 32 locale-value pairs.
      for (int round = 0; round < 50; ++round) {
        size_t i = 0;
        for (const char* l : locales)
          for (const char* v : values)
            if (days(l, v) + unit(l, UnitWidth::Long, v, "meter") != expected[i++]) ++failures[size_t(t)];
      }
    });
  for (auto& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}
