/*
 * Exercises the compiler's shared state and the early request stages against small hand-built
 * specs. The catalog cache key, the mutex-guarded CompilerState with its poisoning, and the
 * wrapper that turns invariant failures into values are tested first. Then come the request checks
 * (header, catalog identities, locale declarations, format registry) and catalog intake with its
 * cache statistics. The helpers default to layer "base" and to a request whose only package "app"
 * and only active locale both use "en", so each test changes just the field under study.
 */
#include "i18n/compiler/driver_stages.hpp"
#include "i18n/compiler/source.hpp"
#include "i18n/compiler/state.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace c = velto::i18n::compiler;
using velto::i18n::format::diagnostic_json;

namespace {

// Fills every identity field that the cache key and the identity checks read. Layer defaults to
// "base", so most tests only name the path, package, locale, precedence and source.
c::CatalogSpec spec(std::string path, std::string package, std::string locale, int32_t precedence, std::string source,
                    std::string layer = "base") {
  c::CatalogSpec s;
  s.path = std::move(path);
  s.package = std::move(package);
  s.layer = std::move(layer);
  s.precedence = precedence;
  s.locale = std::move(locale);
  s.source = std::move(source);
  return s;
}

// A minimal request that passes check_request_header: schema version 1, one active locale, and
// package "app" whose source locale declares "en".
c::CompileRequest request() {
  c::CompileRequest r;
  r.schema_version = 1;
  r.active_locales = {"en"};
  r.packages = {{"app", "en", {}}};
  return r;
}

// Records a test failure when r succeeded and then returns an empty string, so a wrong expectation
// shows up as a failed comparison rather than a bad call to error().
std::string message_of(const velto::i18n::format::I18nResult<velto::i18n::format::Unit>& r) {
  EXPECT_FALSE(r.ok());
  return r.ok() ? "" : r.error().message;
}

}  // namespace

TEST(State, CacheKey) {
  auto s = spec("app/en.ftl", "app", "en", 10, "x");
  // The key joins v1, package, layer, precedence, locale and path with NULs:
  // 2+1+3+1+4+1+2+1+2+1+10 = 28 bytes. The octal escape \000 takes three digits, so "\00010" is a
  // NUL followed by "10".
  EXPECT_EQ(c::catalog_cache_key(s), std::string("v1\0app\0base\00010\0en\0app/en.ftl", 28));
  s.precedence = -5;
  // A negative precedence appears in decimal, sign included.
  EXPECT_NE(c::catalog_cache_key(s).find(std::string("\0-5\0", 4)), std::string::npos);
  s.precedence = 0;
  // The literal is split so that the escape is "\0" followed by the digit 0; written as one
  // literal, "\00" would be read as a single octal escape.
  EXPECT_NE(c::catalog_cache_key(s).find(std::string("\0" "0\0", 3)), std::string::npos);
  auto t = s;
  t.source = "other";
  t.missing_param_type = c::MissingParamType::Error;
  // Source text and missing_param_type are not part of the key, so two specs that differ only
  // there share one cache slot.
  EXPECT_EQ(c::catalog_cache_key(s), c::catalog_cache_key(t));
}

