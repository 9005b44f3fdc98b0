#pragma once
// Conversions between Python objects and native field values, with the messages every
// constructor and function of the module shares.
//
// Convert<T>::from(obj, out) -> bool   (false: Python error set)
// Convert<T>::to(value)      -> Ref    (null: Python error set)
//
// Record classes add their own specialisations (bindings/py/classes.hpp). convert_args()
// runs the conversions of a bound argument list in order, naming the parameter in
// TypeErrors ("argument 'line_col': 'list' object cannot be cast as 'tuple'").

#include "bindings/py/args.hpp"
#include "bindings/py/errors.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::bindings::py {

template <class T, class Enable = void>
struct Convert;

// The owner of a shared record, kept alive by the objects read out of it (classes.hpp).
using RecordOwner = std::shared_ptr<const void>;

// `value`, a part of the record that `owner` keeps alive, as a new object: one that shares
// it where its class shares records (Convert<V>::to_view), else one made from a copy.
template <class V>
Ref view_to(const RecordOwner& owner, const V& value) {
  if constexpr (requires { Convert<V>::to_view(owner, value); }) {
    return Convert<V>::to_view(owner, value);
  } else {
    return Convert<V>::to(value);
  }
}

// The message for a str given where a list is expected (a str is a sequence, but taking
// one character per item is never what the caller meant).
inline constexpr const char kStrAsListMessage[] = "a str cannot be used where a list is expected";

bool text_from(PyObject* obj, std::string& out);
// The UTF-8 text of a str, valid while the str lives.
bool text_view_from(PyObject* obj, std::string_view& out);
Ref text_to(std::string_view text);
// The str of `text`, which the caller knows to be ASCII: its bytes copied straight in,
// without the decoder's scan.
Ref ascii_text_to(std::string_view text);

template <>
struct Convert<std::string> {
  static bool from(PyObject* obj, std::string& out) { return text_from(obj, out); }
  static Ref to(const std::string& v) { return text_to(v); }
};

// A str argument read in place instead of copied: its UTF-8, which the str keeps while the
// caller holds it through the call, with the errors of a std::string argument. `ascii` says
// whether every character is ASCII (a result made of such text needs no decode).
struct TextView {
  std::string_view text;
  bool ascii = false;
};

template <>
struct Convert<TextView> {
  static bool from(PyObject* obj, TextView& out) {
    if (!text_view_from(obj, out.text)) return false;
    out.ascii = PyUnicode_IS_ASCII(obj);
    return true;
  }
};

// Unsigned machine-size integer: anything the interpreter can use as an index.
bool size_from(PyObject* obj, size_t& out);
// Offsets and positions are 32-bit; larger values are refused.
bool u32_from(PyObject* obj, uint32_t& out);

template <>
struct Convert<uint32_t> {
  static bool from(PyObject* obj, uint32_t& out) { return u32_from(obj, out); }
  static Ref to(uint32_t v) { return Ref::steal(PyLong_FromUnsignedLong(v)); }
};

// The test of fixed-size tuple arguments: anything but a tuple is refused with "'{}' object
// cannot be cast as 'tuple'" (TypeError), another size with "expected tuple of length {},
// but got tuple of length {}" (ValueError).
bool check_tuple(PyObject* obj, Py_ssize_t length);

// A tuple of the given new references; null (with the error set) when one of them is.
template <class... R>
Ref tuple_of(const R&... items) {
  if (!(items && ...)) return {};
  return Ref::steal(PyTuple_Pack(sizeof...(items), items.get()...));
}

template <>
struct Convert<std::pair<uint32_t, uint32_t>> {
  static bool from(PyObject* obj, std::pair<uint32_t, uint32_t>& out);
  static Ref to(const std::pair<uint32_t, uint32_t>& v);
};

template <>
struct Convert<size_t> {
  static bool from(PyObject* obj, size_t& out) { return size_from(obj, out); }
  static Ref to(size_t v) { return Ref::steal(PyLong_FromSize_t(v)); }
};

template <>
struct Convert<std::pair<size_t, size_t>> {
  static bool from(PyObject* obj, std::pair<size_t, size_t>& out);
  static Ref to(const std::pair<size_t, size_t>& v);
};

