/*
 * Exposes the parser's ParseDiagnostic as a read-only Python class with eight attribute getters
 * and a repr taken from parse_diagnostic_repr. Instances are made only by
 * make_parse_diagnostic_object, because the class cannot be instantiated. For pickling, __reduce__
 * pairs the eight field values with a restorer function that parse_diagnostic_restorer creates,
 * bound to the native module, and stores in restorer_cell. That function must have run before any
 * instance is pickled. On unpickling, restore_impl checks each value's type, the 32-bit range and
 * the code's shape before building a new instance.
 */
#include "bindings/template_parser/parse_diagnostic.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "bindings/py/args.hpp"
#include "bindings/py/classes.hpp"
#include "bindings/py/functions.hpp"
#include "template_parser/parser/diagnostic.hpp"

namespace velto::bindings::template_parser {

using velto::template_parser::parser::parse_diagnostic_repr;
using velto::template_parser::parser::ParseDiagnostic;
using py::Ref;

namespace {

// Each reader returns its field by value, so the getter builds a new Python object on every
// access.
std::string read_code(const ParseDiagnostic& d) { return d.code; }
std::string read_message(const ParseDiagnostic& d) { return d.message; }
std::optional<uint32_t> read_start_index(const ParseDiagnostic& d) { return d.start_index; }
std::optional<uint32_t> read_end_index(const ParseDiagnostic& d) { return d.end_index; }
std::optional<uint32_t> read_start_line(const ParseDiagnostic& d) { return d.start_line; }
std::optional<uint32_t> read_start_column(const ParseDiagnostic& d) { return d.start_column; }
std::optional<uint32_t> read_end_line(const ParseDiagnostic& d) { return d.end_line; }
std::optional<uint32_t> read_end_column(const ParseDiagnostic& d) { return d.end_column; }

// Every setter is null, so all eight attributes are read-only; the all-null row ends the table.
PyGetSetDef kGetset[] = {
    {"code", &py::getter<ParseDiagnostic, &read_code>, nullptr,
     "Stable identifier for the broad failure category.", nullptr},
    {"message", &py::getter<ParseDiagnostic, &read_message>, nullptr,
     "The same rendered text carried by the Python exception.", nullptr},
    {"start_index", &py::getter<ParseDiagnostic, &read_start_index>, nullptr,
     "Inclusive UTF-8 byte offset, when the parser has a source position.", nullptr},
    {"end_index", &py::getter<ParseDiagnostic, &read_end_index>, nullptr,
     "Exclusive UTF-8 byte offset, when the parser has a source position.", nullptr},
    {"start_line", &py::getter<ParseDiagnostic, &read_start_line>, nullptr,
     "1-based start line, when the parser has a source position.", nullptr},
    {"start_column", &py::getter<ParseDiagnostic, &read_start_column>, nullptr,
     "1-based start column, when the parser has a source position.", nullptr},
    {"end_line", &py::getter<ParseDiagnostic, &read_end_line>, nullptr,
     "1-based end line, when the parser has a source position.", nullptr},
    {"end_column", &py::getter<ParseDiagnostic, &read_end_column>, nullptr,
     "1-based end column, when the parser has a source position.", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// ---- pickling ----
// The class has no constructor and its home is no importable module, so an instance pickles
// as a call of a private function of the native module with its eight values. Those come
// from pickled data: the function takes only what a parse failure can hold.

py::OnceObject restorer_cell;

// None, or an int that fits the 32-bit positions.
bool position_from(PyObject* obj, const char* name, std::optional<uint32_t>& out) {
  // None leaves `out` untouched, so an unset position stays empty.
  if (obj == Py_None) return true;
  // bool is a subclass of int in Python, so True and False are refused explicitly.
  if (!PyLong_Check(obj) || PyBool_Check(obj)) {
    py::raise(PyExc_TypeError, std::string("ParseDiagnostic ") + name +
                                   " must be an int or None, not " + py::type_name(obj));
    return false;
  }
  const unsigned long long v = PyLong_AsUnsignedLongLong(obj);
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    // Errors other than overflow propagate unchanged.
    if (!PyErr_ExceptionMatches(PyExc_OverflowError)) return false;
    PyErr_Clear();
  } else if (v <= std::numeric_limits<uint32_t>::max()) {
    out = static_cast<uint32_t>(v);
    return true;
  }
  py::raise(PyExc_ValueError, std::string("ParseDiagnostic ") + name + " out of range");
  return false;
}

// The code is one of the two, and the positions are those a parse failure of that code has.
bool check_shape(const ParseDiagnostic& d) {
  namespace parser = velto::template_parser::parser;
  // The code must equal one of the two parser constants exactly; any other string is refused.
  if (d.code != parser::kSyntaxCode && d.code != parser::kValueCode) {
    py::raise(PyExc_ValueError, std::string("ParseDiagnostic code must be \"") +
                                    parser::kSyntaxCode + "\" or \"" + parser::kValueCode + "\"");
    return false;
  }
  // diagnostic_positions_fit decides which combination of present and absent positions is allowed
  // for the given code.
  if (parser::diagnostic_positions_fit(d)) return true;
  py::raise(PyExc_ValueError, "ParseDiagnostic positions do not fit its code");
  return false;
}

// Binds the eight parameters and converts code and message to strings. It then reads the six
// positions in parameter order, passing sig.name so each error names its parameter. Only after
// check_shape passes does it build the instance.
PyObject* restore_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Signature sig("_restore_parse_diagnostic()",
                                 {{"code"}, {"message"}, {"start_index"}, {"end_index"},
                                  {"start_line"}, {"start_column"}, {"end_line"}, {"end_column"}});
  PyObject* a[8];
  ParseDiagnostic d;
  if (!sig.bind(args, nargs, kwnames, a) || !py::convert_args(sig, a, d.code, d.message))
    return nullptr;
  // The order here must match parameters 2 through 7 of the signature, because a[2 + i] fills
  // positions[i].
  std::optional<uint32_t>* positions[] = {&d.start_index, &d.end_index, &d.start_line,
                                          &d.start_column, &d.end_line, &d.end_column};
  for (size_t i = 0; i < 6; ++i)
    if (!position_from(a[2 + i], sig.name(2 + i), *positions[i])) return nullptr;
  if (!check_shape(d)) return nullptr;
  return make_parse_diagnostic_object(d).release();
}

// The definition is not const because PyCMethod_New takes a non-const PyMethodDef pointer.
PyMethodDef kRestoreDef = py::function_def<&restore_impl>(
    kParseDiagnosticRestorerName,
    "_restore_parse_diagnostic(code, message, start_index, end_index, start_line, start_column, "
    "end_line, end_column)\n--\n\nRebuild a pickled ParseDiagnostic.");

// Returns (restorer, values), which pickle replays as restorer(*values); this works even though
// the class has no constructor.
PyObject* reduce(PyObject* self) {
  // peek returns null until parse_diagnostic_restorer has filled the cell.
  PyObject* restore = restorer_cell.peek();
  if (!restore) py::internal_failure("ParseDiagnostic pickled before its module was set up");
  const ParseDiagnostic& d = py::value_of<ParseDiagnostic>(self);
  using Position = py::Convert<std::optional<uint32_t>>;
  Ref values = py::tuple_of(py::text_to(d.code), py::text_to(d.message),
                            Position::to(d.start_index), Position::to(d.end_index),
                            Position::to(d.start_line), Position::to(d.start_column),
                            Position::to(d.end_line), Position::to(d.end_column));
  return py::tuple_of(Ref::borrow(restore), values).release();
}

// __reduce__ is the only method; the all-null row ends the table.
PyMethodDef kMethods[] = {
    py::noargs_def<&reduce>("__reduce__", "Helper for pickle."),
    {nullptr, nullptr, 0, nullptr},
};

constexpr const char kDoc[] =
    "Machine-readable details for one template parse failure.\n"
    "\n"
    "Indices are half-open UTF-8 byte offsets in the complete template source.\n"
    "Position-only errors from the grammar runtime have an empty range. Line and column values "
    "are 1-based and match the rendered diagnostics.";

// The class is not instantiable, so Python code cannot call it; the dealloc slot destroys the
// embedded C++ ParseDiagnostic.
py::Ref create_parse_diagnostic_class() {
  py::ClassSpec spec;
  spec.full_name = "builtins.ParseDiagnostic";
  spec.doc = kDoc;
  spec.basicsize = sizeof(py::Instance<ParseDiagnostic>);
  spec.instantiable = false;
  spec.slots = {
      {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<ParseDiagnostic>)},
      {Py_tp_repr,
       reinterpret_cast<void*>(&py::repr_slot<ParseDiagnostic, &parse_diagnostic_repr>)},
      {Py_tp_methods, kMethods},
  };
  spec.getset = kGetset;
  return py::create_class(spec, nullptr);
}

py::ClassObject& parse_diagnostic_class() {
  // A function-local static gives one ClassObject per process; the class is created when it is
  // first requested.
  static py::ClassObject cls("ParseDiagnostic", create_parse_diagnostic_class);
  return cls;
}

}  // namespace

PyTypeObject* parse_diagnostic_type_object_or_error() {
  return parse_diagnostic_class().get_or_error();
}

// The restorer is created with the module's name as its module argument, which becomes its
// __module__. pickle records the function under that module name and finds it there when loading.
PyObject* parse_diagnostic_restorer(PyObject* module) {
  return restorer_cell.get([module] {
    Ref name = Ref::steal(PyModule_GetNameObject(module));
    if (!name) return Ref();
    return Ref::steal(PyCMethod_New(&kRestoreDef, module, name.get(), nullptr));
  });
}

// Copies d into a new instance, or returns an empty Ref with the error pending when the class
// cannot be created.
py::Ref make_parse_diagnostic_object(const ParseDiagnostic& d) {
  PyTypeObject* type = parse_diagnostic_class().get_or_error();
  if (!type) return {};
  return py::new_instance(type, ParseDiagnostic(d));
}

}  // namespace velto::bindings::template_parser
