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

struct NameHash {
  uint64_t operator()(std::string_view name) const { return mix_hash(hash_name(name)); }
};

// Not mixed: nodes are looked up in about the order they were allocated, and neighbours in
// memory then fall on neighbouring slots, so a walk over a large tree reads its table in
// order instead of missing the cache on every lookup.
struct PointerHash {
  uint64_t operator()(const void* p) const { return reinterpret_cast<uintptr_t>(p) >> 4; }
};

template <class Key, class Value, class Hash>
class FlatMap {
 public:
  FlatMap() = default;
  FlatMap(const FlatMap&) = delete;
  FlatMap& operator=(const FlatMap&) = delete;
  FlatMap(FlatMap&& other) noexcept
      : slots_(std::move(other.slots_)), size_(std::exchange(other.size_, 0)),
        mask_(std::exchange(other.mask_, 0)) {}
  FlatMap& operator=(FlatMap&& other) noexcept {
    slots_ = std::move(other.slots_);
    size_ = std::exchange(other.size_, 0);
    mask_ = std::exchange(other.mask_, 0);
    return *this;
  }
  ~FlatMap() { give_back(std::move(slots_)); }

  // Empties the table; its slot array goes to the thread's spares like a destroyed table's.
  void reset() {
    give_back(std::move(slots_));
    std::vector<Slot>().swap(slots_);
    size_ = 0;
    mask_ = 0;
  }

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
  Value* find(const Key& key) {
    return const_cast<Value*>(static_cast<const FlatMap*>(this)->find(key));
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
    slots_ = take_spare(count);
    slots_.assign(count, Slot{});
    mask_ = count - 1;
    for (Slot& s : old) {
      if (!s.used) continue;
      size_t i = index(s.key);
      while (slots_[i].used) i = (i + 1) & mask_;
      slots_[i] = std::move(s);
    }
    give_back(std::move(old));
  }

  // The slot arrays of the thread's finished tables, a few MiB at most, for its next
  // analysis: a large module's tables take megabytes, and memory given back to the system
  // is faulted in again page by page on every call.
  static constexpr size_t kSpares = 4;
  static constexpr size_t kLargestSpare = (size_t{4} << 20) / sizeof(Slot);
  static std::vector<std::vector<Slot>>& spares() {
    thread_local std::vector<std::vector<Slot>> list;
    return list;
  }
  // The smallest spare array with room for `count` slots, or an empty one.
  static std::vector<Slot> take_spare(size_t count) {
    auto& list = spares();
    size_t best = list.size();
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].capacity() >= count &&
          (best == list.size() || list[i].capacity() < list[best].capacity()))
        best = i;
    }
    if (best == list.size()) return {};
    std::vector<Slot> taken = std::move(list[best]);
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(best));
    return taken;
  }
  // Keeps `slots` for a later table when it is worth it, in place of the smallest spare.
  static void give_back(std::vector<Slot>&& slots) noexcept {
    if (slots.capacity() < 1024 || slots.capacity() > kLargestSpare) return;
    auto& list = spares();
    if (list.size() < kSpares && list.capacity() >= kSpares) {
      list.push_back(std::move(slots));
      return;
    }
    if (list.capacity() < kSpares) {
      try {
        list.reserve(kSpares);
      } catch (...) {
        return;  // then the array is simply freed
      }
      list.push_back(std::move(slots));
      return;
    }
    size_t smallest = 0;
    for (size_t i = 1; i < list.size(); ++i)
      if (list[i].capacity() < list[smallest].capacity()) smallest = i;
    if (list[smallest].capacity() < slots.capacity()) list[smallest] = std::move(slots);
  }

  std::vector<Slot> slots_;
  size_t size_ = 0;
  size_t mask_ = 0;
};

}  // namespace velto::jssyntax
