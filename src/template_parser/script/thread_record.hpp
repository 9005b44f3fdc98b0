#pragma once
// A record that each thread reuses between analyses, so that a large script's lists do not
// take fresh memory on every call (the allocator maps blocks that large afresh and faults
// them in). A call made while the thread's record is in use (from a finalizer run while a
// result is built), or during the thread's exit, gets a record of its own. `Recycle` empties
// the record after use and gives back what is too large to keep.

#include "support/thread_held.hpp"

namespace velto::template_parser::script {

template <class T, void (*Recycle)(T&)>
class ThreadRecord {
 public:
  ThreadRecord() = default;
  ~ThreadRecord() {
    if (T* shared = held_.get()) Recycle(*shared);
  }
  ThreadRecord(const ThreadRecord&) = delete;
  ThreadRecord& operator=(const ThreadRecord&) = delete;

  T& get() {
    T* shared = held_.get();
    return shared ? *shared : own_;
  }

 private:
  support::ThreadHeld<T> held_;  // released after the destructor's Recycle
  T own_;
};

}  // namespace velto::template_parser::script
