#pragma once
// The cursor through which both entry points write their text, and the storage it writes
// into. Markup is written as many short pieces, and a string's append would check its
// capacity and call memcpy for each of them; so the storage is a block sized once from an
// estimate of the text, and only a text that outgrows it makes a larger one.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace velto::html_transform {

// A block of bytes that a call writes its text into, given by the caller. When the text
// outgrows it, the cursor asks for a larger one.
class OutputStorage {
 public:
  OutputStorage() = default;
  explicit OutputStorage(std::span<char> block) : block_(block) {}
  OutputStorage(const OutputStorage&) = delete;
  OutputStorage& operator=(const OutputStorage&) = delete;

  std::span<char> block() const { return block_; }
  // Replaces the block with one of at least `size` bytes that begins with the first `used`
  // bytes of this one. Throws std::bad_alloc when no such block can be made.
  void grow(size_t used, size_t size) { block_ = enlarge(used, size); }

 protected:
  ~OutputStorage() = default;
  void set_block(std::span<char> block) { block_ = block; }
  virtual std::span<char> enlarge(size_t used, size_t size) = 0;

 private:
  std::span<char> block_;
};

// Storage in a string that the caller owns: the string is the block, resized to grow.
class StringStorage final : public OutputStorage {
 public:
  StringStorage(std::string& text, size_t size) : OutputStorage(sized(text, size)), text_(text) {}

 private:
  static std::span<char> sized(std::string& text, size_t size) {
    text.resize(size);
    return text;
  }
  std::span<char> enlarge(size_t, size_t size) override { return sized(text_, size); }

  std::string& text_;
};

// The first size to give the storage: `text_bytes` and, for the bytes that markup may add,
// `added` up to about twice `text_bytes` (`added` may be a saturated product). A text that adds
// more grows the storage, so an input whose every '<' could take a long list of names without
// starting a tag does not reserve room for them all.
inline size_t first_output_size(size_t text_bytes, size_t added) {
  const size_t most = text_bytes > (SIZE_MAX - 4096) / 3 ? SIZE_MAX : 2 * text_bytes + 4096;
  return text_bytes + (added < most ? added : most);
}

// count * each, or SIZE_MAX when that does not fit.
inline size_t saturated_product(size_t count, size_t each) {
  return each != 0 && count > SIZE_MAX / each ? SIZE_MAX : count * each;
}

class OutputCursor {
 public:
  explicit OutputCursor(OutputStorage& storage) : storage_(storage) { rebase(0); }

  // Makes room for `n` more bytes, growing the storage when they do not fit. A caller asks
  // once per piece of markup, before its put() calls.
  void reserve(size_t n) {
    if (static_cast<size_t>(end_ - cur_) < n) [[unlikely]] grow(n);
  }
  void put(char c) { *cur_++ = c; }
  void put(std::string_view s) {
    copy_bytes(cur_, s.data(), s.size());
    cur_ += s.size();
  }
  size_t size() const { return static_cast<size_t>(cur_ - begin_); }

 private:
  // At least double, so that a text written in many pieces is copied a bounded number of
  // times over.
  void grow(size_t n);
  void rebase(size_t used) {
    std::span<char> block = storage_.block();
    begin_ = block.data();
    cur_ = begin_ + used;
    end_ = begin_ + block.size();
  }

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

  OutputStorage& storage_;
  char* begin_;
  char* cur_;
  char* end_;
};

}  // namespace velto::html_transform
