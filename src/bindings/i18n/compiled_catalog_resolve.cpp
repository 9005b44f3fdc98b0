// Message resolution methods of CompiledCatalog: format, resolve_json, resolve_rich_json.
#include "bindings/i18n/compile_error.hpp"
#include "bindings/i18n/compiled_catalog.hpp"
#include "bindings/i18n/compiled_catalog_values.hpp"
#include "i18n/catalog/i18n_catalog.hpp"
#include "support/thread_held.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velto::bindings::i18n_binding {

namespace {

struct MessageArgs {
  py::TextView locale;
  py::TextView message_id;
  py::TextView args_json{"{}"};
  std::optional<py::TextView> attribute;

  std::optional<std::string_view> attribute_view() const {
    return attribute ? std::optional<std::string_view>(attribute->text) : std::nullopt;
  }
};

// The usual call's arguments read in place: every text given an ASCII str (whose characters
// are its UTF-8) and no attribute. False for anything else, which the conversions read.
bool read_plain_message_args(py::MethodArgs args, MessageArgs& out) {
  if (args[3] && args[3] != Py_None) return false;
  py::TextView* texts[] = {&out.locale, &out.message_id, &out.args_json};
  for (size_t i = 0; i < 3; ++i) {
    PyObject* obj = args[i];
    if (!obj) continue;  // only args_json may be left out
    if (!PyUnicode_Check(obj) || !PyUnicode_IS_COMPACT_ASCII(obj)) return false;
    texts[i]->text = std::string_view(static_cast<const char*>(PyUnicode_DATA(obj)), static_cast<size_t>(PyUnicode_GET_LENGTH(obj)));
    texts[i]->ascii = true;
  }
  return true;
}

// (locale, message_id, args_json="{}", attribute=None)
bool read_message_args(py::MethodArgs args, MessageArgs& out) {
  return read_plain_message_args(args, out) || args.convert(out.locale, out.message_id, out.args_json, out.attribute);
}

}  // namespace

namespace {

// The text of a format call, in a string each thread keeps between calls so that the usual
// result is written without an allocation (a call that finds it taken uses one of its own).
// A long result's storage is not kept.
struct ThreadText {
  support::ThreadHeld<std::string> held;
  std::string own;
  std::string& text = held.get() ? *held.get() : own;
  ThreadText() = default;
  ThreadText(const ThreadText&) = delete;
  ThreadText& operator=(const ThreadText&) = delete;
  ~ThreadText() {
    if (text.capacity() > 1024) std::string().swap(text);
  }
};

}  // namespace

PyObject* format(const LoadedCatalog& catalog, py::MethodArgs args) {
  MessageArgs a;
  if (!read_message_args(args, a)) return nullptr;
  ThreadText out;
  auto formatted = i18n::catalog::format_catalog_message(catalog, a.locale.text, a.message_id.text, a.args_json.text,
                                                         a.attribute_view(), out.text);
  if (!formatted) return raise_diagnostic(std::move(formatted).error());
  return result_text_to(out.text).release();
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
