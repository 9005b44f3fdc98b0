// Reference graphs and trees at their limits: shared references cost one visit, deep chains,
// deep nesting and graphs that resolve too many placeables end in diagnostics, also on a small
// thread stack.
#include "compile_fixture.hpp"

#include "i18n/compiler/link_unit.hpp"
#include "../../small_stack.hpp"

#include <gtest/gtest.h>
#include "concat.hpp"

using namespace velto::test::compile;

namespace {

// a0 = { a1 }{ a1 }, ..., with a Slot and an int at the bottom: every walk meets 2^depth paths.
std::string diamond(int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) {
    const std::string next = velto::testing::concat("a", std::to_string(i + 1));
    out += velto::testing::concat("a", std::to_string(i), " = { ", next, " }{ ", next, " }\n");
  }
  return out + velto::testing::concat("# @param {Slot} $s\n# @param {int} $n\na", std::to_string(depth),
                   " = { $s }{ NUMBER($n, profile: \"decimal\") }\n");
}

}  // namespace

TEST(GraphLimits, DiamondCompilesOnce) {
  Request r;
  r.active = {"en", "fr"};
  // 4 levels resolve 62 placeables, within the resolver's 100; 5 would resolve 126.
  r.catalogs = {{"en.ftl", "en", diamond(4)}};
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const c::ManifestEntry& top = result->manifest.at("fr").at("a0");
  EXPECT_EQ(top.contract, (c::StringMap{{"n", "int"}, {"s", "Slot"}}));
  EXPECT_FALSE(top.interface.at("s").direct);
  EXPECT_EQ(top.interface.at("s").declarations.size(), 1u);
  // One line per message in the one bundle.
  const std::string& text = result->artifacts.at("en");
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 5);
  // Each operation once: 4 levels of two references, and the bottom's slot and number.
  EXPECT_EQ(result->source_maps.size(), 10u);
  // 30 levels (2^30 paths) are walked once per message: the placeable count refuses them.
  r.catalogs = {{"en.ftl", "en", diamond(30)}};
  EXPECT_EQ(failure(r), "I18N_REFERENCE_DEPTH: reference graph resolves more than 100 placeables at \"a0\"");
  // A missing Slot at the bottom of the diamond is found through it, before that count.
  r.catalogs.push_back({"fr.ftl", "fr", diamond(30)});
  std::string& fr = r.catalogs[1].source;
  fr.erase(fr.find("# @param"), fr.find("\na30") - fr.find("# @param") + 1);
  fr.replace(fr.find("{ $s }"), 6, "x");
  EXPECT_EQ(failure(r), "I18N_REQUIRED_SLOT_MISSING: translation of \"a0\" omits required Slot $s on a reachable path");
}

TEST(GraphLimits, CountsSaturate) {
  // 2^40 paths reach the Slot: a slot count that wrapped would report it missing (that check
  // comes first), and a placeable count that wrapped would let the graph compile.
  Request r;
  r.catalogs = {{"en.ftl", "en", diamond(40)}};
  EXPECT_EQ(failure(r), "I18N_REFERENCE_DEPTH: reference graph resolves more than 100 placeables at \"a0\"");
  // Private terms doubling 31 times count 2^32 - 2 placeables, and m three more: wrapped at
  // 32 bits, that would be 1.
  std::string terms = "m = { -t0 }{ \"x\" }{ \"x\" }\n";
  for (int i = 0; i < 31; ++i) {
    const std::string next = velto::testing::concat("-t", std::to_string(i + 1));
    terms += velto::testing::concat("-t", std::to_string(i), " = { ", next, " }{ ", next, " }\n");
  }
  r.catalogs = {{"en.ftl", "en", terms + "-t31 = x\n"}};
  EXPECT_EQ(failure(r), "I18N_REFERENCE_DEPTH: reference graph resolves more than 100 placeables at \"m\"");
}

TEST(GraphLimits, DeepChainsAndNestingAreRefused) {
  velto::testing::run_on_small_stack([] {
    Request r;
    std::string chain;
    for (int i = 0; i < 5000; ++i) chain += velto::testing::concat("a", std::to_string(i), " = { a", std::to_string(i + 1), " }\n");
    chain += "a5000 = end\n";
    r.catalogs = {{"en.ftl", "en", chain}};
    auto result = compile(r);
    ASSERT_FALSE(result.ok());
    EXPECT_STREQ(result.error().code, "I18N_REFERENCE_DEPTH");
    // Term chains are walked the same way.
    std::string terms = "a = { -t0 }\n";
    for (int i = 0; i < 5000; ++i) terms += "-t" + std::to_string(i) + " = { -t" + std::to_string(i + 1) + " }\n";
    terms += "-t5000 = end\n";
    r.catalogs = {{"en.ftl", "en", terms}};
    result = compile(r);
    ASSERT_FALSE(result.ok());
    EXPECT_STREQ(result.error().code, "I18N_REFERENCE_DEPTH");
    // Nested placeables stop at the parser.
    r.catalogs = {{"en.ftl", "en", "a = " + std::string(5000, '{') + "x" + std::string(5000, '}') + "\n"}};
    result = compile(r);
    ASSERT_FALSE(result.ok());
    EXPECT_STREQ(result.error().code, "I18N_FTL_SYNTAX");
  });
}

TEST(GraphLimits, ModerateChainsCompile) {
  velto::testing::run_on_small_stack([] {
    Request r;
    std::string chain;
    for (int i = 0; i < 40; ++i) chain += velto::testing::concat("a", std::to_string(i), " = x{ a", std::to_string(i + 1), " }\n");
    chain += "a40 = end\n";
    r.catalogs = {{"en.ftl", "en", chain}};
    auto result = compile(r);
    ASSERT_TRUE(result.ok()) << result.error().message;
    // The runtime bounds reference depth on its own; a short suffix of the chain resolves.
    auto loaded = load(*result);
    EXPECT_EQ(resolve(loaded, "en", "a37"), "xxxend");
  });
}
