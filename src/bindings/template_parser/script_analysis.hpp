/*
 * Declares the PyMethodDef entries of the three script-analysis functions so that a module's
 * method table can list them.
 */
#pragma once
// template_parser.analyze_browser_source, analyze_component_scope_writes and
// analyze_component_source.

#include "bindings/py/ref.hpp"

namespace velto::bindings::template_parser {

// Defined next to their implementations, each entry pairs the Python name, the docstring and the
// native function.
extern const PyMethodDef analyze_browser_source_def;
extern const PyMethodDef analyze_component_scope_writes_def;
extern const PyMethodDef analyze_component_source_def;

}  // namespace velto::bindings::template_parser
