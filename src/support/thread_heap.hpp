#pragma once
// A thread's own T kept on the heap, with only a pointer in thread storage. Some of the
// extension's thread variables use the initial-exec model, so the loader places the whole
// thread-storage block of the module in the static room it keeps for modules loaded at run
// time, about 1.5 KiB shared by all of them; large per-thread objects therefore live here,
// and the block stays small enough for other modules to load after this one.
//
//   thread_local support::ThreadHeap<Buffers> held;
//   Buffers* buffers = held.get();  // null once the thread's exit has destroyed it

namespace velto::support {

template <class T>
class ThreadHeap {
 public:
  constexpr ThreadHeap() = default;
  ~ThreadHeap() {
    delete object_;
    object_ = nullptr;
    gone_ = true;
  }
  ThreadHeap(const ThreadHeap&) = delete;
  ThreadHeap& operator=(const ThreadHeap&) = delete;

  // The thread's T, made on first use; null during and after the thread's exit.
  T* get() {
    if (!object_ && !gone_) object_ = new T();
    return object_;
  }

 private:
  T* object_ = nullptr;
  bool gone_ = false;
};

}  // namespace velto::support
