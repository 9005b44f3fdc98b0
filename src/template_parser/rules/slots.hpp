#pragma once
// Slots and fills of component tags: content next to fills, the slot each fill names, the
// allowed, duplicate and slot-data checks, and the required slots.

#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/rules/check_error.hpp"
#include "template_parser/rules/tag_names.hpp"
#include "template_parser/rules/tag_rules.hpp"

namespace velto::template_parser::rules {

// Checks a finished node that is a component tag against its slot rules, given the fills
// that collect_fill_children found in its body. Other tags pass at once.
CheckStatus check_component_slots(const ast::Node& node, const std::vector<FillRecord>& fills,
                                  const TagRulesMap& user_rules);

// Next to `<y-fill>` tags only fills, control-flow tags holding the same, and white space
// may stand.
CheckStatus check_fill_siblings(const ast::Template& body);

// Exactly "y-fill" or a control-flow tag name.
bool is_fill_or_control_flow_tag(std::string_view name);

// Every element is a fill, a control-flow node whose body contains only fills, or blank
// text. An empty body gives true.
bool contains_only_fills(const ast::Template& body);

}  // namespace velto::template_parser::rules
