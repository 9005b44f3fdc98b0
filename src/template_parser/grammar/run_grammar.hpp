#pragma once
// The template grammar's entry: runs one start rule over a text.

#include <cstdint>
#include <string>
#include <string_view>

#include "support/depth_guard.hpp"
#include "support/result.hpp"
#include "template_parser/grammar/grammar_error.hpp"
#include "template_parser/grammar/grammar_rule.hpp"
#include "template_parser/grammar/grammar_tree.hpp"

namespace velto::template_parser::grammar {

// Deepest nesting of brace pairs inside one `{{ }}` expression. Deeper input fails the run
// with a positioned CustomMessage instead of exhausting the stack.
inline constexpr uint32_t kMaxBraceNesting = support::kDefaultMaxDepth;

// What a successful run keeps. Parser: all but the nodes that the parser never reads, which
// are most of an expression-heavy template's: the parts of each python_expr (strings,
// comments, single characters, nested expressions), leaving it a leaf, and spacing that holds
// no template comment. Every other node is the same as in Full, which keeps every match.
enum class TreeDetail : uint8_t { Parser, Full };

// Runs `start` over `text` (UTF-8) from offset 0. On success: the top-level matches (for
// `template` exactly one node covering the whole text). On failure: a RuleFailure in the
// position form at the farthest position where a rule was recorded. Texts longer than
// uint32_t offsets allow, and brace nesting deeper than kMaxBraceNesting, fail with a
// CustomMessage. The tree refers to `text`, which must outlive it.
support::Result<GrammarTree, GrammarError> run_template_grammar(
    GrammarRule start, std::string_view text, TreeDetail detail = TreeDetail::Parser);
inline support::Result<GrammarTree, GrammarError> run_template_grammar(
    GrammarRule start, const char* text, TreeDetail detail = TreeDetail::Parser) {
  return run_template_grammar(start, std::string_view(text), detail);
}
// The tree points into the text: a temporary string would leave it dangling.
support::Result<GrammarTree, GrammarError> run_template_grammar(
    GrammarRule start, std::string&& text, TreeDetail detail = TreeDetail::Parser) = delete;

}  // namespace velto::template_parser::grammar
