/*
 * Grows the storage to double its block, or to used plus n if that is more, and throws bad_alloc
 * when that sum overflows.
 */
#include "html_transform/output.hpp"

#include <new>

namespace velto::html_transform {

void OutputCursor::grow(size_t n) {
  const size_t used = size();
  const size_t have = static_cast<size_t>(end_ - begin_);
  if (n > SIZE_MAX - used) throw std::bad_alloc();
  const size_t doubled = have > SIZE_MAX / 2 ? SIZE_MAX : 2 * have;
  storage_.grow(used, used + n > doubled ? used + n : doubled);
  rebase(used);
}

}  // namespace velto::html_transform
