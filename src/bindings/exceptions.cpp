/*
 * Makes the module's two exception types, each a ValueError subclass created on first use and held
 * in its own static cell, and builds and raises their instances. Every failure leaves a Python
 * error set. A failed type creation becomes the internal-error exception, with the interpreter's
 * own failure chained as its cause. Each attribute setter returns −1 so that the caller raises the
 * failed assignment instead.
 */
#include "bindings/exceptions.hpp"

#include "bindings/py/convert.hpp"
#include "bindings/py/errors.hpp"
#include "bindings/py/once.hpp"

namespace velto::bindings {

using py::Ref;

namespace {

// The first failure is fetched before the internal error is set, because setting that error would
// replace it. It is then attached as the new error's cause; cause.release() hands the reference to
// PyException_SetCause.
PyObject* exception_type(py::OnceObject& cell, const char* dotted_name) {
  PyObject* type = cell.get([dotted_name] {
    return Ref::steal(PyErr_NewExceptionWithDoc(dotted_name, nullptr, PyExc_ValueError, nullptr));
  });
  if (!type) {
    Ref cause = py::fetch_error();
    py::set_internal_error((std::string("failed to create the exception type ") + dotted_name).c_str());
    if (cause) {
      Ref err = py::fetch_error();
      PyException_SetCause(err.get(), cause.release());
      py::restore_error(std::move(err));
    }
  }
  return type;
}

// A null value means its conversion already failed with an error set, so −1 passes that error on.
// The Ref is taken by value, so the value is released either way.
int set_attribute(PyObject* exc, const char* name, Ref value) {
  if (!value) return -1;
  return PyObject_SetAttrString(exc, name, value.get());
}

}  // namespace

PyObject* i18n_compile_error_type() {
  static py::OnceObject cell;
  return exception_type(cell, "velto_core.i18n.I18nCompileError");
}

PyObject* template_format_error_type() {
  static py::OnceObject cell;
  return exception_type(cell, "velto_core.template_formatter.TemplateFormatError");
}

Ref new_exception(PyObject* type, const std::string& message) {
  if (!type) return {};
  Ref text = py::text_to(message);
  if (!text) return {};
  return Ref::steal(PyObject_CallOneArg(type, text.get()));
}

// An empty exc means building it already left an error pending, so nothing is restored.
std::nullptr_t raise_exception(Ref exc) {
  if (exc) py::restore_error(std::move(exc));
  return nullptr;
}

int set_code_attribute(PyObject* exc, const char* code) {
  return set_attribute(exc, "code", Ref::steal(PyUnicode_FromString(code)));
}

int set_str_attribute(PyObject* exc, const char* name, std::string text) {
  return set_attribute(exc, name, py::text_to(text));
}

int set_none_attribute(PyObject* exc, const char* name) {
  return set_attribute(exc, name, Ref::borrow(Py_None));
}

int set_diagnostic_attribute(PyObject* exc, Ref value) {
  return set_attribute(exc, "diagnostic", std::move(value));
}

}  // namespace velto::bindings
