#pragma once
// The hash tables of scope analysis: open addressing with linear probing in one array. A
// large module has tens of thousands of entries; node-based tables allocate, chase and free
// one heap node per entry, which costs more than the lookups on large inputs. Entries are
// never removed and never iterated, so their order cannot show.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::jssyntax {

// Spreads a hash over the low bits, where the table takes its index from.
inline uint64_t mix_hash(uint64_t h) {
  h *= 0x9E3779B97F4A7C15ULL;
  return h ^ (h >> 32);
}

// FNV-1a of a name: identifiers are short, and this keeps the hash inline.
inline uint64_t hash_name(std::string_view name) {
  uint64_t h = 0xCBF29CE484222325ULL;
  for (unsigned char c : name) h = (h ^ c) * 0x100000001B3ULL;
  return h;
}

// Not mixed: nodes are looked up in about the order they were allocated, and neighbours in
// memory then fall on neighbouring slots, so a walk over a large tree reads its table in
// order instead of missing the cache on every lookup.
struct PointerHash {
  uint64_t operator()(const void* p) const { return reinterpret_cast<uintptr_t>(p) >> 4; }
};

template <class Key, class Value, class Hash>
class FlatMap {
 public:
  // Room for `n` entries without growing. Hash gives the slot in its low bits.
  void reserve(size_t n) {
    size_t want = 16;
    while (want / 4 * 3 < n) want *= 2;
    if (want > slots_.size()) rehash(want);
  }

  const Value* find(const Key& key) const {
    if (size_ == 0) return nullptr;
    for (size_t i = index(key);; i = (i + 1) & mask_) {
      const Slot& s = slots_[i];
      if (!s.used) return nullptr;
      if (s.key == key) return &s.value;
    }
  }
  bool contains(const Key& key) const { return find(key) != nullptr; }

  // The entry of `key`, made with `value` when there is none; true when it was made.
  std::pair<Value*, bool> try_emplace(const Key& key, Value value) {
    if ((size_ + 1) * 4 > slots_.size() * 3) rehash(slots_.empty() ? 16 : slots_.size() * 2);
    for (size_t i = index(key);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (!s.used) {
        s.used = true;
        s.key = key;
        s.value = std::move(value);
        ++size_;
        return {&s.value, true};
      }
      if (s.key == key) return {&s.value, false};
    }
  }
  // Sets the entry of `key` to `value`, made or replaced.
  void assign(const Key& key, Value value) {
    auto [slot, made] = try_emplace(key, value);
    if (!made) *slot = std::move(value);
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
    bool used = false;
  };

  size_t index(const Key& key) const { return static_cast<size_t>(Hash()(key)) & mask_; }

  void rehash(size_t count) {  // count: a power of two
    std::vector<Slot> old = std::move(slots_);
    slots_.assign(count, Slot{});
    mask_ = count - 1;
    for (Slot& s : old) {
      if (!s.used) continue;
      size_t i = index(s.key);
      while (slots_[i].used) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
};

}  // namespace velto::jssyntax
