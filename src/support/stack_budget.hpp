#pragma once
// Bounds the machine stack a recursive walk may use. A nesting count alone cannot: the bytes
// one level costs differ by construct (a nested class passes through many more frames than a
// nested bracket), so a count that is safe for one overflows a small thread stack with
// another. The budget is measured from where the walk began, so the same input gives the
// same answer on every thread, and it leaves room for the caller on a 256 KiB thread.

#include <cstddef>
#include <cstdint>

namespace velto::support {

#if defined(__SANITIZE_ADDRESS__)
#define VELTO_STACK_SCALE 16
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELTO_STACK_SCALE 16
#endif
#endif
#ifndef VELTO_STACK_SCALE
#define VELTO_STACK_SCALE 1
#endif

// Stack a walk may use below its starting frame. Sanitizer frames are several times larger,
// and sanitized tests run on correspondingly larger stacks.
inline constexpr size_t kDefaultStackBudget = size_t{176} * 1024 * VELTO_STACK_SCALE;

class StackBudget {
 public:
  // Call from the frame the walk starts in (or just above it).
  explicit StackBudget(size_t bytes = kDefaultStackBudget) : base_(here()), bytes_(bytes) {}
  // True once the stack has grown past the budget; test it at every recursive step.
  [[gnu::always_inline]] bool exhausted() const {
    const uintptr_t now = here();
    return (base_ > now ? base_ - now : now - base_) > bytes_;
  }

 private:
  [[gnu::always_inline]] static uintptr_t here() {
    return reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  }
  uintptr_t base_;
  size_t bytes_;
};

}  // namespace velto::support
