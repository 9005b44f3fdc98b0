/*
 * Provides the Python function parse_template. It binds the three arguments and converts input,
 * lang and user_rules in turn, then resolves the language name. It then runs the parser and wraps
 * the resulting tree in a new Template object. A parse failure is turned into a diagnostic and
 * raised as SyntaxError or ValueError, with a ParseDiagnostic object attached.
 * parse_language_argument is exported so that other bindings can resolve a language name the same
 * way.
 */
#include "bindings/template_parser/parse_template.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bindings/exceptions.hpp"
#include "bindings/py/args.hpp"
#include "bindings/py/convert.hpp"
#include "bindings/py/functions.hpp"
#include "bindings/template_parser/parse_diagnostic.hpp"
#include "bindings/template_parser/syntax_tree.hpp"
#include "bindings/template_parser/tag_rules.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::bindings::template_parser {

namespace tp = velto::template_parser;
using py::Ref;

bool parse_language_argument(const std::optional<std::string>& name,
                             tp::lang::TemplateLanguage& out) {
  // An absent name is passed on as nullopt, so parse_language_name picks the default language, not
  // this binding.
  auto parsed = name ? tp::lang::parse_language_name(std::string_view(*name))
                     : tp::lang::parse_language_name(std::nullopt);
  // A rejected name becomes a ValueError carrying the parser's own message, and `out` is left
  // untouched.
  if (!parsed) {
    py::raise(PyExc_ValueError, parsed.error().message);
    return false;
  }
  out = *parsed;
  return true;
}

namespace {

// None, or a dict from tag name to TagRules copied into a fresh map.
bool user_rules_from(PyObject* obj, tp::rules::SharedTagRules& out) {
  // Each call fills a fresh map. On success the shared pointer takes that map, so no two calls
  // share rules.
  auto map = std::make_shared<tp::rules::TagRulesMap>();
  // A failed conversion leaves `out` unchanged, and the error is reported against the `user_rules`
  // argument.
  if (!tag_rules_map_from(obj, *map)) return py::arg_error("user_rules");
  out = std::move(map);
  return true;
}

// Raises SyntaxError (positioned errors) or ValueError with the diagnostic attached.
std::nullptr_t raise_parse_error(const tp::parser::TemplateParseError& error) {
  // The diagnostic is built once and used twice: its message becomes the exception text, and a
  // copy becomes the attached object.
  const tp::parser::ParseDiagnostic diagnostic = tp::parser::parse_error_to_diagnostic(error);
  // Only errors of kind Syntax map to SyntaxError. Every other kind, semantic ones included, maps
  // to ValueError.
  PyObject* type = error.kind == tp::parser::TemplateParseError::Kind::Syntax ? PyExc_SyntaxError
                                                                             : PyExc_ValueError;
  // Each of the next steps can fail with its own Python error set. Returning null then reports
  // that error in place of the parse error.
  Ref exc = new_exception(type, diagnostic.message);
  if (!exc) return nullptr;
  Ref object = make_parse_diagnostic_object(diagnostic);
  if (!object) return nullptr;
  if (set_diagnostic_attribute(exc.get(), std::move(object)) < 0) return nullptr;
  // raise_exception yields the null that the caller returns straight to Python.
  return raise_exception(std::move(exc));
}

PyObject* parse_template_impl(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  // The signature is built once and reused, and its names are what argument errors report.
  static const py::Signature sig(
      "parse_template()",
      {{"input"}, {"lang", py::Param::Optional}, {"user_rules", py::Param::Optional}});
  // bind fills all three slots. The code treats a null slot as an optional argument that was not
  // passed.
  PyObject* a[3];
  if (!sig.bind(args, nargs, kwnames, a)) return nullptr;
  // The str's own UTF-8 (kept in the str, which the caller holds through the call) instead of
  // a copy: the tree makes the one copy it keeps.
  std::string_view input;
  // A non-str input is reported as an error of the argument named by the signature.
  if (!py::text_view_from(a[0], input)) return py::arg_error(sig.name(0)), nullptr;
  std::optional<std::string> lang;
  // lang is converted only when it was passed. Otherwise it stays nullopt and the default language
  // applies.
  if (a[1] && !py::convert_named(sig.name(1), a[1], lang)) return nullptr;
  tp::rules::SharedTagRules rules;
  // Passing None for user_rules is the same as omitting it: `rules` stays an empty shared pointer.
  if (a[2] && a[2] != Py_None && !user_rules_from(a[2], rules)) return nullptr;
  tp::lang::TemplateLanguage language;
  // The language is resolved only after every argument has been converted, so a bad user_rules
  // value is reported before an unknown language name.
  if (!parse_language_argument(lang, language)) return nullptr;
  // `input` views the str's own buffer. It stays valid because the caller holds the str until this
  // call returns.
  auto result = tp::parser::parse_template_source(input, language, std::move(rules));
  if (!result) return raise_parse_error(result.error());
  // release hands the new reference to Python as the return value.
  return create_template_object(std::move(*result)).release();
}

}  // namespace

const PyMethodDef parse_template_def = py::function_def<&parse_template_impl>(
    "parse_template",
    "parse_template(input, lang=None, user_rules=None)\n"
    "--\n"
    "\n"
    "Parse a Velto template string into a Template AST.\n"
    "\n"
    "**Args:**\n"
    "\n"
    "- input (str): The template string to parse.\n"
    "- lang (str, optional): Expression language. One of \"python\" (default),\n"
    "  \"js\", \"php\", \"go\", \"rust\".\n"
    "- user_rules (dict[str, TagRules], optional): Custom validation rules\n"
    "  keyed by tag name.\n"
    "\n"
    "**Returns:**\n"
    "\n"
    "- Template: The parsed AST.\n"
    "\n"
    "**Raises:**\n"
    "\n"
    "- SyntaxError: If the template has invalid syntax.\n"
    "- ValueError: If an unknown language is specified or a semantic error occurs.");

}  // namespace velto::bindings::template_parser
