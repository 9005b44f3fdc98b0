/*
 * Declares the method definition registered as template_parser.compile_template.
 */
#pragma once
// template_parser.compile_template.

#include "bindings/py/ref.hpp"

namespace velto::bindings::template_parser {

extern const PyMethodDef compile_template_def;

}  // namespace velto::bindings::template_parser
