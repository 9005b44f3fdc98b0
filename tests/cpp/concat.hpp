#pragma once
// Joins texts into one string by appending each in turn. Test fixtures build long sources
// this way: a chain such as `"a" + std::to_string(i) + ...` inserts into the right-hand
// temporary, which g++ 12 reports as a possible overlapping copy (-Wrestrict).

#include <string>
#include <string_view>

namespace velto::testing {

template <class... Parts>
std::string concat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

}  // namespace velto::testing
