#pragma once
// Working storage that each thread keeps between calls (buffers whose capacity the next call
// reuses). A holder takes the thread's T for its lifetime; one made while another holds it on
// the same thread (a call from inside a call), or during the thread's exit, gets none and the
// caller uses storage of its own:
//
//   support::ThreadHeld<Buffers> held;
//   Buffers own;
//   Buffers& buffers = held.get() ? *held.get() : own;
//
// Found through a plain thread-local pointer: a thread_local with a destructor costs a guard
// check and several lookups of thread storage at each use, and a call makes a few.

#include "support/thread_heap.hpp"

namespace velto::support {

template <class T>
class ThreadHeld {
 public:
  ThreadHeld() : slot_(slot()) {
    if (slot_ && !slot_->taken) {
      slot_->taken = true;
    } else {
      slot_ = nullptr;
    }
  }
  ~ThreadHeld() {
    if (slot_) slot_->taken = false;
  }
  ThreadHeld(const ThreadHeld&) = delete;
  ThreadHeld& operator=(const ThreadHeld&) = delete;

  // The thread's T, or null.
  T* get() const { return slot_ ? &slot_->value : nullptr; }

 private:
  struct Slot {
    T value{};
    bool taken = false;
    ~Slot() {
      known_ = nullptr;
      gone_ = true;
    }
  };
  Slot* slot_;

  [[gnu::noinline]] static Slot* first_slot() {
    if (gone_) return nullptr;
    thread_local ThreadHeap<Slot> s;
    return known_ = s.get();
  }
  static Slot* slot() {
    if (Slot* s = known_) return s;
    return first_slot();
  }

  static constinit inline thread_local Slot* known_ __attribute__((tls_model("initial-exec"))) = nullptr;
  static constinit inline thread_local bool gone_ __attribute__((tls_model("initial-exec"))) = false;
};

}  // namespace velto::support
