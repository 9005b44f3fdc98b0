#pragma once
// The safe-expression transformer: parses one Python expression and rewrites every variable
// read, call, attribute access, subscript, slice, assignment expression, f-string and t-string
// into a call of a sandbox function (`variable`, `call`, `attribute`, `subscript`, `slice`,
// `assign`, `format`, `template`, `interpolation`, each taking `context`, `source` and the
// node's (start, end) byte range first). A failure is an Error, whose message begins with
// "Parse error: ", "Validation Error: " or "SyntaxError: ".

#include <cstdint>
#include <forward_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pysyntax/ast.hpp"
#include "pysyntax/parser.hpp"
#include "safe_eval/records.hpp"
#include "support/byte_range.hpp"
#include "support/result.hpp"

namespace velto::safe_eval {

// What a failure is about, as the message's first words say.
enum class ErrorKind : uint8_t {
  Parse,       // "Parse error: ": the text is no expression (or too long, or nested too deeply)
  Validation,  // "Validation Error: ": a construct or a binding the sandbox refuses
  Syntax,      // "SyntaxError: ": a binding Python itself would refuse to compile
};

struct Error {
  ErrorKind kind = ErrorKind::Parse;
  // The whole text, as the Python function raises it.
  std::string message;
  // Where a parse error points: the range its message names, in the caller's text (clamped
  // to it). None for failures without a position.
  std::optional<support::ByteRange> range;

  bool operator==(const Error&) const = default;
};

struct SafeExpression {
  // The rewritten expression is `expression.root()`; its ranges are those of the wrapped text
  // "(\n" + source + "\n)", and the nodes the rewriting made carry the caller's offsets.
  pysyntax::Tree expression;
  // One record per name read that became a `variable` call, sorted by start_index.
  std::vector<Token> used_variables;
  // One record per `name := value` target, sorted by start_index.
  std::vector<Token> assigned_variables;
  // Every `#` comment, in text order.
  std::vector<Comment> comments;
};

// What transform_safe_expression records, without the rewritten expression.
struct SafeExpressionNames {
  std::vector<Token> used_variables;
  std::vector<Token> assigned_variables;
  std::vector<Comment> comments;
};

// Rewrites `source`. Every position in the result is relative to `source`: UTF-8 byte offsets,
// lines from 1 ("\n", "\r\n" and a lone "\r" end a line), columns in characters from 1.
support::Result<SafeExpression, Error> transform_safe_expression(std::string_view source);

// The records and failures of transform_safe_expression, identical to its own, at less cost:
// no rewritten tree is built.
support::Result<SafeExpressionNames, Error> analyze_safe_expression(std::string_view source);

// The records of analyze_safe_expression with texts that view `source` (or `texts`), so that
// they must not outlive it. A caller that analyses many expressions may pass the same
// `out` each time: its lists are cleared first and keep their capacity.
struct SafeExpressionRecords {
  std::vector<TextRecord> used_variables;
  std::vector<TextRecord> assigned_variables;
  std::vector<CommentRecord> comments;
  std::forward_list<std::string> texts;  // texts that are no slice of the source (none in practice)
};
support::Result<support::Unit, Error> analyze_safe_expression_records(
    std::string_view source, SafeExpressionRecords& out);

// The used-variable records and failure analyze_safe_expression_records gives for the text
// of `node`, a node of the parsed `tree`, without parsing that text again. The records view
// the tree, keep its offsets and carry no line_col.
support::Result<support::Unit, Error> analyze_node_used_variables(
    pysyntax::Tree& tree, pysyntax::Expr& node, std::vector<TextRecord>& used);

// The refusal that transform_safe_expression gives for the whole parsed tree, a text wrapped
// with `prefix_len` bytes before it and two after, if any: the sandbox walk's violation, or
// rewritten text nested deeper than Python compiles. For a caller that analyses the parts of
// one expression apart but hands it to a runtime whole.
std::optional<Error> check_whole_expression(pysyntax::Tree& tree, uint32_t prefix_len);

// Parses `wrapped`, which holds `source_text` unchanged at byte `prefix_len`, as one
// expression. A failure's message is
// "Parse error: {description} at byte range {s}..{e}[: '{slice}']", the range moved into
// `source_text`.
support::Result<pysyntax::Tree, Error> parse_wrapped_expression(std::string_view wrapped,
                                                                std::string_view source_text,
                                                                uint32_t prefix_len);
// The same, the tree taking `wrapped` over, parsed with `options`.
support::Result<pysyntax::Tree, Error> parse_wrapped_expression(
    std::string&& wrapped, std::string_view source_text, uint32_t prefix_len,
    const pysyntax::ParseOptions& options = {});

// transform_safe_expression, then the rewritten expression printed back as one line of
// Python source (comments dropped). This is what the `safe_eval` Python function returns.
support::Result<std::string, Error> safe_eval_source(std::string_view source);
// The same into `out` (replaced, its capacity kept; unspecified on failure), so that a caller
// may print every expression into one buffer.
support::Result<support::Unit, Error> safe_eval_source_into(std::string_view source,
                                                            std::string& out);

}  // namespace velto::safe_eval
