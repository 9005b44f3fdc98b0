#pragma once
// Control-flow tags and chains: `y-if`, `y-elif`, `y-else`, `y-for` and `y-empty`, written as
// tags or as attributes of an ordinary element, which then takes that tag's place in a chain.

#include <span>
#include <string>
#include <string_view>

#include "template_parser/ast/syntax_tree.hpp"

namespace velto::template_parser::rules {

// The conditional names and the loop names, each group's primary name first.
inline constexpr std::string_view kConditionalNames[] = {"y-if", "y-elif", "y-else"};
inline constexpr std::string_view kLoopNames[] = {"y-for", "y-empty"};

// The five control-flow names, in the order of the two groups.
std::span<const std::string_view> control_flow_tags();

// Exact membership in the control-flow tag set (no case folding).
bool is_control_flow_tag(std::string_view name);

// The name under which a node takes part in a chain: a control-flow tag name itself, else
// the first of y-if, y-elif, y-else, y-for, y-empty that is an attribute key, else the tag
// name.
std::string_view effective_control_flow_name(const ast::HtmlStartTag& start_tag);

// "<y-if>, <y-elif>": the names in angle brackets, joined by ", ".
std::string format_predecessor_list(std::span<const std::string_view> names);

}  // namespace velto::template_parser::rules
