// Trailers: attribute access, calls with their arguments and subscripts with their slices;
// call chains with two or more attribute accesses after a call break before each `.`
// (the fluent layout) when they do not fit.

#include "pyformat/layout_walk.hpp"

namespace velto::pyformat::layout_walk {

namespace {

// Slice bounds that keep the colon tight: names, numbers and their unary forms, with or
// without parentheses.
bool is_simple_slice_bound(const Expr* e) {
  switch (e->kind()) {
    case ExprKind::Name: case ExprKind::NumberLiteral: case ExprKind::NoneLiteral:
    case ExprKind::BooleanLiteral: case ExprKind::EllipsisLiteral: case ExprKind::StringLiteral:
    case ExprKind::BytesLiteral:
      return true;
    case ExprKind::UnaryOp: {
      auto* u = e->as<UnaryOpExpr>();
      return u->op != UnaryOperator::Not && is_simple_slice_bound(u->operand);
    }
    default:
      return false;
  }
}

}  // namespace

// Whether a chain of calls, subscripts and attributes counts at least two attribute
// accesses after a call, a subscript or a parenthesized value: then, inside brackets, it
// breaks before each such `.` when it does not fit.
bool Layout::is_fluent(const Expr* e) const {
  int count = 0;
  while (true) {
    if (auto* a = e->as<AttributeExpr>()) {
      const Expr* v = a->value;
      // A number gets parentheses, which count as written ones when formatted again.
      if (v->parens || number_in_parens(v)) { ++count; break; }
      if (v->kind() == ExprKind::Call || v->kind() == ExprKind::Subscript) ++count;
      e = v;
    } else if (auto* c = e->as<CallExpr>()) {
      if (c->func->parens) break;
      e = c->func;
    } else if (auto* s = e->as<SubscriptExpr>()) {
      if (s->value->parens) break;
      e = s->value;
    } else {
      if (e->parens) ++count;
      break;
    }
    if (e->parens) break;
  }
  return count >= 2;
}

// `1 .real` needs its blank or parentheses: the value of an attribute that is a number
// gets parentheses. A comment before the `.` ends the line there, which does as well.
bool Layout::number_in_parens(const Expr* v) const {
  return v->parens == 0 && v->kind() == ExprKind::NumberLiteral &&
         v->as<NumberLiteralExpr>()->kind != NumberKind::Complex &&
         !has_comments_in(v->range.end, tok_offset_from(v->range.end));
}

void Layout::postfix(const Expr* e) {
  if (!fluent_ && paren_depth_ > 0 && is_fluent(e)) {
    fluent_ = true;
    gbegin(e->range.end);
    postfix_inner(e);
    gend();
    fluent_ = false;
    return;
  }
  postfix_inner(e);
}

void Layout::postfix_inner(const Expr* e) {
  if (auto* a = e->as<AttributeExpr>()) {
    const Expr* v = a->value;
    bool number = number_in_parens(v);
    if (number) {
      added_parens(v->range.end, [&] { expr(v); });
    } else {
      chain_part(v);
    }
    if (fluent_ && (v->parens || number || v->kind() == ExprKind::Call || v->kind() == ExprKind::Subscript)) {
      soft_line();
    }
    // A comment before the `.` stays after the value, one after it stays after it.
    break_after_trailing_comment();
    tok_next(v->outer_range.end, ".");
    break_after_trailing_comment();
    tok(a->attr.range.start, text(a->attr.range));
    return;
  }
  // A comment between a value and its call or subscript brackets stays after the value.
  if (auto* c = e->as<CallExpr>()) {
    chain_part(c->func);
    break_after_trailing_comment();
    arguments(c->arguments);
    return;
  }
  auto& s = *e->as<SubscriptExpr>();
  chain_part(s.value);
  break_after_trailing_comment();
  uint32_t open = tok_offset_from(s.value->outer_range.end);
  uint32_t close = e->range.end - 1;
  bracketed(open, "[", [&] {
    auto* tup = s.slice->as<TupleExpr>();
    if (tup && !tup->parenthesized && s.slice->parens == 0) {
      // A one-element tuple keeps the comma it was written with, as an ordinary comma.
      const TextRange* last = tok_before(close);
      bool comma = tup->elts.size() == 1 && last && text(*last) == "," &&
                   last->start >= tup->elts[0]->outer_range.end;
      expr_list(tup->elts, close, comma);
    } else {
      // Parentheses around a parenthesized tuple are redundant here.
      expr(s.slice, false, tup && tup->parenthesized);
    }
  }, close, "]");
}

// A link of a call chain: keeps the fluent layout going through unparenthesized links.
void Layout::chain_part(const Expr* v) {
  if (fluent_ && v->parens == 0 &&
      (v->kind() == ExprKind::Call || v->kind() == ExprKind::Attribute || v->kind() == ExprKind::Subscript)) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) {
      failed_ = true;
      return;
    }
    postfix_inner(v);
    return;
  }
  bool saved = fluent_;
  fluent_ = false;
  expr(v);
  fluent_ = saved;
}

