// Expressions led or joined by keywords, and named expressions: `lambda` (parameters on one
// line, the body in parentheses only when it breaks), conditional expressions (`a if b else
// c`, chained through their `else` branches), `:=`, `await`, `yield` and `yield from`.

#include "pyformat/layout_walk.hpp"

namespace velto::pyformat::layout_walk {

void Layout::named(const Expr* e) {
  auto& n = *e->as<NamedExpr>();
  group_begin(n.target->outer_range.end);
  expr(n.target);
  sl_or_space();
  group_end();
  tok_next(n.target->outer_range.end, ":=");
  if (!break_after_trailing_comment()) d_->space();
  expr(n.value);
}

void Layout::if_expr(const Expr* e) {
  group_begin(e->range.end);
  const Expr* cur = e;
  expr(cur->as<IfExpr>()->body);
  // An unparenthesized conditional in the `else` branch continues the same chain.
  while (true) {
    auto& x = *cur->as<IfExpr>();
    sl_or_space();
    tok_next(x.body->outer_range.end, "if");
    if (!break_after_trailing_comment()) d_->space();
    expr(x.test);
    sl_or_space();
    tok_next(x.test->outer_range.end, "else");
    if (!break_after_trailing_comment()) d_->space();
    if (x.orelse->kind() == ExprKind::If && x.orelse->parens == 0) {
      cur = x.orelse;
      expr(cur->as<IfExpr>()->body);
      continue;
    }
    expr(x.orelse);
    break;
  }
  group_end();
}

void Layout::parameter(const Parameter& p, std::string_view star) {
  tok(p.range.start, std::string(star) + std::string(text(p.name.range)));
  if (p.default_value) {
    tok_next(p.name.range.end, "=");
    expr(p.default_value);
  }
}

void Layout::lambda(const Expr* e) {
  auto& l = *e->as<LambdaExpr>();
  tok(e->range.start, "lambda");
  if (l.parameters && !l.parameters->empty()) {
    d_->space();
    const Parameters& ps = *l.parameters;
    // Parameters stay on one line; a comment after a comma ends the line there.
    uint32_t at = ps.range.start;
    bool first = true;
    auto sep = [&] {
      if (!first) at = flat_comma(at);
      first = false;
    };
    auto param = [&](const Parameter& p, std::string_view star) {
      sep();
      parameter(p, star);
      at = p.range.end;
    };
    auto marker = [&](std::string_view m) {
      sep();
      const TextRange* r = tok_from(at);
      tok(r ? r->start : at, m);
      if (r) at = r->end;
    };
    for (auto& p : ps.posonly) param(p, "");
    if (!ps.posonly.empty()) marker("/");
    for (auto& p : ps.args) param(p, "");
    if (ps.vararg) param(*ps.vararg, "*");
    else if (!ps.kwonly.empty()) marker("*");
    for (auto& p : ps.kwonly) param(p, "");
    if (ps.kwarg) param(*ps.kwarg, "**");
  }
  // The colon is the token before the body (the parameters' range need not reach it: a
  // trailing comma or `**` parameter).
  const TextRange* colon = tok_before(l.body->outer_range.start);
  // A comment before it stays after the parameters.
  break_after_trailing_comment();
  tok(colon ? colon->start : e->range.start, ":");
  d_->space();
  // Written parentheses around the body are dropped, except where the body needs them or
  // brings brackets of its own.
  const Expr* body = l.body;
  auto k = body->kind();
  if (body->parens && (k == ExprKind::Yield || k == ExprKind::YieldFrom || k == ExprKind::Named)) {
    expr(body);
    return;
  }
  // So do parentheses with a comment after the opening one (which stay, see expr()) or
  // before or after the closing one (which trails the body, inside them, or them).
  if (has_own_brackets(body) ||
      (body->parens && (has_comments_in(body->outer_range.start, body->range.start) ||
                        has_comments_in(body->range.end, tok_offset_from(body->outer_range.end))))) {
    expr(body);
    return;
  }
  // A call or subscript keeps its brackets on the first line when that line fits.
  bool own_break = (k == ExprKind::Call || k == ExprKind::Subscript) && !is_fluent(body);
  optional_parens(body->outer_range.end, [&] { expr(body, false, true); }, own_break ? kGroupFirstLine : 0);
}

void Layout::await_expr(const Expr* e) {
  // A comment after a keyword stays after it (see break_after_trailing_comment).
  tok(e->range.start, "await");
  if (!break_after_trailing_comment()) d_->space();
  const Expr* v = e->as<AwaitExpr>()->value;
  expr(v, false, is_primary(v));
}

void Layout::yield_expr(const Expr* e) {
  tok(e->range.start, "yield");
  if (const Expr* v = e->as<YieldExpr>()->value) {
    if (!break_after_trailing_comment()) d_->space();
    auto* tup = v->as<TupleExpr>();
    if (tup && !tup->parenthesized && v->parens == 0 && paren_depth_ > 0) {
      // A yielded tuple gets parentheses when it breaks.
      optional_parens(v->range.end, [&] { tuple(v); });
    } else {
      expr(v);
    }
  }
}

void Layout::yield_from(const Expr* e) {
  tok(e->range.start, "yield");
  if (!break_after_trailing_comment()) d_->space();
  tok_next(e->range.start + 5, "from");
  if (!break_after_trailing_comment()) d_->space();
  expr(e->as<YieldFromExpr>()->value);
}

}  // namespace velto::pyformat::layout_walk
