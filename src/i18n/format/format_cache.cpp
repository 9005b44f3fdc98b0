/*
 * Keeps the process-wide formatter cache in one function-local static map guarded by a
 * reader-writer lock. Lookups and the size query take a shared lock; insertions and clearing take
 * an exclusive one.
 */
#include "i18n/format/format_cache.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>

namespace velto::i18n::format {

namespace {

struct Cache {
  std::shared_mutex mutex;
  std::map<std::string, std::shared_ptr<const void>, std::less<>> entries;
};

Cache& cache() {
  // A function-local static is built on first use, and its initialisation is thread-safe.
  static Cache instance;
  return instance;
}

}  // namespace

std::shared_ptr<const void> format_cache_find(std::string_view key) {
  Cache& c = cache();
  std::shared_lock lock(c.mutex);
  auto it = c.entries.find(key);
  return it == c.entries.end() ? nullptr : it->second;
}

std::shared_ptr<const void> format_cache_insert(std::string_view key, std::shared_ptr<const void> value) {
  Cache& c = cache();
  std::unique_lock lock(c.mutex);
  auto it = c.entries.find(key);
  // A key already present keeps its value, so builders racing on one key all get the first stored
  // object.
  if (it != c.entries.end()) return it->second;
  // At capacity the whole map is emptied rather than one entry evicted.
  if (c.entries.size() >= kFormatCacheCapacity) c.entries.clear();
  c.entries.emplace(std::string(key), value);
  return value;
}

size_t format_cache_size() {
  Cache& c = cache();
  std::shared_lock lock(c.mutex);
  return c.entries.size();
}

void clear_format_cache() {
  Cache& c = cache();
  std::unique_lock lock(c.mutex);
  c.entries.clear();
}

}  // namespace velto::i18n::format
