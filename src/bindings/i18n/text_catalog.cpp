/*
 * Binds the plain-text catalog type to Python as the class TextCatalog, whose type object is built
 * by a ClassObject the first time it is asked for. The constructor binds locale, source and origin
 * by position or keyword, builds the catalog and stores it in a shared instance. The origin
 * getter, entries and format then read that catalog. A failure reported by the catalog itself
 * becomes a ValueError carrying its message, while a failed conversion or allocation returns null
 * with the interpreter's error already set.
 */
#include "bindings/i18n/text_catalog.hpp"

#include "bindings/py/classes.hpp"

#include <optional>
#include <string>

namespace velto::bindings::i18n_binding {

namespace {

using i18n::catalog::TextCatalog;
using py::Ref;

constexpr const char kDoc[] =
    "TextCatalog(locale, source, origin)\n--\n\n"
    "A checked expression-free source unit kept for compatibility.";

PyObject* new_text_catalog(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::guard([&]() -> PyObject* {
    // Static, so the signature is built once; all three parameters are required, so leaving one
    // out raises the interpreter-worded TypeError before any conversion runs.
    static const py::Signature sig("TextCatalog.__new__()", {{"locale"}, {"source"}, {"origin"}});
    PyObject* a[3];
    std::string locale, source, origin;
    if (!sig.bind(args, kwargs, a) || !py::convert_args(sig, a, locale, source, origin)) return nullptr;
    // origin is moved because nothing reads it afterwards, while locale and source are passed as
    // they are.
    auto catalog = TextCatalog::create(locale, source, std::move(origin));
    if (!catalog) return py::raise(PyExc_ValueError, catalog.error().message);
    return py::new_shared_instance<TextCatalog>(type, std::move(*catalog)).release();
  });
}

PyObject* origin(const TextCatalog& catalog) { return py::text_to(catalog.origin()).release(); }

// One tuple (id, has_value, attribute names) per entry, in the order catalog.entries() yields
// them; on any failed conversion or append, the partly built list is released by its Ref and null
// is returned.
PyObject* entries(const TextCatalog& catalog) {
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const auto& [id, entry] : catalog.entries()) {
    Ref names = py::Convert<std::vector<std::string>>::to(entry.attributes);
    Ref text = py::text_to(id);
    if (!names || !text) return nullptr;
    Ref item = Ref::steal(PyTuple_Pack(3, text.get(), entry.has_value ? Py_True : Py_False, names.get()));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  return list.release();
}

PyObject* format(const TextCatalog& catalog, py::MethodArgs args) {
  std::string message_id;
  std::optional<std::string> attribute;
  if (!args.convert(message_id, attribute)) return nullptr;
  // A None attribute is handed on as nullopt rather than as a text.
  auto text = catalog.format(message_id, attribute ? std::optional<std::string_view>(*attribute) : std::nullopt);
  if (!text) return py::raise(PyExc_ValueError, text.error().message);
  return py::text_to(*text).release();
}

// Built with the class, before any call (building a method records its binding rules).
PyMethodDef* method_table() {
  // Static, because the class keeps pointers into the table for as long as it lives.
  static PyMethodDef methods[] = {
      py::noargs_method<TextCatalog, &entries>("entries", "entries($self)"),
      py::fastcall_method<TextCatalog, &format>("format", "format($self, message_id, attribute=None)"),
      {nullptr, nullptr, 0, nullptr},
  };
  return methods;
}

PyGetSetDef* getter_table() {
  static PyGetSetDef getters[] = {
      py::shared_getter<TextCatalog, &origin>("origin"),
      {nullptr, nullptr, nullptr, nullptr, nullptr},
  };
  return getters;
}

Ref create_text_catalog_class() {
  py::ClassSpec spec;
  spec.full_name = "builtins.TextCatalog";
  spec.doc = kDoc;
  // The instance size is that of the shared-instance wrapper, matching the dealloc slot below,
  // which destroys that same wrapper.
  spec.basicsize = sizeof(py::SharedInstance<TextCatalog>);
  spec.slots = {
      {Py_tp_new, reinterpret_cast<void*>(&new_text_catalog)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_shared_instance<TextCatalog>)},
      {Py_tp_methods, method_table()},
  };
  spec.getset = getter_table();
  return py::create_class(spec, nullptr);
}

py::ClassObject& text_catalog_class() {
  // Only the name and the builder are stored here; the class is created by the first get or
  // get_or_error call, not at import.
  static py::ClassObject cls("TextCatalog", create_text_catalog_class);
  return cls;
}

}  // namespace

PyTypeObject* text_catalog_type_object_or_error() { return text_catalog_class().get_or_error(); }
PyTypeObject* text_catalog_type_object() { return text_catalog_class().get(); }

}  // namespace velto::bindings::i18n_binding
