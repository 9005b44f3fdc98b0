#include "safe_eval/safe_expression.hpp"

#include <algorithm>

#include "pysyntax/parser.hpp"
#include "pysyntax/printer.hpp"
#include "safe_eval/comments.hpp"
#include "safe_eval/parse_error_ranges.hpp"
#include "safe_eval/rewriting.hpp"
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

// Line and column of offsets asked for in ascending order (records sorted by start,
// comments in text order), by the rules of support::LineIndex with LineBreaks::Universal: one
// forward scan of the text per list, with no index to build for a short expression. An
// offset before the previous answer scans again from the start.
class Locator {
 public:
  explicit Locator(std::string_view text) : text_(text) {}

  std::pair<uint32_t, uint32_t> line_col(uint32_t offset) {
    if (offset > text_.size()) offset = static_cast<uint32_t>(text_.size());
    if (offset < offset_) {
      offset_ = 0;
      line_ = 1;
      col_ = 1;
    }
    for (; offset_ < offset; ++offset_) {
      const unsigned char c = static_cast<unsigned char>(text_[offset_]);
      // "\r\n" is one break, read at its "\n": an offset between the two is one column
      // past the "\r" on its line.
      const bool crlf = c == '\r' && offset_ + 1 < text_.size() && text_[offset_ + 1] == '\n';
      if (c == '\n' || (c == '\r' && !crlf)) {
        ++line_;
        col_ = 1;
      } else {
        col_ += !support::is_utf8_continuation(c);
      }
    }
    return {line_, col_};
  }

 private:
  std::string_view text_;
  uint32_t offset_ = 0, line_ = 1, col_ = 1;
};

// Moves a position of the wrapped text onto the caller's text: the wrapper's "(" line comes
// first, and the expression's first line starts right after it, so columns stay.
void move_onto_source(Token& t, Locator& locate) {
  auto [line, col] = locate.line_col(t.start_index);
  t.line_col = {line > 1 ? line - 1 : 1, col};
  t.start_index = floor_sub(t.start_index, kPrefixLen);
  t.end_index = floor_sub(t.end_index, kPrefixLen);
}

std::vector<Token> to_tokens(const std::vector<RecordedName>& names, std::string_view wrapped) {
  std::vector<Token> out;
  out.reserve(names.size());
  for (const RecordedName& n : names) {
    Token t;
    t.content = n.start < n.end && n.end <= wrapped.size()
                    ? std::string(wrapped.substr(n.start, n.end - n.start))
                    : n.name;
    t.start_index = n.start;
    t.end_index = n.end;
    out.push_back(std::move(t));
  }
  // Offsets in the wrapped text sort like the corrected ones: every name lies past the prefix.
  std::stable_sort(out.begin(), out.end(), [](const Token& a, const Token& b) {
    return a.start_index < b.start_index;
  });
  Locator locate(wrapped);
  for (Token& t : out) move_onto_source(t, locate);
  return out;
}

}  // namespace

namespace {

// parse_wrapped_expression, the tree taking `wrapped` over.
support::Result<pysyntax::Tree, std::string> parse_wrapped(std::string&& wrapped,
                                                           std::string_view source_text,
                                                           uint32_t prefix_len) {
  if (!support::fits_offsets(wrapped)) {
    return support::make_err(std::string("Parse error: expression is too long (") +
                             std::to_string(source_text.size()) + " bytes)");
  }
  auto parsed = pysyntax::parse_owned_expression(std::move(wrapped));
  if (parsed.ok()) return std::move(parsed).value();
  const std::string display = parsed.error().display();
  auto moved = rewrite_byte_ranges(display, source_text, prefix_len);
  if (!moved.ok()) return support::make_err("Parse error: " + moved.error());
  return support::make_err("Parse error: " + *moved);
}

}  // namespace

support::Result<pysyntax::Tree, std::string> parse_wrapped_expression(std::string_view wrapped,
                                                                      std::string_view source_text,
                                                                      uint32_t prefix_len) {
  return parse_wrapped(std::string(wrapped), source_text, prefix_len);
}

