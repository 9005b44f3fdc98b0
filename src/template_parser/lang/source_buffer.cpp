#include "template_parser/lang/source_buffer.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace velto::template_parser::lang {

SourceBuffer::~SourceBuffer() { std::free(data_); }

void SourceBuffer::swap(SourceBuffer& other) noexcept {
  std::swap(data_, other.data_);
  std::swap(capacity_, other.capacity_);
  std::swap(begin_, other.begin_);
  std::swap(end_, other.end_);
  std::swap(high_bits_, other.high_bits_);
}

void SourceBuffer::reserve(size_t bytes) {
  if (kFrontRoom + bytes > capacity_) grow(kFrontRoom + bytes - end_);
}

void SourceBuffer::grow(size_t n) {
  if (n > std::numeric_limits<size_t>::max() - end_) throw std::bad_alloc();
  // Doubling keeps the total copying linear in the output; the first block is large enough
  // for a small template. realloc may move a large block's pages without copying them.
  const size_t capacity = std::max({capacity_ * 2, end_ + n, size_t{4096}});
  void* data = std::realloc(data_, capacity);
  if (!data) throw std::bad_alloc();
  data_ = static_cast<char*>(data);
  capacity_ = capacity;
}

void SourceBuffer::prepend(std::string_view text) {
  if (!data_ || begin_ < text.size()) {
    // No storage yet, or a text longer than the room in front: what is written moves.
    const size_t written = size();
    room(text.size());
    std::memmove(data_ + begin_ + text.size(), data_ + begin_, written);
    end_ += text.size();
  } else {
    begin_ -= text.size();
  }
  std::memcpy(data_ + begin_, text.data(), text.size());
  high_bits_ |= high_bits_of(text);
}

}  // namespace velto::template_parser::lang
