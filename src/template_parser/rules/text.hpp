#pragma once
// Small text tests the tag checks share. Case folding is support/ascii.hpp's: only the
// ASCII letters A to Z; every other byte compares exactly. White space and the quoted form
// of texts are support's (white_space.hpp, quoted.hpp).

#include <string>
#include <string_view>

#include "support/ascii.hpp"
#include "support/quoted.hpp"
#include "support/white_space.hpp"

namespace velto::template_parser::rules {

// True when `name` is "y-" (exact) followed by `rest` in any ASCII case.
constexpr bool is_prefixed_name(std::string_view name, std::string_view rest) {
  return name.size() == rest.size() + 2 && name.starts_with("y-") &&
         support::ascii_iequals(name.substr(2), rest);
}

}  // namespace velto::template_parser::rules
