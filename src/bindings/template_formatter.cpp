// Entries of the template_formatter submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/exceptions.hpp"
#include "bindings/template_formatter/embedded_format.hpp"
#include "bindings/template_formatter/format_error.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/registry.hpp"
#include "bindings/template_parser/parse_diagnostic.hpp"
#include "pyformat/pyformat.hpp"
#include "template_formatter/template_formatter.hpp"

#include <string>
#include <utility>

namespace velto::bindings {

namespace {

namespace tf = velto::template_formatter;
using py::Ref;

// The text before the "--" line is the signature CPython reads into __text_signature__, so
// inspect.signature reports "format_template(source)" for the native function.
constexpr const char kFormatTemplateDoc[] =
    "format_template(source)\n--\n\n"
    "Format authored Velto template text without app discovery or global state.\n"
    "\n"
    "Raises `TemplateFormatError` with a stable `code`, optional UTF-8 byte\n"
    "`range`, and optional parser `diagnostic` when the formatter refuses the\n"
    "input.";

constexpr const char kPythonExpressionProviderDoc[] =
    "python_expression_provider()\n--\n\n"
    "Return the pinned identity of the built-in Python expression formatter.";

}  // namespace

// Every attribute is set on every raise: range and diagnostic become None when absent, so Python
// handlers can read all four without hasattr checks. A failing step returns with that step's own
// error pending, and the half-built exception is released by its Ref.
std::nullptr_t raise_template_format_error(tf::FormatError error) {
  Ref exc = new_exception(template_format_error_type(), error.message);
  if (!exc) return nullptr;
  if (set_code_attribute(exc.get(), std::string(error.code()).c_str()) < 0) return nullptr;
  if (set_str_attribute(exc.get(), "message", error.message) < 0) return nullptr;
  if (error.range) {
    // The byte range goes through the pair conversion as (start, end); for example, offsets 4 and
    // 9 are exposed as (4, 9).
    Ref range = py::Convert<std::pair<uint32_t, uint32_t>>::to({error.range->start, error.range->end});
    if (!range || PyObject_SetAttrString(exc.get(), "range", range.get()) < 0) return nullptr;
  } else if (set_none_attribute(exc.get(), "range") < 0) {
    return nullptr;
  }
  if (error.diagnostic) {
    // The parser diagnostic is rebuilt as a ParseDiagnostic object, the same class the
    // template_parser submodule exposes.
    Ref diagnostic = template_parser::make_parse_diagnostic_object(*error.diagnostic);
    if (!diagnostic || set_diagnostic_attribute(exc.get(), std::move(diagnostic)) < 0) return nullptr;
  } else if (set_none_attribute(exc.get(), "diagnostic") < 0) {
    return nullptr;
  }
  // This hands the exception to the interpreter as the current error; the nullptr result lets
  // callers write `return raise_template_format_error(...)`.
  return raise_exception(std::move(exc));
}

namespace {

// Takes "source" positionally or by keyword and converts it to a std::string before formatting. On
// success it returns a new str; on refusal it raises TemplateFormatError, never a partial result.
PyObject* format_template_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Signature sig("format_template()", {{"source"}});
  PyObject* a[1];
  std::string source;
  if (!sig.bind(args, nargs, kwnames, a) || !py::convert_args(sig, a, source)) return nullptr;
  auto result = tf::format_and_verify(source);
  if (!result) return raise_template_format_error(std::move(result).error());
  return py::text_to(*result).release();
}

// Builds a new str from the pinned provider identity on every call.
PyObject* python_expression_provider_impl(PyObject*) { return py::text_to(pyformat::kProviderIdentity).release(); }

const PyMethodDef format_template_def =
    py::function_def<&format_template_impl>("format_template", kFormatTemplateDoc);
const PyMethodDef python_expression_provider_def = py::noargs_def<&python_expression_provider_impl>(
    "python_expression_provider", kPythonExpressionProviderDoc);

}  // namespace

// The table is built once, on the first call, and the span points into that static array, so it
// stays valid afterwards. Class and exception entries hold a function that creates the type when
// needed, not a type object.
std::span<const Entry> template_formatter_entries() {
  static const Entry entries[] = {
      function(format_template_def),
      function(python_expression_provider_def),
      function(prepare_embedded_format_def),
      function(finish_embedded_format_def),
      class_entry("_EmbeddedFormatPlan", embedded_format_plan_type_object_or_error),
      exception_entry("TemplateFormatError", template_format_error_type),
  };
  return entries;
}

}  // namespace velto::bindings
