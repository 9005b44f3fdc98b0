#include "safe_eval/safe_expression.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <forward_list>
#include <optional>

#include "pysyntax/parser.hpp"
#include "pysyntax/printer.hpp"
#include "safe_eval/comments.hpp"
#include "safe_eval/parse_error_ranges.hpp"
#include "safe_eval/plain_expression.hpp"
#include "safe_eval/rewriting.hpp"
#include "safe_eval/sandbox_names.hpp"
#include "support/line_index.hpp"
#include "support/utf8.hpp"

namespace velto::safe_eval {

namespace {

// "(\n" before the expression lets it run over several lines; "\n)" after it keeps a trailing
// `#` comment from swallowing the closing parenthesis.
constexpr std::string_view kOpen = "(\n";
constexpr std::string_view kClose = "\n)";
constexpr uint32_t kPrefixLen = 2;

uint32_t floor_sub(uint32_t offset, uint32_t by) { return offset > by ? offset - by : 0; }

// A failure of the message `message`, whose first words name its kind.
Error failure(std::string message, std::optional<support::ByteRange> range = std::nullopt) {
  ErrorKind kind = ErrorKind::Parse;
  if (message.starts_with("Validation Error: ")) {
    kind = ErrorKind::Validation;
  } else if (message.starts_with("SyntaxError: ")) {
    kind = ErrorKind::Syntax;
  }
  return Error{kind, std::move(message), range};
}

// The range `r` of the wrapped text in the caller's text, `prefix_len` bytes into it: floored
// at its start and clamped to its end.
support::ByteRange range_in_source(pysyntax::TextRange r, std::string_view source_text,
                                   uint32_t prefix_len) {
  const auto size = static_cast<uint32_t>(source_text.size());
  return {std::min(floor_sub(r.start, prefix_len), size),
          std::min(floor_sub(r.end, prefix_len), size)};
}

// Moves a position of the wrapped text onto the caller's text: the wrapper's "(" line comes
// first, and the expression's first line starts right after it, so columns stay.
template <class Record>
void move_onto_source(Record& t, const support::LineIndex& lines) {
  auto [line, col] = lines.line_col(t.start_index);
  t.line_col = {line > 1 ? line - 1 : 1, col};
  t.start_index = floor_sub(t.start_index, kPrefixLen);
  t.end_index = floor_sub(t.end_index, kPrefixLen);
}

// The text `wrapped[start..end]` as a view of the caller's text, which holds every name and
// comment; a slice touching the wrapper is kept in `texts`.
std::string_view text_of(std::string_view wrapped, std::string_view source, uint32_t start,
                         uint32_t end, std::forward_list<std::string>& texts) {
  if (start >= kPrefixLen && end - kPrefixLen <= source.size()) {
    return source.substr(start - kPrefixLen, end - start);
  }
  return texts.emplace_front(wrapped.substr(start, end - start));
}

// Sorts by start, records with equal starts staying in recording order. The lists are short
// and nearly sorted (the walk goes left to right but for conditionals and comprehensions).
void sort_by_start(std::vector<TextRecord>& records) {
  auto before = [](const TextRecord& a, const TextRecord& b) {
    return a.start_index < b.start_index;
  };
  if (records.size() > 32) {
    std::stable_sort(records.begin(), records.end(), before);
    return;
  }
  for (size_t i = 1; i < records.size(); ++i) {
    const TextRecord r = records[i];
    size_t j = i;
    for (; j > 0 && before(r, records[j - 1]); --j) records[j] = records[j - 1];
    records[j] = r;
  }
}

// Turns recorded names (identifier views and ranges of the wrapped text) into records of the
// caller's text: the name as written, sorted by start, positioned on the caller's text.
void finish_names(std::vector<TextRecord>& names, std::string_view wrapped,
                  std::string_view source, const support::LineIndex& lines,
                  std::forward_list<std::string>& texts) {
  for (TextRecord& n : names) {
    if (n.start_index < n.end_index && n.end_index <= wrapped.size()) {
      n.content = text_of(wrapped, source, n.start_index, n.end_index, texts);
    } else {
      n.content = texts.emplace_front(n.content);  // the identifier lives in the tree
    }
  }
  // Offsets in the wrapped text sort like the corrected ones: every name lies past the prefix.
  sort_by_start(names);
  for (TextRecord& n : names) move_onto_source(n, lines);
}

// The records of an outcome whose lists `out` holds already: names finished, comments found.
void finish_records(std::string_view wrapped, std::string_view source,
                    SafeExpressionRecords& out) {
  out.texts.clear();
  out.comments.clear();
  // Python's line breaks: "\n", "\r\n" and a lone "\r".
  const support::LineIndex lines(wrapped, support::LineBreaks::Universal);
  finish_names(out.used_variables, wrapped, source, lines, out.texts);
  finish_names(out.assigned_variables, wrapped, source, lines, out.texts);
  // Comments start at "#": without one, there are none.
  if (wrapped.find('#') == std::string_view::npos) return;
  for_each_comment(wrapped, [&](size_t p, size_t q) {
    const auto start = static_cast<uint32_t>(p);
    const auto end = static_cast<uint32_t>(q);
    CommentRecord c;
    c.token = TextRecord{text_of(wrapped, source, start, end, out.texts), start, end, {1, 1}};
    c.value = TextRecord{text_of(wrapped, source, start + 1, end, out.texts), start + 1, end,
                         {1, 1}};
    move_onto_source(c.token, lines);
    move_onto_source(c.value, lines);
    out.comments.push_back(c);
  });
}

Token owned(const TextRecord& r) {
  Token t;
  t.content = std::string(r.content);
  t.start_index = r.start_index;
  t.end_index = r.end_index;
  t.line_col = r.line_col;
  return t;
}

SafeExpressionNames owned_names(const SafeExpressionRecords& records) {
  SafeExpressionNames names;
  names.used_variables.reserve(records.used_variables.size());
  for (const TextRecord& r : records.used_variables) names.used_variables.push_back(owned(r));
  names.assigned_variables.reserve(records.assigned_variables.size());
  for (const TextRecord& r : records.assigned_variables) {
    names.assigned_variables.push_back(owned(r));
  }
  names.comments.reserve(records.comments.size());
  for (const CommentRecord& c : records.comments) {
    names.comments.push_back(Comment{owned(c.token), owned(c.value)});
  }
  return names;
}

}  // namespace

namespace {

// Python's tokenizer refuses a bracket opened inside this many open ones.
constexpr size_t kMaxNesting = 200;
constexpr std::string_view kTooManyNested = "SyntaxError: too many nested parentheses";

// A source this short cannot be rewritten into text nested past kMaxNesting: a name's call
// and the offsets inside it take two levels, and every further level of the output spends at
// least one byte of the source (most spend two: a bracket and its partner, "." and a name).
constexpr size_t kShortestDeepSource = 160;

// The bytes that bracket_nesting stops at; every other byte of the output (most of it: names,
// offsets, separators) costs one table look-up.
enum : uint8_t { kPlainByte = 0, kOpenBracket, kCloseBracket, kQuote };
constexpr std::array<uint8_t, 256> kNestingBytes = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {'(', '[', '{'}) t[c] = kOpenBracket;
  for (unsigned char c : {')', ']', '}'}) t[c] = kCloseBracket;
  t['\''] = t['"'] = kQuote;
  return t;
}();

