#pragma once
// template_parser.parse_template and the language-name argument it shares with the
// compile binding.

#include <optional>
#include <string>

#include "bindings/py/ref.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::bindings::template_parser {

extern const PyMethodDef parse_template_def;

// The language of an optional name; false with the ValueError "Unknown language: ..." set.
bool parse_language_argument(const std::optional<std::string>& name,
                             velto::template_parser::lang::TemplateLanguage& out);

}  // namespace velto::bindings::template_parser
