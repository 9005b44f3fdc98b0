/*
 * Tests build_browser_parser_artifact, which turns a loaded catalog's number and percent profiles
 * into one JSON document for a given locale. The catalog comes from a resealed compiled fixture
 * whose format registry is edited before loading. Expected documents are built by the numbers and
 * percent helpers and wrapped by expected(). That helper recomputes the revision as the SHA-256
 * hex of an array holding 1, the locale, the formats revision and both maps. Tests compare whole
 * documents per locale, check that the locale text feeds the revision, and check the error for bad
 * locales.
 */
#include "i18n/catalog/parser_artifact.hpp"

#include "fixture.hpp"
#include "support/quoted.hpp"
#include "support/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cat = velto::i18n::catalog;
namespace i18n = velto::i18n;
using namespace velto::test::catalog;

namespace {

// The edit changes the compiled formats before resealing. On a load failure the test is marked
// failed and an empty catalog is returned, so callers still run.
cat::LoadedCatalog load_with(const std::function<void(i18n::format::FormatRegistrySpec&)>& edit) {
  auto loaded = cat::load_compiled_artifact(resealed([&](CompileResult& r) { edit(r.formats); }));
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().message);
  return loaded.ok() ? std::move(*loaded) : cat::LoadedCatalog{};
}

// Number profiles "decimal" and "sci", percent profiles "loose" (affix omitted) and "sci"
// (same name as a scientific number profile).
const cat::LoadedCatalog& catalog() {
  // This catalog is loaded once. A default-constructed percent "sci" ends up with affix "required"
  // in the expected document.
  static const cat::LoadedCatalog c = load_with([](i18n::format::FormatRegistrySpec& f) {
    f.number["sci"].input.notation = i18n::format::NumberNotation::DecimalOrScientific;
    f.percent["loose"].input.affix = i18n::format::PercentAffix::Omit;
    f.percent["sci"] = {};
  });
  return c;
}

std::string build(std::string_view locale, const cat::LoadedCatalog& c = catalog()) {
  auto r = cat::build_browser_parser_artifact(c, locale);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : std::string();
}

// Keys are in sorted order, suffixes are empty and both group sizes are 3. This helper therefore
// fits only locales with those values.
std::string numbers(std::string_view digits, std::string_view decimal, std::string_view grouping,
                    std::string_view minus, std::string_view notation, std::string_view plus) {
  return "{\"decimal\":\"" + std::string(decimal) + "\",\"digits\":" + std::string(digits) + ",\"grouping\":\"" +
         std::string(grouping) + "\",\"minus_prefix\":\"" + std::string(minus) +
         "\",\"minus_suffix\":\"\",\"notation\":\"" + std::string(notation) + "\",\"plus_prefix\":\"" +
         std::string(plus) + "\",\"plus_suffix\":\"\",\"primary_group\":3,\"secondary_group\":3}";
}

// The patterns are, in order: negative with the minus prefix, positive with the plus prefix, and
// positive with the bare prefix. All three share one suffix.
std::string percent(std::string_view affix, const std::string& numbers, std::string_view minus,
                    std::string_view plus, std::string_view prefix, std::string_view suffix) {
  return "{\"affix\":\"" + std::string(affix) + "\",\"numbers\":" + numbers + ",\"patterns\":[{\"negative\":true,\"prefix\":\"" +
         std::string(minus) + "\",\"suffix\":\"" + std::string(suffix) + "\"},{\"negative\":false,\"prefix\":\"" +
         std::string(plus) + "\",\"suffix\":\"" + std::string(suffix) + "\"},{\"negative\":false,\"prefix\":\"" +
         std::string(prefix) + "\",\"suffix\":\"" + std::string(suffix) + "\"}]}";
}

// The document from its maps, with the revision computed here.
std::string expected(std::string_view locale, const std::string& number, const std::string& percent,
                     const cat::LoadedCatalog& c = catalog()) {
  // For "en" the hashed content is [1,"en","<formats revision>",{number map},{percent map}]. Any
  // change to locale or maps changes the revision.
  std::string content = "[1,\"" + std::string(locale) + "\",\"" + c.formats_revision + "\"," + number + "," + percent + "]";
  return "{\"formats_revision\":\"" + c.formats_revision + "\",\"locale\":\"" + std::string(locale) +
         "\",\"number\":" + number + ",\"percent\":" + percent + ",\"revision\":\"" +
         velto::support::sha256_hex(content) + "\",\"schema_version\":1}";
}

