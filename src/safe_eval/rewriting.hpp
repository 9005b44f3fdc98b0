#pragma once
// The rewriting walk behind transform_safe_expression.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pysyntax/ast.hpp"
#include "safe_eval/records.hpp"
#include "support/byte_range.hpp"

namespace velto::safe_eval {

// What the walk records for a name: its identifier (a view into the tree, which must
// outlive it) in `content` and the byte range of its node in the parsed (wrapped) text.
using RecordedName = TextRecord;

struct RewriteOutcome {
  // The last violation met in walk order, if any; then the tree is not to be used.
  std::optional<std::string> error;
  // Where that violation points in the caller's text, for a nesting too deep to walk.
  std::optional<support::ByteRange> error_range;
  std::vector<RecordedName> used;      // rewritten name reads, in walk order
  std::vector<RecordedName> assigned;  // assignment-expression targets, in walk order
  // How deep the rewritten expression nests, as Python's compiler counts it: one level per
  // expression on the way down, the whole at 1 (`a + b` is 4 once `b` is a `variable` call:
  // the call's (start, end) tuple holds the offsets).
  uint32_t depth = 0;
};

// Rewrites the tree's root in place. `prefix_len` is the number of bytes the wrapping put
// before the caller's text; sandbox calls carry ranges in the caller's text.
RewriteOutcome rewrite_for_sandbox(pysyntax::Tree& tree, uint32_t prefix_len);
// The same walk without the rewriting: the records and the violation only; the tree is left
// as it was parsed.
// `storage` lends its lists' capacity to the outcome (they are cleared first).
RewriteOutcome check_for_sandbox(pysyntax::Tree& tree, uint32_t prefix_len,
                                 RewriteOutcome storage = {});
// The same walk recording no names: the violation and the depth only.
RewriteOutcome measure_for_sandbox(pysyntax::Tree& tree, uint32_t prefix_len);
// check_for_sandbox of one node of the tree, as for its text `node.range` parsed alone: the
// records keep the tree's offsets, a failure's positions are those of the node's text.
RewriteOutcome check_node_for_sandbox(pysyntax::Tree& tree, pysyntax::Expr& node,
                                      RewriteOutcome storage = {});

// What print_expression gives for the tree rewrite_for_sandbox makes, printed straight from
// the parsed tree without building the sandbox calls. Nullopt when the walk would report a
// violation, or for nesting too deep for this printer: rewrite_for_sandbox then gives the
// outcome. Printed into `out` (replaced, its capacity kept); false for those cases, `out`
// left empty.
bool print_sandboxed(const pysyntax::Tree& tree, uint32_t prefix_len, std::string& out);

}  // namespace velto::safe_eval
