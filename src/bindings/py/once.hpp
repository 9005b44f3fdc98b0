#pragma once
// Once-cells for Python objects that live for the whole process (type objects, exception
// types, the module). std::call_once does not fit: a creator that re-enters its own cell
// deadlocks, and a waiter holding the GIL blocks the creator that needs it.
//
// get(create, finish):
//  - fast path: one acquire load once the cell is ready;
//  - the first caller runs create() (new reference or null with an error), stores the
//    object, then runs finish(obj) (0 or -1 with an error) to fill it in;
//  - while finish() runs, the creating thread asking again gets the stored object at once
//    (a class attribute that refers to a subclass of the class being built);
//  - another thread waits with the GIL released and then sees the finished object;
//  - on failure the cell is empty again, and a later call retries from the start.

#include "bindings/py/ref.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velto::bindings::py {

class OnceObject {
 public:
  OnceObject() = default;
  OnceObject(const OnceObject&) = delete;
  OnceObject& operator=(const OnceObject&) = delete;

  // The stored object, or null when the cell is not ready.
  PyObject* peek() const { return ready_.load(std::memory_order_acquire) ? value_ : nullptr; }

  // Returns the stored object (borrowed: it is kept for the process) or null with an error.
  template <class Create>
  PyObject* get(Create&& create) {
    return get(static_cast<Create&&>(create), [](PyObject*) { return 0; });
  }

  template <class Create, class Finish>
  PyObject* get(Create&& create, Finish&& finish) {
    if (ready_.load(std::memory_order_acquire)) return value_;
    for (;;) {
      std::unique_lock<std::mutex> lock(mu_);
      if (state_ == State::Ready) return value_;
      if (state_ != State::Empty) {
        if (owner_ == std::this_thread::get_id()) {
          if (state_ == State::Filling) return value_;
          PyErr_SetString(PyExc_RuntimeError,
                          "recursive initialisation of a process-wide object");
          return nullptr;
        }
        lock.unlock();
        wait_without_gil();
        continue;
      }
      state_ = State::Creating;
      owner_ = std::this_thread::get_id();
      lock.unlock();
      return create_and_finish(create, finish);
    }
  }

 private:
  enum class State { Empty, Creating, Filling, Ready };

  template <class Create, class Finish>
  PyObject* create_and_finish(Create& create, Finish& finish) {
    Ref obj;
    try {
      obj = create();
      if (!obj) {
        fail();
        return nullptr;
      }
      {
        std::lock_guard<std::mutex> lock(mu_);
        value_ = obj.get();
        state_ = State::Filling;
      }
      if (finish(obj.get()) < 0) {
        fail();
        return nullptr;
      }
    } catch (...) {
      fail();
      throw;
    }
    std::lock_guard<std::mutex> lock(mu_);
    state_ = State::Ready;
    ready_.store(true, std::memory_order_release);
    cv_.notify_all();
    return obj.release();  // owned by the cell for the rest of the process
  }

  void fail() {
    std::lock_guard<std::mutex> lock(mu_);
    state_ = State::Empty;
    value_ = nullptr;
    owner_ = std::thread::id();
    cv_.notify_all();
  }

  void wait_without_gil() {
    // The GIL is dropped before taking the mutex: the creator takes the mutex while it
    // holds the GIL, so the opposite order could deadlock.
    Py_BEGIN_ALLOW_THREADS
    {
      std::unique_lock<std::mutex> lock(mu_);
      cv_.wait(lock, [this] { return state_ == State::Empty || state_ == State::Ready; });
    }
    Py_END_ALLOW_THREADS
  }

  std::atomic<bool> ready_{false};
  PyObject* value_ = nullptr;
  std::mutex mu_;
  std::condition_variable cv_;
  State state_ = State::Empty;
  std::thread::id owner_;
};

}  // namespace velto::bindings::py
