#pragma once
// Per-tag validation rules: which attributes a tag may and must carry, which slots a
// component may and must be filled with, and the known slot-data fields of each slot. The
// built-in control tags and the caller's own tags are described by the same record.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velto::template_parser::rules {

struct TagRules {
  // Absent: any attribute. Otherwise groups of mutually exclusive names; an empty list
  // allows no attribute at all.
  std::optional<std::vector<std::vector<std::string>>> allowed_attrs;
  // At least one name of each group must be present.
  std::vector<std::vector<std::string>> required_attrs;
  // Absent: any slot name may be filled; an empty list allows no fill.
  std::optional<std::vector<std::string>> allowed_slots;
  std::vector<std::string> required_slots;
  // Ordered by the keys' bytes; a slot without a key has an unknown data shape.
  std::map<std::string, std::vector<std::string>, std::less<>> slot_data_fields;

  bool operator==(const TagRules&) const = default;
};

// Hash and equality that accept string_view keys, so a lookup never copies the name.
struct NameHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
struct NameEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

// The caller's rules: tag name (compared exactly) to its rules.
using TagRulesMap = std::unordered_map<std::string, TagRules, NameHash, NameEqual>;
// One parse and its nested parses share the caller's map.
using SharedTagRules = std::shared_ptr<const TagRulesMap>;

// The caller's rules for a tag: the map is keyed by lower-case names, so the tag name is
// looked up with its ASCII letters lowered (a key with an upper-case letter never matches).
const TagRules* find_user_rules(const TagRulesMap& map, std::string_view tag_name);

// The printed form of the Python class:
// "TagRules(allowed_attrs=None, required_attrs=[], allowed_slots=None, required_slots=[],
// slot_data_fields={})", optional values as Some(...), texts in double quotes.
std::string tag_rules_repr(const TagRules& rules);

}  // namespace velto::template_parser::rules
