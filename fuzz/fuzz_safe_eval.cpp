// safe_eval: the rewriting of one expression. A rewritten text must parse again as Python
// unless only its depth is refused (the sandbox calls nest deeper than the input), and the
// text printed straight from the parsed tree must be the printed rewritten tree, failures
// included; the records-only analysis must record what the transform records.

#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "pysyntax/parser.hpp"
#include "pysyntax/printer.hpp"
#include "safe_eval/safe_expression.hpp"

namespace {

// The rewrite-then-print route the direct printer stands in for.
void check_against_rewritten_tree(std::string_view text,
                                  const velto::support::Result<std::string, velto::safe_eval::Error>& direct) {
  auto transformed = velto::safe_eval::transform_safe_expression(text);
  if (!transformed.ok()) {
    if (direct.ok() || direct.error() != transformed.error()) std::abort();
    return;
  }
  const velto::pysyntax::Tree& tree = transformed->expression;
  auto printed = velto::pysyntax::print_expression(tree, *tree.root());
  if (printed.ok() != direct.ok()) std::abort();
  if (printed.ok() && *printed != *direct) std::abort();
}

// The records-only analysis, which reads common shapes without the parser, against the
// records of the transform.
void check_records_against_transform(std::string_view text) {
  auto transformed = velto::safe_eval::transform_safe_expression(text);
  velto::safe_eval::SafeExpressionRecords records;
  auto analysed = velto::safe_eval::analyze_safe_expression_records(text, records);
  if (transformed.ok() != analysed.ok()) std::abort();
  if (!transformed.ok()) {
    if (transformed.error() != analysed.error()) std::abort();
    return;
  }
  const auto& used = transformed->used_variables;
  if (used.size() != records.used_variables.size()) std::abort();
  for (size_t i = 0; i < used.size(); ++i) {
    const auto& r = records.used_variables[i];
    if (r.content != used[i].content || r.start_index != used[i].start_index ||
        r.end_index != used[i].end_index || r.line_col != used[i].line_col) {
      std::abort();
    }
  }
  if (records.assigned_variables.size() != transformed->assigned_variables.size() ||
      records.comments.size() != transformed->comments.size()) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = velto::fuzz::text_input(data, size);
  if (!text) return 0;
  auto rewritten = velto::safe_eval::safe_eval_source(*text);
  check_against_rewritten_tree(*text, rewritten);
  check_records_against_transform(*text);
  if (!rewritten.ok()) return 0;
  velto::pysyntax::ParseOptions generous;
  generous.max_depth = 100000;
  generous.max_height = 100000;
  auto reparsed = velto::pysyntax::parse_expression(*rewritten, generous);
  if (!reparsed.ok()) {
    const std::string& message = reparsed.error().message;
    if (message.find("nested") == std::string::npos) std::abort();
  }
  return 0;
}
