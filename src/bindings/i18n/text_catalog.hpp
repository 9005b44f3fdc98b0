#pragma once
// The Python class TextCatalog of velto_core.i18n: one checked plain-text FTL source
// (i18n/catalog/text_catalog.hpp), formatted through the bundle its constructor built.
// Instances carry a borrow counter; the getter and every method take a shared borrow.

#include "bindings/py/methods.hpp"
#include "i18n/catalog/i18n_catalog.hpp"

namespace velto::bindings::i18n_binding {

// The class object, created on first use; null with an error set when the interpreter
// refuses to create it.
PyTypeObject* text_catalog_type_object_or_error();
// The same; a failure is the binding layer's internal failure naming the class.
PyTypeObject* text_catalog_type_object();

}  // namespace velto::bindings::i18n_binding

namespace velto::bindings::py {

template <>
struct SharedClass<i18n::catalog::TextCatalog> {
  static constexpr const char* name = "TextCatalog";
  static PyTypeObject* type() { return i18n_binding::text_catalog_type_object(); }
};

}  // namespace velto::bindings::py
