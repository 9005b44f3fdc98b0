#pragma once
// Bounds recursion: every recursive walk over untrusted input holds a DepthGuard per level
// and turns excess nesting into an ordinary error instead of a stack overflow.

#include <cstdint>

namespace velto::support {

// Default nesting limit for recursive walks. Deep enough for any real template or
// expression, shallow enough for the smallest thread stacks Python runs on.
inline constexpr uint32_t kDefaultMaxDepth = 1000;

class DepthCounter {
 public:
  explicit DepthCounter(uint32_t limit = kDefaultMaxDepth) : limit_(limit) {}
  uint32_t depth() const { return depth_; }
  uint32_t limit() const { return limit_; }
  bool exceeded() const { return depth_ > limit_; }

 private:
  friend class DepthGuard;
  uint32_t depth_ = 0;
  uint32_t limit_;
};

// RAII level: construct on entry to a recursive step, test ok(); the level is released on exit.
class DepthGuard {
 public:
  explicit DepthGuard(DepthCounter& c) : c_(c) { ++c_.depth_; }
  ~DepthGuard() { --c_.depth_; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool ok() const { return c_.depth_ <= c_.limit_; }

 private:
  DepthCounter& c_;
};

}  // namespace velto::support
