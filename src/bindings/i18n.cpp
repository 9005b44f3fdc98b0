// Entries of the i18n submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/exceptions.hpp"
#include "bindings/i18n/catalog_compiler.hpp"
#include "bindings/i18n/compiled_catalog.hpp"
#include "bindings/i18n/text_catalog.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/registry.hpp"
#include "i18n/format/i18n_format.hpp"

#include <string>

namespace velto::bindings {

namespace {

using py::Ref;

constexpr const char kCanonicalizeLocaleDoc[] =
    "canonicalize_locale(value)\n--\n\n"
    "Parse a strict Unicode BCP 47 locale identifier and apply CLDR aliases.";

constexpr const char kLocaleDirectionDoc[] =
    "locale_direction(value)\n--\n\n"
    "Return the writing direction derived from a canonical locale's likely script.";

PyObject* canonicalize_locale_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                   PyObject* kwnames) {
  static const py::Signature sig("canonicalize_locale()", {{"value"}});
  PyObject* a[1];
  std::string value;
  if (!sig.bind(args, nargs, kwnames, a) || !py::convert_args(sig, a, value)) return nullptr;
  auto result = i18n::format::canonicalize_locale(value);
  if (!result) return py::raise(PyExc_ValueError, result.error().message);
  return py::text_to(*result).release();
}

PyObject* locale_direction_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static const py::Signature sig("locale_direction()", {{"value"}});
  PyObject* a[1];
  std::string value;
  if (!sig.bind(args, nargs, kwnames, a) || !py::convert_args(sig, a, value)) return nullptr;
  auto result = i18n::format::locale_direction(value);
  if (!result) return py::raise(PyExc_ValueError, result.error().message);
  if (!*result) return Ref::borrow(Py_None).release();
  return py::text_to(**result).release();
}

const PyMethodDef canonicalize_locale_def =
    py::function_def<&canonicalize_locale_impl>("canonicalize_locale", kCanonicalizeLocaleDoc);
const PyMethodDef locale_direction_def =
    py::function_def<&locale_direction_impl>("locale_direction", kLocaleDirectionDoc);

}  // namespace

std::span<const Entry> i18n_entries() {
  static const Entry entries[] = {
      function(canonicalize_locale_def),
      function(locale_direction_def),
      class_entry("TextCatalog", i18n_binding::text_catalog_type_object_or_error),
      class_entry("CatalogCompiler", i18n_binding::catalog_compiler_type_object_or_error),
      class_entry("CompiledCatalog", i18n_binding::compiled_catalog_type_object_or_error),
      exception_entry("I18nCompileError", i18n_compile_error_type),
  };
  return entries;
}

}  // namespace velto::bindings
