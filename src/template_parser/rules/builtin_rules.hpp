#pragma once
// The language's own tag rules (the eight control tags and the two generic component tags)
// and the continuation map of control-flow chains. Both tables are built once, on first
// use, and are read-only afterwards; the caller's rules never enter them.

#include <span>
#include <string_view>

#include "template_parser/rules/tag_rules.hpp"

namespace velto::template_parser::rules {

// The built-in rules of a tag, looked up by exact name (the ten lower-case names).
const TagRules* builtin_tag_rules(std::string_view name);

// The key under which a tag's built-in rules are looked up: "y-" followed by "component" or
// "element" in any ASCII case becomes the lower-case form; any other name stays as written.
std::string_view builtin_rules_key(std::string_view tag_name);

// The built-in rules that apply to a tag as written (see builtin_rules_key), or null.
const TagRules* builtin_rules_for_tag(std::string_view tag_name);

// For a continuation tag (`y-elif`, `y-else`, `y-empty`), the names that may directly
// precede it in a chain; null for any other name.
const std::span<const std::string_view>* continuation_predecessors(std::string_view name);

}  // namespace velto::template_parser::rules
