#pragma once
// SourceBuffer: the bytes of generated source, as a ValueWriter writes them.
//
// A large template's source runs to megabytes, so the buffer grows without initialising its
// spare room (zero-filling room that is about to be overwritten touches every page twice)
// and keeps a little room in front, where a back end puts its header without moving what
// was written. It also remembers whether every byte written is ASCII, so that the text can
// become a host string without a scan of its own.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace velto::template_parser::lang {

// The OR of the bytes of `text`, which is short: below 0x80 when it is ASCII.
inline unsigned high_bits_of(std::string_view text) {
  unsigned bits = 0;
  for (char c : text) bits |= static_cast<unsigned char>(c);
  return bits;
}

class SourceBuffer {
 public:
  SourceBuffer() = default;
  SourceBuffer(SourceBuffer&& other) noexcept { swap(other); }
  SourceBuffer& operator=(SourceBuffer&& other) noexcept {
    SourceBuffer(std::move(other)).swap(*this);
    return *this;
  }
  SourceBuffer(const SourceBuffer&) = delete;
  SourceBuffer& operator=(const SourceBuffer&) = delete;
  ~SourceBuffer();

  static SourceBuffer copy_of(std::string_view text) {
    SourceBuffer out;
    out.append(text);
    return out;
  }

  std::string_view view() const {
    return data_ ? std::string_view(data_ + begin_, end_ - begin_) : std::string_view();
  }
  size_t size() const { return end_ - begin_; }
  // Bytes held, written or not (the room in front included).
  size_t capacity() const { return capacity_; }
  bool ascii() const { return high_bits_ < 0x80; }

  // Forgets what was written and keeps the storage.
  void clear() {
    begin_ = end_ = kFrontRoom;
    high_bits_ = 0;
  }
  // Room for `bytes` after the front room, taken at once rather than by doubling.
  void reserve(size_t bytes);

  // Room for `n` more bytes at the end, written before `advance`.
  char* room(size_t n) {
    // The second test catches a sum that wraps around, which no room can hold.
    if (end_ + n > capacity_ || end_ + n < end_) [[unlikely]] grow(n);
    return data_ + end_;
  }
  // Counts `n` bytes written into the room as written; `high_bits` is the OR of them (or of
  // any superset), which tells whether they are ASCII.
  void advance(size_t n, unsigned high_bits) {
    end_ += n;
    high_bits_ |= high_bits;
  }
  void append(std::string_view text) {
    std::memcpy(room(text.size()), text.data(), text.size());
    advance(text.size(), high_bits_of(text));
  }
  // Puts `text` before what is written.
  void prepend(std::string_view text);

 private:
  // Room kept in front: more than any back end's header.
  static constexpr size_t kFrontRoom = 64;

  void swap(SourceBuffer& other) noexcept;
  void grow(size_t n);

  char* data_ = nullptr;
  size_t capacity_ = 0;
  size_t begin_ = kFrontRoom;  // the first byte written
  size_t end_ = kFrontRoom;    // after the last byte written
  unsigned high_bits_ = 0;     // the OR of every byte written
};

}  // namespace velto::template_parser::lang
