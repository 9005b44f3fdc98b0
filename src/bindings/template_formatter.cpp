// Entries of the template_formatter submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/exceptions.hpp"
#include "bindings/registry.hpp"

namespace velto::bindings {

std::span<const Entry> template_formatter_entries() {
  static const Entry entries[] = {
      exception_entry("TemplateFormatError", template_format_error_type),
  };
  return entries;
}

}  // namespace velto::bindings
