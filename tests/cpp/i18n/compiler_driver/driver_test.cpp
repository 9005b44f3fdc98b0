/*
 * Tests the compile driver by building JSON requests from string helpers, reading each with
 * read_compile_request and passing it to compile_catalogs against a CatalogCache that persists
 * across calls. The tests check the returned stats, the error codes and messages, and what the
 * cache holds after success, after early failure and after a failed parse. The first test reaches
 * the cache through lock_compiler_state on a CatalogCompiler's state, holding the guard only for
 * the duration of each compile. The last test drives compile_link_unit_json, which takes a
 * CompilerState directly and locks it itself.
 */
#include "i18n/compiler/driver.hpp"

#include "i18n/format/registry.hpp"
#include "support/sha256.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;

namespace {

// Values are pasted in without escaping, so they must not contain quotes; a source written with
// "\\n" becomes a JSON escaped newline. Package, layer and precedence are fixed to "app", "base"
// and 0.
std::string catalog(const std::string& path, const std::string& locale, const std::string& source) {
  return R"({"path":")" + path + R"(","package":"app","layer":"base","precedence":0,"locale":")" + locale +
         R"(","source":")" + source + R"("})";
}

// Active locales are en and de, and app's source locale is en. The extra argument is raw JSON
// inserted after the catalogs array, so it must begin with a comma.
std::string request(const std::string& catalogs, const std::string& extra = "", int schema = 1) {
  return R"({"schema_version":)" + std::to_string(schema) +
         R"(,"active_locales":["en","de"],"packages":[{"name":"app","source_locale":"en"}],"catalogs":[)" + catalogs +
         "]" + extra + "}";
}

// Three catalogs each define a. Of their locales, only en and de are active; fr is not.
std::string three() {
  return catalog("en.ftl", "en", "a = 1\\n") + "," + catalog("de.ftl", "de", "a = 2\\n") + "," +
         catalog("fr.ftl", "fr", "a = 3\\n");
}

// Records a test failure when the request text does not read, then compiles the request with the
// caller's cache.
velto::i18n::format::I18nResult<c::CompileResult> compile(const std::string& json, c::CatalogCache& cache) {
  auto r = c::read_compile_request(json);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().to_string());
  return c::compile_catalogs(std::move(r).value(), cache);
}

c::CompileStats stats(const std::string& json, c::CatalogCache& cache) {
  auto r = compile(json, cache);
  EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
  // Returns default stats on failure, so the caller's equality check fails instead of
  // dereferencing an error.
  return r.ok() ? r->stats : c::CompileStats{};
}

}  // namespace

TEST(Driver, CacheAcrossCompiles) {
  c::CatalogCompiler compiler;
  // Each run takes and drops the lock, so the cache carries over between runs while the guard does
  // not.
  auto run = [&](const std::string& json) {
    auto guard = c::lock_compiler_state(compiler.state());
    return stats(json, guard->cache());
  };
  // The first two stats fields move from 3,0 to 0,3 once all three catalogs are cached, and back
  // again after clear().
  EXPECT_EQ(run(request(three())), (c::CompileStats{3, 0, 0, 0, 2}));
  EXPECT_EQ(run(request(three())), (c::CompileStats{0, 3, 0, 0, 2}));
  ASSERT_TRUE(compiler.clear().ok());
  EXPECT_EQ(run(request(three())), (c::CompileStats{3, 0, 0, 0, 2}));
  // A failure before intake leaves the cache alone.
  {
    auto guard = c::lock_compiler_state(compiler.state());
    auto r = compile(request(three(), "", 2), guard->cache());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "expected schema_version 1, got 2");
    r = compile(request(three(), R"(,"formats":{"number":{"bad name":{}}})"), guard->cache());
    ASSERT_FALSE(r.ok());
    EXPECT_STREQ(r.error().code, "I18N_FORMAT_PROFILE_NAME");
    r = compile(request(three(), R"(,"link_units":[{"artifact_json":"{}","layer":"l","precedence":0}])"), guard->cache());
    ASSERT_FALSE(r.ok());
    EXPECT_STREQ(r.error().code, "I18N_LINK_UNIT_JSON");
    EXPECT_EQ(r.error().message, "invalid compiled link unit: missing field `schema_version` at line 1 column 2");
    r = compile(request(three() + "," + catalog("en.ftl", "en", "b = 1\\n")), guard->cache());
    ASSERT_FALSE(r.ok());
    EXPECT_STREQ(r.error().code, "I18N_DUPLICATE_CATALOG");
    // Duplicate active locales are refused even with no packages or catalogs.
    r = compile(R"({"schema_version":1,"active_locales":["en","en"],"packages":[],"catalogs":[]})", guard->cache());
    EXPECT_STREQ(r.error().code, "I18N_ACTIVE_LOCALE_DUPLICATE");
    // None of the five failed requests touched the three entries cached by the earlier run.
    EXPECT_EQ(guard->cache().size(), 3u);
  }
  EXPECT_EQ(run(request(three())), (c::CompileStats{0, 3, 0, 0, 2}));
  // A syntax error after intake began keeps what intake did.
  {
    auto guard = c::lock_compiler_state(compiler.state());
    // The request names only en.ftl, with source that does not parse.
    auto r = compile(request(catalog("en.ftl", "en", "a = {\\n")), guard->cache());
    ASSERT_FALSE(r.ok());
    EXPECT_STREQ(r.error().code, "I18N_FTL_SYNTAX");
    EXPECT_EQ(r.error().path, "en.ftl");
    // The other two were evicted; the failed parse did not replace the cached "en.ftl".
    ASSERT_EQ(guard->cache().size(), 1u);
    // The surviving entry is still the one parsed from "a = 1".
    EXPECT_EQ(guard->cache().begin()->second->messages.count("a"), 1u);
  }
}

