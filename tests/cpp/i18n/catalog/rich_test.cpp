/*
 * Tests resolve_rich_message, which resolves a message with each SLOT placeable given a freshly
 * drawn marker, then cuts the text at the markers into a JSON list of text and slot segments,
 * followed by the same origin fields as a plain resolution. rich() adds Slot messages to the
 * English artifact and places, in the French artifact, the marker that kZero yields for "a".
 * Marker bytes come from a RandomSource: os_random_bytes by default, zero_bytes to make markers
 * predictable so collisions can be forced, and broken_source to make marker creation fail. The
 * failure rows fix the order of the lookup, Slot-name, argument and marker checks.
 */
#include "i18n/catalog/rich.hpp"

#include "fixture.hpp"
#include "i18n/catalog/bundle.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "support/sha256.hpp"

namespace cat = velto::i18n::catalog;
using namespace velto::test::catalog;

namespace support = velto::support;

namespace {

const std::string kFsi = "\xE2\x81\xA8";
const std::string kPdi = "\xE2\x81\xA9";

// A RandomSource that fills the 16 bytes the same way as kZero, so every marker it yields for a
// name equals slot_marker(kZero, name).
cat::CatalogResult<velto::i18n::format::Unit> zero_bytes(uint8_t (&bytes)[16]) {
  std::memset(bytes, 0, sizeof bytes);
  return velto::i18n::format::Unit{};
}
// A RandomSource that always fails with ErrorKind::Random; the resolver wraps its message into
// I18N_RANDOM.
cat::CatalogResult<velto::i18n::format::Unit> broken_source(uint8_t (&)[16]) {
  return cat::catalog_error(cat::ErrorKind::Random, "no entropy");
}

const uint8_t kZero[16] = {};

const cat::LoadedCatalog& rich() {
  // Built once by an immediately invoked lambda and shared by every test below.
  static const cat::LoadedCatalog catalog = [] {
    std::string text = resealed([](CompileResult& r) {
      // velto-lead repeats $a, velto-pick places both Slots only in its one variant, velto-both
      // never places $a and places $b only in its one variant, and velto-none yields empty text.
      r.artifacts["en"] +=
          "velto-cta = Read { SLOT($link) } now\n"
          "velto-lead = { SLOT($a) }{ SLOT($b) } then { SLOT($a) }\n"
          "velto-pick = { VELTO_PLURAL($n) ->\n    [one] { SLOT($a) } and { SLOT($b) }\n   *[other] only { SLOT($b) }\n}\n"
          "velto-none = { \"\" }\n"
          "velto-both = { VELTO_PLURAL($n) ->\n    [one] { SLOT($b) }\n   *[other] none\n}\n";
      r.manifest["en"]["cta"] = manifest_entry("en", "velto-cta", {{"link", "Slot"}});
      r.manifest["en"]["lead"] = manifest_entry("en", "velto-lead", {{"a", "Slot"}, {"b", "Slot"}});
      r.manifest["en"]["pick"] = manifest_entry("en", "velto-pick", {{"a", "Slot"}, {"b", "Slot"}, {"n", "int"}});
      r.manifest["en"]["none"] = manifest_entry("en", "velto-none", {});
      r.manifest["en"]["both"] = manifest_entry("en", "velto-both", {{"a", "Slot"}, {"b", "Slot"}, {"n", "int"}});
      // The marker that the all-zero source draws for "a" stands in the compiled text.
      r.artifacts["fr"] += "velto-fr-marker = " + cat::slot_marker(kZero, "a") + "\n";
    });
    auto loaded = cat::load_compiled_artifact(text);
    EXPECT_TRUE(loaded.ok());
    return std::move(*loaded);
  }();
  return catalog;
}

// Builds the JSON tail that follows the segments; the defaults describe an en request served from
// app/en.ftl without fallback.
std::string origin(const char* locale = "en", const char* selected = "en", bool fallback = false) {
  return std::string(",\"requested_locale\":\"") + locale + "\",\"selected_locale\":\"" + selected +
         "\",\"owner\":\"app\",\"owner_source_locale\":\"en\",\"selected_layer\":\"base\",\"selected_path\":\"app/en.ftl\","
         "\"used_fallback\":" + (fallback ? "true" : "false") + "}";
}

// slots is the caller's JSON list of Slot names, which may repeat or come in any order.
struct Ok {
  const char* id;
  const char* args;
  const char* slots;
  std::string segments;
};

TEST(RichResolution, CutsTheTextAtEverySlot) {
  // The Slot list acts as a set: duplicates and order do not change the result, and segments
  // follow the text, so lead yields a, b, text, a. Empty text gives no segments, and a message
  // without Slots gives one text segment.
  const Ok cases[] = {
      {"cta", "{}", "[\"link\"]",
       "[{\"type\":\"text\",\"value\":\"Read \"},{\"type\":\"slot\",\"name\":\"link\"},{\"type\":\"text\",\"value\":\" now\"}]"},
      {"cta", "{}", "[\"link\",\"link\"]",
       "[{\"type\":\"text\",\"value\":\"Read \"},{\"type\":\"slot\",\"name\":\"link\"},{\"type\":\"text\",\"value\":\" now\"}]"},
      {"lead", "{}", "[\"b\",\"a\"]",
       "[{\"type\":\"slot\",\"name\":\"a\"},{\"type\":\"slot\",\"name\":\"b\"},{\"type\":\"text\",\"value\":\" then \"},"
       "{\"type\":\"slot\",\"name\":\"a\"}]"},
      {"pick", "{\"n\":{\"type\":\"int\",\"value\":\"1\"}}", "[\"a\",\"b\"]",
       "[{\"type\":\"slot\",\"name\":\"a\"},{\"type\":\"text\",\"value\":\" and \"},{\"type\":\"slot\",\"name\":\"b\"}]"},
      {"none", "{}", "[]", "[]"},
      {"welcome", "{}", "[]", "[{\"type\":\"text\",\"value\":\"Welcome\"}]"},
  };
  for (const Ok& c : cases) {
    auto r = cat::resolve_rich_message(rich(), "en", c.id, c.args, c.slots, std::nullopt);
    ASSERT_TRUE(r.ok()) << c.id << ": " << r.error().message;
    EXPECT_EQ(*r, "{\"segments\":" + c.segments + origin()) << c.id;
    // Fresh markers each call, the same result.
    EXPECT_EQ(*cat::resolve_rich_message(rich(), "en", c.id, c.args, c.slots, std::nullopt), *r);
  }
  // fr hello is served from fr without fallback, and its str argument stays inside the text
  // segment between kFsi and kPdi.
  auto fallback = cat::resolve_rich_message(rich(), "fr", "hello", "{\"name\":[\"str\",\"A\"]}", "[]", std::nullopt);
  ASSERT_TRUE(fallback.ok());
  EXPECT_EQ(*fallback, "{\"segments\":[{\"type\":\"text\",\"value\":\"Bonjour, " + kFsi + "A" + kPdi + " !\"}]" +
                           std::string(",\"requested_locale\":\"fr\",\"selected_locale\":\"fr\",\"owner\":\"app\","
                                       "\"owner_source_locale\":\"en\",\"selected_layer\":\"base\","
                                       "\"selected_path\":\"app/fr.ftl\",\"used_fallback\":false}"));
}

TEST(RichResolution, Markers) {
  uint8_t bytes[16];
  ASSERT_TRUE(cat::os_random_bytes(bytes).ok());
  std::string m = cat::slot_marker(bytes, "link");
  // A marker is 112 characters and ends with an underscore, the 64-digit SHA-256 hex of the Slot
  // name and two underscores: 67 characters from offset 45, and 45 + 67 = 112.
  EXPECT_EQ(m.size(), 112u);
  EXPECT_TRUE(cat::is_slot_marker(m));
  EXPECT_EQ(m.substr(45, 67), "_" + velto::support::sha256_hex("link") + "__");
  EXPECT_EQ(cat::slot_marker(kZero, "a").substr(0, 46), "__VELTO_SLOT_00000000000000000000000000000000_");
  uint8_t again[16];
  ASSERT_TRUE(cat::os_random_bytes(again).ok());
  // Two draws from the OS source are expected to differ.
  EXPECT_NE(std::memcmp(bytes, again, 16), 0);
}

struct Bad {
  const char* name;
  const char* locale;
  const char* id;
  std::string args;
  const char* slots;
  cat::RandomSource random;
  const char* code;
  std::string message;
};

TEST(RichResolution, Failures) {
  // The rows fix the order: the output is found first, then the Slot-name list is parsed and
  // compared with the message's Slots, then args are parsed, then Slot names are checked against
  // argument names, then markers are drawn. A message without Slots reports its argument error
  // even with broken_source. A variant that drops a Slot fails after resolution, naming the first
  // missing Slot in byte order.
  const Bad cases[] = {
      {"output first", "de", "cta", "[", "{", cat::os_random_bytes, "I18N_OUTPUT_MISSING",
       "no compiled output \"cta\" for \"de\""},
      {"slot names object", "en", "cta", "[", "{}", cat::os_random_bytes, "I18N_SLOT_NAMES_JSON",
       "invalid Slot-name set: invalid type: map, expected a sequence at line 1 column 0"},
      {"slot names number", "en", "cta", "{}", "[1]", cat::os_random_bytes, "I18N_SLOT_NAMES_JSON",
       "invalid Slot-name set: invalid type: integer `1`, expected a string at line 1 column 2"},
      {"slot set before args", "en", "cta", "[", "[]", cat::os_random_bytes, "I18N_SLOT_SET",
       "message \"cta\" expected Slots {\"link\"}, got {}"},
      {"quoted slot names", "en", "cta", "{}", "[\"link\",\"a\\\"\"]", cat::os_random_bytes, "I18N_SLOT_SET",
       "message \"cta\" expected Slots {\"link\"}, got {\"a\\\"\", \"link\"}"},
      {"args", "en", "cta", "[]", "[\"link\"]", cat::os_random_bytes, "I18N_ARGUMENT_JSON",
       "invalid message args: invalid type: sequence, expected a map at line 1 column 0"},
      {"argument named like a slot", "en", "cta", "{\"link\":{\"type\":\"str\",\"value\":\"x\"}}", "[\"link\"]",
       cat::os_random_bytes, "I18N_SLOT_ARGUMENT_COLLISION", "Slot names must not also appear in scalar message arguments"},
      {"random source", "en", "cta", "{}", "[\"link\"]", broken_source, "I18N_RANDOM",
       "could not create a Slot marker: no entropy"},
      {"no random needed without slots", "en", "welcome", "{\"x\":[\"str\",\"\"]}", "[]", broken_source,
       "I18N_ARGUMENT_SET", "message \"welcome\" expected args {}, got {\"x\"}"},
      {"marker in compiled text", "en", "lead", "{}", "[\"a\",\"b\"]", zero_bytes, "I18N_SLOT_MARKER_COLLISION",
       "could not create a collision-free Slot marker"},
      {"plain checks", "en", "pick", "{\"n\":[\"str\",\"1\"]}", "[\"a\",\"b\"]", cat::os_random_bytes,
       "I18N_ARGUMENT_TAG", "$n expects wire type \"int\", got \"str\""},
      {"variant without a slot", "en", "pick", "{\"n\":[\"int\",\"2\"]}", "[\"a\",\"b\"]", cat::os_random_bytes,
       "I18N_REQUIRED_SLOT_MISSING", "resolved rich message omitted required Slot $a"},
      {"first missing in byte order", "en", "both", "{\"n\":[\"int\",\"2\"]}", "[\"a\",\"b\"]", cat::os_random_bytes,
       "I18N_REQUIRED_SLOT_MISSING", "resolved rich message omitted required Slot $a"},
  };
  for (const Bad& c : cases) {
    auto r = cat::resolve_rich_message(rich(), c.locale, c.id, c.args, c.slots, std::nullopt, c.random);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_STREQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
  }
}

TEST(RichResolution, MarkerInAnArgumentCollides) {
  // The all-zero marker of "b" already stands in an argument value.
  auto catalog_text = resealed([](CompileResult& r) {
    r.artifacts["en"] += "velto-mix = { VELTO_TEXT($s) }{ SLOT($b) }\n";
    r.manifest["en"]["mix"] = manifest_entry("en", "velto-mix", {{"b", "Slot"}, {"s", "str"}});
  });
  auto catalog = cat::load_compiled_artifact(catalog_text);
  ASSERT_TRUE(catalog.ok());
  // The str value is exactly the marker that zero_bytes will draw for b.
  std::string args = "{\"s\":[\"str\",\"" + cat::slot_marker(kZero, "b") + "\"]}";
  // The drawn marker already occurs in an argument value, so cutting the text at it could not be
  // told apart from the argument, and resolution refuses it.
  auto r = cat::resolve_rich_message(*catalog, "en", "mix", args, "[\"b\"]", std::nullopt, zero_bytes);
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, "I18N_SLOT_MARKER_COLLISION");
  // With real markers the argument's marker-like text stays text.
  auto ok = cat::resolve_rich_message(*catalog, "en", "mix", args, "[\"b\"]", std::nullopt);
  ASSERT_TRUE(ok.ok()) << ok.error().message;
  // The marker-like argument is wrapped in kFsi and kPdi and kept as text; only the real marker
  // becomes the slot segment.
  EXPECT_EQ(*ok, "{\"segments\":[{\"type\":\"text\",\"value\":\"" + kFsi + cat::slot_marker(kZero, "b") + kPdi +
                     "\"},{\"type\":\"slot\",\"name\":\"b\"}]" + origin());
}

}  // namespace