namespace {

// The parse of the wrapped text "(\n" + source + "\n)" (the tree's source): the common
// first step.
support::Result<pysyntax::Tree, std::string> parse_source(std::string_view source) {
  if (source.size() > support::kMaxInputBytes - kOpen.size() - kClose.size()) {
    return support::make_err(std::string("Parse error: expression is too long (") +
                             std::to_string(source.size()) + " bytes)");
  }
  std::string wrapped = pysyntax::take_spare_text();
  wrapped.reserve(source.size() + kOpen.size() + kClose.size());
  wrapped.append(kOpen).append(source).append(kClose);

  auto parsed = parse_wrapped(std::move(wrapped), source, kPrefixLen);
  if (!parsed.ok()) return support::make_err(std::move(parsed).error());

  // A text with no expression leaves only the wrapper's parentheses, which read as `()`.
  const pysyntax::Expr* root = parsed->root();
  if (root && root->range.start == 0 && root->kind() == pysyntax::ExprKind::Tuple &&
      root->as<pysyntax::TupleExpr>()->elts.empty()) {
    const pysyntax::ParseError missing{"expected an expression",
                                       {root->range.end - 1, root->range.end}};
    auto moved = rewrite_byte_ranges(missing.display(), source, kPrefixLen);
    return support::make_err("Parse error: " + (moved.ok() ? *moved : missing.display()));
  }
  return std::move(parsed).value();
}

// The records of `outcome`, positioned on the caller's text.
SafeExpressionNames names_of(const RewriteOutcome& outcome, std::string_view wrapped) {
  SafeExpressionNames names;
  names.used_variables = to_tokens(outcome.used, wrapped);
  names.assigned_variables = to_tokens(outcome.assigned, wrapped);
  // Comments start at "#": without one, there are none, and no line index is needed.
  if (wrapped.find('#') != std::string_view::npos) {
    const support::LineIndex lines(wrapped, support::LineBreaks::Universal);
    names.comments = scan_comments(wrapped, lines);
  }
  Locator locate(wrapped);
  for (Comment& c : names.comments) {
    move_onto_source(c.token, locate);
    move_onto_source(c.value, locate);
  }
  return names;
}

}  // namespace

support::Result<SafeExpression, std::string> transform_safe_expression(std::string_view source) {
  auto parsed = parse_source(source);
  if (!parsed.ok()) return support::make_err(std::move(parsed).error());
  RewriteOutcome outcome = rewrite_for_sandbox(*parsed, kPrefixLen);
  if (outcome.error) return support::make_err(std::move(*outcome.error));
  SafeExpressionNames names = names_of(outcome, parsed->source());
  return SafeExpression{std::move(parsed).value(), std::move(names.used_variables),
                        std::move(names.assigned_variables), std::move(names.comments)};
}

support::Result<SafeExpressionNames, std::string> analyze_safe_expression(std::string_view source) {
  auto parsed = parse_source(source);
  if (!parsed.ok()) return support::make_err(std::move(parsed).error());
  RewriteOutcome outcome = check_for_sandbox(*parsed, kPrefixLen);
  if (outcome.error) return support::make_err(std::move(*outcome.error));
  return names_of(outcome, parsed->source());
}

support::Result<std::string, std::string> safe_eval_source(std::string_view source) {
  auto parsed = parse_source(source);
  if (!parsed.ok()) return support::make_err(std::move(parsed).error());
  // The records are not part of the text. A violation, or nesting too deep for the direct
  // printer, takes the rewriting walk, which reports it.
  if (auto printed = print_sandboxed(*parsed, kPrefixLen)) return std::move(*printed);
  RewriteOutcome outcome = rewrite_for_sandbox(*parsed, kPrefixLen);
  if (outcome.error) return support::make_err(std::move(*outcome.error));
  const pysyntax::Tree& tree = *parsed;
  auto printed = pysyntax::print_expression(tree, *tree.root());
  // Only nesting beyond the printer's limit fails here; report it like the parser's own.
  if (!printed.ok()) return support::make_err("Parse error: " + printed.error());
  return std::move(printed).value();
}

}  // namespace velto::safe_eval
