/*
 * Turns grammar runs into strings and lists that the tests compare. `describe` walks a match and
 * its children recursively. `nodes_of` and `texts_of` read the tree's flat node array in index
 * order, where each node's subtree covers the indices [i, next). `parser_nodes_of` takes a Full
 * node list and predicts the node list that a TreeDetail::Parser run gives.
 */
#include "grammar_test_util.hpp"

namespace velto::template_parser::grammar::testing {

// Depth-first and recursive, so nested matches appear as nested brackets; a match with no children
// gets no bracket pair at all.
std::string describe(const GrammarMatch& m) {
  std::string out(fmt_rule_name(m.rule()));
  out += " \"";
  out += m.text();
  out += "\"";
  if (m.has_children()) {
    out += " [";
    bool first = true;
    for (GrammarMatch c : m.children()) {
      if (!first) out += ' ';
      first = false;
      out += describe(c);
    }
    out += "]";
  }
  return out;
}

// Uses Full detail so that spacing and python_expr descendants show up; several roots, such as a
// template's elements and EOI, are joined by single spaces.
std::string describe_run(GrammarRule start, std::string_view text) {
  auto result = run_template_grammar(start, text, TreeDetail::Full);
  if (!result) return "error: " + grammar_error_message(result.error());
  std::string out;
  for (GrammarMatch m : result->roots()) {
    if (!out.empty()) out += ' ';
    out += describe(m);
  }
  return out;
}

// Copies by index, so the list keeps the tree's pre-order layout and each `next` still points into
// it.
std::vector<GrammarNode> nodes_of(const GrammarTree& tree) {
  std::vector<GrammarNode> out;
  for (uint32_t i = 0; i < tree.node_count(); ++i) out.push_back(tree.node(i));
  return out;
}

// Slices the tree's own text over [start, end), so the byte offsets must lie inside that text; an
// empty match gives an empty string, not a skipped entry.
std::vector<std::string> texts_of(const GrammarTree& tree, GrammarRule rule) {
  std::vector<std::string> out;
  for (const GrammarNode& n : nodes_of(tree)) {
    if (n.rule == rule) out.emplace_back(tree.text().substr(n.start, n.end - n.start));
  }
  return out;
}

std::vector<GrammarRule> child_rules(const GrammarMatch& m) {
  std::vector<GrammarRule> out;
  for (GrammarMatch c : m.children()) out.push_back(c.rule());
  return out;
}

std::vector<GrammarNode> parser_nodes_of(std::span<const GrammarNode> nodes) {
  // kept_before[i]: how many nodes before old index i stay; a kept node's subtree [i, next)
  // keeps a contiguous run, so its new `next` is kept_before[next].
  std::vector<uint32_t> kept_before(nodes.size() + 1, 0);
  std::vector<bool> kept(nodes.size(), true);
  for (size_t i = 0; i < nodes.size(); ++i) {
    // Drops the whole subtree [i+1, next). The kept[i] test skips a python_expr that an outer one
    // already dropped, whose range lies inside the outer one anyway.
    if (kept[i] && nodes[i].rule == GrammarRule::python_expr) {
      for (size_t j = i + 1; j < nodes[i].next; ++j) kept[j] = false;
    }
    const GrammarRule r = nodes[i].rule;
    const bool spacing = r == GrammarRule::spacing || r == GrammarRule::spacing_with_whitespace;
    // next == i+1 means the node has no children; spacing that holds a template_comment stays.
    if (spacing && nodes[i].next == i + 1) kept[i] = false;
    // Computed in the same pass because kept[j] is only ever cleared for j > i, before j is
    // reached. Example: template(next 4), python_expr(next 3), python_other_char(next 3), EOI(next
    // 4) gives kept T,T,F,T and kept_before 0,1,2,2,3, so the nexts become 3, 2 and 3.
    kept_before[i + 1] = kept_before[i] + (kept[i] ? 1 : 0);
  }
  std::vector<GrammarNode> out;
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (!kept[i]) continue;
    GrammarNode n = nodes[i];
    n.next = kept_before[n.next];
    out.push_back(n);
  }
  return out;
}

// Default detail; the message does not depend on detail, as the differential test checks.
std::string run_message(GrammarRule start, std::string_view text) {
  auto result = run_template_grammar(start, text);
  return result ? "ok" : grammar_error_message(result.error());
}

bool parses(GrammarRule start, std::string_view text) {
  return run_template_grammar(start, text).ok();
}

}  // namespace velto::template_parser::grammar::testing
