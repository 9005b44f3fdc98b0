#pragma once
// What the value methods of CompiledCatalog share: a method whose arguments are all texts
// converts them in declaration order and hands them, with the catalog's format registry,
// to its core routine; the routine's text is returned, or its diagnostic raised.

#include <array>
#include <cstddef>
#include <string>
#include <tuple>

#include "bindings/i18n/compile_error.hpp"
#include "bindings/i18n/compiled_catalog.hpp"
#include "bindings/py/convert.hpp"

namespace velto::bindings::i18n_binding {

template <auto Core, size_t N>
PyObject* text_arguments_method(const LoadedCatalog& catalog, py::MethodArgs args) {
  std::array<py::TextView, N> texts;
  return std::apply(
      [&](auto&... text) -> PyObject* {
        if (!args.convert(text...)) return nullptr;
        return text_or_raise(Core(catalog.formats, text.text...));
      },
      texts);
}

}  // namespace velto::bindings::i18n_binding
