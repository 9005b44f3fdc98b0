#pragma once
// A record that each thread reuses between analyses, so that a large script's lists do not
// take fresh memory on every call (the allocator maps blocks that large afresh and faults
// them in). A call made while the thread's record is in use (from a finalizer run while a
// result is built) gets a record of its own. `Recycle` empties the record after use and
// gives back what is too large to keep.

namespace velto::template_parser::script {

template <class T, void (*Recycle)(T&)>
class ThreadRecord {
 public:
  ThreadRecord() : shared_(!slot().in_use) {
    if (shared_) slot().in_use = true;
  }
  ~ThreadRecord() {
    if (!shared_) return;
    Recycle(slot().value);
    slot().in_use = false;
  }
  ThreadRecord(const ThreadRecord&) = delete;
  ThreadRecord& operator=(const ThreadRecord&) = delete;

  T& get() { return shared_ ? slot().value : own_; }

 private:
  struct Slot {
    T value;
    bool in_use = false;
  };
  static Slot& slot() {
    thread_local Slot s;
    return s;
  }

  bool shared_;
  T own_;
};

}  // namespace velto::template_parser::script
