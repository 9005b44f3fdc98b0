/*
 * Sends template expressions and `y-for` clauses to the language back end held by the parse
 * context, then rebases the names and comments it returns onto the template's tokens. When the
 * back end refuses an input, the refusal becomes a TemplateParseError placed on the grammar span,
 * on the back end's range within `each`, or on the whole token. analyze_each also refuses a loop
 * target defined twice. The build_* functions turn grammar matches into text, expression and
 * comment nodes; of these, only build_expression calls the back end.
 */
#include "template_parser/parser/expressions.hpp"

#include <optional>

#include "template_parser/rules/view_set.hpp"

namespace velto::template_parser::parser {

namespace {

// The words that begin the Python back end's refusals.
constexpr std::string_view kUnparsable = "Parse error: ";
constexpr std::string_view kRefused = "Validation Error: ";
constexpr std::string_view kUncompilable = "SyntaxError: ";

// Places the error on grammar_span when one is given, and otherwise on the whole expression token.
TemplateParseError expression_error(const lang::BackendError& refused, const ast::Token& expression,
                                    std::optional<RelativeSpan> grammar_span,
                                    const ParseContext& ctx) {
  std::string message = "Failed to parse expression: " + refused.reason;
  if (grammar_span) {
    return error_at(std::move(message), grammar_span->start, grammar_span->end, ctx);
  }
  return error_at_token(std::move(message), expression, ctx);
}

TemplateParseError each_error(const lang::BackendError& refused, const ast::Token& each,
                              const ParseContext& ctx) {
  std::string message = "Failed to parse 'each' attribute: " + refused.reason;
  // The back end's range counts from the start of the clause text, so the token's start index is
  // added; a range of (4, 7) on a token starting at 20 gives bytes 24 to 27.
  if (const auto& range = refused.range) {
    const uint32_t start = each.start_index();
    return error_at_absolute(std::move(message), start + range->first, start + range->second,
                             ctx);
  }
  return error_at_token(std::move(message), each, ctx);
}

ExpressionNames expression_names(lang::ExpressionAnalysis&& analysis,
                                 const ast::Token& expression) {
  ExpressionNames out;
  out.used_variables = std::move(analysis.used_variables);
  out.comments = std::move(analysis.comments);
  // The back end reports positions within the text it was given, so every name and comment is
  // rebased against the token that text came from.
  for (ast::Token& t : out.used_variables) rebase_token(t, expression);
  for (ast::Comment& c : out.comments) rebase_comment(c, expression);
  return out;
}

}  // namespace

ParseResult<ExpressionNames> analyze_expression(const ast::Token& expression,
                                                std::optional<RelativeSpan> grammar_span,
                                                const ParseContext& ctx) {
  auto analysis = ctx.backend->parse_expression(expression.content);
  if (!analysis) return fail(expression_error(analysis.error(), expression, grammar_span, ctx));
  return expression_names(std::move(analysis).value(), expression);
}

ParseResult<ExpressionNames> analyze_loop_value(const ast::Token& value, const ParseContext& ctx) {
  auto analysis = ctx.backend->parse_expression(value.content);
  if (analysis) return expression_names(std::move(analysis).value(), value);
  // A back end that reads no expression refuses it in fixed words, which stand.
  const std::string_view reason = analysis.error().reason;
  // A reason in none of the three fixed forms is reported as an expression failure straight away,
  // and the clause reading is not tried.
  if (!reason.starts_with(kUnparsable) && !reason.starts_with(kRefused) &&
      !reason.starts_with(kUncompilable)) {
    return fail(expression_error(analysis.error(), value, std::nullopt, ctx));
  }
  // This is taken before the clause reading, because only a value the expression parser could not
  // parse at all may be accepted as a clause.
  const bool unparsable = reason.starts_with(kUnparsable);
  auto loop = ctx.backend->for_loop_variables(value.content);
  if (loop) {
    // A starred target (`head, *tail in rows`) is no expression; a filter on the first
    // clause reads as a conditional expression without its `else`, and stays refused so.
    if (unparsable && !loop->first_clause_filtered) return ExpressionNames{};
  } else if (!loop.error().reason.starts_with(kUnparsable)) {
    // A clause refused for what it holds: the words and place of `each`.
    return fail(each_error(loop.error(), value, ctx));
  }
  // Reached when the clause parses but the expression was refused for another reason, when the
  // first clause is filtered, or when neither reading parses; in every one of these cases the
  // expression's refusal is given.
  return fail(expression_error(analysis.error(), value, std::nullopt, ctx));
}

ParseResult<EachNames> analyze_each(const ast::Token& each, const ParseContext& ctx) {
  auto loop = ctx.backend->for_loop_variables(each.content);
  if (!loop) return fail(each_error(loop.error(), each, ctx));
  EachNames out;
  out.loop_variables = std::move(loop->loop_variables);
  out.used_variables = std::move(loop->used_variables);
  rules::ViewSet defined;
  rules::NormalForms normal;
  for (ast::Token& t : out.loop_variables) {
    rebase_token(t, each);
    // Targets are compared after normal.of, and insert returning false on a repeat makes the
    // second occurrence the one reported. Because the token was rebased first, the error points
    // into the template.
    if (!defined.insert(normal.of(t.content))) {
      return fail(error_at_token("Cannot define variable '" + t.content +
                                     "' more than once in a '<y-for>' clause. Use a distinct "
                                     "name for each loop target.",
                                 t, ctx));
    }
  }
  for (ast::Token& t : out.used_variables) rebase_token(t, each);
  return out;
}

ast::Text build_text(const GrammarMatch& match, const ParseContext& ctx) {
  ast::Text text;
  text.token = token_of(match, ctx);
  return text;
}

ParseResult<ast::Expr> build_expression(const GrammarMatch& match, const ParseContext& ctx) {
  ast::Expr expr;
  expr.token = token_of(match, ctx);
  // Only the first child besides the comments is read.
  std::optional<GrammarMatch> first;
  std::vector<ast::Comment> spacing;  // allocates only for a comment
  // Comment children are gathered into spacing; every other child reaches the callback, which
  // keeps only the first.
  auto split = split_children_each(match, spacing, ctx, [&](const GrammarMatch& child) {
    if (!first) first = child;
  });
  if (!split) return fail(std::move(split).error());
  // A python_expr match with no child other than comments is reported at the match itself.
  if (!first) return fail(error_at_match("python_expr should contain python_expr", match, ctx));
  const GrammarMatch inner = *first;
  expr.value = token_of(inner, ctx);
  // Passing the inner match's span lets a back-end refusal without its own place point at the
  // expression's grammar span rather than the whole token.
  auto names = analyze_expression(expr.value, RelativeSpan{start_of(inner), end_of(inner)}, ctx);
  if (!names) return fail(std::move(names).error());
  expr.used_variables = std::move(names->used_variables);
  // Comments found between the braces come first, then those inside the expression. When there are
  // none of the former, the back end's list is moved over whole.
  if (spacing.empty()) {
    expr.comments = std::move(names->comments);
  } else {
    expr.comments.reserve(spacing.size() + names->comments.size());
    expr.comments.insert(expr.comments.end(), std::make_move_iterator(spacing.begin()),
                         std::make_move_iterator(spacing.end()));
    expr.comments.insert(expr.comments.end(), std::make_move_iterator(names->comments.begin()),
                         std::make_move_iterator(names->comments.end()));
  }
  return expr;
}

ParseResult<ast::Comment> build_template_comment(const GrammarMatch& match, const ParseContext& ctx) {
  ast::Comment c;
  c.token = token_of(match, ctx);
  // A template comment with content has exactly one child, which must be template_comment_content.
  // One without content has no child, and its value is cut from the comment's own token instead.
  if (has_children(match)) {
    const GrammarMatch child = first_child(match);
    auto st = expect_rule(child, GrammarRule::template_comment_content, ctx);
    if (!st) return fail(std::move(st).error());
    c.value = token_of(child, ctx);
  } else {
    c.value = sub_token(c.token, 2, 2, ctx.tokens);
  }
  return c;
}

ParseResult<HtmlComment> build_html_comment(const GrammarMatch& match, const ParseContext& ctx) {
  HtmlComment out;
  out.comment.token = token_of(match, ctx);
  auto child = expect_single_child(match, GrammarRule::html_comment_content, ctx);
  if (!child) return fail(std::move(child).error());
  out.comment.value = token_of(*child, ctx);
  // The text node shares the comment's token, so both nodes cover the same bytes.
  out.text.token = out.comment.token;
  return out;
}

}  // namespace velto::template_parser::parser
