// Entries of the template_parser submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/registry.hpp"
#include "bindings/template_parser/constants.hpp"

namespace velto::bindings {

std::span<const Entry> template_parser_entries() {
  using namespace template_parser;
  static const Entry entries[] = {
      constant_entry("HTML_VOID_ELEMENTS", html_void_elements),
      constant_entry("RESERVED_TAG_NAMES", reserved_tag_names),
      constant_entry("VELTO_DIRECTIVE_NAMES", velto_directive_names),
      constant_entry("STRUCTURAL_TAG_ATTRIBUTE_NAMES", structural_tag_attribute_names),
  };
  return entries;
}

}  // namespace velto::bindings