TEST(State, LockClearAndPoison) {
  c::CatalogCompiler compiler;
  {
    // The guard holds the state mutex for its scope and exposes the cache; ok() reports whether
    // the lock was granted.
    auto guard = c::lock_compiler_state(compiler.state());
    ASSERT_TRUE(guard.ok());
    guard->cache()["k"] = std::make_shared<const c::ParsedCatalog>();
  }
  // clear() takes the lock itself, which works here only because the guard above has already left
  // scope.
  ASSERT_TRUE(compiler.clear().ok());
  {
    auto guard = c::lock_compiler_state(compiler.state());
    EXPECT_TRUE(guard->cache().empty());
  }
  // An exception passing through the guard poisons the state for good.
  EXPECT_THROW(
      {
        auto guard = c::lock_compiler_state(compiler.state());
        guard->cache()["k"] = std::make_shared<const c::ParsedCatalog>();
        throw std::logic_error("invariant");
      },
      std::logic_error);
  // The exception left the scope while the guard was alive, and that is what marks the state
  // poisoned.
  EXPECT_TRUE(compiler.state().poisoned());
  auto again = c::lock_compiler_state(compiler.state());
  // Once the state is poisoned, every later lock attempt fails with I18N_COMPILER_POISONED instead
  // of exposing a cache that may be half updated.
  ASSERT_FALSE(again.ok());
  EXPECT_STREQ(again.error().code, "I18N_COMPILER_POISONED");
  // clear() cannot reset a poisoned state: it returns the same diagnostic, with every location
  // field null and no related entries.
  auto cleared = compiler.clear();
  ASSERT_FALSE(cleared.ok());
  EXPECT_EQ(diagnostic_json(cleared.error()),
            R"({"code":"I18N_COMPILER_POISONED","message":"i18n compiler state mutex is poisoned","path":null,"start":null,"end":null,"line":null,"column":null,"message_id":null,"related":[]})");
  // The lock was released: another thread gets the same answer instead of blocking.
  std::thread([&] { EXPECT_FALSE(c::lock_compiler_state(compiler.state()).ok()); }).join();
}

// At a face, a broken invariant comes back as a value (broken_invariant, its text as message)
// after it has poisoned the state it passed; diagnostics and values pass unchanged.
TEST(State, InvariantFailureAtTheFaceIsAValueAndPoisons) {
  c::CompilerState state;
  // The lambda has no return after invariant_failure, so that call leaves by throwing. The wrapper
  // catches it, and the live guard inside poisons state on the way out.
  auto failed = c::without_invariant_failures([&]() -> c::I18nResult<int> {
    auto guard = c::lock_compiler_state(state);
    c::invariant_failure("selected pattern is missing");
  });
  ASSERT_FALSE(failed.ok());
  // broken_invariant sets this failure apart from an ordinary diagnostic, which passes through
  // with the flag false, as the third case shows.
  EXPECT_TRUE(failed.error().broken_invariant);
  EXPECT_EQ(failed.error().message, "selected pattern is missing");
  EXPECT_TRUE(state.poisoned());
  // A plain value passes through the wrapper untouched.
  auto value = c::without_invariant_failures([]() -> c::I18nResult<int> { return 7; });
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(*value, 7);
  auto plain = c::without_invariant_failures([]() -> c::I18nResult<int> {
    return velto::support::make_err(velto::i18n::format::plain_diagnostic("I18N_X", "m"));
  });
  ASSERT_FALSE(plain.ok());
  EXPECT_FALSE(plain.error().broken_invariant);
  EXPECT_STREQ(plain.error().code, "I18N_X");
}

TEST(State, GuardExcludesOtherThreads) {
  c::CompilerState state;
  int counter = 0;
  std::vector<std::thread> threads;
  // Four threads each take the guard 1000 times. Without mutual exclusion, the unsynchronised
  // ++counter could lose updates and end below 4000.
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&] {
      for (int k = 0; k < 1000; ++k) {
        auto g = c::lock_compiler_state(state);
        ++counter;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 4000);
  // Guards that release normally leave the state unpoisoned.
  EXPECT_FALSE(state.poisoned());
}

TEST(DriverStages, Header) {
  auto r = request();
  r.schema_version = 2;
  r.active_locales.clear();
  // Both header fields are broken, but the schema version is reported first; the empty-locale
  // error appears only once the version is fixed.
  EXPECT_EQ(message_of(c::check_request_header(r)), "expected schema_version 1, got 2");
  r.schema_version = 1;
  auto d = c::check_request_header(r);
  ASSERT_FALSE(d.ok());
  EXPECT_STREQ(d.error().code, "I18N_NO_ACTIVE_LOCALES");
  EXPECT_EQ(d.error().message, "active_locales must not be empty");
  EXPECT_TRUE(c::check_request_header(request()).ok());
}

