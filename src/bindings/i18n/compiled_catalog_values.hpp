#pragma once
// What the value methods of CompiledCatalog share: a method whose arguments are all texts
// converts them in declaration order and hands them, with the catalog's format registry,
// to its core routine; the routine's text is returned, or its diagnostic raised.

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <tuple>

#include "bindings/i18n/compile_error.hpp"
#include "bindings/i18n/compiled_catalog.hpp"
#include "bindings/py/convert.hpp"

namespace velto::bindings::i18n_binding {

// A str argument read in place: its UTF-8 text, valid for the call (the str is the
// caller's), with the errors of a std::string argument.
struct TextArg {
  std::string_view view;
};

}  // namespace velto::bindings::i18n_binding

namespace velto::bindings::py {

template <>
struct Convert<i18n_binding::TextArg> {
  static bool from(PyObject* obj, i18n_binding::TextArg& out) { return text_view_from(obj, out.view); }
};

}  // namespace velto::bindings::py

namespace velto::bindings::i18n_binding {

template <auto Core, size_t N>
PyObject* text_arguments_method(const LoadedCatalog& catalog, py::MethodArgs args) {
  std::array<TextArg, N> texts;
  return std::apply(
      [&](auto&... text) -> PyObject* {
        if (!args.convert(text...)) return nullptr;
        return text_or_raise(Core(catalog.formats, text.view...));
      },
      texts);
}

}  // namespace velto::bindings::i18n_binding