// The deepest bracket nesting of printed Python text: strings are skipped, escapes and all.
size_t bracket_nesting(std::string_view text) {
  size_t depth = 0, deepest = 0;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    while (i < n && kNestingBytes[static_cast<unsigned char>(text[i])] == kPlainByte) ++i;
    if (i == n) break;
    const char c = text[i];
    switch (kNestingBytes[static_cast<unsigned char>(c)]) {
      case kOpenBracket: deepest = std::max(deepest, ++depth); break;
      case kCloseBracket:
        if (depth) --depth;
        break;
      default: {
        const bool triple = i + 2 < n && text[i + 1] == c && text[i + 2] == c;
        const size_t quotes = triple ? 3 : 1;
        for (i += quotes; i < n; ++i) {
          if (text[i] == '\\') {
            ++i;
          } else if (text[i] == c && (!triple || (i + 2 < n && text[i + 1] == c && text[i + 2] == c))) {
            i += quotes - 1;
            break;
          }
        }
      }
    }
  }
  return deepest;
}

// The refusal of printed sandbox text that Python would not compile, if any.
std::optional<Error> nesting_error(std::string_view printed) {
  if (bracket_nesting(printed) <= kMaxNesting) return std::nullopt;
  return failure(std::string(kTooManyNested));
}

