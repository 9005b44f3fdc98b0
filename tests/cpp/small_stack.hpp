#pragma once
// Runs a test body on a thread with a small stack, as the hostile-nesting tests do.

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstddef>

namespace velto::testing {

// Runs `fn` on a thread with a stack of `bytes`.
template <class F>
void on_small_stack(size_t bytes, F fn) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, bytes);
  pthread_t thread;
  auto trampoline = [](void* arg) -> void* {
    (*static_cast<F*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, trampoline, &fn), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

}  // namespace velto::testing
