#pragma once
// The Python class TagRules: one caller-supplied tag rule, built by its constructor and
// read through five read-only attributes.

#include "bindings/py/classes.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::bindings::py {

template <>
struct RecordClass<velto::template_parser::rules::TagRules> {
  static constexpr const char* name = "TagRules";
  static PyTypeObject* type();
};

}  // namespace velto::bindings::py

namespace velto::bindings::template_parser {

// The class object, created on first use; null with an error set when the interpreter
// refuses to create it.
PyTypeObject* tag_rules_type_object_or_error();

// Copies a dict of tag name -> TagRules instance into `out`. False with a TypeError set
// (to be named after the caller's parameter) for a non-dict, a non-str key or a value that
// is not a TagRules.
bool tag_rules_map_from(PyObject* obj, velto::template_parser::rules::TagRulesMap& out);

}  // namespace velto::bindings::template_parser
