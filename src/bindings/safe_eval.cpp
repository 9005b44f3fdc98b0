// Entries of the safe_eval submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/py/convert.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/registry.hpp"
#include "safe_eval/safe_expression.hpp"

#include <string>

namespace velto::bindings {

namespace {

constexpr const char kSafeEvalDoc[] =
    "safe_eval(source)\n--\n\n"
    "Transform a Python expression string to make it safe for evaluation.\n"
    "\n"
    "This function takes a Python expression string and transforms it into safe code\n"
    "by wrapping potentially unsafe operations (like variable access, function calls,\n"
    "attribute access, etc.) with sandboxed function calls.\n"
    "\n"
    "**Args:**\n"
    "\n"
    "- source (str): The Python expression string to transform.\n"
    "\n"
    "**Returns:**\n"
    "\n"
    "- str: The transformed Python expression as a string.\n"
    "\n"
    "**Raises:**\n"
    "\n"
    "- SyntaxError: If the input is not valid Python syntax or contains forbidden constructs.\n"
    "\n"
    "**Examples:**\n"
    "\n"
    "    >>> safe_eval(\"my_var + 1\")\n"
    "    'variable(\"my_var\") + 1'\n"
    "\n"
    "    >>> safe_eval(\"lambda x: x + my_var\")\n"
    "    'lambda x: x + variable(\"my_var\")'\n"
    "\n"
    "**Transformations:**\n"
    "\n"
    "The following transformations are applied to make expressions safe for evaluation:\n"
    "\n"
    "1. **Variable access** - `my_var` \xE2\x86\x92 `variable(\"my_var\")`\n"
    "2. **Function calls** - `foo(1, 2, a=3, *args, **kwargs)` \xE2\x86\x92 `call(foo, 1, 2, a=x, *args, **kwargs)`\n"
    "3. **Attribute access** - `obj.attr` \xE2\x86\x92 `attribute(obj, \"attr\")`\n"
    "4. **Subscript access** - `obj[key]` \xE2\x86\x92 `subscript(obj, key)`\n"
    "5. **Walrus operator** - `(x := value)` \xE2\x86\x92 `assign(\"x\", value)`\n"
    "\n"
    "Because of the changes above, we also need to transform:\n"
    "\n"
    "6. **Slice notation** - `obj[1:10:2]` \xE2\x86\x92 `subscript(obj, slice(1, 10, 2))`\n"
    "   - Because slice syntax is valid only inside square brackets.\n"
    "7. **F-strings** - `f\"Hello {price!r:.2f}\"` \xE2\x86\x92 `format(\"Hello {}\", (variable(\"price\"), \"r\", \".2f\"))`\n"
    "   - To avoid issues with quote escaping and enable error reporting\n"
    "8. **T-strings** - `t\"Hello {name!r:>10}\"` \xE2\x86\x92 `template(\"Hello \", interpolation(variable(\"name\"), \"expr\", \"r\", \">10\"))`\n"
    "   - To avoid issues with quote escaping";

PyObject* safe_eval_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Signature sig("safe_eval()", {{"source"}});
  PyObject* a[1];
  std::string source;
  if (!sig.bind(args, nargs, kwnames, a) || !py::convert_args(sig, a, source)) return nullptr;
  auto result = safe_eval::safe_eval_source(source);
  if (!result) return py::raise(PyExc_SyntaxError, result.error());
  return py::text_to(*result).release();
}

const PyMethodDef safe_eval_def = py::function_def<&safe_eval_impl>("safe_eval", kSafeEvalDoc);

}  // namespace

std::span<const Entry> safe_eval_entries() {
  static const Entry entries[] = {
      function(safe_eval_def),
  };
  return entries;
}

}  // namespace velto::bindings
