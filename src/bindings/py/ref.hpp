#pragma once
// Owning PyObject* handle. The binding layer never calls Py_DECREF by hand outside this file:
// every new reference is held in a Ref from the moment it is received.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <utility>

namespace velto::bindings::py {

class Ref {
 public:
  Ref() = default;
  // Takes over a new reference (may be null: a failed call, with the error set).
  static Ref steal(PyObject* p) { return Ref(p); }
  // Takes a new reference to a borrowed object.
  static Ref borrow(PyObject* p) {
    Py_XINCREF(p);
    return Ref(p);
  }

  Ref(const Ref& o) : p_(o.p_) { Py_XINCREF(p_); }
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref o) noexcept {
    std::swap(p_, o.p_);
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // Hands the reference to a caller that steals it (a slot's return value, PyList_SET_ITEM).
  PyObject* release() { return std::exchange(p_, nullptr); }
  void reset() { Py_CLEAR(p_); }

 private:
  explicit Ref(PyObject* p) : p_(p) {}
  PyObject* p_ = nullptr;
};

}  // namespace velto::bindings::py
