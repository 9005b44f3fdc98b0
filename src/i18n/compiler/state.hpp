#pragma once
// The state of one CatalogCompiler: a lock with a poisoned flag guarding the compile cache
// (catalog key -> shared parsed catalog).
//
// Contract
// - lock_compiler_state blocks until the lock is free. On a poisoned state it releases the
//   lock at once and returns "I18N_COMPILER_POISONED" "i18n compiler state mutex is poisoned"
//   (no location). The guard gives exclusive access to the cache and releases the lock when
//   dropped; if it is dropped while an exception passes through it (an invariant failure),
//   it sets the poisoned flag first, and so does poison() (a broken invariant that came back
//   as a value while the guard was held). Once set the flag is never cleared.
// - catalog_cache_key joins "v1", package, layer, precedence (signed decimal), locale and
//   path with NUL; source and missing_param_type are not part of it. (The request checks
//   refuse NUL inside package, layer and path, so keys cannot collide.)
// - clear empties the cache under the lock; its only failure is a poisoned lock.
// - The compile cache is only changed by the driver's intake stage.
// - No Python code runs while the lock is held; the lock is never taken re-entrantly.

#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/request.hpp"
#include "i18n/format/diagnostic.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <string>

namespace velto::i18n::compiler {

using format::I18nDiagnostic;
using format::I18nResult;
using format::Unit;

using CatalogCache = std::map<std::string, SharedParsedCatalog>;

std::string catalog_cache_key(const CatalogSpec& catalog);

I18nDiagnostic compiler_poisoned_diagnostic();

class CompilerState;

class CompilerStateGuard {
 public:
  CompilerStateGuard(CompilerStateGuard&& other) noexcept;
  CompilerStateGuard& operator=(CompilerStateGuard&&) = delete;
  CompilerStateGuard(const CompilerStateGuard&) = delete;
  ~CompilerStateGuard();

  CatalogCache& cache();
  void poison();

 private:
  friend I18nResult<CompilerStateGuard> lock_compiler_state(CompilerState& state);
  CompilerStateGuard(CompilerState& state, std::unique_lock<std::mutex> lock);

  CompilerState* state_;
  std::unique_lock<std::mutex> lock_;
  int exceptions_;
};

class CompilerState {
 public:
  CompilerState() = default;
  CompilerState(const CompilerState&) = delete;
  CompilerState& operator=(const CompilerState&) = delete;

  bool poisoned() const { return poisoned_.load(); }

 private:
  friend class CompilerStateGuard;
  friend I18nResult<CompilerStateGuard> lock_compiler_state(CompilerState& state);
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  CatalogCache cache_;
};

I18nResult<CompilerStateGuard> lock_compiler_state(CompilerState& state);

// Empties the cache (cleared entries are not evictions).
I18nResult<Unit> clear_compiler_state(CompilerState& state);

// The native object behind the Python class CatalogCompiler ("Stateful parser cache for one
// complete project catalog graph."). compile, compile_link_unit and analyze_source join it
// with the driver.
class CatalogCompiler {
 public:
  CompilerState& state() { return state_; }
  I18nResult<Unit> clear() { return clear_compiler_state(state_); }

 private:
  CompilerState state_;
};

}  // namespace velto::i18n::compiler
