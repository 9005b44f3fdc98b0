/*
 * Implements the out-of-line conversions declared in convert.hpp: str read as UTF-8 (in place
 * where the str allows), unsigned integers through the index protocol with range checks,
 * fixed-size tuples and pairs, booleans including numpy boolean scalars, single characters, and
 * the pre-check of list arguments. Each reader returns false with a Python exception set on
 * failure. size_from is the base that u32_from and the pair readers build on, and check_tuple is
 * shared by the pair readers.
 */
#include "bindings/py/convert.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velto::bindings::py {

bool text_view_from(PyObject* obj, std::string_view& out) {
  if (!PyUnicode_Check(obj)) {
    raise_cast_error(obj, "str");
    return false;
  }
  // A compact ASCII str stores one byte per character, so the view points into the str's own
  // storage and no encoding is done.
  if (PyUnicode_IS_COMPACT_ASCII(obj)) {  // its characters are its UTF-8
    out = std::string_view(static_cast<const char*>(PyUnicode_DATA(obj)), static_cast<size_t>(PyUnicode_GET_LENGTH(obj)));
    return true;
  }
  Py_ssize_t n = 0;
  // The UTF-8 buffer is cached on the str, which is why the view stays valid while the str lives.
  const char* s = PyUnicode_AsUTF8AndSize(obj, &n);  // UnicodeEncodeError on a lone surrogate
  if (!s) return false;
  out = std::string_view(s, static_cast<size_t>(n));
  return true;
}

bool text_from(PyObject* obj, std::string& out) {
  std::string_view view;
  if (!text_view_from(obj, view)) return false;
  out.assign(view);
  return true;
}

Ref text_to(std::string_view text) {
  return Ref::steal(PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size())));
}

Ref ascii_text_to(std::string_view text) {
  // A maximum character of 127 makes a compact ASCII str of one byte per character, so the bytes
  // can be copied straight in; they must all be ASCII for the str to be well formed.
  Ref str = Ref::steal(PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127));
  // An empty view may have no data, which memcpy must not be given.
  if (str && !text.empty()) std::memcpy(PyUnicode_DATA(str.get()), text.data(), text.size());
  return str;
}

