#include "template_parser/grammar/grammar_tree.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace velto::template_parser::grammar {

namespace {

#if defined(__linux__)
// Blocks from this size on are mapped from the system in huge pages where it offers them: a
// large template's nodes then cost a few page faults instead of one per 4 KiB, which on some
// machines costs more than the run itself. Smaller blocks come from malloc.
constexpr size_t kMappedFrom = size_t{4} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
#endif

}  // namespace

void NodeBuffer::reallocate(size_t capacity) {
  const size_t bytes = (capacity ? capacity : 1) * sizeof(GrammarNode);
#if defined(__linux__)
  if (mapped_bytes_ != 0 || bytes >= kMappedFrom) {
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p;
    if (mapped_bytes_ != 0) {
      p = mremap(data_, mapped_bytes_, length, MREMAP_MAYMOVE);
    } else {
      p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, length, MADV_HUGEPAGE);  // a hint: without huge pages the block still works
    if (mapped_bytes_ == 0 && data_ != nullptr) {
      std::memcpy(p, data_, size_ * sizeof(GrammarNode));
      std::free(data_);
    }
    data_ = static_cast<GrammarNode*>(p);
    capacity_ = length / sizeof(GrammarNode);
    mapped_bytes_ = length;
    return;
  }
#endif
  void* p = std::realloc(data_, bytes);
  if (!p) throw std::bad_alloc();
  data_ = static_cast<GrammarNode*>(p);
  capacity_ = capacity;
}

void NodeBuffer::release() noexcept {
#if defined(__linux__)
  if (mapped_bytes_ != 0) {
    munmap(data_, mapped_bytes_);
    data_ = nullptr;
    mapped_bytes_ = 0;
    return;
  }
#endif
  std::free(data_);
  data_ = nullptr;
}

}  // namespace velto::template_parser::grammar
