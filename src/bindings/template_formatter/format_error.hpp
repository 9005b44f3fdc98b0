#pragma once
// Formatter failures raised as TemplateFormatError.

#include "bindings/py/ref.hpp"
#include "template_formatter/template_formatter.hpp"

#include <cstddef>

namespace velto::bindings {

// Raises a TemplateFormatError carrying code, message, range and diagnostic, set in that
// order; a failing step raises its own error instead. Returns nullptr for `return`.
std::nullptr_t raise_template_format_error(template_formatter::FormatError error);

}  // namespace velto::bindings
