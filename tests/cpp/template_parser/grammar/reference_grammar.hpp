#pragma once
// A deliberately naive interpreter of the template grammar, written from the rule tables:
// every rule is an expression tree, run with plain PEG semantics and the attempt record, with
// no searches, shortcuts or remembered scans. Differential tests compare the real run with it.

#include <string_view>
#include <vector>

#include "template_parser/grammar/run_grammar.hpp"

namespace velto::template_parser::grammar::testing {

struct ReferenceResult {
  bool ok = false;
  std::vector<GrammarNode> nodes;  // same flat pre-order layout as GrammarTree
  uint32_t farthest = 0;
  std::vector<GrammarRule> expected;    // sorted, without duplicates
  std::vector<GrammarRule> unexpected;  // sorted, without duplicates
};

ReferenceResult run_reference_grammar(GrammarRule start, std::string_view text);

}  // namespace velto::template_parser::grammar::testing
