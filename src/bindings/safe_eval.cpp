// Entries of the safe_eval submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/py/convert.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/registry.hpp"
#include "safe_eval/safe_eval.hpp"

#include <string>
#include <string_view>

#include "support/ascii.hpp"
#include "support/thread_heap.hpp"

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

// The largest printing buffer kept for the next call.
constexpr size_t kKeptBufferBytes = 4096;

PyObject* safe_eval_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  static const py::Signature sig("safe_eval()", {{"source"}});
  PyObject* a[1];
  // The usual call, one positional argument, needs no binding.
  if (nargs == 1 && kwnames == nullptr) {
    a[0] = args[0];
  } else if (!sig.bind(args, nargs, kwnames, a)) {
    return nullptr;
  }
  // A str is read in place: its UTF-8 form lives as long as the argument, which the caller
  // holds for the whole call. Anything else goes through the common conversion, which
  // raises its usual error.
  std::string_view source;
  Py_ssize_t n = 0;
  const char* utf8 = PyUnicode_Check(a[0]) ? PyUnicode_AsUTF8AndSize(a[0], &n) : nullptr;
  std::string converted;
  if (utf8) {
    source = std::string_view(utf8, static_cast<size_t>(n));
  } else {
    PyErr_Clear();
    if (!py::convert_args(sig, a, converted)) return nullptr;
    source = converted;
  }
  // One buffer per thread takes every printed text, which the new str copies; a long one
  // is not kept.
  thread_local support::ThreadHeap<std::string> storage;
  std::string* buffer = storage.get();
  std::string during_exit;
  std::string& text = buffer ? *buffer : during_exit;
  auto result = safe_eval::safe_eval_source_into(source, text);
  PyObject* str = nullptr;
  if (!result) {
    py::raise(PyExc_SyntaxError, result.error().message);
  } else if (support::is_ascii_text(text)) {
    // The printed text is nearly always ASCII: copied straight into the new str.
    str = py::ascii_text_to(text).release();
  } else {
    str = py::text_to(text).release();
  }
  if (text.capacity() > kKeptBufferBytes) std::string().swap(text);
  return str;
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