void Layout::arguments(const Arguments& args) {
  uint32_t open = args.range.start;
  uint32_t close = args.range.end - 1;
  // Positional and keyword arguments in source order.
  struct Arg { uint32_t start, end; const Expr* positional; const Keyword* keyword; };
  std::vector<Arg> all;
  for (const Expr* a : args.args) all.push_back(Arg{a->outer_range.start, a->outer_range.end, a, nullptr});
  for (const Keyword& k : args.keywords) all.push_back(Arg{k.range.start, k.range.end, nullptr, &k});
  std::sort(all.begin(), all.end(), [](const Arg& x, const Arg& y) { return x.start < y.start; });
  if (all.empty()) {
    empty_brackets(open, "(", close, ")");
    return;
  }
  if (all.size() == 1 && all[0].positional) {
    auto* g = all[0].positional->as<GeneratorExpr>();
    if (g && !g->parenthesized && all[0].positional->parens == 0) {
      bracketed(open, "(", [&] { generator_body(all[0].positional); }, close, ")");
      return;
    }
  }
  bracketed(open, "(", [&] {
    gbegin(close);
    comma_list(
        all.size(), [&](size_t i) { return all[i].start; }, [&](size_t i) { return all[i].end; },
        [&](size_t i) {
          if (all[i].positional) {
            expr(all[i].positional, all.size() == 1);
            return;
          }
          const Keyword& k = *all[i].keyword;
          if (k.arg) {
            tok(k.arg->range.start, text(k.arg->range));
            tok_next(k.arg->range.end, "=");
          } else {
            tok(k.range.start, "**");
          }
          expr(k.value);
        },
        close);
    gend();
  }, close, ")");
}

void Layout::slice(const Expr* e) {
  auto& s = *e->as<SliceExpr>();
  bool spaced = (s.lower && !is_simple_slice_bound(s.lower)) || (s.upper && !is_simple_slice_bound(s.upper)) ||
                (s.step && !is_simple_slice_bound(s.step));
  // The slice's own colons: the first after the lower bound, the second after the upper
  // bound or the first colon (bounds may hold colons of their own, as lambdas do).
  std::vector<uint32_t> colons;
  auto colon_from = [&](uint32_t from) {
    const TextRange* r = tok_from(from);
    if (r && r->start < e->range.end && text(*r) == ":") colons.push_back(r->start);
  };
  colon_from(s.lower ? s.lower->outer_range.end : e->range.start);
  if (!colons.empty()) colon_from(s.upper ? s.upper->outer_range.end : colons[0] + 1);
  if (s.lower) expr(s.lower);
  if (spaced && s.lower) d_->space();
  tok(colons.empty() ? e->range.start : colons[0], ":");
  if (s.upper) {
    if (spaced) d_->space();
    expr(s.upper);
  }
  if (colons.size() > 1 || s.step) {
    if (spaced && s.upper) d_->space();
    tok(colons.size() > 1 ? colons[1] : e->range.end, ":");
    if (s.step) {
      if (spaced) d_->space();
      expr(s.step);
    }
  }
}

}  // namespace velto::pyformat::layout_walk