// True or False, or a numpy boolean scalar through its truth value.
bool flag_from(PyObject* obj, bool& out);

template <>
struct Convert<bool> {
  static bool from(PyObject* obj, bool& out) { return flag_from(obj, out); }
  static Ref to(bool v) { return Ref::borrow(v ? Py_True : Py_False); }
};

// A str of exactly one code point.
bool char_from(PyObject* obj, char32_t& out);

template <>
struct Convert<char32_t> {
  static bool from(PyObject* obj, char32_t& out) { return char_from(obj, out); }
  static Ref to(char32_t v);
};

template <class T>
struct Convert<std::optional<T>> {
  static bool from(PyObject* obj, std::optional<T>& out) {
    if (obj == Py_None) {
      out.reset();
      return true;
    }
    T value{};
    if (!Convert<T>::from(obj, value)) return false;
    out = std::move(value);
    return true;
  }
  static Ref to(const std::optional<T>& v) {
    if (!v) return Ref::borrow(Py_None);
    return Convert<T>::to(*v);
  }
  static Ref to(std::optional<T>&& v) {
    if (!v) return Ref::borrow(Py_None);
    return Convert<T>::to(std::move(*v));
  }
  static Ref to_view(const RecordOwner& owner, const std::optional<T>& v) {
    if (!v) return Ref::borrow(Py_None);
    return view_to(owner, *v);
  }
};

// The sequence test of list arguments: a str is refused with kStrAsListMessage, a
// non-sequence with "'{}' object cannot be cast as 'Sequence'". Returns how many items to
// reserve room for, or -1 with an error set: the size of a list or tuple; for any other
// sequence the length it reports, at most kReserveFromLength (the length is the caller's
// word, and iterating may give fewer items; 0 when it cannot be read).
Py_ssize_t check_list_argument(PyObject* obj);
inline constexpr Py_ssize_t kReserveFromLength = 1024;

// A new list of n items, item i made by make(i) (a new reference, or null with the error set).
template <class F>
Ref list_of(size_t n, F&& make) {
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(n)));
  if (!list) return {};
  for (size_t i = 0; i < n; ++i) {
    Ref item = make(i);
    if (!item) return {};
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(i), item.release());
  }
  return list;
}

template <class T>
struct Convert<std::vector<T>> {
  static bool from(PyObject* obj, std::vector<T>& out) {
    Py_ssize_t hint = check_list_argument(obj);
    if (hint < 0) return false;
    std::vector<T> items;
    items.reserve(static_cast<size_t>(hint));
    Ref it = Ref::steal(PyObject_GetIter(obj));
    if (!it) return false;
    while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
      T value{};
      if (!Convert<T>::from(item.get(), value)) return false;
      items.push_back(std::move(value));
    }
    if (PyErr_Occurred()) return false;
    out = std::move(items);
    return true;
  }
  // Consumes the values: each becomes a new object.
  static Ref to(std::vector<T>&& values) {
    return list_of(values.size(), [&](size_t i) { return Convert<T>::to(std::move(values[i])); });
  }
  static Ref to(const std::vector<T>& values) { return to(std::vector<T>(values)); }
  // Each item becomes a new object sharing it (or made from a copy, see view_to).
  static Ref to_view(const RecordOwner& owner, const std::vector<T>& values) {
    return list_of(values.size(), [&](size_t i) { return view_to(owner, values[i]); });
  }
};

// Converts bound argument i into outs[i], in order; the first failure is raised (a
// TypeError with the parameter's name) and false returned. A null slot (an optional
// parameter not given) leaves its output at its default.
template <class... T>
bool convert_args(const Signature& sig, PyObject* const* args, T&... outs) {
  size_t i = 0;
  auto one = [&](auto& out) {
    PyObject* obj = args[i];
    const char* name = sig.name(i);
    ++i;
    if (!obj) return true;
    using V = std::remove_reference_t<decltype(out)>;
    if (Convert<V>::from(obj, out)) return true;
    return arg_error(name);
  };
  return (one(outs) && ...);
}

// Converts one value under a parameter name (an index, a comparison operand).
template <class T>
bool convert_named(const char* name, PyObject* obj, T& out) {
  if (Convert<T>::from(obj, out)) return true;
  return arg_error(name);
}

}  // namespace velto::bindings::py
