/*
 * Exposes one compiler state per instance to Python as CatalogCompiler. The constructor takes no
 * arguments. compile hands a JSON request and the instance's state to the catalog core and wraps
 * the loaded result in a new CompiledCatalog. compile_link_unit and analyze_source return core
 * text through text_or_raise, and clear empties the state. Every core failure leaves through
 * raise_diagnostic. The class object is made on first request by catalog_compiler_class, and both
 * accessors at the end go through it.
 */
#include "bindings/i18n/catalog_compiler.hpp"

#include "bindings/i18n/compile_error.hpp"
#include "bindings/i18n/compiled_catalog.hpp"
#include "bindings/py/classes.hpp"
#include "i18n/catalog/i18n_catalog.hpp"
#include "i18n/compiler/i18n_compiler.hpp"

#include <string>

namespace velto::bindings::i18n_binding {

namespace {

using Value = CatalogCompilerValue;

// The state lock is held inside the core calls only; the result string, the catalog object
// or the exception is made after it is released.
PyObject* compile(const Value& self, py::MethodArgs args) {
  std::string request_json;
  // A failed conversion has already set the Python error, so returning null is enough.
  if (!args.convert(request_json)) return nullptr;
  auto loaded = i18n::catalog::compile_catalog(self.compiler.state(), request_json);
  // The diagnostic is moved out and consumed; a broken invariant throws instead of raising
  // I18nCompileError.
  if (!loaded) return raise_diagnostic(std::move(loaded).error());
  // If the instance cannot be made, new_compiled_catalog gives null with the error set, and that
  // null is returned as the failure.
  return new_compiled_catalog(std::move(loaded).value()).release();
}

PyObject* compile_link_unit(const Value& self, py::MethodArgs args) {
  std::string request_json;
  if (!args.convert(request_json)) return nullptr;
  return text_or_raise(i18n::compiler::compile_link_unit_json(self.compiler.state(), request_json));
}

// self is unnamed: the compiler state is never touched, so the result depends only on path and
// source.
PyObject* analyze_source(const Value&, py::MethodArgs args) {
  std::string path, source;
  if (!args.convert(path, source)) return nullptr;
  return text_or_raise(i18n::compiler::analyze_source(path, source));
}

PyObject* clear(const Value& self) {
  auto cleared = self.compiler.clear();
  if (!cleared) return raise_diagnostic(std::move(cleared).error());
  // On success the method returns None.
  Py_RETURN_NONE;
}

PyObject* new_catalog_compiler(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  // The body runs inside the entry guard, so a py::InternalFailure thrown within surfaces as
  // InternalError rather than escaping into the interpreter.
  return py::guard([&]() -> PyObject* {
    static const py::Signature sig("CatalogCompiler.__new__()", {});
    // The empty signature makes bind reject any positional or keyword argument.
    if (!sig.bind(args, kwargs, nullptr)) return nullptr;
    return py::new_shared_instance<Value>(type).release();
  });
}

PyMethodDef* method_table() {
  // The array is static because the class keeps the pointer; the all-null entry is the sentinel
  // CPython needs to find the table's end.
  static PyMethodDef methods[] = {
      py::fastcall_method<Value, &compile>("compile", "compile($self, request_json)"),
      py::fastcall_method<Value, &compile_link_unit>("compile_link_unit", "compile_link_unit($self, request_json)"),
      py::fastcall_method<Value, &analyze_source>("analyze_source", "analyze_source($self, path, source)"),
      py::noargs_method<Value, &clear>("clear", "clear($self)"),
      {nullptr, nullptr, 0, nullptr},
  };
  return methods;
}

constexpr const char kDoc[] = "CatalogCompiler()\n--\n\nStateful parser cache for one complete project catalog graph.";

py::Ref create_catalog_compiler_class() {
  py::ClassSpec spec;
  // The part before the last dot becomes the class's __module__.
  spec.full_name = "builtins.CatalogCompiler";
  spec.doc = kDoc;
  // Each instance is sized to hold the SharedInstance wrapper around the value, not the bare
  // value.
  spec.basicsize = sizeof(py::SharedInstance<Value>);
  spec.slots = {
      {Py_tp_new, reinterpret_cast<void*>(&new_catalog_compiler)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_shared_instance<Value>)},
      {Py_tp_methods, method_table()},
  };
  return py::create_class(spec, nullptr);
}

py::ClassObject& catalog_compiler_class() {
  // The static is initialised once; create_catalog_compiler_class runs only when the class is
  // first requested.
  static py::ClassObject cls("CatalogCompiler", create_catalog_compiler_class);
  return cls;
}

}  // namespace

PyTypeObject* catalog_compiler_type_object_or_error() { return catalog_compiler_class().get_or_error(); }
PyTypeObject* catalog_compiler_type_object() { return catalog_compiler_class().get(); }

}  // namespace velto::bindings::i18n_binding
