#pragma once
// A half-open range of byte offsets into one text: the one range type every layer builds its
// positions and errors on.
//
// Contract: `start <= end` for every range a layer hands out; offsets are UTF-8 byte offsets
// into the text the range was made for (never code points). Ranges compare by value.

#include <cstdint>

namespace velto::support {

struct ByteRange {
  uint32_t start = 0;
  uint32_t end = 0;

  constexpr uint32_t length() const { return end - start; }
  constexpr bool empty() const { return start == end; }
  // `offset` lies inside [start, end).
  constexpr bool contains(uint32_t offset) const { return offset >= start && offset < end; }
  // Each range starts before the other ends: non-empty ranges that share at least one byte,
  // or an empty range strictly inside the other.
  constexpr bool overlaps(const ByteRange& other) const {
    return start < other.end && other.start < end;
  }
  constexpr bool operator==(const ByteRange&) const = default;
};

}  // namespace velto::support