TEST(DriverStages, CatalogIdentities) {
  // The two specs differ only in their source, which is not part of a catalog's identity, so they
  // count as duplicates.
  std::vector<c::CatalogSpec> cats{spec("a.ftl", "app", "en", 0, "x"), spec("a.ftl", "app", "en", 0, "y")};
  auto r = c::check_catalog_identities(cats);
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, "I18N_DUPLICATE_CATALOG");
  EXPECT_EQ(r.error().message,
            "catalog \"a.ftl\" is given more than once for package \"app\", layer \"base\", precedence 0, locale \"en\"");
  cats[1].layer = "other";
  // A different layer makes the identity distinct.
  EXPECT_TRUE(c::check_catalog_identities(cats).ok());
  // A NUL inside an identity field is refused, because the cache key uses NUL as its separator.
  cats[1].layer = std::string("a\0b", 3);
  r = c::check_catalog_identities(cats);
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, "I18N_CATALOG_KEY_NUL");
  EXPECT_EQ(r.error().message, "catalog \"a.ftl\" contains NUL in its layer");
  cats[1] = spec(std::string("p\0", 2), "app", "en", 0, "");
  // The NUL in the path appears as \0 in the message text.
  EXPECT_EQ(c::check_catalog_identities(cats).error().message, "catalog \"p\\0\" contains NUL in its path");
  // Without the NUL check these two keys would be equal.
  std::vector<c::CatalogSpec> colliding{spec("x", std::string("a\0b", 3), "en", 0, "", "c"),
                                        spec("x", "a", "en", 0, "", std::string("b\0c", 3))};
  // Package "a\0b" with layer "c" and package "a" with layer "b\0c" both produce the bytes a\0b\0c
  // in the key, so the keys coincide; only the NUL check tells them apart.
  EXPECT_EQ(c::catalog_cache_key(colliding[0]), c::catalog_cache_key(colliding[1]));
  EXPECT_STREQ(c::check_catalog_identities(colliding).error().code, "I18N_CATALOG_KEY_NUL");
}

TEST(DriverStages, LocaleDeclarations) {
  auto r = request();
  r.active_locales = {"en", "en"};
  // A repeated active locale is refused before any check of its canonical form.
  EXPECT_EQ(message_of(c::check_locale_declarations(r, {})), "active locale \"en\" is declared more than once");
  r.active_locales = {"en-us"};
  auto d = c::check_locale_declarations(r, {});
  ASSERT_FALSE(d.ok());
  EXPECT_STREQ(d.error().code, "I18N_LOCALE_NONCANONICAL");
  // Only the message prefix that names the offending field is pinned.
  EXPECT_EQ(d.error().message.rfind("active_locales ", 0), 0u) << d.error().message;
  // A package source locale is declared.
  r = request();
  r.packages = {{"app", "fr", {}}};
  r.fallbacks = {{"en", {"fr"}}};
  // "fr" is declared only as the package's source locale, which is enough for it to serve as a
  // fallback target.
  EXPECT_TRUE(c::check_locale_declarations(r, {}).ok());
  r.fallbacks = {{"en", {"de", "de"}}};
  // Targets must be declared before repetition is checked, so with "de" undeclared the repeat is
  // not reported.
  EXPECT_EQ(message_of(c::check_locale_declarations(r, {})), "fallback graph names undeclared locale \"de\"");
  r.catalogs = {spec("de.ftl", "app", "de", 0, "")};
  // A catalog locale now declares "de", so the repeated target becomes the reported fault.
  EXPECT_EQ(message_of(c::check_locale_declarations(r, {})), "fallback \"de\" is repeated for \"en\"");
  // Keys are checked in byte order, each before its targets.
  r = request();
  r.fallbacks = {{"zh", {"xx"}}, {"de", {"yy"}}};
  // Both keys and both targets are undeclared. "de" sorts before "zh", and a key is checked before
  // its targets, so the key "de" is reported.
  EXPECT_EQ(message_of(c::check_locale_declarations(r, {})), "fallback graph names undeclared locale \"de\"");
  // Self loops pass here.
  r = request();
  r.fallbacks = {{"en", {"en"}}};
  // A locale that falls back to itself is not refused at this stage.
  EXPECT_TRUE(c::check_locale_declarations(r, {}).ok());
  // Contexts.
  r = request();
  r.packages = {{"my\tpkg", "EN", {}}};
  d = c::check_locale_declarations(r, {});
  // The tab in the package name is escaped as \t in the message.
  EXPECT_EQ(d.error().message.rfind("package \"my\\tpkg\" source_locale ", 0), 0u) << d.error().message;
  r = request();
  r.catalogs = {spec("a.ftl", "app", "en_US", 0, "")};
  d = c::check_locale_declarations(r, {});
  // An underscore form is invalid outright, which gives a different code from the noncanonical
  // "en-us" above.
  EXPECT_STREQ(d.error().code, "I18N_LOCALE_INVALID");
  EXPECT_EQ(d.error().message.rfind("catalog \"a.ftl\" locale ", 0), 0u) << d.error().message;
  r = request();
  r.fallbacks = {{"en", {"EN"}}};
  d = c::check_locale_declarations(r, {});
  // An error in a fallback target names the key it was listed under.
  EXPECT_EQ(d.error().message.rfind("fallbacks[\"en\"] ", 0), 0u) << d.error().message;
  // Linked catalogs declare their locales too.
  r = request();
  r.fallbacks = {{"en", {"ja"}}};
  // A linked entry with no parsed catalog still declares its locale "ja", so the fallback target
  // passes.
  c::CatalogEntry linked{spec("ja.ftl", "lib", "ja", 0, ""), nullptr, true};
  EXPECT_TRUE(c::check_locale_declarations(r, {linked}).ok());
}

