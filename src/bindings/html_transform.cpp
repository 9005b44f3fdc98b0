// Entries of the html_transform submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/registry.hpp"

namespace velto::bindings {

std::span<const Entry> html_transform_entries() {
  return {};
}

}  // namespace velto::bindings
