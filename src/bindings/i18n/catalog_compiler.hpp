#pragma once
// The Python class CatalogCompiler ("Stateful parser cache for one complete project catalog
// graph."): one compiler state (a lock with its poisoned flag over the compile cache,
// i18n/compiler/state.hpp) per instance. Methods take a shared borrow of the instance, then
// the state lock where they need it; none calls Python code while holding the lock, and each
// releases it before it builds its Python result or exception.

#include "bindings/py/methods.hpp"
#include "i18n/compiler/i18n_compiler.hpp"

namespace velto::bindings::i18n_binding {

struct CatalogCompilerValue {
  // Shared borrows reach the state through const references; the state's own lock guards it.
  mutable i18n::compiler::CatalogCompiler compiler;
};

PyTypeObject* catalog_compiler_type_object_or_error();
PyTypeObject* catalog_compiler_type_object();

}  // namespace velto::bindings::i18n_binding

namespace velto::bindings::py {

template <>
struct SharedClass<i18n_binding::CatalogCompilerValue> {
  static constexpr const char* name = "CatalogCompiler";
  static PyTypeObject* type() { return i18n_binding::catalog_compiler_type_object(); }
};

}  // namespace velto::bindings::py
