#pragma once
// The Python class TextCatalog of velto_core.i18n: one checked plain-text FTL source,
// formatted through its constructor-checked bundle. Instances carry a borrow counter; every
// method takes a shared borrow for its call.

#include "bindings/py/ref.hpp"

namespace velto::bindings {

// The class object, created on first use; null with an error set when the interpreter
// refuses to create it.
PyTypeObject* text_catalog_type_object();

}  // namespace velto::bindings
