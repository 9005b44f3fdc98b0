// The Python back end: expressions through the safe-expression transformer, loop clauses
// through a wrapped generator expression, and rendering of compiled values.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pysyntax/ast.hpp"
#include "safe_eval/plain_expression.hpp"
#include "safe_eval/safe_expression.hpp"
#include "safe_eval/sandbox_names.hpp"
#include "template_parser/lang/backend.hpp"
#include "template_parser/lang/identifier.hpp"
#include "template_parser/lang/py_value.hpp"
#include "template_parser/lang/python_backend.hpp"
#include "support/thread_heap.hpp"

namespace velto::template_parser::lang {

namespace {

// The `each` text is read as the body of "(None for " ... "\n)"; the closing parenthesis
// stands on its own line so a trailing `#` comment cannot swallow it.
constexpr std::string_view kEachPrefix = "(None for ";
constexpr uint32_t kEachPrefixLength = 10;

constexpr const char kNotComprehension[] =
    "Tag '<y-for>' 'each' attribute must be a comprehension expression (e.g., 'target in "
    "iterable' or 'x in range(3) for y in range(2) if x > y').";
constexpr const char kNoClause[] =
    "Tag '<y-for>' 'each' attribute must contain at least one 'for ... in ...' clause.";
constexpr const char kNoLoopVariable[] =
    "Tag '<y-for>' 'each' attribute: each 'for ... in ...' clause must have at least one loop "
    "variable.";
constexpr const char kMappingError[] = "Internal error while mapping for-loop variable ranges.";

uint32_t floor_sub(uint32_t a, uint32_t b) { return a > b ? a - b : 0; }

// A runtime evaluates the clause as a comprehension through the sandbox, so its loop
// variables are binders there: a name that the rewritten text needs, or one that Python never
// binds, fails on every render. Refused where the comprehension's own walk would refuse it,
// the last such target (the walk reports the last violation), with the target's range.
struct Binder {
  std::string id;  // NFKC, as the comprehension's walk compares it
  uint32_t start, end;
};
std::optional<BackendError> binder_refusal(const std::vector<Binder>& binders,
                                          std::string_view each) {
  for (auto it = binders.rbegin(); it != binders.rend(); ++it) {
    const std::string_view written =
        it->start <= it->end && it->end <= each.size()
            ? each.substr(it->start, it->end - it->start)
            : std::string_view();
    if (auto violation = safe_eval::detail::binder_violation(it->id, written)) {
      return BackendError{std::move(*violation), std::make_pair(it->start, it->end)};
    }
  }
  return std::nullopt;
}

// `piece`, a view of `base`, whose byte `offset` starts the text of `owner`: a slice of the
// owner's storage when it lies within that text, else a copy.
ast::TokenText text_of(std::string_view piece, std::string_view base, uint32_t offset,
                       const ast::TokenText& owner) {
  const auto at = reinterpret_cast<uintptr_t>(piece.data());
  const auto from = reinterpret_cast<uintptr_t>(base.data());
  if (at >= from + offset && at - from - offset + piece.size() <= owner.size()) {
    return owner.slice(at - from - offset, piece.size());
  }
  return ast::TokenText(piece);
}

// A record of text viewing `base` (see text_of).
ast::Token to_token(const safe_eval::TextRecord& r, std::string_view base, uint32_t offset,
                    const ast::TokenText& owner) {
  ast::Token out;
  out.content = text_of(r.content, base, offset, owner);
  out.set_start_index(r.start_index);
  out.set_end_index(r.end_index);
  out.set_line_col(r.line_col);
  return out;
}

// Into an empty list, which takes its exact size.
void append_tokens(const std::vector<safe_eval::TextRecord>& records,
                   const ast::TokenText& text, ast::List<ast::Token>& out) {
  out.reserve(out.size() + records.size());
  for (const safe_eval::TextRecord& r : records) out.push_back(to_token(r, text, 0, text));
}

class PythonBackend final : public LanguageBackend {
 public:
  BackendResult<ExpressionAnalysis> parse_expression(
      const ast::TokenText& text) const override {
    // The records view `text` and are copied out before the next call; the lists keep their
    // capacity from one expression to the next on this thread.
    thread_local support::ThreadHeap<safe_eval::SafeExpressionRecords> storage;
    safe_eval::SafeExpressionRecords during_exit;
    safe_eval::SafeExpressionRecords* known = storage.get();
    safe_eval::SafeExpressionRecords& records = known ? *known : during_exit;
    auto done = safe_eval::analyze_safe_expression_records(text, records);
    if (!done) return refuse(std::move(done).error().message);
    ExpressionAnalysis out;
    append_tokens(records.used_variables, text, out.used_variables);
    append_tokens(records.assigned_variables, text, out.assigned_variables);
    out.comments.reserve(records.comments.size());
    for (const safe_eval::CommentRecord& c : records.comments) {
      ast::Comment comment;
      comment.token = to_token(c.token, text, 0, text);
      comment.value = to_token(c.value, text, 0, text);
      out.comments.push_back(std::move(comment));
    }
    return out;
  }

