#pragma once
// A record that each thread reuses between analyses, so that a large script's lists do not
// take fresh memory on every call (the allocator maps blocks that large afresh and faults
// them in). A call made while the thread's record is in use (from a finalizer run while a
// result is built) gets a record of its own. `Recycle` empties the record after use and
// gives back what is too large to keep.

#include "support/thread_heap.hpp"

namespace velto::template_parser::script {

template <class T, void (*Recycle)(T&)>
class ThreadRecord {
 public:
  ThreadRecord() : slot_(slot()) {
    if (slot_ && !slot_->in_use) slot_->in_use = true;
    else slot_ = nullptr;
  }
  ~ThreadRecord() {
    if (!slot_) return;
    Recycle(slot_->value);
    slot_->in_use = false;
  }
  ThreadRecord(const ThreadRecord&) = delete;
  ThreadRecord& operator=(const ThreadRecord&) = delete;

  T& get() { return slot_ ? slot_->value : own_; }

 private:
  struct Slot {
    T value;
    bool in_use = false;
  };
  // Null during the thread's exit.
  static Slot* slot() {
    thread_local support::ThreadHeap<Slot> s;
    return s.get();
  }

  Slot* slot_;
  T own_;
};

}  // namespace velto::template_parser::script
