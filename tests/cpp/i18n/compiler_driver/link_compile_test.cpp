// Link units end to end: a library compiled into a unit, the unit linked into an application's
// compile, and the linked messages resolved from the application's artifact.
#include "compile_fixture.hpp"

#include "i18n/compiler/link_unit.hpp"

#include <gtest/gtest.h>
#include "concat.hpp"

using namespace velto::test::compile;

namespace {

// The byte offset of "NUMBER" in this text is checked against the source map below, so its layout
// matters. The text defines a private term, a plural select, an ordinal select and a multiline
// message.
const char* const kLibrary =
    "-brand = Velto\n"
    "# @param {int} $n\n"
    "items = { NUMBER($n, profile: \"decimal\") } { $n ->\n"
    "    [one] item\n"
    "   *[other] items\n"
    "} from { -brand }\n"
    "# @param {int} $place\n"
    "rank = { NUMBER($place, type: \"ordinal\") ->\n"
    "    [one] first\n"
    "   *[other] later\n"
    "}\n"
    "lines =\n"
    "    Line one\n"
    "    Line two\n";

// The fr catalog defines only lines, so items and rank exist only in en. The only active locale is
// en.
Request library() {
  Request r;
  r.packages = {{"lib", "en"}};
  r.catalogs = {{"lib/en.ftl", "en", kLibrary, "lib"}, {"lib/fr.ftl", "fr", "lines = Une ligne\n", "lib"}};
  r.active = {"en"};
  return r;
}

// Each call uses a fresh CompilerState, so no cached catalog is shared between units. On failure
// it returns an empty string, which callers assert against.
std::string unit_of(const Request& r) {
  c::CompilerState state;
  auto unit = c::compile_link_unit_json(state, request_json(r));
  EXPECT_TRUE(unit.ok()) << (unit.ok() ? "" : std::string(unit.error().code) + " " + unit.error().message);
  return unit.ok() ? *unit : std::string();
}

// The fr catalog sits in an "override" layer with precedence 5, while the unit is linked in layer
// "lib" at precedence 0. app/en defines its own -brand term.
Request application(const std::string& unit) {
  Request r;
  r.packages = {{"app", "en"}};
  r.catalogs = {{"app/en.ftl", "en", "hello = Hello from { -brand }\n-brand = App\n"},
                {"app/fr.ftl", "fr", "items = { NUMBER($n, profile: \"decimal\") } choses\n", "app", "override", 5}};
  r.active = {"fr", "en"};
  // quote() embeds the unit's JSON text as a JSON string value.
  r.link_units = R"([{"artifact_json":)" + quote(unit) + R"(,"layer":"lib","precedence":0}])";
  return r;
}

}  // namespace

TEST(LinkCompile, LinkedMessagesResolve) {
  const std::string unit = unit_of(library());
  ASSERT_FALSE(unit.empty());
  auto result = compile(application(unit));
  ASSERT_TRUE(result.ok()) << result.error().code << " " << result.error().message;
  const auto& fr = result->manifest.at("fr");
  EXPECT_EQ(fr.at("items").owner, "lib");
  EXPECT_EQ(fr.at("items").bundle_locale, "fr");
  // The fr override outranks the linked fr entry for items, although the owner stays lib.
  EXPECT_EQ(fr.at("items").selected_layer, "override");
  // rank has no fr translation, so fr falls back to the en bundle.
  EXPECT_EQ(fr.at("rank").bundle_locale, "en");
  EXPECT_EQ(fr.at("rank").selected_layer, "lib");  // linked entries take the input's layer
  EXPECT_EQ(fr.at("hello").owner, "app");
  EXPECT_EQ(result->stats.linked_outputs, 8u);
  auto loaded = load(*result);
  const std::string two = R"({"n":{"type":"int","value":"2"}})";
  EXPECT_EQ(plain(resolve(loaded, "en", "items", two)), "2 items from Velto");
  EXPECT_EQ(plain(resolve(loaded, "fr", "items", two)), "2 choses");
  EXPECT_EQ(resolve(loaded, "en", "rank", R"({"place":{"type":"int","value":"1"}})"), "first");
  EXPECT_EQ(resolve(loaded, "en", "rank", R"({"place":{"type":"int","value":"2"}})"), "later");
  EXPECT_EQ(resolve(loaded, "en", "lines"), "Line one\nLine two");
  EXPECT_EQ(resolve(loaded, "fr", "lines"), "Une ligne");
  // Each package resolves its own -brand, giving "App" here and "Velto" in items.
  EXPECT_EQ(resolve(loaded, "en", "hello"), "Hello from App");
  // Linked operations map back to the library's catalog, on its masked layout.
  bool number = false;
  for (const auto& entry : result->source_maps) {
    if (entry.kind == "number" && entry.authored_path == "lib/en.ftl") {
      number = true;
      // The offset is counted in the library's authored text, not in the unit's JSON.
      EXPECT_EQ(entry.authored_start, std::string(kLibrary).find("NUMBER"));
    }
  }
  EXPECT_TRUE(number);
}

