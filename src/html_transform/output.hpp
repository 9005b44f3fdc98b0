#pragma once
// The cursor through which both entry points write their text into storage sized once from
// the input: markup is written as many short pieces, and a string's append would check its
// capacity and call memcpy for each of them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace velto::html_transform {

class OutputCursor {
 public:
  explicit OutputCursor(std::span<char> storage)
      : begin_(storage.data()), cur_(storage.data()), end_(storage.data() + storage.size()) {}

  // Whether `n` more bytes fit. The bound the storage was sized from always holds; a caller
  // checks anyway, once per piece of markup, so that a wrong bound fails instead of writing
  // past the storage.
  bool room(size_t n) const { return static_cast<size_t>(end_ - cur_) >= n; }
  void put(char c) { *cur_++ = c; }
  void put(std::string_view s) {
    copy_bytes(cur_, s.data(), s.size());
    cur_ += s.size();
  }
  size_t size() const { return static_cast<size_t>(cur_ - begin_); }

 private:
  // Short pieces as two overlapping words, which stay inside both ranges.
  static void copy_bytes(char* dst, const char* src, size_t n) {
    if (n > 16) std::memcpy(dst, src, n);
    else if (n >= 8) copy_ends<uint64_t>(dst, src, n);
    else if (n >= 4) copy_ends<uint32_t>(dst, src, n);
    else
      for (size_t i = 0; i < n; ++i) dst[i] = src[i];
  }
  // The first and the last word of a piece at least one word long.
  template <class Word>
  static void copy_ends(char* dst, const char* src, size_t n) {
    Word head, tail;
    std::memcpy(&head, src, sizeof(Word));
    std::memcpy(&tail, src + n - sizeof(Word), sizeof(Word));
    std::memcpy(dst, &head, sizeof(Word));
    std::memcpy(dst + n - sizeof(Word), &tail, sizeof(Word));
  }

  char* begin_;
  char* cur_;
  char* end_;
};

}  // namespace velto::html_transform
