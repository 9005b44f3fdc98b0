#pragma once
// The Python class CompiledCatalog: one loaded compiled artifact (i18n/catalog/catalog.hpp).
// Instances come only from CatalogCompiler.compile; Python cannot construct one. A catalog
// never changes after loading, so every getter and method takes a shared borrow of it and
// builds its result afresh.
//
// Adding a method (the class's items keep a fixed order: three getters, then the methods):
//   1. write its body in a file of its own, compiled_catalog_<topic>.cpp, in this namespace:
//        PyObject* format_number(const LoadedCatalog& catalog, py::MethodArgs args) {
//          std::string locale, profile, value;
//          if (!args.convert(locale, profile, value)) return nullptr;  // declaration order
//          return text_or_raise(...);                                   // compile_error.hpp
//        }
//      (the arguments are bound by the text signature and `self` is borrowed before the
//      body runs; the body converts, calls the core and converts the result);
//   2. declare the body below;
//   3. add one line at its place in the method table of compiled_catalog.cpp:
//        method<&format_number>("format_number", "format_number($self, locale, profile, value)"),

#include "bindings/py/methods.hpp"
#include "i18n/catalog/i18n_catalog.hpp"

namespace velto::bindings::py {

template <>
struct SharedClass<i18n::catalog::LoadedCatalog> {
  static constexpr const char* name = "CompiledCatalog";
  static PyTypeObject* type();  // throws the internal failure when it cannot be created
};

}  // namespace velto::bindings::py

namespace velto::bindings::i18n_binding {

using i18n::catalog::LoadedCatalog;

// The class object, created on first use; null with an error set when the interpreter
// refuses to create it.
PyTypeObject* compiled_catalog_type_object_or_error();
// The same; a failure is the binding layer's internal failure naming the class.
PyTypeObject* compiled_catalog_type_object();

// A new CompiledCatalog owning `catalog` (null with an error set).
py::Ref new_compiled_catalog(LoadedCatalog&& catalog);

// ---- method bodies, in the class's order ----------------------------------------------
// compiled_catalog.cpp
PyObject* artifact_json(const LoadedCatalog& catalog);
// compiled_catalog_browser.cpp
PyObject* browser_artifact_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* browser_parser_artifact_json(const LoadedCatalog& catalog, py::MethodArgs args);
// compiled_catalog_resolve.cpp
PyObject* format(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* resolve_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* resolve_rich_json(const LoadedCatalog& catalog, py::MethodArgs args);
// compiled_catalog_format.cpp and compiled_catalog_parse.cpp, interleaved as in the table
PyObject* format_number(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* parse_number_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* format_percent(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* parse_percent_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* format_currency(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* format_date(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* parse_date_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* parse_date_segments_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* format_time(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* parse_time_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* parse_time_segments_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* format_datetime(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* parse_datetime_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* parse_datetime_segments_json(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* format_relative_time(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* format_list(const LoadedCatalog& catalog, py::MethodArgs args);
PyObject* format_unit(const LoadedCatalog& catalog, py::MethodArgs args);

}  // namespace velto::bindings::i18n_binding
