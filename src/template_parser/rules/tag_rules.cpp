/*
 * Looks up a caller's rules by the lower-cased tag name and prints a TagRules record as text,
 * quoting each string with support::append_quoted and nesting lists in brackets.
 */
#include "template_parser/rules/tag_rules.hpp"

#include "template_parser/rules/text.hpp"

namespace velto::template_parser::rules {

namespace {

void append_list(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    support::append_quoted(out, items[i]);
  }
  out += ']';
}

void append_groups(std::string& out, const std::vector<std::vector<std::string>>& groups) {
  out += '[';
  for (size_t i = 0; i < groups.size(); ++i) {
    if (i) out += ", ";
    append_list(out, groups[i]);
  }
  out += ']';
}

}  // namespace

const TagRules* find_user_rules(const TagRulesMap& map, std::string_view tag_name) {
  if (map.empty()) return nullptr;
  // Tag names are short: lower them on the stack, and only a very long one on the heap.
  char small[64];
  std::string large;
  std::string_view key;
  // A name of up to 64 bytes is lowered into the stack buffer and a 65-byte one goes to the heap.
  // key views one of them, so both must live until find.
  if (tag_name.size() <= sizeof small) {
    for (size_t i = 0; i < tag_name.size(); ++i) small[i] = support::ascii_lower(tag_name[i]);
    key = std::string_view(small, tag_name.size());
  } else {
    large = support::ascii_lowercase(tag_name);
    key = large;
  }
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

std::string tag_rules_repr(const TagRules& rules) {
  std::string out = "TagRules(allowed_attrs=";
  // An absent list prints as None and an empty one as Some([]), so the two stay distinct.
  if (rules.allowed_attrs) {
    out += "Some(";
    append_groups(out, *rules.allowed_attrs);
    out += ')';
  } else {
    out += "None";
  }
  out += ", required_attrs=";
  append_groups(out, rules.required_attrs);
  out += ", allowed_slots=";
  if (rules.allowed_slots) {
    out += "Some(";
    append_list(out, *rules.allowed_slots);
    out += ')';
  } else {
    out += "None";
  }
  out += ", required_slots=";
  append_list(out, rules.required_slots);
  out += ", slot_data_fields={";
  bool first = true;
  // The std::map yields keys in byte order, so equal rules always print the same text.
  for (const auto& [slot, fields] : rules.slot_data_fields) {
    if (!first) out += ", ";
    first = false;
    support::append_quoted(out, slot);
    out += ": ";
    append_list(out, fields);
  }
  out += "})";
  return out;
}

}  // namespace velto::template_parser::rules
