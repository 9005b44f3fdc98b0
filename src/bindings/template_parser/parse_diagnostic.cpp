#include "bindings/template_parser/parse_diagnostic.hpp"

#include "bindings/py/classes.hpp"

namespace velto::bindings::template_parser {

using velto::template_parser::parser::parse_diagnostic_repr;
using velto::template_parser::parser::ParseDiagnostic;

namespace {

std::string read_code(const ParseDiagnostic& d) { return d.code; }
std::string read_message(const ParseDiagnostic& d) { return d.message; }
std::optional<uint32_t> read_start_index(const ParseDiagnostic& d) { return d.start_index; }
std::optional<uint32_t> read_end_index(const ParseDiagnostic& d) { return d.end_index; }
std::optional<uint32_t> read_start_line(const ParseDiagnostic& d) { return d.start_line; }
std::optional<uint32_t> read_start_column(const ParseDiagnostic& d) { return d.start_column; }
std::optional<uint32_t> read_end_line(const ParseDiagnostic& d) { return d.end_line; }
std::optional<uint32_t> read_end_column(const ParseDiagnostic& d) { return d.end_column; }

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

constexpr const char kDoc[] =
    "Machine-readable details for one template parse failure.\n"
    "\n"
    "Indices are half-open UTF-8 byte offsets in the complete template source.\n"
    "Position-only errors from the grammar runtime have an empty range. Line and column values "
    "are 1-based and match the rendered diagnostics.";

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
  };
  spec.getset = kGetset;
  return py::create_class(spec, nullptr);
}

py::ClassObject& parse_diagnostic_class() {
  static py::ClassObject cls("ParseDiagnostic", create_parse_diagnostic_class);
  return cls;
}

}  // namespace

PyTypeObject* parse_diagnostic_type_object_or_error() {
  return parse_diagnostic_class().get_or_error();
}

py::Ref make_parse_diagnostic_object(const ParseDiagnostic& d) {
  PyTypeObject* type = parse_diagnostic_class().get_or_error();
  if (!type) return {};
  return py::new_instance(type, ParseDiagnostic(d));
}

}  // namespace velto::bindings::template_parser
