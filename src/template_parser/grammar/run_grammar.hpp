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

// What a successful run keeps inside a `python_expr`: its parts (strings, comments, single
// characters, nested expressions) as child nodes, or nothing, leaving each python_expr a leaf.
// The parser reads only an expression's span, and the parts are most of the nodes of an
// expression-heavy template; every other node is the same either way.
enum class ExpressionParts : uint8_t { Dropped, Kept };

// Runs `start` over `text` (UTF-8) from offset 0. On success: the top-level matches (for
// `template` exactly one node covering the whole text). On failure: a RuleFailure in the
// position form at the farthest position where a rule was recorded. Texts longer than
// uint32_t offsets allow, and brace nesting deeper than kMaxBraceNesting, fail with a
// CustomMessage. The tree refers to `text`, which must outlive it.
support::Result<GrammarTree, GrammarError> run_template_grammar(
    GrammarRule start, std::string_view text, ExpressionParts parts = ExpressionParts::Dropped);
inline support::Result<GrammarTree, GrammarError> run_template_grammar(
    GrammarRule start, const char* text, ExpressionParts parts = ExpressionParts::Dropped) {
  return run_template_grammar(start, std::string_view(text), parts);
}
// The tree points into the text: a temporary string would leave it dangling.
support::Result<GrammarTree, GrammarError> run_template_grammar(
    GrammarRule start, std::string&& text, ExpressionParts parts = ExpressionParts::Dropped) = delete;

}  // namespace velto::template_parser::grammar
