#pragma once
// Storage of the tree's values (boxes, lists, shared bodies).
//
// A parse makes hundreds of thousands of small values and a tree is freed as a whole, so
// while a TreeStorage lives on a thread the values made there are cut from large blocks of
// its own, in the order they are made (a bump of a pointer, and the tree lies in memory in
// document order). Each value keeps a pointer to its block in the word in front of it; a
// block counts the values still held and returns to the system when the last one is freed,
// on whatever thread that happens. Values made outside a TreeStorage (by code, from Python)
// are single allocations whose word holds null.
//
// Everything here is noexcept except allocate(), which throws std::bad_alloc.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define VELTO_TREE_STORAGE_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTO_TREE_STORAGE_POISON 1
#endif
#endif

#ifdef VELTO_TREE_STORAGE_POISON
#include <sanitizer/asan_interface.h>
#endif

namespace velto::template_parser::ast {

namespace storage_detail {

struct Block {
  // Open blocks carry kOpen on top of the values freed so far; when the storage closes the
  // block it takes kOpen off and adds the values it made, so the count reaches zero exactly
  // when the last value is freed, before or after the close.
  std::atomic<size_t> count;
  size_t made;  // values made in the block, counted by the thread that makes them
  size_t size;  // bytes, header included
};

inline constexpr size_t kOpen = size_t{1} << 62;

struct Region {
  char* cursor;
  char* limit;
  Block* block;
  size_t next_block;  // bytes of the block taken when this one is full
};

// The region of the thread's open TreeStorage, or null.
extern constinit thread_local Region* current_region __attribute__((tls_model("initial-exec")));

void* allocate_slow(size_t bytes);

// The values freed on a thread while a StorageReleaseBatch is open there, for one block at a
// time.
struct PendingFrees {
  Block* block;
  size_t count;
};

extern constinit thread_local PendingFrees* pending_frees __attribute__((tls_model("initial-exec")));

void settle(PendingFrees& pending) noexcept;
// Out of line: values are freed in many places, and only a freed tree takes this way.
[[gnu::noinline]] void add_pending(PendingFrees& pending, Block* block) noexcept;
void release_block(Block* block) noexcept;

inline constexpr size_t kWord = sizeof(void*);

// In front of each value: its block (null for a single allocation). Under AddressSanitizer
// the front also keeps the value's size, and a block's memory stays poisoned except for the
// values it holds while they live, so that the sanitizer still sees a value read after it
// was freed or past its end, as it would if the value were an allocation of its own.
#ifdef VELTO_TREE_STORAGE_POISON
inline constexpr size_t kFront = 2 * kWord;
#else
inline constexpr size_t kFront = kWord;
#endif

inline Block*& block_of(char* value) { return *reinterpret_cast<Block**>(value - kFront); }

// Writes the front of a value cut from a block.
inline void write_front(char* value, Block* block, [[maybe_unused]] size_t bytes) {
#ifdef VELTO_TREE_STORAGE_POISON
  __asan_unpoison_memory_region(value - kFront, kFront + bytes);
  reinterpret_cast<size_t*>(value)[-1] = bytes;
#endif
  block_of(value) = block;
#ifdef VELTO_TREE_STORAGE_POISON
  __asan_poison_memory_region(value - kFront, kFront);
#endif
}

// The block of a value, and, for one cut from a block, its memory poisoned again.
inline Block* read_front(char* value) {
#ifdef VELTO_TREE_STORAGE_POISON
  __asan_unpoison_memory_region(value - kFront, kFront);
  Block* block = block_of(value);
  if (block) __asan_poison_memory_region(value - kFront, kFront + reinterpret_cast<size_t*>(value)[-1]);
  return block;
#else
  return block_of(value);
#endif
}

}  // namespace storage_detail

// `bytes` of storage aligned for any tree value (8 bytes).
inline void* allocate(size_t bytes) {
  using namespace storage_detail;
  Region* r = current_region;
  if (r && bytes <= kOpen) {
    const size_t need = kFront + ((bytes + kWord - 1) & ~(kWord - 1));
    if (static_cast<size_t>(r->limit - r->cursor) >= need) {
      char* value = r->cursor + kFront;
      r->cursor += need;
      ++r->block->made;
      write_front(value, r->block, bytes);
      return value;
    }
  }
  return allocate_slow(bytes);
}

// Frees what allocate() gave (null is ignored).
inline void deallocate(void* p) noexcept {
  using namespace storage_detail;
  if (!p) return;
  char* value = static_cast<char*>(p);
  Block* block = read_front(value);
  if (!block) {
    std::free(value - kFront);
  } else if (PendingFrees* pending = pending_frees) {
    add_pending(*pending, block);
  } else if (block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    release_block(block);
  }
}

// A new T in tree storage.
template <class T, class... Args>
T* make(Args&&... args) {
  static_assert(alignof(T) <= storage_detail::kWord, "tree values are 8-byte aligned");
  void* p = allocate(sizeof(T));
  try {
    return ::new (p) T(std::forward<Args>(args)...);
  } catch (...) {
    deallocate(p);
    throw;
  }
}

template <class T>
void destroy(T* p) noexcept {
  if (!p) return;
  p->~T();
  deallocate(p);
}

struct Destroy {
  template <class T>
  void operator()(T* p) const noexcept {
    destroy(p);
  }
};

// For std::allocate_shared.
template <class T>
struct TreeAllocator {
  using value_type = T;
  TreeAllocator() noexcept = default;
  template <class U>
  TreeAllocator(const TreeAllocator<U>&) noexcept {}  // NOLINT: rebinding
  T* allocate(size_t n) {
    static_assert(alignof(T) <= storage_detail::kWord, "tree values are 8-byte aligned");
    if (n > std::numeric_limits<size_t>::max() / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(ast::allocate(n * sizeof(T)));
  }
  void deallocate(T* p, size_t) noexcept { ast::deallocate(p); }
  template <class U>
  friend bool operator==(const TreeAllocator&, const TreeAllocator<U>&) noexcept {
    return true;
  }
};

// Opens storage for the tree values made on this thread until it is destroyed; `expected` is
// about how many bytes they will take (the first block's size follows it). Within an open one
// a second one changes nothing. One thread uses one; it must die on that thread.
class TreeStorage {
 public:
  explicit TreeStorage(size_t expected) noexcept;
  TreeStorage(const TreeStorage&) = delete;
  TreeStorage& operator=(const TreeStorage&) = delete;
  ~TreeStorage();

