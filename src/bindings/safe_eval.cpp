// Entries of the safe_eval submodule. Add a line here to register a function, class or
// constant; module.cpp keeps the fixed registration order.

#include "bindings/registry.hpp"

namespace velto::bindings {

std::span<const Entry> safe_eval_entries() {
  return {};
}

}  // namespace velto::bindings
