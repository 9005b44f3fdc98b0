#pragma once
// The tag-level checks of a finished node, run before it joins its parent: name casing,
// the placement of `<y-fill>`, the start-tag checks, the attribute passes, slots and fills,
// control-flow chains and the grouping of fills.

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/rules/check_error.hpp"
#include "template_parser/rules/tag_rules.hpp"

namespace velto::template_parser::rules {

// The tag names of the open elements around a node, outermost first, read through the
// caller's own stack without copying it.
struct OpenTagNames {
  const void* items = nullptr;
  size_t count = 0;
  std::string_view (*name_at)(const void* items, size_t index) = nullptr;

  std::string_view operator[](size_t i) const { return name_at(items, i); }
};

// Where a finished node stands: the open elements around it, its earlier siblings (the
// elements already in the body it will join) and whether one of them is a `<y-fill>` (kept
// by the caller, so that long sibling lists are not searched again for every node).
struct NodePlace {
  OpenTagNames open;
  std::span<const ast::TemplateElement> siblings;  // those before the node, in order
  bool siblings_have_fill = false;
  // Whether the node's body holds fills (directly or inside control-flow tags), when the
  // caller knows it from building the body; otherwise the body is searched.
  std::optional<bool> body_has_fills;
};

// Runs every check on `node`. On success returns whether its body holds fills of its own
// (always false for a node without a body).
support::Result<bool, CheckError> validate_finished_node(const ast::Node& node,
                                                         const NodePlace& place,
                                                         const TagRulesMap& user_rules);

}  // namespace velto::template_parser::rules
