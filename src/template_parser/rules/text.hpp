#pragma once
// Small text tests the tag checks share. Case folding here touches only the ASCII letters
// A to Z; every other byte compares exactly.

#include <string>
#include <string_view>

namespace velto::template_parser::rules {

constexpr char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  return true;
}

std::string ascii_lowercase(std::string_view text);

// True when `name` is "y-" (exact) followed by `rest` in any ASCII case.
constexpr bool is_prefixed_name(std::string_view name, std::string_view rest) {
  return name.size() == rest.size() + 2 && name.starts_with("y-") &&
         ascii_iequals(name.substr(2), rest);
}

// True when `text` is empty or made only of Unicode white space (the White_Space property).
bool is_blank(std::string_view text);

// `text` in double quotes with backslash escapes for quotes, backslashes and control
// characters, as the printed forms show texts.
void append_quoted(std::string& out, std::string_view text);

}  // namespace velto::template_parser::rules