bool size_from(PyObject* obj, size_t& out) {
  // Accepts int and anything with __index__; a float raises TypeError here.
  Ref index = Ref::steal(PyNumber_Index(obj));
  if (!index) return false;
  unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  // A result of all ones is also a real value, so only a pending error marks failure; a negative
  // int fails here with OverflowError.
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  // Only reachable where size_t is narrower than 64 bits.
  if (v > std::numeric_limits<size_t>::max()) {
    raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = static_cast<size_t>(v);
  return true;
}

bool u32_from(PyObject* obj, uint32_t& out) {
  size_t v = 0;
  if (!size_from(obj, v)) return false;
  // For example 2**32 passes size_from on a 64-bit build but is refused here, with the same
  // message as a size_t overflow.
  if (v > std::numeric_limits<uint32_t>::max()) {
    raise(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = static_cast<uint32_t>(v);
  return true;
}

bool check_tuple(PyObject* obj, Py_ssize_t length) {
  if (!PyTuple_Check(obj)) {
    raise_cast_error(obj, "tuple");
    return false;
  }
  const Py_ssize_t n = PyTuple_GET_SIZE(obj);
  if (n != length) {
    raise(PyExc_ValueError, "expected tuple of length " + std::to_string(length) +
                                ", but got tuple of length " + std::to_string(n));
    return false;
  }
  return true;
}

namespace {

// A tuple of exactly two unsigned values, each read by `read`.
template <class T, class Read>
bool pair_from(PyObject* obj, std::pair<T, T>& out, Read read) {
  // For example (1, 2, 3) raises ValueError "expected tuple of length 2, but got tuple of length
  // 3".
  if (!check_tuple(obj, 2)) return false;
  // The && stops at the first failing item, so out.first may already be written when the second
  // item fails.
  return read(PyTuple_GET_ITEM(obj, 0), out.first) && read(PyTuple_GET_ITEM(obj, 1), out.second);
}

template <class T>
Ref pair_to(const std::pair<T, T>& v) {
  Ref a = Convert<T>::to(v.first);
  Ref b = Convert<T>::to(v.second);
  // The error of the failing conversion stays pending, and the other Ref drops its object on
  // return.
  if (!a || !b) return {};
  // PyTuple_Pack takes its own references, so a and b release theirs when they go out of scope.
  return Ref::steal(PyTuple_Pack(2, a.get(), b.get()));
}

}  // namespace

bool Convert<std::pair<uint32_t, uint32_t>>::from(PyObject* obj, std::pair<uint32_t, uint32_t>& out) {
  return pair_from(obj, out, u32_from);
}

Ref Convert<std::pair<uint32_t, uint32_t>>::to(const std::pair<uint32_t, uint32_t>& v) {
  return pair_to(v);
}

bool Convert<std::pair<size_t, size_t>>::from(PyObject* obj, std::pair<size_t, size_t>& out) {
  return pair_from(obj, out, size_from);
}

Ref Convert<std::pair<size_t, size_t>>::to(const std::pair<size_t, size_t>& v) {
  return pair_to(v);
}

namespace {

// Recognises the type by its __module__ "numpy" and a __name__ of "bool_" or "bool", without
// importing numpy; an unreadable attribute is cleared and counts as not numpy.
bool is_numpy_bool(PyObject* obj) {
  PyTypeObject* type = Py_TYPE(obj);
  Ref module = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__module__"));
  if (!module || !PyUnicode_Check(module.get())) {
    PyErr_Clear();
    return false;
  }
  if (PyUnicode_CompareWithASCIIString(module.get(), "numpy") != 0) return false;
  Ref name = Ref::steal(PyObject_GetAttrString(reinterpret_cast<PyObject*>(type), "__name__"));
  if (!name || !PyUnicode_Check(name.get())) {
    PyErr_Clear();
    return false;
  }
  return PyUnicode_CompareWithASCIIString(name.get(), "bool_") == 0 ||
         PyUnicode_CompareWithASCIIString(name.get(), "bool") == 0;
}

}  // namespace

bool flag_from(PyObject* obj, bool& out) {
  if (PyBool_Check(obj)) {
    // True and False are singletons, so identity gives the value.
    out = obj == Py_True;
    return true;
  }
  if (is_numpy_bool(obj)) {
    PyNumberMethods* nb = Py_TYPE(obj)->tp_as_number;
    if (!nb || !nb->nb_bool) {
      raise(PyExc_TypeError,
            "object of type '" + type_name(obj) + "' does not define a '__bool__' conversion");
      return false;
    }
    // Calls the type's truth slot directly; a negative result means it raised.
    int truth = nb->nb_bool(obj);
    if (truth < 0) return false;
    out = truth != 0;
    return true;
  }
  raise_cast_error(obj, "bool");
  return false;
}

bool char_from(PyObject* obj, char32_t& out) {
  if (!PyUnicode_Check(obj)) {
    raise_cast_error(obj, "str");
    return false;
  }
  // Refuses a str with a lone surrogate with UnicodeEncodeError, as every other str argument does,
  // before the length test.
  if (!PyUnicode_AsUTF8AndSize(obj, nullptr)) return false;  // UnicodeEncodeError
  if (PyUnicode_GET_LENGTH(obj) != 1) {
    raise(PyExc_ValueError, "expected a string of length 1");
    return false;
  }
  // For example "é" gives 0xE9.
  out = static_cast<char32_t>(PyUnicode_READ_CHAR(obj, 0));
  return true;
}

Ref Convert<char32_t>::to(char32_t v) {
  return Ref::steal(PyUnicode_FromOrdinal(static_cast<int>(v)));
}

Py_ssize_t check_list_argument(PyObject* obj) {
  if (PyUnicode_Check(obj)) {
    raise(PyExc_TypeError, kStrAsListMessage);
    return -1;
  }
  if (!PySequence_Check(obj)) {
    raise_cast_error(obj, "Sequence");
    return -1;
  }
  // A list or tuple reports its exact size, so it is reserved in full.
  if (PyList_Check(obj)) return PyList_GET_SIZE(obj);
  if (PyTuple_Check(obj)) return PyTuple_GET_SIZE(obj);
  Py_ssize_t n = PySequence_Size(obj);
  if (n < 0) {
    PyErr_Clear();  // the length only sizes the result
    n = 0;
  }
  // For example a sequence reporting a length of 1000000 reserves room for 1024 items.
  return std::min(n, kReserveFromLength);
}

}  // namespace velto::bindings::py
