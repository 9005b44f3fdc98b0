#pragma once
// Per-tag validation rules supplied by the caller, and the map that carries them through a
// parse. The records are plain data; the checks that read them live with the tag checks.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace velto::template_parser::parser {

struct TagRules {
  // Absent: any attribute. Otherwise groups of mutually exclusive names.
  std::optional<std::vector<std::vector<std::string>>> allowed_attrs;
  // At least one name of each group must be present.
  std::vector<std::vector<std::string>> required_attrs;
  // Absent: any slot name may be filled.
  std::optional<std::vector<std::string>> allowed_slots;
  std::vector<std::string> required_slots;
  // Ordered by the keys' bytes; a slot without a key has an unknown data shape.
  std::map<std::string, std::vector<std::string>> slot_data_fields;
};

// Tag name (compared exactly) to its rules.
using TagRulesMap = std::unordered_map<std::string, TagRules>;
using SharedTagRules = std::shared_ptr<const TagRulesMap>;

}  // namespace velto::template_parser::parser