TEST(DriverStages, Formats) {
  velto::i18n::format::FormatRegistrySpec formats;
  // A profile name containing a space is refused.
  formats.number["bad name"] = {};
  auto r = c::check_request_formats(formats);
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, "I18N_FORMAT_PROFILE_NAME");
  auto ok = c::check_request_formats({});
  ASSERT_TRUE(ok.ok());
  // Even an empty registry gets a revision 64 characters long.
  EXPECT_EQ(ok->revision.size(), 64u);
}

TEST(Intake, CacheStatistics) {
  c::CatalogCache cache;
  std::vector<c::CatalogSpec> cats{spec("a.ftl", "app", "en", 0, "a = 1\n"), spec("b.ftl", "app", "de", 0, "b = 1\n"),
                                   spec("c.ftl", "app", "fr", 0, "c = 1\n")};
  // Runs intake against the one shared cache and returns its statistics. Each call reads and
  // updates that cache, so every expectation below depends on the runs before it.
  auto run = [&](const std::vector<c::CatalogSpec>& list) {
    auto r = c::intake_catalogs(list, {}, cache);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message);
    return r.ok() ? r->stats : c::CompileStats{};
  };
  // First run: all three catalogs are parsed, counted in the first field.
  EXPECT_EQ(run(cats), (c::CompileStats{3, 0, 0, 0, 0}));
  // The same specs again: all three are reused from the cache, counted in the second field.
  EXPECT_EQ(run(cats), (c::CompileStats{0, 3, 0, 0, 0}));
  cats[1].source = "b = 2\n";
  // Same key with a new source: b is parsed again and counted in the third field, while a and c
  // are reused.
  EXPECT_EQ(run(cats), (c::CompileStats{1, 2, 1, 0, 0}));
  cats[1].path = "b2.ftl";
  // A new path is a new key, so b2 is parsed and the entry under the old b key is dropped, counted
  // in the fourth field.
  EXPECT_EQ(run(cats), (c::CompileStats{1, 2, 0, 1, 0}));
  cats[0].missing_param_type = c::MissingParamType::Ignore;
  // missing_param_type is outside the key, so nothing is parsed again.
  EXPECT_EQ(run(cats), (c::CompileStats{0, 3, 0, 0, 0}));
  EXPECT_EQ(cache.size(), 3u);
  // An empty list drops all three cached entries.
  EXPECT_EQ(run({}), (c::CompileStats{0, 0, 0, 3, 0}));
  EXPECT_TRUE(cache.empty());
}

