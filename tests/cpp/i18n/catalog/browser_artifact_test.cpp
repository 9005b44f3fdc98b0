/*
 * Tests building a browser artifact from a loaded catalog. A request names outputs and messages
 * for one locale. The builder checks the request, picks manifest entries, and cuts each bundle's
 * text down to the messages those entries reach. It returns a JSON document whose revision is the
 * SHA-256 of its content. All tests share one catalog, loaded once from browser_result. build and
 * fail run the builder and record a test failure if the outcome is not the expected one. expected
 * and entry rebuild the exact artifact text, so results are compared as whole strings.
 */
#include "i18n/catalog/browser_artifact.hpp"

#include "fixture.hpp"
#include "small_stack.hpp"
#include "fluent/parser.hpp"
#include "support/sha256.hpp"

#include <gtest/gtest.h>

#include <string>

namespace cat = velto::i18n::catalog;
using namespace velto::test::catalog;

namespace {

// English references chain a -> b -> c, a cycle d <-> e, and an attribute output whose
// message refers to f. French falls back to English for "count" and "chain".
constexpr std::string_view kEnglish =
    "velto-a = A { velto-b }\n"
    "velto-b = B { VELTO_TEXT($x) } { velto-c }\n"
    "\n"
    "velto-c = C\n"
    "velto-d = { VELTO_PLURAL($n) ->\n"
    "    [one] one { velto-e }\n"
    "   *[other] other\n"
    "}\n"
    "velto-e = E { velto-d }\n"
    "velto-g = G\n"
    "velto-d-title = T { NUMBER(velto-f, profile: \"decimal\") }\n"
    "velto-f = F\n"
    "velto-h = H\n";
// French has only two messages; its manifest's "chain" entry selects the English bundle, which the
// fallback test relies on.
constexpr std::string_view kFrench = "velto-fr-a = FA\nvelto-fr-g = FG\n";

// The manifest maps output names to a bundle locale, an internal id and a contract. "d-x" and "dx"
// both select velto-h, so expansion of "d" can be seen to take only "d."-prefixed names. seal runs
// after every edit, because the loader rejects an artifact whose revision disagrees with its
// contents.
CompileResult browser_result() {
  CompileResult r;
  r.artifacts = {{"en", std::string(kEnglish)}, {"fr", std::string(kFrench)}};
  auto& en = r.manifest["en"];
  en["a"] = manifest_entry("en", "velto-a", {{"x", "str"}});
  en["d"] = manifest_entry("en", "velto-d", {{"n", "int"}});
  en["d.title"] = manifest_entry("en", "velto-d-title", {});
  en["d-x"] = manifest_entry("en", "velto-h", {});
  en["dx"] = manifest_entry("en", "velto-h", {});
  en["g"] = manifest_entry("en", "velto-g", {});
  auto& fr = r.manifest["fr"];
  fr["a"] = manifest_entry("fr", "velto-fr-a", {});
  fr["chain"] = manifest_entry("en", "velto-a", {{"x", "str"}});
  fr["g"] = manifest_entry("fr", "velto-fr-g", {});
  // Registered because velto-d-title calls NUMBER with profile "decimal".
  r.formats.number["decimal"] = {};
  seal(r);
  return r;
}

// On failure this records the loader's message and returns an empty catalog, so the remaining
// checks still run and fail visibly.
cat::LoadedCatalog load(const std::string& text) {
  auto loaded = cat::load_compiled_artifact(text);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().message);
  return loaded.ok() ? std::move(*loaded) : cat::LoadedCatalog{};
}

const cat::LoadedCatalog& catalog() {
  // A function-local static: it is loaded on first use and then shared by every test through the
  // default arguments of build, fail and expected.
  static const cat::LoadedCatalog c = load(write_text(browser_result()));
  return c;
}

// An empty string stands for failure after the EXPECT has been recorded, so a following EXPECT_EQ
// also fails.
std::string build(std::string_view locale, std::string_view request, const cat::LoadedCatalog& c = catalog()) {
  auto r = cat::build_browser_artifact(c, locale, request);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  return r.ok() ? *r : std::string();
}

struct Failure {
  std::string code;
  std::string message;
};

// Selection and request errors must carry no path, start or message id. Only the code and the
// message identify them.
Failure fail(std::string_view locale, std::string_view request, const cat::LoadedCatalog& c = catalog()) {
  auto r = cat::build_browser_artifact(c, locale, request);
  EXPECT_FALSE(r.ok()) << request;
  if (r.ok()) return {};
  EXPECT_FALSE(r.error().path || r.error().start || r.error().message_id);
  return {r.error().code, r.error().message};
}

