#pragma once
// Module functions. A function body has the fast-call signature and runs inside the entry
// guard through fastcall<>:
//
//   PyObject* safe_eval_impl(PyObject* module, PyObject* const* args, Py_ssize_t nargs,
//                            PyObject* kwnames) {
//     static const Signature sig("safe_eval()", {{"source"}});
//     PyObject* a[1];
//     std::string source;
//     if (!sig.bind(args, nargs, kwnames, a) || !convert_args(sig, a, source)) return nullptr;
//     ...
//   }
//   const PyMethodDef safe_eval_def = function_def<&safe_eval_impl>(
//       "safe_eval", "safe_eval(source)\n--\n\nRewrites ...");
//
// The docstring's "sig\n--\n\n" head becomes the function's __text_signature__.

#include "bindings/py/errors.hpp"

namespace velto::bindings::py {

using FastcallBody = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*);
using NoargsBody = PyObject* (*)(PyObject*);

template <FastcallBody Body>
PyObject* fastcall(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  return guard([&] { return Body(self, args, nargs, kwnames); });
}

template <NoargsBody Body>
PyObject* noargs(PyObject* self, PyObject*) {
  return guard([&] { return Body(self); });
}

template <FastcallBody Body>
constexpr PyMethodDef function_def(const char* name, const char* doc) {
  return PyMethodDef{name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&fastcall<Body>)),
                     METH_FASTCALL | METH_KEYWORDS, doc};
}

template <NoargsBody Body>
constexpr PyMethodDef noargs_def(const char* name, const char* doc) {
  return PyMethodDef{name, &noargs<Body>, METH_NOARGS, doc};
}

}  // namespace velto::bindings::py
