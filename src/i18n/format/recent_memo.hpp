#pragma once
// A thread's few most recent results of a costly lookup that always gives the same answer
// for the same key (a locale text's parse, the cached formatter of a shape). Pages format
// with one or two locales and a handful of shapes, so a linear scan of a few keys beats
// building a text key and taking the shared cache's lock on every call.
//
// Contract
// - One memo per thread and memo type (thread_memo<Memo>()): no locks, and nothing a thread
//   stores is seen by another. The memo itself lives on the heap: the module's static TLS
//   block is small (other parts keep initial-exec pointers there), so only a pointer goes
//   into it.
// - At most N entries; a new key replaces the oldest one (bounded memory under varying
//   keys). A pointer from find() or insert() stays valid until that thread's next insert().
// - Only successful results belong here: failures are recomputed, so every caller reports
//   them afresh.

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace velto::i18n::format {

template <class Key, class Value, size_t N>
class RecentMemo {
 public:
  template <class Probe>
  const Value* find(const Probe& key) const {
    for (const auto& slot : slots_)
      if (slot && slot->first == key) return &slot->second;
    return nullptr;
  }

  const Value& insert(Key key, Value value) {
    auto& slot = slots_[next_];
    next_ = (next_ + 1) % N;
    slot.emplace(std::move(key), std::move(value));
    return slot->second;
  }

 private:
  std::array<std::optional<std::pair<Key, Value>>, N> slots_;
  size_t next_ = 0;
};

template <class Memo>
Memo& thread_memo() {
  thread_local std::unique_ptr<Memo> memo;
  if (!memo) memo = std::make_unique<Memo>();
  return *memo;
}

}  // namespace velto::i18n::format