// The whole artifact from its parts, with the revision computed here from the content.
std::string expected(std::string_view locale, std::string_view messages, std::string_view bundles,
                     const cat::LoadedCatalog& c = catalog()) {
  // The head joins, in this order, the catalog revision, the formats revision and the requested
  // locale, each quoted.
  std::string head = "\"" + c.revision + "\",\"" + c.formats_revision + "\",\"" + std::string(locale) + "\"";
  // The revision input is a JSON array of the schema version, runtime, head, messages and bundles.
  // A change to any one of them, the locale included, changes the hash.
  std::string content = "[1,\"@fluent/bundle@0.19.1\"," + head + "," + std::string(messages) + "," +
                        std::string(bundles) + "]";
  // Members are written in a fixed order, and the tests compare bytes, so any reordering in the
  // builder breaks them.
  return "{\"schema_version\":1,\"runtime\":\"@fluent/bundle@0.19.1\",\"catalog_revision\":\"" + c.revision +
         "\",\"formats_revision\":\"" + c.formats_revision + "\",\"requested_locale\":\"" + std::string(locale) +
         "\",\"messages\":" + std::string(messages) + ",\"bundles\":" + std::string(bundles) + ",\"revision\":\"" +
         velto::support::sha256_hex(content) + "\"}";
}

// Contract defaults to an empty object, which is what entries without arguments show.
std::string entry(std::string_view bundle, std::string_view id, std::string_view contract = "{}") {
  return "{\"bundle_locale\":\"" + std::string(bundle) + "\",\"internal_id\":\"" + std::string(id) +
         "\",\"contract\":" + std::string(contract) + "}";
}

}  // namespace

// Four request forms that select nothing give one identical artifact: an object with no fields, an
// empty array, a pair of empty arrays with whitespace around it, and an object with both lists
// empty.
TEST(BrowserArtifact, EmptyRequests) {
  const std::string empty = expected("en", "{}", "{}");
  EXPECT_EQ(build("en", "{}"), empty);
  EXPECT_EQ(build("en", "[]"), empty);
  EXPECT_EQ(build("en", " [ [ ] , [ ] ]\n"), empty);
  EXPECT_EQ(build("en", R"({"outputs":[],"messages":[]})"), empty);
  EXPECT_NE(build("fr", "{}"), empty);  // the locale is part of the revision
}

// Each chunk is kept whole, from its message line up to the next message, and only reached
// messages are kept.
TEST(BrowserArtifact, TransitiveClosureInTextOrder) {
  // a reaches b and c; the blank line after b stays with b's chunk.
  std::string a = build("en", R"({"outputs":["a"]})");
  EXPECT_EQ(a, expected("en", "{\"a\":" + entry("en", "velto-a", R"({"x":"str"})") + "}",
                        R"({"en":"velto-a = A { velto-b }\nvelto-b = B { VELTO_TEXT($x) } { velto-c }\n\nvelto-c = C\n"})"));
  // The cycle d <-> e yields both once; the attribute output brings f through a call
  // argument. The reduced text keeps the bundle's order whatever the request's.
  std::string d = build("en", R"({"messages":["d"]})");
  // Only d, e, d-title and f are kept; g, h and the a–c chain are left out.
  std::string bundles =
      R"({"en":"velto-d = { VELTO_PLURAL($n) ->\n    [one] one { velto-e }\n   *[other] other\n}\n)"
      R"(velto-e = E { velto-d }\nvelto-d-title = T { NUMBER(velto-f, profile: \"decimal\") }\nvelto-f = F\n"})";
  EXPECT_EQ(d, expected("en", "{\"d\":" + entry("en", "velto-d", R"({"n":"int"})") + ",\"d.title\":" +
                                  entry("en", "velto-d-title") + "}",
                        bundles));
  // In the array form the first list holds outputs, so naming d.title and d directly matches what
  // the "d" message expands to.
  EXPECT_EQ(build("en", R"([["d.title","d"]])"), d);
  EXPECT_EQ(build("en", R"({"outputs":["d"],"messages":["d"]})"), d);  // merged with no error
  // The last message's chunk runs to the end of the text.
  EXPECT_EQ(build("en", R"({"outputs":["dx","g"]})"),
            expected("en", "{\"dx\":" + entry("en", "velto-h") + ",\"g\":" + entry("en", "velto-g") + "}",
                     R"({"en":"velto-g = G\nvelto-h = H\n"})"));
}

// Both lists are treated as sets. [["a"],["g"]] is outputs a plus message g, the same selection as
// messages g and a.
TEST(BrowserArtifact, OrderOfRequestDoesNotMatter) {
  EXPECT_EQ(build("en", R"({"outputs":["g","a","dx"]})"), build("en", R"({"outputs":["dx","a","g"]})"));
  EXPECT_EQ(build("en", R"({"messages":["g","a"]})"), build("en", R"([["a"],["g"]])"));
}

