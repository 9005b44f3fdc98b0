#pragma once
// The embedded-format entries of the template_formatter submodule: prepare_embedded_format,
// finish_embedded_format and the plan class they exchange.

#include "bindings/py/ref.hpp"

namespace velto::bindings {

extern const PyMethodDef prepare_embedded_format_def;
extern const PyMethodDef finish_embedded_format_def;

// The `_EmbeddedFormatPlan` class, created on first use; null with an error when the
// interpreter refuses to create it.
PyTypeObject* embedded_format_plan_type_object_or_error();

}  // namespace velto::bindings
