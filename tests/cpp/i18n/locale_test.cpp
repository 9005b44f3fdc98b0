/*
 * Tests strict BCP 47 parsing with its normalized output and error messages, alias
 * canonicalization, text direction from script or region, catalog-locale validation, and
 * conversion to an ICU locale. Two helpers fold each result into one string so every case is a
 * single table row. The last tests feed very long input, run lookups from several threads, and
 * check which error kind each failure carries.
 */
#include <gtest/gtest.h>

#include "i18n/format/locale.hpp"
#include "i18n/format/locale_icu.hpp"

#include <string>
#include <thread>
#include <vector>

using namespace velto::i18n::format;

namespace {

std::string strict(std::string_view text) {
  auto tag = parse_locale_strict(text);
  return tag ? tag->to_string() : "error: " + tag.error().message;
}

// Three outcomes: an error message, "none" when the locale has no known direction, or the
// direction text itself.
std::string direction(std::string_view text) {
  auto d = locale_direction(text);
  if (!d) return "error: " + d.error().message;
  return d->has_value() ? std::string(**d) : "none";
}

}  // namespace

// Output is case-normalized per subtag kind, with variants sorted and extensions lowercased.
// Problems in the first subtag (underscore, empty text, root, one or nine letters) report an
// invalid language. Later bad subtags (empty, repeated script or region, duplicate variant,
// non-ASCII) report an invalid subtag. Malformed or repeated singletons report extension errors,
// while after -x- anything goes, even another x.
TEST(Locale, StrictParse) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"en", "en"},
      {"EN-us", "en-US"},
      {"zh-hant-tw", "zh-Hant-TW"},
      {"es-419", "es-419"},
      {"und", "und"},
      {"abcde", "abcde"},
      {"de-CH-1996-1901", "de-CH-1901-1996"},  // variants sorted
      {"sl-rozaj-biske", "sl-biske-rozaj"},
      {"en-U-CA-Gregory-X-Private", "en-u-ca-gregory-x-private"},
      {"en-u-attr-ca-gregory-nu-latn", "en-u-attr-ca-gregory-nu-latn"},
      {"en-t-it-m0-ungegn", "en-t-it-m0-ungegn"},
      {"en-t-m0-ungegn", "en-t-m0-ungegn"},
      {"en-a-bbb-x-a-b-c", "en-a-bbb-x-a-b-c"},
      {"en-u-ca", "en-u-ca"},
      {"en_US", "error: The given language subtag is invalid"},
      {"", "error: The given language subtag is invalid"},
      {"root", "error: The given language subtag is invalid"},
      {"x-private", "error: The given language subtag is invalid"},
      {"i-klingon", "error: The given language subtag is invalid"},
      {"e", "error: The given language subtag is invalid"},
      {"abcdefghi", "error: The given language subtag is invalid"},
      {"-en", "error: The given language subtag is invalid"},
      {"en-", "error: Invalid subtag"},
      {"en--US", "error: Invalid subtag"},
      {"en-Latn-Cyrl", "error: Invalid subtag"},
      {"en-US-GB", "error: Invalid subtag"},
      {"en-GB-oed", "error: Invalid subtag"},
      {"de-1901-1901", "error: Invalid subtag"},
      {"en-\xC3\xA9", "error: Invalid subtag"},
      {"en-a", "error: Invalid extension"},
      {"en-u", "error: Invalid extension"},
      {"en-u-c", "error: Invalid extension"},
      {"en-u-ca-toolongvalue", "error: Invalid extension"},
      {"en-t", "error: Invalid extension"},
      {"en-t-m0", "error: Invalid extension"},
      {"en-x", "error: Invalid extension"},
      {"en-x-toolongsubtag", "error: Invalid extension"},
      {"en-aa-bbb", "error: Invalid subtag"},
      {"en-u-ca-gregory-u-nu-latn", "error: Duplicated extension"},
      {"en-a-bbb-A-ccc", "error: Duplicated extension"},
      {"en-x-a-x-b", "en-x-a-x-b"},  // everything after -x- is private use
  };
  for (const Case& c : cases) EXPECT_EQ(strict(c.text), c.expected) << c.text;
}

// Deprecated and grandfathered tags map to their replacements while private use is copied as
// written; the error message quotes the input with a newline escaped.
TEST(Locale, Canonicalize) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"en-us", "en-US"},
      {"iw", "he"},
      {"art-lojban", "jbo"},
      {"no-bokmal", "nb"},
      {"zh-guoyu", "zh"},
      {"und-aaland", "und-AX"},
      {"mo", "ro"},
      {"sh-Cyrl", "sr-Cyrl"},
      {"und", "und"},
      // private use is kept as written (ICU would turn "-x-lvariant-" into variants)
      {"iw-x-priv", "he-x-priv"},
      {"en-x-a-lvariant-abcde", "en-x-a-lvariant-abcde"},
      {"en-x-lvariant", "en-x-lvariant"},
      {"en_US",
       "error: invalid Unicode locale identifier \"en_US\": The given language subtag is invalid"},
      {"", "error: invalid Unicode locale identifier \"\": The given language subtag is invalid"},
      {"en-\n", "error: invalid Unicode locale identifier \"en-\\n\": Invalid extension"},
  };
  for (const Case& c : cases) {
    auto got = canonicalize_locale(c.text);
    EXPECT_EQ(got ? *got : "error: " + got.error().message, c.expected) << c.text;
  }
}