// Each bundle locale gets its own key under "bundles". "chain" keeps its English bundle even
// though the French locale was requested, and messages are keyed in byte order.
TEST(BrowserArtifact, FallbackBundlesAreSeparateEntries) {
  EXPECT_EQ(build("fr", R"({"outputs":["g","chain"]})"),
            expected("fr",
                     "{\"chain\":" + entry("en", "velto-a", R"({"x":"str"})") + ",\"g\":" + entry("fr", "velto-fr-g") +
                         "}",
                     R"({"en":"velto-a = A { velto-b }\nvelto-b = B { VELTO_TEXT($x) } { velto-c }\n\nvelto-c = C\n",)"
                     R"("fr":"velto-fr-g = FG\n"})"));
}

// Expansion returns the name itself when it is an output, plus every output starting with name +
// ".". "d." expands to nothing because no output is named "d." or starts with "d..".
TEST(BrowserArtifact, MessageExpansion) {
  const auto& en = catalog().manifest.at("en");
  using V = std::vector<std::string_view>;
  EXPECT_EQ(cat::expand_browser_message(en, "d"), (V{"d", "d.title"}));  // not "d-x" nor "dx"
  EXPECT_EQ(cat::expand_browser_message(en, "dx"), (V{"dx"}));
  EXPECT_EQ(cat::expand_browser_message(en, "d."), (V{}));
  EXPECT_EQ(cat::expand_browser_message(en, "x"), (V{}));
}

// Every parse or shape error of the request maps to one code. The reader's message and its line
// and column are appended after a fixed prefix.
TEST(BrowserArtifact, RequestErrors) {
  struct Case {
    std::string_view request;
    std::string_view message;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {R"({"outputs":[],"extra":1})", "unknown field `extra`, expected `outputs` or `messages` at line 1 column 21"},
      {R"({"outputs":[],"outputs":[]})", "duplicate field `outputs` at line 1 column 23"},
      {R"({"outputs":"a"})", "invalid type: string \"a\", expected a sequence at line 1 column 14"},
      {R"({"outputs":[1]})", "invalid type: integer `1`, expected a string at line 1 column 13"},
      {R"([[],[],[]])", "trailing characters at line 1 column 8"},
      {R"("x")", "invalid type: string \"x\", expected struct BrowserArtifactRequest at line 1 column 3"},
      {"{} {}", "trailing characters at line 1 column 4"},
      {"null", "invalid type: null, expected struct BrowserArtifactRequest at line 1 column 4"},
  };
  for (const Case& c : cases) {
    Failure f = fail("en", c.request);
    EXPECT_EQ(f.code, "I18N_BROWSER_REQUEST_JSON") << c.request;
    EXPECT_EQ(f.message, "invalid browser artifact request: " + std::string(c.message)) << c.request;
  }
}

// Checks run in this order: read the request, then an exact, case-sensitive locale match, then
// empty or repeated outputs, then empty or repeated messages, then message expansion, then output
// lookup. For ["zz","b","a"], lookup goes in byte order a, b, zz: a exists, so b is reported.
TEST(BrowserArtifact, SelectionErrorsInStepOrder) {
  struct Case {
    std::string_view locale;
    std::string_view request;
    std::string_view code;
    std::string_view message;
  } cases[] = {
      // The request is read before the locale is looked up.
      {"EN", "[1]", "I18N_BROWSER_REQUEST_JSON", "invalid browser artifact request: invalid type: integer `1`, "
                                                 "expected a sequence at line 1 column 2"},
      {"EN", "{}", "I18N_BROWSER_LOCALE", "browser artifact locale \"EN\" is not compiled"},
      {"en\n", "{}", "I18N_BROWSER_LOCALE", "browser artifact locale \"en\\n\" is not compiled"},
      {"en", R"({"outputs":["a","a"]})", "I18N_BROWSER_OUTPUT", "browser output \"a\" is empty or repeated"},
      {"en", R"({"outputs":["zz",""]})", "I18N_BROWSER_OUTPUT", "browser output \"\" is empty or repeated"},
      {"en", R"({"outputs":["a","a"],"messages":["",""]})", "I18N_BROWSER_OUTPUT",
       "browser output \"a\" is empty or repeated"},
      {"en", R"({"messages":["a","a"]})", "I18N_BROWSER_MESSAGE", "browser message \"a\" is empty or repeated"},
      {"en", R"({"messages":[""]})", "I18N_BROWSER_MESSAGE", "browser message \"\" is empty or repeated"},
      {"en", R"({"messages":["velto-a"]})", "I18N_BROWSER_MESSAGE",
       "unknown browser message \"velto-a\" for locale \"en\""},
      // Messages are expanded before outputs are looked up.
      {"en", R"({"outputs":["zz"],"messages":["nope"]})", "I18N_BROWSER_MESSAGE",
       "unknown browser message \"nope\" for locale \"en\""},
      // The first unknown output in byte order.
      {"en", R"({"outputs":["zz","b","a"]})", "I18N_BROWSER_OUTPUT", "unknown browser output \"b\" for locale \"en\""},
      {"fr", R"({"outputs":["d"]})", "I18N_BROWSER_OUTPUT", "unknown browser output \"d\" for locale \"fr\""},
  };
  for (const Case& c : cases) {
    Failure f = fail(c.locale, c.request);
    EXPECT_EQ(f.code, c.code) << c.request;
    EXPECT_EQ(f.message, c.message) << c.request;
  }
}

