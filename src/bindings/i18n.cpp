// Entries of the i18n submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/exceptions.hpp"
#include "bindings/registry.hpp"

namespace velto::bindings {

std::span<const Entry> i18n_entries() {
  static const Entry entries[] = {
      exception_entry("I18nCompileError", i18n_compile_error_type),
  };
  return entries;
}

}  // namespace velto::bindings
