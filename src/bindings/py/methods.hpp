#pragma once
// Methods and getters of the classes whose instances carry a borrow counter
// (SharedInstance<T>, bindings/py/typed_ref.hpp). Each entry runs inside the entry guard and,
// in this order: binds its arguments by the text signature, tests `self` and takes a shared
// borrow of it, hands the value and the bound arguments to its body (which converts them in
// declaration order), and releases the borrow on every path.
//
// A class names itself once:
//   template <> struct SharedClass<CompiledCatalogValue> {
//     static constexpr const char* name = "CompiledCatalog";
//     static PyTypeObject* type();          // the class object (throws on failure)
//   };
// and lists its entries, one line each; the binding rules come from the text signature, so
// the signature Python shows and the arguments accepted cannot drift apart:
//   static PyMethodDef methods[] = {
//       fastcall_method<CompiledCatalogValue, &format_number>(
//           "format_number", "format_number($self, locale, profile, value)"),
//       noargs_method<CompiledCatalogValue, &artifact_json>("artifact_json", "artifact_json($self)"),
//       {nullptr, nullptr, 0, nullptr}};
// A parameter written "name=default" is optional; its default is the body's business:
//   PyObject* format_number(const CompiledCatalogValue& catalog, MethodArgs args) {
//     std::string locale, profile, value;
//     if (!args.convert(locale, profile, value)) return nullptr;
//     ...
//   }
// The table must be built before the first call (a function-local static of the code that
// creates the class), since building it records each method's binding rules.

#include "bindings/py/args.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/typed_ref.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <new>
#include <string>

namespace velto::bindings::py {

template <class T>
struct SharedClass;

// The bound arguments of one call; convert() runs convert_args over them.
class MethodArgs {
 public:
  MethodArgs(const Signature& sig, PyObject* const* bound) : sig_(sig), bound_(bound) {}
  template <class... T>
  bool convert(T&... outs) const {
    return convert_args(sig_, bound_, outs...);
  }
  // The bound object of parameter i (null: an optional parameter not given).
  PyObject* operator[](size_t i) const { return bound_[i]; }

 private:
  const Signature& sig_;
  PyObject* const* bound_;
};

template <class T>
using MethodBody = PyObject* (*)(const T& self, MethodArgs args);
template <class T>
using NoargsMethodBody = PyObject* (*)(const T& self);
template <class T>
using GetterBody = PyObject* (*)(const T& self);

// The binding rules of a text signature: "name($self, a, b=1)" binds as "{class}.name()"
// with `a` required and `b` optional (internal failure for a text of another form).
class TextSignature {
 public:
  TextSignature(const char* class_name, const char* text_signature);
  const Signature& sig() const { return *sig_; }

 private:
  std::deque<std::string> names_;  // Signature keeps pointers to them; a deque never moves them
  std::optional<Signature> sig_;
};

namespace detail {

// The binding rules and docstring of one method body, recorded when its table is built.
template <auto Body>
struct MethodCell {
  static inline std::unique_ptr<const TextSignature> sig;
  static inline std::string doc;
};

template <class T>
const T* borrow_self(PyObject* self, SharedBorrow<T>& holder) {
  return extract_shared_ref<T>(self, SharedClass<T>::type(), SharedClass<T>::name, holder);
}

constexpr size_t kMaxParams = 16;

template <class T, MethodBody<T> Body>
PyObject* fastcall_entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&]() -> PyObject* {
    const TextSignature* text = MethodCell<Body>::sig.get();
    if (!text) internal_failure("method called before its table was built");
    const Signature* sig = &text->sig();
    PyObject* bound[kMaxParams] = {};
    if (!sig->bind(args, nargs, kwnames, bound)) return nullptr;
    SharedBorrow<T> holder;
    const T* value = borrow_self(self, holder);
    if (!value) return nullptr;
    return Body(*value, MethodArgs(*sig, bound));
  });
}

template <class T, NoargsMethodBody<T> Body>
PyObject* noargs_entry(PyObject* self, PyObject*) {
  return guard([&]() -> PyObject* {
    SharedBorrow<T> holder;
    const T* value = borrow_self(self, holder);
    if (!value) return nullptr;
    return Body(*value);
  });
}

}  // namespace detail

// A METH_FASTCALL | METH_KEYWORDS method whose docstring is its text signature alone.
template <class T, MethodBody<T> Body>
PyMethodDef fastcall_method(const char* name, const char* text_signature) {
  using Cell = detail::MethodCell<Body>;
  Cell::sig = std::make_unique<const TextSignature>(SharedClass<T>::name, text_signature);
  Cell::doc = std::string(text_signature) + "\n--\n\n";
  return PyMethodDef{name,
                     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&detail::fastcall_entry<T, Body>)),
                     METH_FASTCALL | METH_KEYWORDS, Cell::doc.c_str()};
}

// A METH_NOARGS method whose docstring is its text signature alone.
template <class T, NoargsMethodBody<T> Body>
PyMethodDef noargs_method(const char* name, const char* text_signature) {
  using Cell = detail::MethodCell<Body>;
  Cell::doc = std::string(text_signature) + "\n--\n\n";
  return PyMethodDef{name, &detail::noargs_entry<T, Body>, METH_NOARGS, Cell::doc.c_str()};
}

// A read-only attribute without docstring; the getter borrows the instance like a method.
template <class T, GetterBody<T> Body>
PyGetSetDef shared_getter(const char* name) {
  auto get = [](PyObject* self, void*) -> PyObject* { return detail::noargs_entry<T, Body>(self, nullptr); };
  return PyGetSetDef{name, +get, nullptr, nullptr, nullptr};
}

// ---- instances -----------------------------------------------------------------------------

// A new instance of `type` (allocated through its allocation slot) whose value is built in
// place from `args`, unborrowed.
template <class T, class... A>
Ref new_shared_instance(PyTypeObject* type, A&&... args) {
  allocfunc alloc = type->tp_alloc ? type->tp_alloc : PyType_GenericAlloc;
  Ref obj = Ref::steal(alloc(type, 0));
  if (!obj) return raise_pending_or_system_error(), Ref();
  SharedInstance<T>* inst = shared_instance<T>(obj.get());
  new (&inst->borrow) BorrowFlag();
  try {
    new (&inst->value) T(static_cast<A&&>(args)...);
  } catch (...) {
    // The value never existed: free the memory without running the value's destructor.
    Py_TYPE(obj.get())->tp_free(obj.release());
    Py_DECREF(type);
    throw;
  }
  return obj;
}

template <class T>
void dealloc_shared_instance(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  shared_instance<T>(self)->value.~T();
  type->tp_free(self);
  Py_DECREF(type);  // instances of heap types own a reference to their type
}

}  // namespace velto::bindings::py
