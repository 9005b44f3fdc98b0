#include "template_parser/ast/storage.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

namespace velto::template_parser::ast {

namespace storage_detail {

constinit thread_local Region* current_region __attribute__((tls_model("initial-exec"))) = nullptr;

namespace {

std::atomic<size_t> live_blocks{0};

// The block's header, rounded to 16 bytes.
constexpr size_t kHeader = (sizeof(Block) + 15) & ~size_t{15};
constexpr size_t kSmallestBlock = 4096;
constexpr size_t kLargestBlock = size_t{1} << 20;

// Freed blocks of the largest size wait here for the next parse, up to a bound: a large
// template's tree takes tens of them, and memory the system has to give anew costs a page
// fault per 4 KiB, more than the parse itself writes into it.
constexpr size_t kCachedBlocks = 64;
std::mutex cache_mutex;
std::vector<void*>* cache = [] {
  auto* v = new std::vector<void*>();
  v->reserve(kCachedBlocks);
  return v;
}();  // never freed: blocks may die at exit

void* take_block(size_t size) {
  if (size == kLargestBlock) {
    std::lock_guard<std::mutex> lock(cache_mutex);
    if (!cache->empty()) {
      void* p = cache->back();
      cache->pop_back();
      return p;
    }
  }
  void* p = std::malloc(size);
  if (!p) throw std::bad_alloc();
  return p;
}

void give_block(void* p, size_t size) noexcept {
  if (size == kLargestBlock) {
    std::lock_guard<std::mutex> lock(cache_mutex);
    if (cache->size() < kCachedBlocks) {
      cache->push_back(p);  // reserved up front: cannot throw
      return;
    }
  }
  std::free(p);
}

void close_block(Block* block) noexcept {
  const size_t take = kOpen - block->made;
  if (block->count.fetch_sub(take, std::memory_order_acq_rel) == take) release_block(block);
}

void* single_allocation(size_t bytes) {
  if (bytes > std::numeric_limits<size_t>::max() - kFront) throw std::bad_alloc();
  void* p = std::malloc(kFront + bytes);
  if (!p) throw std::bad_alloc();
  char* value = static_cast<char*>(p) + kFront;
  block_of(value) = nullptr;
  return value;
}

}  // namespace

void* allocate_slow(size_t bytes) {
  Region* r = current_region;
  // A value of more than a quarter of a block gets an allocation of its own, so a block is
  // never left mostly empty.
  if (!r || bytes > r->next_block / 4) return single_allocation(bytes);
  const size_t size = r->next_block;
  void* p = take_block(size);
  live_blocks.fetch_add(1, std::memory_order_relaxed);
  Block* block = ::new (p) Block{{kOpen}, 0, size};
#ifdef VELTO_TREE_STORAGE_POISON
  __asan_poison_memory_region(static_cast<char*>(p) + kHeader, size - kHeader);
#endif
  if (r->block) close_block(r->block);
  r->block = block;
  r->cursor = static_cast<char*>(p) + kHeader;
  r->limit = static_cast<char*>(p) + size;
  r->next_block = std::min(size * 2, kLargestBlock);
  return allocate(bytes);  // fits now
}

constinit thread_local PendingFrees* pending_frees __attribute__((tls_model("initial-exec"))) = nullptr;

void settle(PendingFrees& pending) noexcept {
  if (pending.count && pending.block->count.fetch_sub(pending.count, std::memory_order_acq_rel) == pending.count)
    release_block(pending.block);
  pending = {nullptr, 0};
}

void add_pending(PendingFrees& pending, Block* block) noexcept {
  if (pending.block != block) {
    settle(pending);
    pending.block = block;
  }
  ++pending.count;
}

void release_block(Block* block) noexcept {
  live_blocks.fetch_sub(1, std::memory_order_relaxed);
  const size_t size = block->size;
  block->~Block();
#ifdef VELTO_TREE_STORAGE_POISON
  __asan_unpoison_memory_region(block, size);
#endif
  give_block(block, size);
}

}  // namespace storage_detail

TreeStorage::TreeStorage(size_t expected) noexcept {
  using namespace storage_detail;
  if (current_region) return;
  const size_t first = (std::min(expected, kLargestBlock) + 4095) & ~size_t{4095};
  region_.next_block = std::clamp(first, kSmallestBlock, kLargestBlock);
  current_region = &region_;
  open_ = true;
}

TreeStorage::~TreeStorage() {
  using namespace storage_detail;
  if (!open_) return;
  current_region = nullptr;
  if (region_.block) close_block(region_.block);
}

size_t live_storage_blocks() noexcept {
  return storage_detail::live_blocks.load(std::memory_order_relaxed);
}

}  // namespace velto::template_parser::ast