// Without an en catalog, app owns no messages, yet the result still carries a manifest, revisions
// and an empty artifact set.
TEST(Driver, EmptyProgramResult) {
  c::CatalogCache cache;
  // No catalog in the package's source locale: nothing is owned, so there are no outputs.
  const std::string translations = catalog("de.ftl", "de", "a = 2\\n") + "," + catalog("fr.ftl", "fr", "a = 3\\n");
  auto r = compile(request(translations), cache);
  ASSERT_TRUE(r.ok()) << r.error().message;
  EXPECT_EQ(r->schema_version, 1u);
  EXPECT_EQ(r->compiler_version, "0.1.0");
  ASSERT_EQ(r->manifest.size(), 2u);  // every requested locale, sorted, even without outputs
  EXPECT_EQ(r->manifest.begin()->first, "de");
  EXPECT_TRUE(r->manifest.at("en").empty());
  EXPECT_TRUE(r->artifacts.empty());
  EXPECT_TRUE(r->source_maps.empty());
  EXPECT_TRUE(r->diagnostics.empty());
  auto registry = velto::i18n::format::format_registry_json(r->formats);
  ASSERT_TRUE(registry.ok());
  // formats_revision is the SHA-256 of the registry JSON built from the result's formats.
  EXPECT_EQ(r->formats_revision, velto::support::sha256_hex(*registry));
  // The revision hashes a JSON array of the compiler version, two empty objects or lists, the
  // per-locale manifest, the registry and formats_revision, in that order.
  std::string content = R"(["0.1.0",{},{"de":{},"en":{}},[],[],)" + *registry + ",\"" + r->formats_revision + "\"]";
  EXPECT_EQ(r->revision, velto::support::sha256_hex(content));
  // The same request again: the same revision, other stats.
  auto again = compile(request(translations), cache);
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->revision, r->revision);
  // Only the stats differ, because the second run reuses both cached catalogs.
  EXPECT_NE(again->stats, r->stats);
}

// Each request carries two faults, and the reported code shows which check runs first.
TEST(Driver, StageOrder) {
  c::CatalogCache cache;
  // Schema before the empty active-locale list.
  auto r = compile(R"({"schema_version":2,"active_locales":[],"packages":[],"catalogs":[]})", cache);
  EXPECT_STREQ(r.error().code, "I18N_SCHEMA_VERSION");
  // Link-unit inputs before locale declarations.
  r = compile(R"({"schema_version":1,"active_locales":["en-us"],"packages":[],"catalogs":[],
                 "link_units":[{"artifact_json":"{}","layer":"l","precedence":0}]})",
              cache);
  EXPECT_STREQ(r.error().code, "I18N_LINK_UNIT_JSON");
  // Locale declarations before the registry.
  r = compile(R"({"schema_version":1,"active_locales":["en-us"],"packages":[],"catalogs":[],
                 "formats":{"number":{"bad name":{}}}})",
              cache);
  EXPECT_STREQ(r.error().code, "I18N_LOCALE_NONCANONICAL");
}

#include "i18n/compiler/link_unit.hpp"

TEST(LinkUnitCall, EarlyFailures) {
  c::CompilerState state;
  // Text that is not JSON fails before any other check.
  auto r = c::compile_link_unit_json(state, "{");
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, "I18N_REQUEST_JSON");
  // Nested link units are refused before the lock: the cache stays empty.
  r = c::compile_link_unit_json(
      state, request(three(), R"(,"link_units":[{"artifact_json":"{}","layer":"l","precedence":0}])"));
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, "I18N_LINK_UNIT_NESTED");
  EXPECT_EQ(r.error().message, "a package link unit must be compiled directly from authored catalogs");
  {
    auto guard = c::lock_compiler_state(state);
    EXPECT_TRUE(guard->cache().empty());
  }
  // A failing compile returns the driver's diagnostic; what intake parsed stays cached.
  r = c::compile_link_unit_json(state, request(catalog("a.ftl", "en", "a = 1\\n") + "," + catalog("b.ftl", "en", "b = {\\n")));
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, "I18N_FTL_SYNTAX");
  {
    auto guard = c::lock_compiler_state(state);
    EXPECT_EQ(guard->cache().size(), 1u);
  }
  // A poisoned state refuses after the request checks.
  EXPECT_THROW(
      {
        auto guard = c::lock_compiler_state(state);
        throw std::logic_error("x");
      },
      std::logic_error);
  // A request that fails to read still reports its own error rather than the poisoned state.
  EXPECT_STREQ(c::compile_link_unit_json(state, "{").error().code, "I18N_REQUEST_JSON");
  EXPECT_STREQ(c::compile_link_unit_json(state, request(three())).error().code, "I18N_COMPILER_POISONED");
}