TEST(BrowserArtifact, BundleErrors) {
  // A standalone comment in a bundle and a reference to a message the bundle lacks both load.
  cat::LoadedCatalog c = load(resealed([](CompileResult& r) {
    r.artifacts["en"] += "velto-dangling = { velto-missing }\n";
    r.artifacts["fr"] = "# note\n\n" + r.artifacts["fr"];
    r.manifest["en"]["dangling"] = manifest_entry("en", "velto-dangling", {});
  }));
  Failure f = fail("en", R"({"outputs":["dangling"]})", c);
  EXPECT_EQ(f.code, "I18N_BROWSER_BUNDLE");
  EXPECT_EQ(f.message, "browser bundle closure refers to missing internal message \"velto-missing\"");
  // The "# note" comment is a standalone entry in the French text, and cutting rejects every entry
  // that is not a message.
  f = fail("fr", R"({"outputs":["hello"]})", c);
  EXPECT_EQ(f.message, "checked browser bundle contains a non-message entry");
  // Bundle states no loaded catalog has: a missing bundle, a text that does not parse.
  c.artifacts.erase("fr");
  f = fail("fr", R"({"outputs":["hello"]})", c);
  EXPECT_EQ(f.code, "I18N_BROWSER_BUNDLE");
  EXPECT_EQ(f.message, "browser partition refers to missing bundle \"fr\"");
  auto cut = cat::cut_browser_bundle("a = {\nb = 1\n-t = x\n", {"b"});
  ASSERT_FALSE(cut.ok());
  // rfind at position 0 tests that the message starts with this prefix; the parser's error list
  // follows it.
  EXPECT_EQ(cut.error().message.rfind("could not parse checked browser bundle: [", 0), 0u) << cut.error().message;
  // A term is also a non-message entry, even when the requested message comes after it.
  cut = cat::cut_browser_bundle("-t = x\nb = 1\n", {"b"});
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().message, "checked browser bundle contains a non-message entry");
}

TEST(BrowserArtifact, CutEdges) {
  using Set = std::set<std::string, std::less<>>;
  // Text before the first message is never copied; a later repeat of an id is the one
  // whose references are followed, and both copies are kept.
  auto cut = cat::cut_browser_bundle("\n\na = A { b }\nb = B\nc = C\n", Set{"a"});
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(*cut, "a = A { b }\nb = B\n");
  // The later "a = { c }" is the one whose references are followed, so c is kept and b is not. The
  // last chunk has no trailing newline and stays that way.
  cut = cat::cut_browser_bundle("a = A\nb = B\na = { c }\nc = C", Set{"a"});
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(*cut, "a = A\na = { c }\nc = C");
  // Attribute references, term arguments and nested placeables all count; variables and
  // literals do not.
  cut = cat::cut_browser_bundle(
      "x = { { y } }\n  .t = { -term(z) } { $v } { \"s\" } { 1 } { w.attr }\ny = Y\nz = Z\nw = W\n  .attr = A\nq = Q\n",
      Set{"x"});
  ASSERT_TRUE(cut.ok());
  EXPECT_EQ(*cut, "x = { { y } }\n  .t = { -term(z) } { $v } { \"s\" } { 1 } { w.attr }\ny = Y\nz = Z\nw = W\n  .attr = A\n");
}

TEST(BrowserArtifact, DeepNestingIsWalkedWithoutRecursion) {
  // The parser's nesting limit, with a reference at the bottom: the walk keeps its own stack.
  std::string open, close;
  // The loop adds kMaxNestingDepth - 1 brace pairs around b, which still parses, as the assert
  // below checks.
  for (uint32_t i = 0; i + 1 < velto::fluent::kMaxNestingDepth; ++i) {
    open += "{ ";
    close += " }";
  }
  std::string text = "a = " + open + "b" + close + "\nb = B\n";
  ASSERT_TRUE(velto::fluent::parse(text).errors.empty());
  // On a small stack, a walk that recursed once per nesting level would overflow here.
  velto::testing::run_on_small_stack([&] {
    auto cut = cat::cut_browser_bundle(text, {"a"});
    ASSERT_TRUE(cut.ok()) << cut.error().message;
    EXPECT_EQ(*cut, text);
  });
}