struct LocaleData {
  std::string_view locale;
  std::string_view digits;
  std::string_view decimal, grouping, minus, plus;
  std::string_view percent_minus, percent_plus, percent_prefix, percent_suffix;
};

constexpr std::string_view kLatin = R"(["0","1","2","3","4","5","6","7","8","9"])";

void expect_locale(const LocaleData& d) {
  auto n = [&](std::string_view notation) { return numbers(d.digits, d.decimal, d.grouping, d.minus, notation, d.plus); };
  // The two number profiles share symbols and differ only in notation.
  std::string number = "{\"decimal\":" + n("decimal") + ",\"sci\":" + n("decimal_or_scientific") + "}";
  // Both percent profiles nest the "decimal" notation, so the percent "sci" does not inherit the
  // number profile of the same name.
  std::string pct = "{\"loose\":" +
                    percent("omit", n("decimal"), d.percent_minus, d.percent_plus, d.percent_prefix, d.percent_suffix) +
                    ",\"sci\":" +
                    percent("required", n("decimal"), d.percent_minus, d.percent_plus, d.percent_prefix,
                            d.percent_suffix) +
                    "}";
  EXPECT_EQ(build(d.locale), expected(d.locale, number, pct)) << d.locale;
}

}  // namespace

TEST(BrowserParserArtifact, English) {
  expect_locale({"en", kLatin, ".", ",", "-", "+", "-", "+", "", "%"});
  // The profile entry of the number-parser writer's own example, inside the document.
  cat::LoadedCatalog share = load_with([](i18n::format::FormatRegistrySpec& f) { f.percent["share"] = {}; });
  EXPECT_NE(build("en", share).find(
                R"("share":{"affix":"required","numbers":{"decimal":".","digits":["0","1","2","3","4","5","6","7","8","9"],"grouping":",","minus_prefix":"-","minus_suffix":"","notation":"decimal","plus_prefix":"+","plus_suffix":"","primary_group":3,"secondary_group":3},"patterns":[{"negative":true,"prefix":"-","suffix":"%"},{"negative":false,"prefix":"+","suffix":"%"},{"negative":false,"prefix":"","suffix":"%"}]})"),
            std::string::npos);
}

TEST(BrowserParserArtifact, French) {
  expect_locale({"fr", kLatin, ",", "\u202F", "-", "+", "-", "+", "", "\u00A0%"});
}

TEST(BrowserParserArtifact, ArabicDigits) {
  // The number signs keep CLDR's Arabic letter mark; the percent patterns never hold one.
  expect_locale({"ar-EG", R"(["٠","١","٢","٣","٤","٥","٦","٧","٨","٩"])", "٫", "٬", "\u061C-", "\u061C+",
                 "-", "+", "", "٪"});
}

TEST(BrowserParserArtifact, LocaleAsGivenAndEmptyRegistry) {
  cat::LoadedCatalog empty = load_with([](i18n::format::FormatRegistrySpec& f) { f = {}; });
  // An empty registry yields "{}" for both maps but still has a revision.
  EXPECT_EQ(build("en-US", empty), expected("en-US", "{}", "{}", empty));
  // Letter case is kept, so the revisions differ; the locale need not be a catalog locale.
  EXPECT_EQ(build("EN-us", empty), expected("EN-us", "{}", "{}", empty));
  EXPECT_NE(build("EN-us", empty), build("en-US", empty));
  // Building twice gives identical text, so the output is deterministic for a locale outside the
  // hand-written cases.
  EXPECT_EQ(build("de-CH"), build("de-CH"));
}

TEST(BrowserParserArtifact, InvalidLocale) {
  // Each invalid locale reports I18N_FORMAT_LOCALE. The message begins with the locale as quoted()
  // renders it, which covers the empty string and the newline.
  for (std::string_view locale : {"", "en_US", "root", "x-private", "en-", "en\n"}) {
    auto r = cat::build_browser_parser_artifact(catalog(), locale);
    ASSERT_FALSE(r.ok()) << locale;
    EXPECT_STREQ(r.error().code, "I18N_FORMAT_LOCALE");
    EXPECT_EQ(r.error().message.rfind("invalid format locale " + velto::support::quoted(locale) + ": ", 0), 0u)
        << r.error().message;
  }
  auto r = cat::build_browser_parser_artifact(catalog(), "en_US");
  EXPECT_EQ(r.error().message, "invalid format locale \"en_US\": The given language subtag is invalid");
}
