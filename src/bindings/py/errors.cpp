/*
 * Implements the boundary error helpers: the InternalError type created on first use, the
 * translation of a C++ exception caught by the entry guard into a Python exception, raising with
 * formatted messages, reading type names and str() text without leaving an error pending, and
 * taking the pending exception off the thread and setting it again. fetch_error and restore_error
 * form a pair: the Ref returned by one is what the other takes.
 */
#include "bindings/py/errors.hpp"

#include "bindings/py/once.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace velto::bindings::py {

namespace {

constexpr const char kGenericInternalError[] =
    "internal error in the velto_core native code (this is a bug)";

// Reached when setting the internal error itself throws; the process ends.
[[noreturn]] void abort_at_boundary() noexcept {
  std::fputs("uncaught panic at ffi boundary\n", stderr);
  std::abort();
}

}  // namespace

void internal_failure(std::string message) { throw InternalFailure(std::move(message)); }

PyObject* internal_error_type() {
  static OnceObject cell;
  // The type is created on the first call and stored; later calls return the stored type.
  return cell.get([] {
    return Ref::steal(PyErr_NewExceptionWithDoc(
        "velto_core._rust.InternalError",
        "A broken invariant of the velto_core native code. Derives from BaseException so "
        "that it is not caught by `except Exception`.",
        PyExc_BaseException, nullptr));
  });
}

void set_internal_error(const char* message) noexcept {
  try {
    PyObject* type = internal_error_type();
    if (!type) return;  // the interpreter's own error stays set
    // A null or empty what() falls back to the generic text.
    PyErr_SetString(type, message && *message ? message : kGenericInternalError);
  } catch (...) {
    // A failure while a failure is being handled: nothing sound is left to do.
    abort_at_boundary();
  }
}

void detail::set_error_from_current_exception() noexcept {
  try {
    // Rethrows the exception being handled, so this must run inside a catch block, as guard_as
    // does.
    throw;
  } catch (const std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (const std::length_error&) {
    // A container asked for more than it can ever hold (`reserve` past `max_size`): an
    // allocation failure, not a broken invariant.
    PyErr_NoMemory();
  } catch (const std::exception& e) {
    set_internal_error(e.what());
  } catch (...) {
    set_internal_error(nullptr);
  }
}

std::nullptr_t raise(PyObject* type, std::string_view message) {
  // "replace" turns invalid UTF-8 into U+FFFD so a malformed message still raises; if decoding
  // fails, that error is left pending instead.
  Ref text = Ref::steal(
      PyUnicode_DecodeUTF8(message.data(), static_cast<Py_ssize_t>(message.size()), "replace"));
  if (text) PyErr_SetObject(type, text.get());
  return nullptr;
}

std::nullptr_t raise_cast_error(PyObject* obj, std::string_view target) {
  std::string name = type_name(obj);
  std::string msg;
  // 32 covers the 30 fixed characters; for example an int given for a tuple gives "'int' object
  // cannot be cast as 'tuple'".
  msg.reserve(name.size() + target.size() + 32);
  msg.append("'").append(name).append("' object cannot be cast as '").append(target).append("'");
  return raise(PyExc_TypeError, msg);
}

std::nullptr_t raise_pending_or_system_error() {
  if (!PyErr_Occurred())
    PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
  return nullptr;
}

std::string type_qualname(PyTypeObject* type) {
#if PY_VERSION_HEX >= 0x030B0000
  Ref name = Ref::steal(PyType_GetQualName(type));
#else
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__qualname__"));
#endif
  if (name && PyUnicode_Check(name.get())) {
    Py_ssize_t n = 0;
    const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n);
    if (s) return std::string(s, static_cast<size_t>(n));
  }
  // Cleared so that building an error message from the name never leaves a second error pending.
  PyErr_Clear();
  return "<failed to extract type name>";
}

std::string type_name(PyObject* obj) { return type_qualname(Py_TYPE(obj)); }

std::string text_of(PyObject* obj) {
  Ref s = Ref::steal(PyObject_Str(obj));
  if (s) {
    Py_ssize_t n = 0;
    const char* p = PyUnicode_AsUTF8AndSize(s.get(), &n);
    if (p) return std::string(p, static_cast<size_t>(n));
  }
  PyErr_Clear();
  return {};
}

Ref fetch_error() {
#if PY_VERSION_HEX >= 0x030C0000
  // From 3.12 the pending exception is one object carrying its own type and traceback.
  return Ref::steal(PyErr_GetRaisedException());
#else
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return {};
  // Normalising makes value an exception instance; the traceback is attached to it so it survives
  // the round trip through restore_error.
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return Ref::steal(value);
#endif
}

void restore_error(Ref exc) {
  if (!exc) return;
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exc.release());
#else
  PyObject* value = exc.release();
  PyObject* type = reinterpret_cast<PyObject*>(Py_TYPE(value));
  Py_INCREF(type);
  // PyErr_Restore steals all three references: the type's was taken just above and
  // PyException_GetTraceback returns a new one.
  PyErr_Restore(type, value, PyException_GetTraceback(value));
#endif
}

}  // namespace velto::bindings::py
