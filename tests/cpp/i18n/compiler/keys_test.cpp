// Catalog keys and orders, fallback cycles and internal ids.
#include "entry_fixture.hpp"
#include "i18n/compiler/driver_stages.hpp"
#include "i18n/compiler/keys.hpp"
#include "support/sha256.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace c = velto::i18n::compiler;
using c::testing::make_entries;

namespace {

// Builds a spec with no source. Layer and path come last with defaults, so tests can vary them
// only when needed.
c::CatalogSpec spec(std::string package, std::string locale, int32_t precedence, std::string layer = "base",
                    std::string path = "a.ftl") {
  c::CatalogSpec s;
  s.package = std::move(package);
  s.locale = std::move(locale);
  s.precedence = precedence;
  s.layer = std::move(layer);
  s.path = std::move(path);
  return s;
}

TEST(CatalogKeys, TwoOrders) {
  // Signed number order in one, text order in the other.
  EXPECT_TRUE(c::catalog_spec_less(spec("app", "en", -5), spec("app", "en", 3)));
  EXPECT_TRUE(c::catalog_key_less(spec("app", "en", -5), spec("app", "en", 3)));
  EXPECT_TRUE(c::catalog_spec_less(spec("app", "en", 3), spec("app", "en", 10)));
  // As text, "10" sorts before "3" because '1' is below '3'.
  EXPECT_TRUE(c::catalog_key_less(spec("app", "en", 10), spec("app", "en", 3)));
  // A prefix sorts first; locale before precedence in one order, layer before it in the other.
  EXPECT_TRUE(c::catalog_spec_less(spec("app", "fr", 0), spec("apps", "en", 0)));
  EXPECT_TRUE(c::catalog_key_less(spec("app", "fr", 0), spec("apps", "en", 0)));
  // Here locale en < fr decides, ahead of the higher precedence and the later layer.
  EXPECT_TRUE(c::catalog_spec_less(spec("app", "en", 1, "z"), spec("app", "fr", 0, "a")));
  // In the key order, layer a < z decides first, ahead of locale fr and precedence.
  EXPECT_TRUE(c::catalog_key_less(spec("app", "fr", 0, "a"), spec("app", "en", 1, "z")));
  // Bytes above 0x7f compare unsigned.
  EXPECT_TRUE(c::catalog_spec_less(spec("app", "en", 0, "base", "a"), spec("app", "en", 0, "base", "\xc3\xa9")));
  // Equal specs are not less than each other.
  EXPECT_FALSE(c::catalog_spec_less(spec("app", "en", 0), spec("app", "en", 0)));
}

TEST(CatalogKeys, SortByCacheKeyIsStable) {
  std::vector<c::CatalogSpec> specs{spec("b", "en", 0), spec("a", "en", 9), spec("a", "en", 10),
                                    spec("b", "en", 0)};
  specs[0].source = "first";
  specs[3].source = "second";
  // Sorted by cache key, package a comes first, and within it precedence 10 comes before 9 in text
  // order. The two equal b specs keep their input order.
  c::sort_catalogs_by_cache_key(specs);
  EXPECT_EQ(specs[0].precedence, 10);
  EXPECT_EQ(specs[1].precedence, 9);
  EXPECT_EQ(specs[2].source, "first");
  EXPECT_EQ(specs[3].source, "second");
}

struct CycleCase {
  const char* name;
  c::FallbackGraph graph;
  const char* cycle_through;  // nullptr: no cycle
};

TEST(FallbackCycles, Table) {
  // A node with no key of its own, like en here, is a leaf, and the diamond reaches d again only
  // after d is finished, which is no cycle. The node named is the one reached again while it is
  // still on the walk, as in a, x (a leaf), b, c, b.
  const CycleCase cases[] = {
      {"chain", {{"de-AT", {"de"}}, {"de", {"en"}}}, nullptr},
      {"empty", {}, nullptr},
      {"diamond", {{"a", {"b", "c"}}, {"b", {"d"}}, {"c", {"d"}}, {"d", {}}}, nullptr},
      {"two", {{"a", {"b"}}, {"b", {"a"}}}, "\"a\""},
      {"first key decides", {{"b", {"c"}}, {"c", {"b"}}, {"a", {"b"}}}, "\"b\""},
      {"self", {{"en", {"en"}}}, "\"en\""},
      {"behind a finished branch", {{"a", {"x", "b"}}, {"b", {"c"}}, {"c", {"b"}}}, "\"b\""},
  };
  for (const CycleCase& test : cases) {
    auto checked = c::check_fallback_cycles(test.graph);
    if (!test.cycle_through) {
      EXPECT_TRUE(checked.ok()) << test.name;
      continue;
    }
    ASSERT_FALSE(checked.ok()) << test.name;
    EXPECT_STREQ(checked.error().code, "I18N_FALLBACK_CYCLE");
    EXPECT_EQ(checked.error().message, std::string("fallback graph contains a cycle through ") + test.cycle_through)
        << test.name;
    EXPECT_FALSE(checked.error().path.has_value());
  }
}

TEST(FallbackCycles, LongChainNeedsNoDeepStack) {
  c::FallbackGraph graph;
  auto name = [](int i) { return std::string("l").append(std::to_string(i)); };
  // Each link points to the next. l20000 has no entry yet, so the chain ends there, 20000 links
  // deep.
  for (int i = 0; i < 20000; ++i) graph[name(i)] = {name(i + 1)};
  EXPECT_TRUE(c::check_fallback_cycles(graph).ok());
  // Pointing the end back at l0 makes a cycle, reported through l0.
  graph["l20000"] = {"l0"};
  auto checked = c::check_fallback_cycles(graph);
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error().message, "fallback graph contains a cycle through \"l0\"");
}

TEST(InternalIds, Shape) {
  auto entries = make_entries({{"en.ftl", "app", "base", 0, "en", "hello = a\n    .title = t\n-brand = B\n"}});
  const c::CatalogEntry& entry = entries[0];
  const std::string en = c::message_internal_id("en", "hello", entry);
  // The id is "velto-" plus the first 20 hex digits of the SHA-256 of v1, locale, message id,
  // package, layer and path joined by NUL bytes. The explicit length 27 is needed because the
  // literal holds NULs.
  EXPECT_EQ(en, "velto-" + velto::support::sha256_hex(std::string("v1\0en\0hello\0app\0base\0en.ftl", 27)).substr(0, 20));
  // Terms use a "v1-term" tag and a "velto-term-" prefix, and the term name is given without its
  // dash (32 bytes in all).
  EXPECT_EQ(c::term_internal_id("en", "brand", entry),
            "velto-term-" +
                velto::support::sha256_hex(std::string("v1-term\0en\0brand\0app\0base\0en.ftl", 32)).substr(0, 20));
  EXPECT_NE(en, c::message_internal_id("fr", "hello", entry));
  // An attribute path gives an id different from its message's.
  EXPECT_NE(en, c::message_internal_id("en", "hello.title", entry));
  c::CatalogEntry relayered = entry;
  relayered.spec.layer = "app";
  // The layer is part of the id.
  EXPECT_NE(en, c::message_internal_id("en", "hello", relayered));
  relayered = entry;
  relayered.spec.precedence = 5;  // precedence is not in the id
  EXPECT_EQ(en, c::message_internal_id("en", "hello", relayered));
}

}  // namespace
