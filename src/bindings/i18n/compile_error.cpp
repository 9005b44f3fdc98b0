#include "bindings/i18n/compile_error.hpp"

#include "bindings/exceptions.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/errors.hpp"

namespace velto::bindings {

py::Ref i18n_compile_error_from_diagnostic(i18n::I18nDiagnostic diagnostic) {
  py::Ref exc = new_exception(i18n_compile_error_type(), diagnostic.message);
  if (!exc) return py::fetch_error();
  if (set_code_attribute(exc.get(), diagnostic.code) < 0 ||
      set_str_attribute(exc.get(), "diagnostic_json", i18n::diagnostic_json(diagnostic)) < 0)
    return py::fetch_error();
  return exc;
}

std::nullptr_t raise_diagnostic(i18n::I18nDiagnostic diagnostic) {
  return raise_exception(i18n_compile_error_from_diagnostic(std::move(diagnostic)));
}

PyObject* text_or_raise(i18n::I18nResult<std::string> result) {
  if (!result) return raise_diagnostic(std::move(result).error());
  return py::text_to(*result).release();
}

}  // namespace velto::bindings
