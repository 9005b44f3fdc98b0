#include "bindings/i18n/text_catalog.hpp"

#include "bindings/py/args.hpp"
#include "bindings/py/classes.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/py/typed_ref.hpp"
#include "i18n/catalog/text_catalog.hpp"

#include <new>
#include <optional>
#include <string>

namespace velto::bindings {

namespace {

using i18n::catalog::TextCatalog;
using py::Ref;
using Instance = py::SharedInstance<TextCatalog>;

constexpr const char kDoc[] =
    "TextCatalog(locale, source, origin)\n--\n\n"
    "A checked expression-free source unit kept for compatibility.";

py::ClassObject& text_catalog_class();

const TextCatalog* borrow(PyObject* self, py::SharedBorrow<TextCatalog>& holder) {
  return py::extract_shared_ref(self, text_catalog_class().get(), "TextCatalog", holder);
}

PyObject* new_text_catalog(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return py::guard([&]() -> PyObject* {
    static const py::Signature sig("TextCatalog.__new__()", {{"locale"}, {"source"}, {"origin"}});
    PyObject* a[3];
    std::string locale, source, origin;
    if (!sig.bind(args, kwargs, a) || !py::convert_args(sig, a, locale, source, origin)) return nullptr;
    auto catalog = TextCatalog::create(locale, source, std::move(origin));
    if (!catalog) return py::raise(PyExc_ValueError, catalog.error());
    allocfunc alloc = type->tp_alloc ? type->tp_alloc : PyType_GenericAlloc;
    Ref obj = Ref::steal(alloc(type, 0));
    if (!obj) return py::raise_pending_or_system_error();
    Instance* inst = py::shared_instance<TextCatalog>(obj.get());
    new (&inst->borrow) py::BorrowFlag();
    new (&inst->value) TextCatalog(std::move(*catalog));
    return obj.release();
  });
}

void dealloc_text_catalog(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  Instance* inst = py::shared_instance<TextCatalog>(self);
  inst->value.~TextCatalog();
  inst->borrow.~BorrowFlag();
  type->tp_free(self);
  Py_DECREF(type);
}

PyObject* get_origin(PyObject* self, void*) {
  return py::guard([&]() -> PyObject* {
    py::SharedBorrow<TextCatalog> holder;
    const TextCatalog* catalog = borrow(self, holder);
    if (!catalog) return nullptr;
    return py::text_to(catalog->origin()).release();
  });
}

PyObject* entries_impl(PyObject* self) {
  py::SharedBorrow<TextCatalog> holder;
  const TextCatalog* catalog = borrow(self, holder);
  if (!catalog) return nullptr;
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  for (const auto& [id, entry] : catalog->entries()) {
    Ref names = py::Convert<std::vector<std::string>>::to(entry.attributes);
    Ref text = py::text_to(id);
    if (!names || !text) return nullptr;
    Ref item = Ref::steal(PyTuple_Pack(3, text.get(), entry.has_value ? Py_True : Py_False, names.get()));
    if (!item || PyList_Append(list.get(), item.get()) < 0) return nullptr;
  }
  return list.release();
}

PyObject* format_impl(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Signature sig("TextCatalog.format()", {{"message_id"}, {"attribute", py::Param::Optional}});
  PyObject* a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  py::SharedBorrow<TextCatalog> holder;
  const TextCatalog* catalog = borrow(self, holder);
  if (!catalog) return nullptr;
  std::string message_id;
  std::optional<std::string> attribute;
  if (!py::convert_args(sig, a, message_id, attribute)) return nullptr;
  auto text = catalog->format(message_id, attribute ? std::optional<std::string_view>(*attribute) : std::nullopt);
  if (!text) return py::raise(PyExc_ValueError, text.error());
  return py::text_to(*text).release();
}

PyGetSetDef kGetset[] = {
    {"origin", &get_origin, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef kMethods[] = {
    py::noargs_def<&entries_impl>("entries", "entries($self)\n--\n\n"),
    py::function_def<&format_impl>("format", "format($self, message_id, attribute=None)\n--\n\n"),
    {nullptr, nullptr, 0, nullptr},
};

Ref create_text_catalog_class() {
  py::ClassSpec spec;
  spec.full_name = "builtins.TextCatalog";
  spec.doc = kDoc;
  spec.basicsize = sizeof(Instance);
  spec.slots = {
      {Py_tp_new, reinterpret_cast<void*>(&new_text_catalog)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&dealloc_text_catalog)},
      {Py_tp_methods, kMethods},
  };
  spec.getset = kGetset;
  return py::create_class(spec, nullptr);
}

py::ClassObject& text_catalog_class() {
  static py::ClassObject cls("TextCatalog", create_text_catalog_class);
  return cls;
}

}  // namespace

PyTypeObject* text_catalog_type_object() { return text_catalog_class().get_or_error(); }

}  // namespace velto::bindings
