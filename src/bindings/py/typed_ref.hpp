#pragma once
// Typed references to instances of the module's classes, for methods and functions that
// take one (as self or as an argument): a class test, then a borrow of the native value
// for the duration of the call.
//
// Immutable classes (an instance never changes) hold Instance<T> (bindings/py/classes.hpp)
// and are reached with extract_ref(). Classes with state that a method may change hold
// SharedInstance<T>, whose counter is 0 when unborrowed, the number of shared borrows in
// progress, or -1 while an exclusive borrow is held:
//
//   SharedBorrow<CompiledCatalogState> holder;
//   const CompiledCatalogState* cat =
//       extract_shared_ref(self, compiled_catalog_class.get(), "CompiledCatalog", holder);
//   if (!cat) return nullptr;   // TypeError "'str' object cannot be cast as 'CompiledCatalog'"
//                               // or RuntimeError "Already mutably borrowed"
//
// For an argument (not self) wrap a failure with arg_error("name").

#include "bindings/py/classes.hpp"

#include <atomic>

namespace velto::bindings::py {

class BorrowFlag {
 public:
  bool try_share() {
    Py_ssize_t n = count_.load(std::memory_order_relaxed);
    do {
      if (n == -1) return false;
    } while (!count_.compare_exchange_weak(n, n + 1, std::memory_order_acquire,
                                           std::memory_order_relaxed));
    return true;
  }
  void unshare() { count_.fetch_sub(1, std::memory_order_release); }
  bool try_exclusive() {
    Py_ssize_t expected = 0;
    return count_.compare_exchange_strong(expected, -1, std::memory_order_acquire,
                                          std::memory_order_relaxed);
  }
  void unexclusive() { count_.store(0, std::memory_order_release); }

 private:
  std::atomic<Py_ssize_t> count_{0};
};

template <class T>
struct SharedInstance {
  PyObject_HEAD
  BorrowFlag borrow;
  T value;
};

template <class T>
SharedInstance<T>* shared_instance(PyObject* obj) {
  return reinterpret_cast<SharedInstance<T>*>(obj);
}

// Holds one shared borrow (and a reference to the object) until it is destroyed or reset.
template <class T>
class SharedBorrow {
 public:
  SharedBorrow() = default;
  SharedBorrow(const SharedBorrow&) = delete;
  SharedBorrow& operator=(const SharedBorrow&) = delete;
  ~SharedBorrow() { reset(); }

  void reset() {
    if (obj_) shared_instance<T>(obj_.get())->borrow.unshare();
    obj_.reset();
  }
  const T* get() const { return obj_ ? &shared_instance<T>(obj_.get())->value : nullptr; }

 private:
  template <class U>
  friend const U* extract_shared_ref(PyObject*, PyTypeObject*, const char*, SharedBorrow<U>&);
  Ref obj_;
};

// Holds one exclusive borrow until it is destroyed.
template <class T>
class ExclusiveBorrow {
 public:
  ExclusiveBorrow() = default;
  ExclusiveBorrow(const ExclusiveBorrow&) = delete;
  ExclusiveBorrow& operator=(const ExclusiveBorrow&) = delete;
  ~ExclusiveBorrow() {
    if (obj_) shared_instance<T>(obj_.get())->borrow.unexclusive();
  }
  T* get() const { return obj_ ? &shared_instance<T>(obj_.get())->value : nullptr; }

 private:
  template <class U>
  friend U* extract_exclusive_ref(PyObject*, PyTypeObject*, const char*, ExclusiveBorrow<U>&);
  Ref obj_;
};

inline bool is_instance_of(PyObject* obj, PyTypeObject* type) {
  return Py_TYPE(obj) == type || PyType_IsSubtype(Py_TYPE(obj), type);
}

// Immutable classes: the class test only; `holder` keeps the object alive.
template <class T>
const T* extract_ref(PyObject* obj, PyTypeObject* type, const char* class_name, Ref& holder) {
  if (!is_instance_of(obj, type)) return raise_cast_error(obj, class_name);
  holder = Ref::borrow(obj);
  return &value_of<T>(obj);
}

template <class T>
const T* extract_shared_ref(PyObject* obj, PyTypeObject* type, const char* class_name,
                            SharedBorrow<T>& holder) {
  if (!is_instance_of(obj, type)) return raise_cast_error(obj, class_name);
  SharedInstance<T>* inst = shared_instance<T>(obj);
  if (!inst->borrow.try_share()) return raise(PyExc_RuntimeError, "Already mutably borrowed");
  holder.reset();
  holder.obj_ = Ref::borrow(obj);
  return &inst->value;
}

template <class T>
T* extract_exclusive_ref(PyObject* obj, PyTypeObject* type, const char* class_name,
                         ExclusiveBorrow<T>& holder) {
  if (!is_instance_of(obj, type)) return raise_cast_error(obj, class_name);
  SharedInstance<T>* inst = shared_instance<T>(obj);
  if (!inst->borrow.try_exclusive()) return raise(PyExc_RuntimeError, "Already borrowed");
  holder.obj_ = Ref::borrow(obj);
  return &inst->value;
}

}  // namespace velto::bindings::py
