#pragma once
// Runs a test body on a thread with a small stack (256 KiB by default, as some platforms
// give secondary threads): a recursive walk over hostile input would overflow it many
// times over, while a bounded or iterative one finishes.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>
#include <functional>

namespace velto::testing {

// AddressSanitizer's frames are several times larger: its builds get 32 times the stack.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr size_t kStackScale = 32;
#else
inline constexpr size_t kStackScale = 1;
#endif

// Runs `fn` on a thread with a stack of `bytes`.
template <class F>
void on_small_stack(size_t bytes, F fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes * kStackScale);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

inline void run_on_small_stack(const std::function<void()>& f, size_t bytes = 256 * 1024) {
  on_small_stack(bytes, [&f] { f(); });
}

}  // namespace velto::testing
