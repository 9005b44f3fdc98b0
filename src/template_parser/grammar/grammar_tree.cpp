#include "template_parser/grammar/grammar_tree.hpp"

#include <algorithm>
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
constexpr size_t kPage = 4096;
#endif

}  // namespace

void NodeBlock::reallocate(size_t bytes, size_t used) {
  if (bytes == 0) bytes = 1;
#if defined(__linux__)
  if (mapped_ || bytes >= kMappedFrom) {
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void* p;
    if (mapped_) {
      p = mremap(data_, bytes_, length, MREMAP_MAYMOVE);
    } else {
      p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    if (p == MAP_FAILED) throw std::bad_alloc();
    madvise(p, length, MADV_HUGEPAGE);  // a hint: without huge pages the block still works
    if (!mapped_ && data_ != nullptr) {
      std::memcpy(p, data_, used);
      std::free(data_);
    }
    data_ = p;
    bytes_ = length;
    mapped_ = true;
    return;
  }
#endif
  (void)used;  // realloc keeps everything
  void* p = std::realloc(data_, bytes);
  if (!p) throw std::bad_alloc();
  data_ = p;
  bytes_ = bytes;
}

void NodeBlock::trim(size_t used) {
#if defined(__linux__)
  if (mapped_) {
    // The last huge page is resident as a whole once touched: up to 2 MiB that no node uses,
    // held while the tree is built. Shrinking the mapping to the used small pages gives that
    // back (the kernel splits the huge page).
    const size_t length = ((used ? used : 1) + kPage - 1) / kPage * kPage;
    if (length < bytes_ && mremap(data_, bytes_, length, 0) != MAP_FAILED) bytes_ = length;
    return;
  }
#endif
  if (bytes_ > 2 * used + 16384) {
    // Shrinking in place cannot fail in practice; if it does, the larger block stays.
    if (void* p = std::realloc(data_, used ? used : 1)) {
      data_ = p;
      bytes_ = used ? used : 1;
    }
  }
}

void NodeBlock::discard([[maybe_unused]] size_t from, [[maybe_unused]] size_t to) noexcept {
#if defined(__linux__)
  if (!mapped_) return;
  const size_t first = (from + kPage - 1) / kPage * kPage;
  const size_t last = std::min(to, bytes_) / kPage * kPage;
  if (first < last) madvise(static_cast<char*>(data_) + first, last - first, MADV_DONTNEED);
#endif
}

void NodeBlock::release() noexcept {
#if defined(__linux__)
  if (mapped_) {
    munmap(data_, bytes_);
    data_ = nullptr;
    mapped_ = false;
    return;
  }
#endif
  std::free(data_);
  data_ = nullptr;
}

}  // namespace velto::template_parser::grammar