TEST(LinkCompile, UnitTwiceAndNestedSelects) {
  const std::string unit = unit_of(library());
  Request twice = application(unit);
  // Strips the surrounding brackets to get the single unit object, which is then listed twice.
  const std::string inner = twice.link_units.substr(1, twice.link_units.size() - 2);
  twice.link_units = velto::testing::concat("[", inner, ",", inner, "]");
  auto result = compile(twice);
  ASSERT_FALSE(result.ok());
  EXPECT_STREQ(result.error().code, "I18N_DUPLICATE_PACKAGE");
  // Every unit that can be written reads back: deeper trees are refused at the write.
  bool refused = false;
  // Nesting grows by 3 select levels per step, from 10 to 40.
  for (int levels = 10; levels <= 40; levels += 3) {
    Request deep;
    deep.packages = {{"lib", "en"}};
    std::string source = "# @param {int} $n\nm = ";
    for (int i = 0; i < levels; ++i) source += "{ $n ->\n   *[other] ";
    source += "deep";
    for (int i = 0; i < levels; ++i) source += "\n}";
    source += "\n";
    deep.catalogs = {{"lib/en.ftl", "en", source, "lib"}};
    c::CompilerState state;
    auto deep_unit = c::compile_link_unit_json(state, request_json(deep));
    // A unit too deep to write is refused with the JSON recursion limit.
    if (!deep_unit.ok()) {
      EXPECT_STREQ(deep_unit.error().code, "I18N_LINK_UNIT_JSON") << levels;
      EXPECT_EQ(deep_unit.error().message, "recursion limit exceeded") << levels;
      refused = true;
      continue;
    }
    // Once one depth is refused, no deeper one may be written, so every written unit must link and
    // resolve.
    EXPECT_FALSE(refused) << levels;
    Request app;
    app.packages = {{"app", "en"}};
    app.catalogs = {{"app/en.ftl", "en", "a = A\n"}};
    app.link_units = R"([{"artifact_json":)" + quote(*deep_unit) + R"(,"layer":"lib","precedence":0}])";
    auto linked = compile(app);
    ASSERT_TRUE(linked.ok()) << levels << ": " << linked.error().code << " " << linked.error().message;
    auto loaded = load(*linked);
    EXPECT_EQ(resolve(loaded, "en", "m", R"({"n":{"type":"int","value":"3"}})"), "deep") << levels;
  }
  // At least one depth in the range must hit the limit.
  EXPECT_TRUE(refused);
}

TEST(LinkCompile, AssemblyOrderAndCache) {
  Request r;
  r.packages = {{"lib", "en"}};
  // Precedences 9, 10 and -1 give a text order that differs from numeric order.
  r.catalogs = {{"b.ftl", "en", "a = A\n", "lib", "base", 9},
                {"a.ftl", "en", "b = B\n", "lib", "base", 10},
                {"c.ftl", "en", "c = C\n", "lib", "base", -1}};
  c::CompilerState state;
  auto first = c::compile_link_unit_json(state, request_json(r));
  ASSERT_TRUE(first.ok()) << first.error().message;
  // Catalogs by cache key: the precedence as text, so "-1" < "10" < "9".
  const size_t c = first->find("\"c.ftl\""), a = first->find("\"a.ftl\""), b = first->find("\"b.ftl\"");
  ASSERT_NE(c, std::string::npos);
  EXPECT_LT(c, a);
  EXPECT_LT(a, b);
  // The same request again: every catalog reused, the same text.
  auto second = c::compile_link_unit_json(state, request_json(r));
  ASSERT_TRUE(second.ok());
  // Reusing all three cached catalogs yields byte-identical unit text.
  EXPECT_EQ(*second, *first);
  {
    auto guard = c::lock_compiler_state(state);
    EXPECT_EQ(guard->cache().size(), 3u);
  }
  // No catalogs: an empty list, the packages still in the revision.
  r.catalogs.clear();
  auto empty = c::compile_link_unit_json(state, request_json(r));
  ASSERT_TRUE(empty.ok()) << empty.error().message;
  EXPECT_NE(empty->find("\"catalogs\":[]"), std::string::npos);
  EXPECT_NE(empty->find("\"packages\":[{\"name\":\"lib\""), std::string::npos);
}
