// Message resolution methods of CompiledCatalog: format, resolve_json, resolve_rich_json.
#include "bindings/i18n/compile_error.hpp"
#include "bindings/i18n/compiled_catalog.hpp"
#include "bindings/i18n/compiled_catalog_values.hpp"
#include "i18n/catalog/i18n_catalog.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velto::bindings::i18n_binding {

namespace {

struct MessageArgs {
  py::TextView locale;
  py::TextView message_id;
  py::TextView args_json{"{}"};
  std::optional<std::string> attribute;

  std::optional<std::string_view> attribute_view() const {
    return attribute ? std::optional<std::string_view>(*attribute) : std::nullopt;
  }
};

// (locale, message_id, args_json="{}", attribute=None)
bool read_message_args(py::MethodArgs args, MessageArgs& out) {
  return args.convert(out.locale, out.message_id, out.args_json, out.attribute);
}

}  // namespace

PyObject* format(const LoadedCatalog& catalog, py::MethodArgs args) {
  MessageArgs a;
  if (!read_message_args(args, a)) return nullptr;
  auto resolved = i18n::catalog::resolve_catalog_message(catalog, a.locale.text, a.message_id.text, a.args_json.text, a.attribute_view());
  if (!resolved) return raise_diagnostic(std::move(resolved).error());
  return result_text_to(resolved->text).release();
}

PyObject* resolve_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  MessageArgs a;
  if (!read_message_args(args, a)) return nullptr;
  auto resolved = i18n::catalog::resolve_catalog_message(catalog, a.locale.text, a.message_id.text, a.args_json.text, a.attribute_view());
  if (!resolved) return raise_diagnostic(std::move(resolved).error());
  return text_or_raise(i18n::catalog::write_message_resolution(*resolved));
}

PyObject* resolve_rich_json(const LoadedCatalog& catalog, py::MethodArgs args) {
  MessageArgs a;
  py::TextView slot_names_json;
  if (!args.convert(a.locale, a.message_id, a.args_json, slot_names_json, a.attribute)) return nullptr;
  return text_or_raise(i18n::catalog::resolve_rich_message(catalog, a.locale.text, a.message_id.text,
                                                           a.args_json.text, slot_names_json.text, a.attribute_view()));
}

}  // namespace velto::bindings::i18n_binding
