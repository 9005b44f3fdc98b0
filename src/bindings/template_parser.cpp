// Entries of the template_parser submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/registry.hpp"
#include "bindings/template_parser/compile_template.hpp"
#include "bindings/template_parser/constants.hpp"
#include "bindings/template_parser/parse_diagnostic.hpp"
#include "bindings/template_parser/parse_template.hpp"
#include "bindings/template_parser/script_analysis.hpp"
#include "bindings/template_parser/syntax_tree.hpp"
#include "bindings/template_parser/tag_rules.hpp"

namespace velto::bindings {

// The table is built once, on the first call: five functions, sixteen classes and four constants.
// Functions are given as method definitions, and classes as functions that create their type on
// demand.
std::span<const Entry> template_parser_entries() {
  using namespace template_parser;
  // Constants are given as factory functions, such as html_void_elements, which build a new object
  // each time they are called, not as stored objects.
  static const Entry entries[] = {
      function(parse_template_def),
      function(compile_template_def),
      function(analyze_browser_source_def),
      function(analyze_component_scope_writes_def),
      function(analyze_component_source_def),
      class_entry("ParseDiagnostic", parse_diagnostic_type_object_or_error),
      class_entry("Token", token_type_object_or_error),
      class_entry("Comment", comment_type_object_or_error),
      class_entry("HtmlAttrKind", html_attr_kind_type_object_or_error),
      class_entry("FillDataField", fill_data_field_type_object_or_error),
      class_entry("FillDataPattern", fill_data_pattern_type_object_or_error),
      class_entry("HtmlAttr", html_attr_type_object_or_error),
      class_entry("HtmlStartTag", html_start_tag_type_object_or_error),
      class_entry("HtmlEndTag", html_end_tag_type_object_or_error),
      class_entry("Expr", expr_type_object_or_error),
      class_entry("Text", text_type_object_or_error),
      class_entry("Node", node_type_object_or_error),
      class_entry("TemplateElement", template_element_type_object_or_error),
      class_entry("StaticNamedSlot", static_named_slot_type_object_or_error),
      class_entry("Template", template_type_object_or_error),
      class_entry("TagRules", tag_rules_type_object_or_error),
      constant_entry("HTML_VOID_ELEMENTS", html_void_elements),
      constant_entry("RESERVED_TAG_NAMES", reserved_tag_names),
      constant_entry("VELTO_DIRECTIVE_NAMES", velto_directive_names),
      constant_entry("STRUCTURAL_TAG_ATTRIBUTE_NAMES", structural_tag_attribute_names),
  };
  // The static array converts to a span over all 25 entries, valid after this function returns.
  return entries;
}

}  // namespace velto::bindings
