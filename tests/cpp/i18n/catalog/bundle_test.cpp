/*
 * Tests the catalog's four Fluent functions, VELTO_TEXT, SLOT, NUMBER and VELTO_PLURAL, and the
 * text predicates they use, then checks build_locale_bundle, which registers the functions on a
 * bundle. Each function takes positional and named arguments and returns either a text value or an
 * error. shown turns errors into "<error>", so each table row compares a single string. The bundle
 * tests then resolve real messages, to show locale data and argument errors reaching the resolver.
 */
#include "i18n/catalog/bundle.hpp"

#include "fluent/parser.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cat = velto::i18n::catalog;
namespace fluent = velto::fluent;
using fluent::FluentValue;

namespace {

// Stands for any error result in the tables below.
constexpr const char* kError = "<error>";
// These two marks wrap every text and number result produced by the functions.
const std::string kFsi = "\xE2\x81\xA8";
const std::string kPdi = "\xE2\x81\xA9";

FluentValue str(std::string s) { return FluentValue::string(std::move(s)); }
// Built from decimal text; as the VELTO_TEXT cases show, "1.50" comes out as "1.5" when displayed.
FluentValue num(const char* s) { return FluentValue::number_from_text(s); }

using Named = std::vector<std::pair<std::string, FluentValue>>;

std::string shown(const FluentValue& v) { return v.is_error() ? kError : v.text; }

// One table row: the arguments passed to a function and its expected shown result.
struct Call {
  std::vector<FluentValue> positional;
  Named named;
  std::string expected;
};

velto::i18n::format::LanguageTag tag(const char* text) {
  auto t = velto::i18n::format::parse_locale_strict(text);
  EXPECT_TRUE(t.ok()) << text;
  return *t;
}

// Holds both cardinal and ordinal English rules, because VELTO_PLURAL chooses between them by its
// mode argument.
cat::SelectorFunctionState english_rules() {
  cat::SelectorFunctionState s;
  s.cardinal = *fluent::PluralRules::create("en", fluent::PluralRules::Type::Cardinal);
  s.ordinal = *fluent::PluralRules::create("en", fluent::PluralRules::Type::Ordinal);
  return s;
}

TEST(CatalogFunctions, Predicates) {
  for (const char* text : {"a\nb", "\r", "\x1C", "\x1D", "\x1E", "a\xC2\x85", "\xE2\x80\xA9"})
    EXPECT_TRUE(cat::has_paragraph_boundary(text)) << text;
  // Tab, vertical tab and form feed are not paragraph boundaries, so the plain-line check below
  // accepts them too.
  for (const char* text : {"", "a b", "\t\v\f", "\xE2\x80\xA8", "\xC2\xA0", "\xE2\x80\xAA"})
    EXPECT_FALSE(cat::has_paragraph_boundary(text)) << text;
  // Plain line text: neither a bidi control nor a paragraph boundary, ASCII or not.
  for (const char* text : {"", "a b~\x7F", "\t\v\f", "caf\xC3\xA9", "\xE2\x80\xA8", "\xE2\x81\xA5"})
    EXPECT_TRUE(cat::is_plain_line_text(text)) << text;
  for (const char* text : {"a\nb", "\r", "\x1E", "a\xC2\x85", "\xE2\x80\xA9", "\xE2\x80\x8E", "x\xD8\x9C", "\xE2\x81\xA8"})
    EXPECT_FALSE(cat::is_plain_line_text(text)) << text;
  // The prefix's last underscore may also open the closing "__", so "__VELTO_SLOT__" counts as a
  // marker. Matching is case-sensitive.
  for (const char* text : {"__VELTO_SLOT__", "__VELTO_SLOT_x__"}) EXPECT_TRUE(cat::is_slot_marker(text)) << text;
  for (const char* text : {"__VELTO_SLOT_", "__VELTO_SLOT_x_", "_VELTO_SLOT_x__", "", "__velto_slot_x__"})
    EXPECT_FALSE(cat::is_slot_marker(text)) << text;
}

TEST(CatalogFunctions, VeltoText) {
  // Only the first positional argument is read: a later error value is ignored, while any named
  // argument is an error. Text that is not plain line text is an error rather than being escaped.
  const Call cases[] = {
      {{str("a b")}, {}, kFsi + "a b" + kPdi},
      {{str("")}, {}, kFsi + kPdi},
      {{str("x\xE2\x80\xA8y")}, {}, kFsi + "x\xE2\x80\xA8y" + kPdi},
      {{num("5")}, {}, kFsi + "5" + kPdi},
      {{num("1.50")}, {}, kFsi + "1.5" + kPdi},
      {{str("a"), FluentValue::error()}, {}, kFsi + "a" + kPdi},
      {{str("a\nb")}, {}, kError},
      {{str("a\xC2\x85")}, {}, kError},
      {{str("\xE2\x80\xA9")}, {}, kError},
      {{str("\xE2\x80\x8E")}, {}, kError},
      {{str("a")}, {{"x", str("1")}}, kError},
      {{}, {}, kError},
      {{FluentValue{}}, {}, kError},
      {{FluentValue::error()}, {}, kError},
  };
  for (const Call& c : cases) EXPECT_EQ(shown(cat::fluent_text_function(c.positional, c.named)), c.expected);
}

TEST(CatalogFunctions, Slot) {
  // A valid marker is returned as is, without isolate marks; numbers, named arguments and a
  // missing argument are errors.
  const Call cases[] = {
      {{str("__VELTO_SLOT_x__")}, {}, "__VELTO_SLOT_x__"},
      {{str("__VELTO_SLOT_x_")}, {}, kError},
      {{str("__VELTO_SLOT_")}, {}, kError},
      {{str("__VELTO_SLOT_x__")}, {{"a", str("b")}}, kError},
      {{}, {}, kError},
      {{num("1")}, {}, kError},
  };
  for (const Call& c : cases) EXPECT_EQ(shown(cat::fluent_slot_function(c.positional, c.named)), c.expected);
}

TEST(CatalogFunctions, Number) {
  cat::NumberFunctionState state;
  state.registry.number["p"] = {};
  state.locale = "en";
  // A copy that differs only in locale, to show that the locale alone changes separators: 1234.5
  // becomes "1.234,5".
  cat::NumberFunctionState german = state;
  german.locale = "de";
  // "profile" is required, must name a registered profile, and must be the only named argument.
  // String input keeps its trailing zeros and the sign of "-0", and a 40000-digit string is an
  // error.
  const Call cases[] = {
      {{num("5")}, {{"profile", str("p")}}, kFsi + "5" + kPdi},
      {{str("1234.50")}, {{"profile", str("p")}}, kFsi + "1,234.50" + kPdi},
      {{str("-0")}, {{"profile", str("p")}}, kFsi + "-0" + kPdi},
      {{str("5")}, {}, kError},
      {{str("5")}, {{"other", str("x")}, {"profile", str("p")}}, kError},
      {{str("5")}, {{"profile", str("q")}}, kError},
      {{str("5")}, {{"profile", FluentValue::error()}}, kError},
      {{str("5x")}, {{"profile", str("p")}}, kError},
      {{str(std::string(40000, '9'))}, {{"profile", str("p")}}, kError},
      {{}, {{"profile", str("p")}}, kError},
  };
  for (const Call& c : cases)
    EXPECT_EQ(shown(cat::fluent_number_function(state, c.positional, c.named)), c.expected)
        << (c.positional.empty() ? "" : c.positional[0].text.substr(0, 20));
  EXPECT_EQ(shown(cat::fluent_number_function(german, std::vector{str("1234.5")}, Named{{"profile", str("p")}})),
            kFsi + "1.234,5" + kPdi);
}

TEST(CatalogFunctions, Plural) {
  cat::SelectorFunctionState rules = english_rules();
  // "exact" is a comma list of value:key pairs, scanned in order. Values compare as numbers (1.50
  // matches 1.5, -0 matches 0), and a key may be empty or contain colons. An unparsable value such
  // as "x" just fails to match, but an entry without a colon is an error only when the scan
  // reaches it: "1:k,2" gives k for 1 and an error for 2. A mode other than cardinal or ordinal
  // errors unless an exact entry matches first. Input text must be strict, so "01" and "1." are
  // errors, and "1.0" is "other".
  const Call cases[] = {
      {{str("1.50")}, {{"exact", str("1.5:k")}}, "k"},
      {{str("1")}, {{"exact", str("1.5:k")}}, "one"},
      {{str("1.50")}, {{"exact", str("1:k")}}, "other"},
      {{str("-0")}, {{"exact", str("0:zero-key")}}, "zero-key"},
      {{str("2")}, {{"exact", str("x:k,2:two")}}, "two"},
      {{str("2")}, {{"exact", str("2:a:b")}}, "a:b"},
      {{str("2")}, {{"exact", str("2:")}}, ""},
      {{str("2")}, {{"exact", str("2")}}, kError},
      {{str("2")}, {{"exact", str("1:k,2")}}, kError},
      {{str("1")}, {{"exact", str("1:k,2")}}, "k"},
      {{str("3")}, {{"mode", str("dual")}}, kError},
      {{str("3")}, {{"exact", str("3:k")}, {"mode", str("dual")}}, "k"},
      {{str("1")}, {{"type", str("ordinal")}}, kError},
      {{str("01")}, {}, kError},
      {{str("1.")}, {}, kError},
      {{str("1")}, {}, "one"},
      {{num("1")}, {}, "one"},
      {{str("2")}, {{"mode", str("ordinal")}}, "two"},
      {{str("3")}, {{"mode", str("ordinal")}}, "few"},
      {{str("1")}, {{"mode", str("cardinal")}}, "one"},
      {{str("1.0")}, {}, "other"},
      {{str("1")}, {{"exact", FluentValue{}}, {"mode", FluentValue::error()}}, "one"},
      {{}, {}, kError},
      {{FluentValue::error()}, {}, kError},
  };
  for (const Call& c : cases)
    EXPECT_EQ(shown(cat::fluent_selector_function(rules, c.positional, c.named)), c.expected)
        << (c.positional.empty() ? "" : c.positional[0].text);
}

// The functions as the resolver calls them, from a bundle set up for one locale.
TEST(LocaleBundle, ResolvesCompiledTextThroughItsFunctions) {
  // Isolation is turned off, so the only isolate marks in the results come from the catalog
  // functions. The numbering system is taken from the tag's -u-nu- extension.
  velto::i18n::format::FormatRegistrySpec registry;
  registry.number["decimal"] = {};
  fluent::Bundle bundle(*fluent::parse_language_id("fr"));
  bundle.set_use_isolating(false);
  ASSERT_TRUE(cat::build_locale_bundle(bundle, tag("fr-u-nu-arab"), registry).ok());
  auto parsed = fluent::parse(
      "count = { VELTO_PLURAL($n, exact: \"0:k0\") ->\n"
      "    [k0] rien\n"
      "    [one] { NUMBER($n, profile: \"decimal\") } objet\n"
      "   *[other] { NUMBER($n, profile: \"decimal\") } objets\n"
      "}\n"
      "hello = Bonjour { VELTO_TEXT($name) }\n"
      "bad = { NUMBER($n) }\n"
      "builtin = { PLATFORM() }\n");
  ASSERT_TRUE(parsed.errors.empty());
  auto resource = std::make_shared<fluent::Resource>(std::move(parsed.resource));
  EXPECT_TRUE(bundle.add_resource(resource).empty());
  // Every argument is passed as a string; errors, when asked for, receives the number of resolver
  // errors for that one call.
  auto format = [&](const char* id, std::vector<std::pair<const char*, const char*>> args, size_t* errors = nullptr) {
    fluent::FluentArgs a;
    for (auto [k, v] : args) a.set(k, FluentValue::string(v));
    std::vector<fluent::ResolverError> errs;
    std::string out = bundle.format_pattern(*bundle.get_message(id)->value, &a, errs);
    if (errors) *errors = errs.size();
    return out;
  };
  // The exact entry 0:k0 picks [k0] before plural rules are consulted.
  EXPECT_EQ(format("count", {{"n", "0"}}), "rien");
  // The locale's numbering system comes through the extension; French "one" covers 1.5.
  EXPECT_EQ(format("count", {{"n", "1.5"}}), kFsi + "\xD9\xA1\xD9\xAB\xD9\xA5" + kPdi + " objet");
  EXPECT_EQ(format("hello", {{"name", "Ana"}}), "Bonjour " + kFsi + "Ana" + kPdi);
  // NUMBER without a profile, an unregistered PLATFORM function and a name containing a newline
  // each produce exactly one resolver error.
  size_t errors = 0;
  format("bad", {{"n", "1"}}, &errors);
  EXPECT_EQ(errors, 1u);
  format("builtin", {}, &errors);
  EXPECT_EQ(errors, 1u);
  format("hello", {{"name", "a\nb"}}, &errors);
  EXPECT_EQ(errors, 1u);
  // A selector that fails is recorded too, though a default variant is written.
  format("count", {{"n", std::string(40000, '7').c_str()}}, &errors);
  EXPECT_GE(errors, 1u);
}

TEST(LocaleBundle, RegistersTheFourFunctionsOnly) {
  fluent::Bundle bundle(*fluent::parse_language_id("en"));
  ASSERT_TRUE(cat::build_locale_bundle(bundle, tag("en"), {}).ok());
  // add_function fails for names the bundle already has, so its failure proves these four were
  // registered; "OTHER" shows that other names are still free.
  for (const char* name : {"VELTO_TEXT", "SLOT", "NUMBER", "VELTO_PLURAL"})
    EXPECT_FALSE(bundle.add_function(name, cat::fluent_text_function).ok()) << name;
  EXPECT_TRUE(bundle.add_function("OTHER", cat::fluent_text_function).ok());
  // A second set-up of the same bundle is the broken invariant.
  EXPECT_THROW((void)cat::build_locale_bundle(bundle, tag("en"), {}), std::logic_error);
}

}  // namespace