// The refusal of a rewritten expression nested deeper than the oldest Python compiles, if any
// (after the brackets: Python's tokenizer counts those before its compiler runs).
std::optional<Error> depth_error(uint32_t depth) {
  if (depth <= detail::kMaxOutputDepth) return std::nullopt;
  return failure(std::string(detail::kTooDeepToCompile));
}

// A source this short cannot be rewritten into an expression nested past kMaxOutputDepth:
// each level of the rewritten expression but the last few stands for a token of the source.
constexpr size_t kShortestTooDeepSource = detail::kMaxOutputDepth / 2;

// The refusal of a tree that the sandbox walk accepted, parsed from a text wrapped with
// `prefix_len` bytes before it and two after, whose rewritten text would nest brackets deeper
// than Python compiles.
std::optional<Error> check_output_nesting(const pysyntax::Tree& tree, uint32_t prefix_len) {
  if (tree.source().size() <= kShortestDeepSource + prefix_len + kClose.size()) {
    return std::nullopt;
  }
  std::string printed;
  if (print_sandboxed(tree, prefix_len, printed)) return nesting_error(printed);
  // Nesting too deep for the direct printer: the rewritten tree of a copy, printed.
  pysyntax::Tree copy{std::string(tree.source())};
  if (!pysyntax::parse_into(copy).ok() || rewrite_for_sandbox(copy, prefix_len).error) {
    return std::nullopt;  // the walk over `tree` has decided such a text already
  }
  auto text = pysyntax::print_expression(copy, *copy.root());
  if (!text.ok()) return failure(std::string(kTooManyNested));
  return nesting_error(*text);
}

Error too_long(std::string_view source_text) {
  return failure(std::string("Parse error: expression is too long (") +
                 std::to_string(source_text.size()) + " bytes)");
}

// parse_wrapped_expression into `tree`, made from the wrapped text: the failure, if any.
std::optional<Error> parse_wrapped_into(pysyntax::Tree& tree, std::string_view source_text,
                                              uint32_t prefix_len,
                                              const pysyntax::ParseOptions& options = {}) {
  if (!support::fits_offsets(tree.source())) return too_long(source_text);
  auto parsed = pysyntax::parse_into(tree, options);
  if (parsed.ok()) return std::nullopt;
  const std::string display = parsed.error().display();
  const support::ByteRange range = range_in_source(parsed.error().range, source_text, prefix_len);
  auto moved = rewrite_byte_ranges(display, source_text, prefix_len);
  if (!moved.ok()) return failure("Parse error: " + moved.error(), range);
  return failure("Parse error: " + *moved, range);
}

// parse_wrapped_expression, the tree taking `wrapped` over.
support::Result<pysyntax::Tree, Error> parse_wrapped(std::string&& wrapped,
                                                     std::string_view source_text,
                                                     uint32_t prefix_len,
                                                     const pysyntax::ParseOptions& options) {
  pysyntax::Tree tree{std::move(wrapped)};
  if (auto error = parse_wrapped_into(tree, source_text, prefix_len, options)) {
    return support::make_err(std::move(*error));
  }
  return tree;
}

}  // namespace

support::Result<pysyntax::Tree, Error> parse_wrapped_expression(std::string_view wrapped,
                                                                std::string_view source_text,
                                                                uint32_t prefix_len) {
  return parse_wrapped(std::string(wrapped), source_text, prefix_len, {});
}

