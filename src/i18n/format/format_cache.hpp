#pragma once
// The formatter cache: ICU formatters (and the data learned from them) are costly to
// build, so each is built once per (kind, locale, options) and shared by every later call.
// It is the one piece of mutable process-wide state of the locale layer.
//
// Contract
// - A key is a text that names the kind of object first ("num|", "list|", "rel|", ...) and
//   then every input of its construction (the strictly parsed locale tag, the options).
//   One key always maps to objects of one type; the prefix keeps types apart.
// - Values are immutable once stored and shared through std::shared_ptr<const T>. A value
//   whose ICU object is not documented thread-safe carries its own mutex, or is cloned by
//   its user; the cache itself only hands out pointers.
// - Lookups and insertions are safe from any number of threads (a reader-writer lock).
//   When two threads build the same key at once, the first stored value wins and both
//   callers get it.
// - Failed builds are not stored: the error is returned and the next call tries again.
// - The cache holds at most kFormatCacheCapacity entries: an insertion into a full cache
//   empties it first (entries still in use stay alive through their shared pointers), so
//   hostile inputs that vary the locale cannot grow memory without bound.
// - Results never depend on whether an entry was cached.

#include "support/result.hpp"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace velto::i18n::format {

inline constexpr size_t kFormatCacheCapacity = 4096;

std::shared_ptr<const void> format_cache_find(std::string_view key);
// Stores `value` unless the key is present; returns the stored value.
std::shared_ptr<const void> format_cache_insert(std::string_view key, std::shared_ptr<const void> value);
size_t format_cache_size();
void clear_format_cache();

// The cached value of `key`, or the one `build()` makes (a Result<shared_ptr<const T>, E>),
// stored for later calls.
template <class T, class Build>
auto cached_format_object(std::string_view key, Build&& build)
    -> decltype(build()) {
  if (auto hit = format_cache_find(key)) return std::static_pointer_cast<const T>(std::move(hit));
  auto built = build();
  if (!built) return built;
  return std::static_pointer_cast<const T>(format_cache_insert(key, std::move(*built)));
}

}  // namespace velto::i18n::format
