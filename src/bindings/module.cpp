// Entry point of velto_core._rust: single-phase initialisation of one module per process,
// with its five submodules and their entries in a fixed order.

#include "bindings/py/errors.hpp"
#include "bindings/py/once.hpp"
#include "bindings/registry.hpp"
#include "bindings/template_parser/parse_diagnostic.hpp"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace velto::bindings {

using py::Ref;

namespace {

constexpr const char kModuleDoc[] =
    "Singular Python API that brings together all the other velto_core libraries: the template "
    "parser, the template formatter, the HTML transform, safe_eval and i18n.\n"
    "Each of them is exposed as a submodule of this module.\n"
    "\n"
    "NOTE: The name of this function will be the name of the Python module.\n"
    "      This name MUST match the module-name setting in the package's project file "
    "(pyproject.toml).";

// A submodule's name, the function giving its entries, and the list of names that decides both the
// order attributes are set and the order of its __all__.
struct Submodule {
  const char* name;
  std::span<const Entry> (*entries)();
  std::span<const char* const> order;  // registration order of every name it may hold
};

constexpr const char* kHtmlTransformOrder[] = {"transform_html", "mark_html"};
constexpr const char* kI18nOrder[] = {"canonicalize_locale", "locale_direction", "TextCatalog",
                                      "CatalogCompiler", "CompiledCatalog", "I18nCompileError"};
constexpr const char* kSafeEvalOrder[] = {"safe_eval"};
constexpr const char* kTemplateFormatterOrder[] = {
    "format_template",        "python_expression_provider", "prepare_embedded_format",
    "finish_embedded_format", "_EmbeddedFormatPlan",        "TemplateFormatError"};
constexpr const char* kTemplateParserOrder[] = {
    "parse_template",  "compile_template",  "analyze_browser_source",
    "analyze_component_scope_writes",       "analyze_component_source",
    "ParseDiagnostic", "Token",             "Comment",
    "HtmlAttrKind",    "FillDataField",     "FillDataPattern",
    "HtmlAttr",        "HtmlStartTag",      "HtmlEndTag",
    "Expr",            "Text",              "Node",
    "TemplateElement", "StaticNamedSlot",   "Template",
    "TagRules",        "HTML_VOID_ELEMENTS", "RESERVED_TAG_NAMES",
    "VELTO_DIRECTIVE_NAMES",                "STRUCTURAL_TAG_ATTRIBUTE_NAMES"};

// Built in this order, each submodule being added to the parent's __all__ as soon as it is
// created.
const Submodule kSubmodules[] = {
    {"html_transform", html_transform_entries, kHtmlTransformOrder},
    {"i18n", i18n_entries, kI18nOrder},
    {"safe_eval", safe_eval_entries, kSafeEvalOrder},
    {"template_formatter", template_formatter_entries, kTemplateFormatterOrder},
    {"template_parser", template_parser_entries, kTemplateParserOrder},
};

// Appends `name` to the module's __all__ (creating it) and sets the attribute.
int add_object(PyObject* module, const char* name, PyObject* value) {
  // Reading __all__ first lets the first call create it: only AttributeError means it is absent,
  // and any other error fails the call. For example, adding the first submodule to _rust creates
  // __all__ = ['html_transform'].
  Ref all = Ref::steal(PyObject_GetAttrString(module, "__all__"));
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    all = Ref::steal(PyList_New(0));
    if (!all || PyObject_SetAttrString(module, "__all__", all.get()) < 0) return -1;
  }
  Ref text = Ref::steal(PyUnicode_FromString(name));
  if (!text || PyList_Append(all.get(), text.get()) < 0) return -1;
  // The name is already in __all__ when the attribute is set, so a failure here leaves __all__
  // listing a name that has no attribute.
  return PyObject_SetAttr(module, text.get(), value);
}

// The first field set decides the kind, tested in the order method, type, exception, constant. A
// method is bound to the submodule with that module's name as its __module__. Types and exceptions
// are taken as borrowed references, and a constant's Ref is returned as given.
Ref make_entry(const Entry& entry, PyObject* submodule) {
  if (entry.method) {
    Ref module_name = Ref::steal(PyModule_GetNameObject(submodule));
    if (!module_name) return {};
    return Ref::steal(PyCMethod_New(const_cast<PyMethodDef*>(entry.method), submodule,
                                    module_name.get(), nullptr));
  }
  if (entry.type) return Ref::borrow(reinterpret_cast<PyObject*>(entry.type()));
  if (entry.exception) return Ref::borrow(entry.exception());
  if (entry.constant) return entry.constant();
  // An entry with none of the four set is a failure of the binding layer, not a Python error.
  py::internal_failure(std::string("entry `") + entry.name + "` has nothing to register");
}