TEST(Intake, OrderEntriesAndPositions) {
  c::CatalogCache cache;
  // The specs are listed as z, y, x, w; the entries must come back with the linked catalog first
  // and then w, x, y, z.
  std::vector<c::CatalogSpec> cats{spec("z.ftl", "b", "en", 0, "m = 1\n"), spec("y.ftl", "a", "en-GB", 0, "m = 1\n"),
                                   spec("x.ftl", "a", "en", 0, "m = 1\n"), spec("w.ftl", "a", "en", -1, "  \nm = 1\n")};
  c::CatalogEntry linked{spec("l.ftl", "lib", "en", 0, "layout"), std::make_shared<const c::ParsedCatalog>(), true};
  auto r = c::intake_catalogs(cats, {linked}, cache);
  ASSERT_TRUE(r.ok());
  std::vector<std::string> paths;
  for (const auto& e : r->entries) paths.push_back(e.spec.path);
  EXPECT_EQ(paths, (std::vector<std::string>{"l.ftl", "w.ftl", "x.ftl", "y.ftl", "z.ftl"}));
  // Positions are byte offsets into the source: after two spaces and a line feed, "m" spans [3,
  // 4).
  EXPECT_EQ(r->entries[1].spec.positions.at("m"), std::make_pair(3u, 4u));
  // The entry holds the same shared catalog object that the cache stores under its key.
  EXPECT_EQ(r->entries[1].parsed, cache.at(c::catalog_cache_key(cats[3])));
  EXPECT_EQ(cache.size(), 4u);  // linked catalogs never enter the cache
}

TEST(Intake, FailuresKeepWhatWasDone) {
  c::CatalogCache cache;
  cache["stale"] = std::make_shared<const c::ParsedCatalog>();
  // Processing order: package "a" before "b", so the error is reported for the "a" catalog.
  std::vector<c::CatalogSpec> cats{spec("first.ftl", "b", "en", 0, "x = {\n"), spec("second.ftl", "a", "en", 0, "y = {\n")};
  auto r = c::intake_catalogs(cats, {}, cache);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().path, "second.ftl");
  EXPECT_TRUE(cache.empty());  // the stale entry stays evicted
  std::vector<c::CatalogSpec> three{spec("1.ftl", "a", "en", 0, "a = 1\n"), spec("2.ftl", "a", "en", 1, "b = 1\n"),
                                    spec("3.ftl", "a", "en", 2, "c = {\n")};
  // 1.ftl and 2.ftl are parsed and cached before 3.ftl fails, and their entries are kept.
  EXPECT_FALSE(c::intake_catalogs(three, {}, cache).ok());
  EXPECT_EQ(cache.size(), 2u);
  three[2].source = "c = 1\n";
  auto fixed = c::intake_catalogs(three, {}, cache);
  ASSERT_TRUE(fixed.ok());
  // After the fix only 3.ftl is parsed; the two kept entries are reused.
  EXPECT_EQ(fixed->stats, (c::CompileStats{1, 2, 0, 0, 0}));
}

TEST(Intake, RepeatedKeyWithinOneIntake) {
  // The request checks refuse this; intake itself parses each differing source once.
  c::CatalogCache cache;
  std::vector<c::CatalogSpec> same{spec("a.ftl", "a", "en", 0, "a = 1\n"), spec("a.ftl", "a", "en", 0, "a = 1\n")};
  // Two identical specs: the second reuses the first one's parse.
  EXPECT_EQ(c::intake_catalogs(same, {}, cache)->stats, (c::CompileStats{1, 1, 0, 0, 0}));
  cache.clear();
  same[1].source = "a = 2\n";
  // Different sources under one key: each is parsed, and the replacement is counted in the third
  // field.
  EXPECT_EQ(c::intake_catalogs(same, {}, cache)->stats, (c::CompileStats{2, 0, 1, 0, 0}));
}
