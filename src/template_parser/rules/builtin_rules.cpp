/*
 * Builds the built-in tag rules once, on first use. It reads constexpr rows of string views,
 * copies them into owned TagRules, and merges in each tag's slot row by tag name. It also keeps a
 * fixed map from continuation tags to the tags that may precede them. Both lookups scan their
 * table linearly by exact name.
 */
#include "template_parser/rules/builtin_rules.hpp"

#include <array>
#include <optional>

#include "template_parser/rules/text.hpp"

namespace velto::template_parser::rules {

namespace {

using Names = std::span<const std::string_view>;
using Groups = std::span<const Names>;

constexpr std::string_view kCond[] = {"cond"};
constexpr std::string_view kEach[] = {"each"};
constexpr std::string_view kFillName[] = {"name", "y-name"};
constexpr std::string_view kFillData[] = {"data"};
constexpr std::string_view kFillFallback[] = {"fallback"};
constexpr std::string_view kFillRequired[] = {"name", "y-name", "y-bind"};
constexpr std::string_view kDynamicTagRequired[] = {"is", "y-is", "y-bind"};

constexpr Names kCondGroups[] = {kCond};
constexpr Names kEachGroups[] = {kEach};
// Three separate groups: y-fill may carry at most one of "name" and "y-name", plus "data" and
// "fallback" once each.
constexpr Names kFillAllowed[] = {kFillName, kFillData, kFillFallback};
// One group, so any one of "name", "y-name" or "y-bind" satisfies the requirement.
constexpr Names kFillRequiredGroups[] = {kFillRequired};
constexpr Names kDynamicTagRequiredGroups[] = {kDynamicTagRequired};

struct Row {
  std::string_view tag;
  std::optional<Groups> allowed;  // absent: any attribute
  Groups required;
};

// Groups() is an empty allowed list, so y-else, y-empty and y-raw accept no rule-counted attribute
// at all; std::nullopt accepts any attribute.
constexpr Row kRows[] = {
    {"y-if", Groups(kCondGroups), kCondGroups},
    {"y-elif", Groups(kCondGroups), kCondGroups},
    {"y-else", Groups(), {}},
    {"y-for", Groups(kEachGroups), kEachGroups},
    {"y-empty", Groups(), {}},
    {"y-raw", Groups(), {}},
    {"y-fill", Groups(kFillAllowed), kFillRequiredGroups},
    {"y-slot", std::nullopt, {}},
    {"y-component", std::nullopt, kDynamicTagRequiredGroups},
    {"y-element", std::nullopt, kDynamicTagRequiredGroups},
};

// Slots of the two component tags; every other tag allows any slot and requires none.
struct SlotRow {
  std::string_view tag;
  std::optional<Names> allowed;
  Names required;
};

constexpr std::string_view kDefaultSlot[] = {"default"};
constexpr SlotRow kSlotRows[] = {
    {"y-component", std::nullopt, {}},
    {"y-element", Names(kDefaultSlot), {}},
};

std::vector<std::string> copy_names(Names names) {
  return std::vector<std::string>(names.begin(), names.end());
}

std::vector<std::vector<std::string>> copy_groups(Groups groups) {
  std::vector<std::vector<std::string>> out;
  for (Names g : groups) out.push_back(copy_names(g));
  return out;
}

struct BuiltinTable {
  std::array<std::pair<std::string_view, TagRules>, std::size(kRows)> entries;
};

BuiltinTable build_table() {
  BuiltinTable table;
  for (size_t i = 0; i < std::size(kRows); ++i) {
    const Row& row = kRows[i];
    TagRules rules;
    if (row.allowed) rules.allowed_attrs = copy_groups(*row.allowed);
    rules.required_attrs = copy_groups(row.required);
    // Every slot row is scanned for the row's tag; a tag with no slot row keeps no allowed_slots
    // and an empty required list.
    for (const SlotRow& slots : kSlotRows) {
      if (slots.tag != row.tag) continue;
      if (slots.allowed) rules.allowed_slots = copy_names(*slots.allowed);
      rules.required_slots = copy_names(slots.required);
    }
    // Entries keep the order of kRows, which builtin_tag_rules scans first to last.
    table.entries[i] = {row.tag, std::move(rules)};
  }
  return table;
}

const BuiltinTable& builtin_table() {
  // Function-local static: built exactly once, even when parses on several threads are
  // the first to ask, and immutable afterwards.
  static const BuiltinTable table = build_table();
  return table;
}

constexpr std::string_view kAfterConditional[] = {"y-if", "y-elif"};
constexpr std::string_view kAfterLoop[] = {"y-for"};

struct ContinuationTable {
  std::array<std::pair<std::string_view, Names>, 3> entries;
};

const ContinuationTable& continuation_table() {
  static const ContinuationTable table{{{
      {"y-elif", Names(kAfterConditional)},
      {"y-else", Names(kAfterConditional)},
      {"y-empty", Names(kAfterLoop)},
  }}};
  return table;
}

}  // namespace

const TagRules* builtin_tag_rules(std::string_view name) {
  for (const auto& [tag, rules] : builtin_table().entries)
    if (tag == name) return &rules;
  return nullptr;
}

// Dynamic tag names in any ASCII case share one lower-case row: "y-Element" uses the y-element
// rules, while "y-If" stays as written and finds no built-in rules.
std::string_view builtin_rules_key(std::string_view tag_name) {
  if (is_prefixed_name(tag_name, "component")) return "y-component";
  if (is_prefixed_name(tag_name, "element")) return "y-element";
  return tag_name;
}

const TagRules* builtin_rules_for_tag(std::string_view tag_name) {
  return builtin_tag_rules(builtin_rules_key(tag_name));
}

// Returns a pointer into the static table that stays valid after the call; e.g. "y-empty" gives
// {"y-for"}, and "y-if" gives null.
const std::span<const std::string_view>* continuation_predecessors(std::string_view name) {
  for (const auto& [tag, names] : continuation_table().entries)
    if (tag == name) return &names;
  return nullptr;
}

}  // namespace velto::template_parser::rules
