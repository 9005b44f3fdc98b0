/*
 * Guards the catalog cache with a mutex and a poison flag: locking refuses a poisoned state, and
 * the guard holds the lock while the cache is used, poisoning the state if it is destroyed by an
 * exception raised after its creation.
 */
#include "i18n/compiler/state.hpp"

#include <exception>

namespace velto::i18n::compiler {

using format::plain_diagnostic;

// Fields follow "v1", each after a NUL byte, with the precedence as decimal text.
std::string catalog_cache_key(const CatalogSpec& c) {
  std::string key = "v1";
  for (std::string_view part : {std::string_view(c.package), std::string_view(c.layer)}) {
    key.push_back('\0');
    key.append(part);
  }
  key.push_back('\0');
  key.append(std::to_string(c.precedence));
  key.push_back('\0');
  key.append(c.locale);
  key.push_back('\0');
  key.append(c.path);
  return key;
}

I18nDiagnostic compiler_poisoned_diagnostic() {
  return plain_diagnostic("I18N_COMPILER_POISONED", "i18n compiler state mutex is poisoned");
}

CompilerStateGuard::CompilerStateGuard(CompilerState& state, std::unique_lock<std::mutex> lock)
    : state_(&state), lock_(std::move(lock)), exceptions_(std::uncaught_exceptions()) {}

CompilerStateGuard::CompilerStateGuard(CompilerStateGuard&& other) noexcept
    : state_(other.state_), lock_(std::move(other.lock_)), exceptions_(other.exceptions_) {}

CompilerStateGuard::~CompilerStateGuard() {
  // Only exceptions begun after the guard was made count, and a moved-from guard no longer owns
  // the lock, so neither poisons.
  if (lock_.owns_lock() && std::uncaught_exceptions() > exceptions_) state_->poisoned_.store(true);
}

CatalogCache& CompilerStateGuard::cache() { return state_->cache_; }

void CompilerStateGuard::poison() { state_->poisoned_.store(true); }

I18nResult<CompilerStateGuard> lock_compiler_state(CompilerState& state) {
  std::unique_lock<std::mutex> lock(state.mutex_);
  if (state.poisoned_.load()) return support::make_err(compiler_poisoned_diagnostic());
  return CompilerStateGuard(state, std::move(lock));
}

I18nResult<Unit> clear_compiler_state(CompilerState& state) {
  auto guard = lock_compiler_state(state);
  if (!guard) return support::make_err(std::move(guard).error());
  // dropped is destroyed before guard, so the old cache's entries are released while the lock is
  // still held.
  CatalogCache dropped;
  dropped.swap(guard->cache());
  return Unit{};
}

}  // namespace velto::i18n::compiler