int build_submodule(PyObject* parent, const Submodule& sub) {
  Ref name = Ref::steal(PyUnicode_FromString(sub.name));
  if (!name) return -1;
  Ref module = Ref::steal(PyModule_NewObject(name.get()));
  if (!module || add_object(parent, sub.name, module.get()) < 0) return -1;
  // Every submodule has an __all__, even before its first entry lands.
  Ref all = Ref::steal(PyList_New(0));
  if (!all || PyObject_SetAttrString(module.get(), "__all__", all.get()) < 0) return -1;
  std::span<const Entry> provided = sub.entries();
  // An entry outside the order would silently never be registered: refuse it loudly.
  for (const Entry& e : provided) {
    bool known = false;
    for (const char* n : sub.order) known = known || std::strcmp(n, e.name) == 0;
    if (!known)
      py::internal_failure(std::string("`") + e.name + "` has no place in the registration order of " +
                           sub.name);
  }
  // Registration walks the order, not the provided entries, so a listed name with no entry is
  // skipped. Because of the break below, only the first of several entries with the same name is
  // registered.
  for (const char* n : sub.order) {
    for (const Entry& e : provided) {
      if (std::strcmp(n, e.name) != 0) continue;
      Ref obj = make_entry(e, module.get());
      if (!obj || add_object(module.get(), n, obj.get()) < 0) return -1;
      break;
    }
  }
  return 0;
}

// InternalError and the ParseDiagnostic restorer are set with PyObject_SetAttrString rather than
// add_object, so neither appears in __all__.
int module_body(PyObject* module) {
  for (const Submodule& sub : kSubmodules)
    if (build_submodule(module, sub) < 0) return -1;
  // The internal-error type names this module as its home: it is found there (by `except`
  // clauses and by pickle), though it is no entry of __all__.
  PyObject* internal_error = py::internal_error_type();
  if (!internal_error || PyObject_SetAttrString(module, "InternalError", internal_error) < 0)
    return -1;
  // Likewise the function that unpickling calls to rebuild a ParseDiagnostic.
  PyObject* restorer = template_parser::parse_diagnostic_restorer(module);
  if (!restorer) return -1;
  return PyObject_SetAttrString(module, template_parser::kParseDiagnosticRestorerName, restorer);
}

// m_size 0 and no slots: single-phase initialisation with no per-module state.
PyModuleDef module_def = {PyModuleDef_HEAD_INIT, "_rust", kModuleDoc, 0, nullptr,
                          nullptr, nullptr, nullptr, nullptr};

// The first interpreter that imports records its id here. An import from any other interpreter
// gets ImportError, while a repeat import in the same one returns the cached module.
PyObject* init_module() {
  static std::atomic<int64_t> main_interpreter_id{-1};
  static py::OnceObject cached_module;

  int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  // -1 is this API's failure value, and it comes with an error set.
  if (id == -1) return nullptr;
  int64_t expected = -1;
  // First call: expected stays -1, the exchange succeeds and the id is stored. Later call from
  // interpreter 7 after 0 was stored: the exchange fails, expected becomes 0, and since 0 differs
  // from 7 the import is refused.
  if (!main_interpreter_id.compare_exchange_strong(expected, id) && expected != id) {
    return py::raise(PyExc_ImportError,
                     "velto_core._rust does not support subinterpreters: it is already "
                     "initialised in another interpreter");
  }
  PyObject* module = cached_module.get([] {
    Ref m = Ref::steal(PyModule_Create2(&module_def, PYTHON_API_VERSION));
    if (!m || module_body(m.get()) < 0) return Ref();
    return m;
  });
  // cached_module keeps its own reference, so each import returns a new reference to the same
  // module.
  return Ref::borrow(module).release();
}

}  // namespace

}  // namespace velto::bindings

// The interpreter finds this function by the name after PyInit_, which must be the module's name
// _rust.
PyMODINIT_FUNC PyInit__rust() { return velto::bindings::py::guard(velto::bindings::init_module); }
