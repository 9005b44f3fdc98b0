#pragma once
// Registration of the submodules' entries. Each submodule file (html_transform.cpp,
// i18n.cpp, safe_eval.cpp, template_formatter.cpp, template_parser.cpp) lists what it
// provides; module.cpp adds the entries to their submodule in the fixed order of the
// module's registration table, skipping names nobody provides yet. A feature registers its
// function, class, exception or constant by adding one line to its submodule's list:
//
//   function(safe_eval_def),                                   // a PyMethodDef
//   class_entry("Token", template_parser::token_type_object_or_error),
//   exception_entry("TemplateFormatError", template_format_error_type),
//   constant_entry("HTML_VOID_ELEMENTS", template_parser::html_void_elements),

#include "bindings/py/ref.hpp"

#include <span>

namespace velto::bindings {

struct Entry {
  const char* name;
  const PyMethodDef* method = nullptr;      // a function, bound to the submodule
  PyTypeObject* (*type)() = nullptr;        // a class: borrowed, or null with an error
  PyObject* (*exception)() = nullptr;       // an exception type: borrowed, or null with an error
  py::Ref (*constant)() = nullptr;          // a constant: new reference, or null with an error
};

constexpr Entry function(const PyMethodDef& def) { return Entry{def.ml_name, &def}; }
constexpr Entry class_entry(const char* name, PyTypeObject* (*get)()) {
  return Entry{name, nullptr, get};
}
constexpr Entry exception_entry(const char* name, PyObject* (*get)()) {
  return Entry{name, nullptr, nullptr, get};
}
constexpr Entry constant_entry(const char* name, py::Ref (*make)()) {
  return Entry{name, nullptr, nullptr, nullptr, make};
}

// The entries each submodule provides, in any order.
std::span<const Entry> html_transform_entries();
std::span<const Entry> i18n_entries();
std::span<const Entry> safe_eval_entries();
std::span<const Entry> template_formatter_entries();
std::span<const Entry> template_parser_entries();

}  // namespace velto::bindings
