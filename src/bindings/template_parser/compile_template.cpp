#include "bindings/template_parser/compile_template.hpp"

#include <optional>
#include <string>
#include <utility>

#include "bindings/py/args.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/template_parser/parse_template.hpp"
#include "bindings/template_parser/syntax_tree.hpp"
#include "support/thread_heap.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::bindings::template_parser {

namespace tp = velto::template_parser;

namespace {

// The Template of an argument, borrowed from its instance: the compiler only reads it, and
// the caller's reference keeps the instance (whose value never changes) alive meanwhile.
struct BorrowedTemplate {
  const tp::ast::Template* value = nullptr;
};

}  // namespace
}  // namespace velto::bindings::template_parser

namespace velto::bindings::py {

template <>
struct Convert<template_parser::BorrowedTemplate> {
  static bool from(PyObject* obj, template_parser::BorrowedTemplate& out) {
    out.value = instance_value<velto::template_parser::ast::Template>(obj);
    if (out.value) return true;
    raise_cast_error(obj, RecordClass<velto::template_parser::ast::Template>::name);
    return false;
  }
};

}  // namespace velto::bindings::py

namespace velto::bindings::template_parser {

namespace {

// The largest source buffer a thread keeps between calls.
constexpr size_t kKeptSourceBytes = size_t{8} << 20;

PyObject* compile_template_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                PyObject* kwnames) {
  static const py::Signature sig("compile_template()",
                                 {{"template"}, {"lang", py::Param::Optional}});
  PyObject* a[2];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  BorrowedTemplate tpl;
  std::optional<std::string> lang;
  if (!py::convert_args(sig, a, tpl, lang)) return nullptr;
  tp::lang::TemplateLanguage language;
  if (!parse_language_argument(lang, language)) return nullptr;
  const tp::lang::SharedBackend backend = tp::lang::new_language_backend(language);
  // One buffer per thread takes every source, which the new str copies: a large source is
  // written into room already touched, where fresh memory would fault page by page (after
  // parsing a large template, that cost a quarter of the compile). A very long one is not kept.
  thread_local support::ThreadHeap<tp::lang::SourceBuffer> storage;
  tp::lang::SourceBuffer* kept = storage.get();
  tp::lang::SourceBuffer during_exit;
  auto source = tp::compiler::compile_template_source(*tpl.value, *backend, std::move(kept ? *kept : during_exit));
  if (!source) {
    const auto& error = source.error();
    PyObject* type = error.kind == tp::compiler::TemplateCompileError::Kind::Syntax
                         ? PyExc_SyntaxError
                         : PyExc_ValueError;
    return py::raise(type, "Compile error: " + error.message);
  }
  // The writer knows whether it wrote only ASCII, which is nearly always so: then the
  // bytes go straight into the str.
  const std::string_view text = source->view();
  PyObject* str = (source->ascii() ? py::ascii_text_to(text) : py::text_to(text)).release();
  if (kept && source->capacity() <= kKeptSourceBytes) *kept = std::move(*source);
  return str;
}

}  // namespace

const PyMethodDef compile_template_def = py::function_def<&compile_template_impl>(
    "compile_template",
    "compile_template(template, lang=None)\n"
    "--\n"
    "\n"
    "Compile a parsed Template AST into host-language source code.\n"
    "\n"
    "For Python (the default), the output is a `generate_template()` function\n"
    "that returns a list of runtime node objects.\n"
    "\n"
    "**Args:**\n"
    "\n"
    "- template (Template): The parsed AST from `parse_template`.\n"
    "- lang (str, optional): Target language. One of \"python\" (default),\n"
    "  \"js\", \"php\", \"go\", \"rust\".\n"
    "\n"
    "**Returns:**\n"
    "\n"
    "- str: The generated source code.\n"
    "\n"
    "**Raises:**\n"
    "\n"
    "- ValueError: If compilation fails or an unknown language is specified.");

}  // namespace velto::bindings::template_parser
