#pragma once
// The Python class ParseDiagnostic: read-only details of one template parse failure.

#include "bindings/py/ref.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::bindings::template_parser {

// The class object, created on first use; null with an error set when the interpreter
// refuses to create it.
PyTypeObject* parse_diagnostic_type_object_or_error();

// The private function of `module` (the native module) that unpickling calls to rebuild an
// instance, created bound to it on the first call; borrowed, or null with an error set. The
// module holds it under the function's name, where pickle looks it up.
PyObject* parse_diagnostic_restorer(PyObject* module);
inline constexpr const char kParseDiagnosticRestorerName[] = "_restore_parse_diagnostic";

// A new instance owning a copy of `diagnostic` (null with an error set).
py::Ref make_parse_diagnostic_object(const velto::template_parser::parser::ParseDiagnostic& d);

}  // namespace velto::bindings::template_parser
