// Browser methods of CompiledCatalog: browser_artifact_json, browser_parser_artifact_json.
#include "bindings/i18n/compile_error.hpp"
#include "bindings/i18n/compiled_catalog.hpp"
#include "i18n/catalog/i18n_catalog.hpp"

#include <string>

namespace velto::bindings::i18n_binding {

// Converts locale then request_json, in signature order. The browser artifact is built from the
// shared catalog, and a core failure is raised as I18nCompileError.
PyObject* browser_artifact_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  std::string locale, request_json;
  if (!args.convert(locale, request_json)) return nullptr;
  return text_or_raise(i18n::catalog::build_browser_artifact(catalog, locale, request_json));
}

// Like browser_artifact_json, but only the locale is converted and passed to the core.
PyObject* browser_parser_artifact_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  std::string locale;
  if (!args.convert(locale)) return nullptr;
  return text_or_raise(i18n::catalog::build_browser_parser_artifact(catalog, locale));
}

}  // namespace velto::bindings::i18n_binding
