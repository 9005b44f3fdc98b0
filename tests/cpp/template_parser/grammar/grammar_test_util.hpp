#pragma once
// Helpers for grammar tests: compact renderings of match trees and quick queries.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "template_parser/grammar/run_grammar.hpp"

namespace velto::template_parser::grammar::testing {

// `rule "text" [children]`, children separated by spaces; `text` is the matched text.
std::string describe(const GrammarMatch& m);
// All top-level matches, separated by spaces; or "error: <message>".
std::string describe_run(GrammarRule start, std::string_view text);

// Every node of the tree, in order.
std::vector<GrammarNode> nodes_of(const GrammarTree& tree);

// Texts of every match of `rule` anywhere in the tree, in document order.
std::vector<std::string> texts_of(const GrammarTree& tree, GrammarRule rule);

// The rules of the children of `m`, in order.
std::vector<GrammarRule> child_rules(const GrammarMatch& m);

// `nodes` without the descendants of every python_expr and without spacing that has no
// children, each `next` pointing into the shorter list: the tree of a TreeDetail::Parser run.
std::vector<GrammarNode> parser_nodes_of(std::span<const GrammarNode> nodes);

// The message of a failed run, or "ok".
std::string run_message(GrammarRule start, std::string_view text);

// Whether a run succeeds.
bool parses(GrammarRule start, std::string_view text);

}  // namespace velto::template_parser::grammar::testing
