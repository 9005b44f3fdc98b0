#pragma once
// Errors at the Python boundary: the internal-failure exception of the native code, the entry
// guard every slot and function body runs in, and helpers to raise Python exceptions.
//
// Convention: a binding function that fails sets a Python exception and returns its failure
// value (nullptr, -1, false). A broken invariant of the native code throws InternalFailure,
// which the entry guard turns into the layer's internal-error exception.

#include "bindings/py/ref.hpp"

#include <exception>
#include <new>
#include <string>
#include <string_view>

namespace velto::bindings::py {

// A broken invariant of the native code. Never crosses into the interpreter: the entry
// guard catches it.
class InternalFailure : public std::exception {
 public:
  explicit InternalFailure(std::string message) : message_(std::move(message)) {}
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

[[noreturn]] void internal_failure(std::string message);

// The internal-error exception type, `velto_core._rust.InternalError`. It derives directly
// from BaseException, so `except Exception` does not swallow a bug. Null with an error set
// only if the interpreter refuses to create it.
PyObject* internal_error_type();

// Sets the internal-error exception with `message` (a generic text when null or empty).
void set_internal_error(const char* message) noexcept;

namespace detail {
void set_error_from_current_exception() noexcept;
}

// Runs `body` and returns its result; any C++ exception escaping it becomes a Python
// exception (MemoryError for std::bad_alloc and std::length_error, the internal error
// otherwise) and `failure` is returned.
template <class R, class F>
R guard_as(R failure, F&& body) noexcept {
  try {
    return body();
  } catch (...) {
    detail::set_error_from_current_exception();
  }
  return failure;
}

template <class F>
PyObject* guard(F&& body) noexcept {
  return guard_as<PyObject*>(nullptr, static_cast<F&&>(body));
}

// Raises `type` with `message`; returns nullptr so callers can `return raise(...)`.
std::nullptr_t raise(PyObject* type, std::string_view message);
// Raises with the message "'{type name of obj}' object cannot be cast as '{target}'".
std::nullptr_t raise_cast_error(PyObject* obj, std::string_view target);
// After an allocation failed: keeps the pending error, or sets the SystemError the
// interpreter uses when none is pending.
std::nullptr_t raise_pending_or_system_error();

// The qualified name of an object's type ("str", "Token"), or a placeholder text when it
// cannot be read.
std::string type_name(PyObject* obj);
std::string type_qualname(PyTypeObject* type);

// str(obj) as UTF-8, or an empty text (error cleared) when that fails.
std::string text_of(PyObject* obj);

// The pending exception, normalised, taken off the thread (null when none is pending).
Ref fetch_error();
// Makes `exc` (an exception instance) the pending exception again.
void restore_error(Ref exc);

}  // namespace velto::bindings::py
