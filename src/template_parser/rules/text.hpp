#pragma once
// Small text tests the tag checks share. Case folding is support/ascii.hpp's: only the
// ASCII letters A to Z; every other byte compares exactly.

#include <string>
#include <string_view>

#include "support/ascii.hpp"

namespace velto::template_parser::rules {

// True when `name` is "y-" (exact) followed by `rest` in any ASCII case.
constexpr bool is_prefixed_name(std::string_view name, std::string_view rest) {
  return name.size() == rest.size() + 2 && name.starts_with("y-") &&
         support::ascii_iequals(name.substr(2), rest);
}

// True when `text` is empty or made only of Unicode white space (the White_Space property).
bool is_blank(std::string_view text);

// `text` in double quotes with backslash escapes for quotes, backslashes and control
// characters, as the printed forms show texts.
void append_quoted(std::string& out, std::string_view text);

}  // namespace velto::template_parser::rules