 private:
  storage_detail::Region region_{};
  bool open_ = false;
};

// While one lives, the values made on this thread are allocations of their own, as outside a
// storage: for a tree that a parse builds and drops, which would otherwise hold its share of
// the blocks as long as the tree being built.
class OutsideTreeStorage {
 public:
  OutsideTreeStorage() noexcept : saved_(std::exchange(storage_detail::current_region, nullptr)) {}
  OutsideTreeStorage(const OutsideTreeStorage&) = delete;
  OutsideTreeStorage& operator=(const OutsideTreeStorage&) = delete;
  ~OutsideTreeStorage() { storage_detail::current_region = saved_; }

 private:
  storage_detail::Region* saved_;
};

// While one is open on a thread, the values freed there are counted per block and the count
// is taken off the block in one atomic step (when it closes, or when a value of another block
// is freed), as a tree freed as a whole frees its values in long runs of the same block.
// Within an open one a second one changes nothing.
class StorageReleaseBatch {
 public:
  StorageReleaseBatch() noexcept {
    if (!storage_detail::pending_frees) {
      storage_detail::pending_frees = &pending_;
      open_ = true;
    }
  }
  StorageReleaseBatch(const StorageReleaseBatch&) = delete;
  StorageReleaseBatch& operator=(const StorageReleaseBatch&) = delete;
  ~StorageReleaseBatch() {
    if (!open_) return;
    storage_detail::pending_frees = nullptr;
    storage_detail::settle(pending_);
  }

 private:
  storage_detail::PendingFrees pending_{nullptr, 0};
  bool open_ = false;
};

// Blocks taken from the system and not yet returned, on every thread (for tests).
size_t live_storage_blocks() noexcept;

}  // namespace velto::template_parser::ast
