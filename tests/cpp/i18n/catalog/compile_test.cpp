/*
 * Tests how compile_catalog works with a CompilerState. A successful compile keeps artifact text
 * that reloads with the same revision and resolves a message, and it leaves the lock free with one
 * cached catalog. A malformed request is rejected even when the state is poisoned. A driver error
 * leaves the state unpoisoned and usable. poison() produces the poisoned state by throwing while a
 * lock guard is held.
 */
#include "i18n/catalog/compile.hpp"

#include "i18n/catalog/resolve.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace cat = velto::i18n::catalog;
namespace c = velto::i18n::compiler;

namespace {

// One active locale, "en", and one package "app" exporting "hello", backed by a single base
// catalog whose source declares $name as str.
constexpr const char* kRequest =
    R"({"schema_version":1,"active_locales":["en"],)"
    R"("packages":[{"name":"app","source_locale":"en","exports":["hello"]}],)"
    R"("catalogs":[{"path":"app/en.ftl","package":"app","layer":"base","precedence":0,"locale":"en",)"
    R"("source":"# @param {str} $name\nhello = Hi { $name }\n"}]})";

// The exception unwinds through the guard while it holds the lock, and that is what marks the
// state poisoned. Catching it here lets the test go on, and the assertion confirms the flag.
void poison(c::CompilerState& state) {
  try {
    auto guard = c::lock_compiler_state(state);
    throw std::logic_error("invariant");
  } catch (const std::logic_error&) {
  }
  ASSERT_TRUE(state.poisoned());
}

}  // namespace

TEST(CompileCatalog, KeepsTheArtifactTextAndReleasesTheLock) {
  c::CompilerState state;
  auto loaded = cat::compile_catalog(state, kRequest);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  auto reloaded = cat::load_compiled_artifact(loaded->artifact_json);
  ASSERT_TRUE(reloaded.ok());
  EXPECT_EQ(reloaded->revision, loaded->revision);
  // Each argument is given as a [type, value] pair.
  auto resolved = cat::resolve_catalog_message(*loaded, "en", "hello", R"({"name":["str","A"]})", std::nullopt);
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(resolved->text, "Hi \u2068A\u2069");
  // The lock is free again and the cache holds the catalog.
  auto guard = c::lock_compiler_state(state);
  ASSERT_TRUE(guard.ok());
  EXPECT_EQ(guard->cache().size(), 1u);
}

TEST(CompileCatalog, RequestIsReadBeforeThePoisonedLock) {
  c::CompilerState state;
  poison(state);
  // "{" is not valid JSON, so the request error is returned even though the lock is poisoned.
  auto bad = cat::compile_catalog(state, "{");
  ASSERT_FALSE(bad.ok());
  EXPECT_STREQ(bad.error().code, "I18N_REQUEST_JSON");
  auto poisoned = cat::compile_catalog(state, kRequest);
  ASSERT_FALSE(poisoned.ok());
  EXPECT_STREQ(poisoned.error().code, "I18N_COMPILER_POISONED");
  EXPECT_EQ(poisoned.error().message, "i18n compiler state mutex is poisoned");
}

TEST(CompileCatalog, DriverFailureKeepsTheStateUsable) {
  c::CompilerState state;
  auto failed = cat::compile_catalog(
      state, R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[]})");
  ASSERT_FALSE(failed.ok());
  EXPECT_STREQ(failed.error().code, "I18N_NO_ACTIVE_LOCALES");
  EXPECT_FALSE(state.poisoned());
  EXPECT_TRUE(cat::compile_catalog(state, kRequest).ok());
}