  BackendResult<ForLoopVariables> for_loop_variables(
      const ast::TokenText& each) const override;

  BackendResult<SourceBuffer> generate(WrittenValues values) const override {
    return generate_python_template(std::move(values.list));
  }
};

struct LoopScan {
  std::string_view wrapped;  // holds `each` at byte kEachPrefixLength
  std::string_view each;
  const ast::TokenText& owner;  // the storage of `each`, which the names share
  const support::LineIndex& each_lines;  // positions of loop names and reads, in any order
};

// What a `for` target that binds no name is, in words: the parser lets through only these
// besides names, tuples and starred names.
std::string_view unbindable_target_kind(pysyntax::ExprKind kind) {
  switch (kind) {
    case pysyntax::ExprKind::Attribute:
      return "an attribute";
    case pysyntax::ExprKind::Subscript:
      return "a subscript";
    case pysyntax::ExprKind::List:
      return "a list";
    default:
      return "an expression";
  }
}

// Names bound by one `for` target; false with `error` set for a target of another kind.
bool loop_target_variables(const pysyntax::Expr* target, const LoopScan& scan,
                           std::vector<ast::Token>& out, std::vector<Binder>& binders,
                           std::string& error) {
  // Targets nest only as far as the parser allowed; walk them with a stack anyway.
  std::vector<const pysyntax::Expr*> stack{target};
  while (!stack.empty()) {
    const pysyntax::Expr* e = stack.back();
    stack.pop_back();
    while (const auto* star = e->as<pysyntax::StarredExpr>()) e = star->value;
    if (const auto* name = e->as<pysyntax::NameExpr>()) {
      ast::Token t;
      const uint32_t start = floor_sub(e->range.start, kEachPrefixLength);
      const uint32_t end = floor_sub(e->range.end, kEachPrefixLength);
      binders.push_back(Binder{name->id, start, end});
      // The name as written; the parser's identifier is already normalised.
      t.content = text_of(scan.wrapped.substr(e->range.start, e->range.length()), scan.wrapped,
                          kEachPrefixLength, scan.owner);
      t.set_start_index(start);
      t.set_end_index(end);
      t.set_line_col(line_col_at_offset(scan.each_lines, scan.each, start));
      out.push_back(std::move(t));
    } else if (const auto* tuple = e->as<pysyntax::TupleExpr>()) {
      for (auto it = tuple->elts.rbegin(); it != tuple->elts.rend(); ++it) stack.push_back(*it);
    } else {
      error = "Invalid expression type in loop variable: expected variable name, tuple, or "
              "starred expression, but found: " +
              std::string(unbindable_target_kind(e->kind()));
      return false;
    }
  }
  return true;
}

}  // namespace

// Outer names read by one iterable or condition, as analysing its text alone gives them:
// bound names dropped, positions moved onto the `each` text. `reparse` analyses that text
// anew; else the subtree is analysed where it stands.
static bool clause_used_variables(pysyntax::Tree& tree, pysyntax::Expr& e, const LoopScan& scan,
                                  bool reparse, const StringSet& bound,
                                  safe_eval::SafeExpressionRecords& records,
                                  std::vector<ast::Token>& out, std::string& error) {
  const uint32_t s = e.range.start;
  const uint32_t end = e.range.end;
  if (s < kEachPrefixLength || end > scan.wrapped.size() || end < s) {
    error = kMappingError;
    return false;
  }
  auto analysis =
      reparse ? safe_eval::analyze_safe_expression_records(scan.wrapped.substr(s, end - s), records)
              : safe_eval::analyze_node_used_variables(tree, e, records.used_variables);
  if (!analysis) {
    error = std::move(analysis).error().message;
    return false;
  }
  // Offsets of the wrapped `each` text.
  const uint32_t shift = reparse ? s : 0;
  for (const safe_eval::TextRecord& r : records.used_variables) {
    // Bound names are compared in NFKC form, as every other scope check does.
    if (string_set_contains(bound, normalize_identifier(r.content))) continue;
    ast::Token t = to_token(r, scan.wrapped, kEachPrefixLength, scan.owner);
    t.set_start_index(floor_sub(r.start_index + shift, kEachPrefixLength));
    t.set_end_index(floor_sub(r.end_index + shift, kEachPrefixLength));
    t.set_line_col(line_col_at_offset(scan.each_lines, scan.each, t.start_index()));
    out.push_back(std::move(t));
  }
  return true;
}

// The loop of a one-clause header of the plain shape, read without the parser: the tokens
// the clause walk below makes for it.
static ForLoopVariables plain_loop_variables(const safe_eval::PlainLoopHeader& header,
                                             const ast::TokenText& each_text) {
  const std::string_view each = each_text;
  const support::LineIndex each_lines(each, support::LineBreaks::LfOnly);
  auto token = [&](const safe_eval::TextRecord& r) {
    ast::Token t = to_token(r, each, 0, each_text);
    t.set_line_col(line_col_at_offset(each_lines, each, r.start_index));
    return t;
  };
  ForLoopVariables out;
  out.first_clause_filtered = header.filtered;
  out.loop_variables.reserve(1);
  out.loop_variables.push_back(token(header.target));
  // The conditions see the target bound; the iterable reads the enclosing scope.
  const std::string bound = normalize_identifier(header.target.content);
  auto read = [&](size_t i) {
    return i < header.iterable_names || normalize_identifier(header.names[i].content) != bound;
  };
  size_t count = 0;
  for (size_t i = 0; i < header.names.size(); ++i) count += read(i);
  out.used_variables.reserve(count);
  for (size_t i = 0; i < header.names.size(); ++i) {
    if (read(i)) out.used_variables.push_back(token(header.names[i]));
  }
  return out;
}

// "(None for " + each + "\n)", in storage a finished parse left.
static std::string wrapped_each(std::string_view each) {
  std::string wrapped = pysyntax::take_spare_text();
  wrapped.reserve(each.size() + kEachPrefixLength + 2);
  wrapped += kEachPrefix;
  wrapped += each;
  wrapped += "\n)";
  return wrapped;
}

BackendResult<ForLoopVariables> PythonBackend::for_loop_variables(
    const ast::TokenText& each_text) const {
  const std::string_view each = each_text;
  if (safe_eval::PlainLoopHeader plain; safe_eval::plain_loop_header(each, plain)) {
    const safe_eval::TextRecord& target = plain.target;
    if (auto refused = binder_refusal({Binder{std::string(target.content), target.start_index,
                                              target.end_index}},
                                      each)) {
      return support::make_err(std::move(*refused));
    }
    return plain_loop_variables(plain, each_text);
  }
  // A clause's text parsed alone nests one level deeper than it does here. Parsed one level
  // short of the limit, every clause would parse alone, so its subtree can be analysed in
  // place; a text that fails so (nesting at the limit, or any error) takes the old road:
  // parsed at the limit, each clause's text parsed again.
  pysyntax::ParseOptions tight;
  tight.max_depth = pysyntax::ParseOptions{}.max_depth - 1;
  auto tree = safe_eval::parse_wrapped_expression(wrapped_each(each), each, kEachPrefixLength,
                                                  tight);
  const bool reparse = !tree;
  if (reparse) {
    tree = safe_eval::parse_wrapped_expression(wrapped_each(each), each, kEachPrefixLength);
  }
  if (!tree) return refuse(std::move(tree).error().message);
  pysyntax::Expr* root = tree->root();
  auto* generator = root ? root->as<pysyntax::GeneratorExpr>() : nullptr;
  if (!generator) return refuse(std::string(kNotComprehension));
  if (generator->generators.empty()) return refuse(std::string(kNoClause));
  const support::LineIndex each_lines(each, support::LineBreaks::LfOnly);
  const LoopScan scan{tree->source(), each, each_text, each_lines};
  ForLoopVariables out;
  std::vector<std::vector<ast::Token>> per_clause;
  std::vector<Binder> binders;
  std::string error;
  size_t loop_count = 0;
  for (const pysyntax::Comprehension& clause : generator->generators) {
    std::vector<ast::Token> names;
    if (!loop_target_variables(clause.target, scan, names, binders, error)) {
      return refuse(std::move(error));
    }
    if (names.empty()) return refuse(std::string(kNoLoopVariable));
    loop_count += names.size();
    per_clause.push_back(std::move(names));
  }
  out.loop_variables.reserve(loop_count);
  for (const std::vector<ast::Token>& names : per_clause)
    out.loop_variables.insert(out.loop_variables.end(), names.begin(), names.end());
  std::vector<ast::Token> used;  // made into the exact list at the end
  StringSet bound;
  safe_eval::SafeExpressionRecords records;
  for (size_t i = 0; i < generator->generators.size(); ++i) {
    const pysyntax::Comprehension& clause = generator->generators[i];
    if (!clause_used_variables(*tree, *clause.iter, scan, reparse, bound, records,
                               used, error)) {
      return refuse(std::move(error));
    }
    for (const ast::Token& t : per_clause[i]) bound.insert(normalize_identifier(t.content));
    for (pysyntax::Expr* condition : clause.ifs) {
      if (!clause_used_variables(*tree, *condition, scan, reparse, bound, records,
                                 used, error)) {
        return refuse(std::move(error));
      }
    }
  }
  if (auto refused = binder_refusal(binders, each)) return support::make_err(std::move(*refused));
  // The runtime evaluates the clause as one comprehension, which its parts alone do not show:
  // an assignment expression in an iterable or one that rebinds a loop variable, the starred
  // targets a comprehension takes, and the nesting of the whole.
  if (auto whole = safe_eval::check_whole_expression(*tree, kEachPrefixLength)) {
    return refuse(std::move(whole->message));
  }
  out.used_variables = std::move(used);
  out.first_clause_filtered = !generator->generators.front().ifs.empty();
  return out;
}

std::shared_ptr<const LanguageBackend> make_python_backend() {
  return std::make_shared<PythonBackend>();
}

const LanguageBackend& python_backend() {
  static const PythonBackend backend;
  return backend;
}

}  // namespace velto::template_parser::lang