// An explicit script decides, so ks-Deva is ltr. Without one, und-IL and even the unknown xyz-IL
// are rtl through their region, while xyz and und alone, Zyyy and Brai give none.
TEST(Locale, Direction) {
  struct Case {
    std::string text, expected;
  } cases[] = {
      {"ar", "rtl"},       {"en", "ltr"},       {"iw", "rtl"},       {"he", "rtl"},
      {"az-Arab", "rtl"},  {"az", "ltr"},       {"und", "none"},     {"und-IL", "rtl"},
      {"en-Zyyy", "none"}, {"und-Brai", "none"}, {"fa-IR", "rtl"},   {"ur", "rtl"},
      {"xyz-IL", "rtl"},   {"xyz", "none"},     {"und-Latn", "ltr"}, {"ks-Deva", "ltr"},
      // ISO variant codes of the listed scripts
      {"ur-Aran", "rtl"},  {"syr-Syre", "rtl"}, {"syr-Syrj", "rtl"}, {"syr-Syrn", "rtl"},
      {"de-Latf", "ltr"},  {"ga-Latg", "ltr"},  {"cu-Cyrs", "ltr"},  {"ka-Geok", "ltr"},
      {"ja-Hrkt", "ltr"},
      {"en_US", "error: invalid Unicode locale identifier \"en_US\": The given language subtag is invalid"},
  };
  for (const Case& c : cases) EXPECT_EQ(direction(c.text), c.expected) << c.text;
  EXPECT_EQ(script_direction("Syrc"), "rtl");
  EXPECT_EQ(script_direction("Zanb"), "ltr");
  EXPECT_EQ(script_direction("Adlm"), "rtl");
  EXPECT_EQ(script_direction("Yezi"), "rtl");
  EXPECT_EQ(script_direction("Aghb"), "ltr");
  // Script codes match only as four letters in title case, and Zinh has no direction.
  EXPECT_FALSE(script_direction("latn"));
  EXPECT_FALSE(script_direction("Lat"));
  EXPECT_FALSE(script_direction("Zinh"));
}

// A valid tag that canonicalizes to other text, by case or by alias, gives
// I18N_LOCALE_NONCANONICAL naming the canonical form, and an unparsable one gives
// I18N_LOCALE_INVALID. The label starts the message verbatim and no position fields are set.
TEST(Locale, CatalogLocaleCheck) {
  EXPECT_TRUE(validate_catalog_locale("en-US", "artifact manifest locale").ok());
  EXPECT_TRUE(validate_catalog_locale("und", "x").ok());
  auto noncanonical = validate_catalog_locale("en-us", "artifact manifest locale");
  ASSERT_FALSE(noncanonical.ok());
  EXPECT_STREQ(noncanonical.error().code, "I18N_LOCALE_NONCANONICAL");
  EXPECT_EQ(noncanonical.error().message,
            "artifact manifest locale must use canonical locale \"en-US\", got \"en-us\"");
  auto alias = validate_catalog_locale("iw", "active locale");
  ASSERT_FALSE(alias.ok());
  EXPECT_EQ(alias.error().message, "active locale must use canonical locale \"he\", got \"iw\"");
  auto invalid = validate_catalog_locale("en_US", "catalog locale");
  ASSERT_FALSE(invalid.ok());
  EXPECT_STREQ(invalid.error().code, "I18N_LOCALE_INVALID");
  EXPECT_EQ(invalid.error().message,
            "catalog locale contains invalid locale \"en_US\": The given language subtag is invalid");
  EXPECT_FALSE(invalid.error().path || invalid.error().start || invalid.error().message_id);
  EXPECT_TRUE(invalid.error().related.empty());
}

TEST(Locale, IcuLocaleOfAStrictTag) {
  auto tag = parse_locale_strict("sr-latn-rs-u-nu-latn");
  ASSERT_TRUE(tag.ok());
  auto locale = icu_locale(*tag);
  ASSERT_TRUE(locale.ok());
  EXPECT_STREQ(locale->getLanguage(), "sr");
  EXPECT_STREQ(locale->getScript(), "Latn");
  EXPECT_STREQ(locale->getCountry(), "RS");
}

// 100000 dashes fail at the empty first subtag, and ten thousand private-use subtags round-trip
// unchanged. Eight threads each write only their own results slot, and each must get "rtl" for iw
// or und-IL followed by "en-US".
TEST(Locale, HostileInputAndThreads) {
  // long and odd inputs fail quickly; calls from several threads agree
  EXPECT_EQ(strict(std::string(100000, '-')), "error: The given language subtag is invalid");
  EXPECT_EQ(strict("en" + std::string(100000, '-')), "error: Invalid subtag");
  std::string many = "en-x";
  for (int i = 0; i < 10000; ++i) many += "-a";
  EXPECT_EQ(strict(many), many);
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] { results[i] = direction(i % 2 ? "und-IL" : "iw") + *canonicalize_locale("en-us"); });
  for (auto& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, "rtlen-US");
}

// Locale texts fail with kind Locale; an ICU status becomes kind Icu named by the status.
TEST(Locale, ErrorKinds) {
  EXPECT_EQ(parse_locale_strict("en_US").error().kind, ErrorKind::Locale);
  EXPECT_EQ(canonicalize_locale_identifier("en--US").error().kind, ErrorKind::Locale);
  EXPECT_EQ(canonicalize_locale("").error().kind, ErrorKind::Locale);
  EXPECT_EQ(locale_direction("-").error().kind, ErrorKind::Locale);
  // An ICU status error is named by the status constant's own name.
  Error icu = icu_status_error(U_ILLEGAL_ARGUMENT_ERROR);
  EXPECT_EQ(icu.kind, ErrorKind::Icu);
  EXPECT_EQ(icu.message, "U_ILLEGAL_ARGUMENT_ERROR");
}