support::Result<pysyntax::Tree, Error> parse_wrapped_expression(
    std::string&& wrapped, std::string_view source_text, uint32_t prefix_len,
    const pysyntax::ParseOptions& options) {
  return parse_wrapped(std::move(wrapped), source_text, prefix_len, options);
}

namespace {

// The violation of a walk's outcome.
Error outcome_error(RewriteOutcome& outcome) {
  return failure(std::move(*outcome.error), outcome.error_range);
}

// A tree of the wrapped text "(\n" + source + "\n)", all its storage that which finished
// parses left; no text for a source too long to wrap.
pysyntax::Tree wrapped_tree(std::string_view source) {
  pysyntax::Tree tree = pysyntax::Tree::from_spares();
  if (source.size() > support::kMaxInputBytes - kOpen.size() - kClose.size()) return tree;
  std::string& wrapped = tree.mutable_source();
  wrapped.reserve(source.size() + kOpen.size() + kClose.size());
  wrapped.append(kOpen).append(source).append(kClose);
  return tree;
}

// The parse of the wrapped text (the tree's source), the common first step: built in place,
// as every caller keeps the tree where it stands.
struct WrappedParse {
  explicit WrappedParse(std::string_view source) : tree(wrapped_tree(source)) {
    if (tree.source().empty()) {
      error = too_long(source);
      return;
    }
    error = parse_wrapped_into(tree, source, kPrefixLen);
    if (error) return;
    // The wrapper's parentheses make a tuple of a bare one: none at all reads as `()`, and
    // a starred item (`*a, b`), which `eval` does not take bare, reads as `(*a, b)`.
    const pysyntax::Expr* root = tree.root();
    if (root && root->range.start == 0 && root->kind() == pysyntax::ExprKind::Tuple) {
      const auto& elts = root->as<pysyntax::TupleExpr>()->elts;
      if (elts.empty()) {
        refuse({"expected an expression", {root->range.end - 1, root->range.end}}, source);
        return;
      }
      for (const pysyntax::Expr* x : elts) {
        if (x->kind() != pysyntax::ExprKind::Starred) continue;
        refuse({"invalid syntax", {x->range.start, x->range.start + 1}}, source);
        return;
      }
    }
  }
  void refuse(const pysyntax::ParseError& e, std::string_view source) {
    auto moved = rewrite_byte_ranges(e.display(), source, kPrefixLen);
    error = failure("Parse error: " + (moved.ok() ? *moved : e.display()),
                    range_in_source(e.range, source, kPrefixLen));
  }
  pysyntax::Tree tree;
  std::optional<Error> error;
};

}  // namespace

support::Result<SafeExpression, Error> transform_safe_expression(std::string_view source) {
  WrappedParse parsed(source);
  if (parsed.error) return support::make_err(std::move(*parsed.error));
  RewriteOutcome outcome = rewrite_for_sandbox(parsed.tree, kPrefixLen);
  if (outcome.error) return support::make_err(outcome_error(outcome));
  if (source.size() > kShortestDeepSource) {
    auto printed = pysyntax::print_expression(parsed.tree, *parsed.tree.root());
    if (!printed.ok()) return support::make_err(failure(std::string(kTooManyNested)));
    if (auto error = nesting_error(*printed)) return support::make_err(std::move(*error));
  }
  if (auto error = depth_error(outcome.depth)) return support::make_err(std::move(*error));
  SafeExpressionRecords records;
  records.used_variables = std::move(outcome.used);
  records.assigned_variables = std::move(outcome.assigned);
  finish_records(parsed.tree.source(), source, records);
  SafeExpressionNames names = owned_names(records);
  return SafeExpression{std::move(parsed.tree), std::move(names.used_variables),
                        std::move(names.assigned_variables), std::move(names.comments)};
}

