#pragma once
// The module's own exception types and the helpers that set attributes on a raised
// exception (code, message, range, diagnostic, diagnostic_json).
//
//   Ref exc = new_exception(template_format_error_type(), message);
//   if (!exc || set_code_attribute(exc.get(), "velto.format.invariant") < 0 ||
//       set_none_attribute(exc.get(), "range") < 0) return nullptr;   // raise that error
//   PyErr_SetObject((PyObject*)Py_TYPE(exc.get()), exc.get());
//   return nullptr;

#include "bindings/py/ref.hpp"

#include <string>

namespace velto::bindings {

// "velto_core.i18n.I18nCompileError" and "velto_core.template_formatter.TemplateFormatError":
// ValueError subclasses without a docstring, created once. Borrowed; null with an error set
// (the internal-error exception) if the interpreter refuses to create them.
PyObject* i18n_compile_error_type();
PyObject* template_format_error_type();

// An instance of `type` whose only argument is `message` (null with an error set).
py::Ref new_exception(PyObject* type, const std::string& message);
// Makes `exc` the pending exception; returns nullptr.
std::nullptr_t raise_exception(py::Ref exc);

// Attribute setters: 0, or -1 with the assignment's error set (callers raise that error
// instead of the exception they were building).
int set_code_attribute(PyObject* exc, const char* code);
int set_str_attribute(PyObject* exc, const char* name, std::string text);
int set_none_attribute(PyObject* exc, const char* name);
// Consumes `value` in every case.
int set_diagnostic_attribute(PyObject* exc, py::Ref value);

}  // namespace velto::bindings