support::Result<support::Unit, Error> analyze_safe_expression_records(
    std::string_view source, SafeExpressionRecords& out) {
  out.used_variables.clear();
  out.assigned_variables.clear();
  out.comments.clear();
  out.texts.clear();
  if (plain_expression_records(source, out.used_variables)) return support::Unit{};
  out.used_variables.clear();
  WrappedParse parsed(source);
  if (parsed.error) return support::make_err(std::move(*parsed.error));
  RewriteOutcome storage;
  storage.used = std::move(out.used_variables);
  storage.assigned = std::move(out.assigned_variables);
  RewriteOutcome outcome = check_for_sandbox(parsed.tree, kPrefixLen, std::move(storage));
  out.used_variables = std::move(outcome.used);
  out.assigned_variables = std::move(outcome.assigned);
  if (!outcome.error) {
    auto error = check_output_nesting(parsed.tree, kPrefixLen);
    if (!error) error = depth_error(outcome.depth);
    if (error) outcome.error = error->message;
  }
  if (outcome.error) {
    out.used_variables.clear();
    out.assigned_variables.clear();
    return support::make_err(outcome_error(outcome));
  }
  finish_records(parsed.tree.source(), source, out);
  return support::Unit{};
}

std::optional<Error> check_whole_expression(pysyntax::Tree& tree, uint32_t prefix_len) {
  RewriteOutcome outcome = check_for_sandbox(tree, prefix_len);
  if (outcome.error) return outcome_error(outcome);
  if (auto error = check_output_nesting(tree, prefix_len)) return error;
  return depth_error(outcome.depth);
}

support::Result<support::Unit, Error> analyze_node_used_variables(
    pysyntax::Tree& tree, pysyntax::Expr& node, std::vector<TextRecord>& used) {
  RewriteOutcome storage;
  storage.used = std::move(used);
  RewriteOutcome outcome = check_node_for_sandbox(tree, node, std::move(storage));
  used = std::move(outcome.used);
  if (outcome.error) {
    used.clear();
    return support::make_err(outcome_error(outcome));
  }
  const std::string_view source = tree.source();
  for (TextRecord& n : used) {
    // The name as written; else its identifier, which lives in the tree.
    if (n.start_index < n.end_index && n.end_index <= source.size()) {
      n.content = source.substr(n.start_index, n.end_index - n.start_index);
    }
  }
  sort_by_start(used);
  return support::Unit{};
}

support::Result<SafeExpressionNames, Error> analyze_safe_expression(std::string_view source) {
  SafeExpressionRecords records;
  auto done = analyze_safe_expression_records(source, records);
  if (!done.ok()) return support::make_err(std::move(done).error());
  return owned_names(records);
}

support::Result<support::Unit, Error> safe_eval_source_into(std::string_view source,
                                                                  std::string& out) {
  if (print_plain_expression(source, out)) return support::Unit{};
  WrappedParse parsed(source);
  if (parsed.error) return support::make_err(std::move(*parsed.error));
  pysyntax::Tree& tree = parsed.tree;
  // The records are not part of the text. A violation, or nesting too deep for the direct
  // printer, takes the rewriting walk, which reports it.
  if (print_sandboxed(tree, kPrefixLen, out)) {
    if (source.size() > kShortestDeepSource) {
      if (auto error = nesting_error(out)) return support::make_err(std::move(*error));
    }
    // The printer does not count levels; for a long source the walk does.
    if (source.size() > kShortestTooDeepSource) {
      if (auto error = depth_error(measure_for_sandbox(tree, kPrefixLen).depth)) {
        return support::make_err(std::move(*error));
      }
    }
    return support::Unit{};
  }
  RewriteOutcome outcome = rewrite_for_sandbox(tree, kPrefixLen);
  if (outcome.error) return support::make_err(outcome_error(outcome));
  auto printed = pysyntax::print_expression(tree, *tree.root());
  // Only nesting beyond the printer's limit fails here; report it like the parser's own.
  if (!printed.ok()) return support::make_err(failure("Parse error: " + printed.error().message));
  out = std::move(printed).value();
  if (auto error = nesting_error(out)) return support::make_err(std::move(*error));
  if (auto error = depth_error(outcome.depth)) return support::make_err(std::move(*error));
  return support::Unit{};
}

support::Result<std::string, Error> safe_eval_source(std::string_view source) {
  std::string out;
  auto done = safe_eval_source_into(source, out);
  if (!done.ok()) return support::make_err(std::move(done).error());
  return out;
}

}  // namespace velto::safe_eval
