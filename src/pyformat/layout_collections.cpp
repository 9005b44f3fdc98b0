// Collections: list, set and dict displays, tuples (bare and parenthesized), list, set and
// dict comprehensions and generator expressions with their `for` and `if` clauses, and the
// loop targets of those clauses.

#include "pyformat/layout_walk.hpp"

namespace velto::pyformat::layout_walk {

void Layout::set_display(const Expr* e) {
  auto& s = *e->as<SetExpr>();
  uint32_t close = e->range.end - 1;
  bracketed(e->range.start, "{", [&] { expr_list(s.elts, close); }, close, "}");
}

void Layout::list_display(const Expr* e) {
  auto& l = *e->as<ListExpr>();
  uint32_t close = e->range.end - 1;
  if (l.elts.empty()) { empty_brackets(e->range.start, "[", close, "]"); return; }
  bracketed(e->range.start, "[", [&] { expr_list(l.elts, close); }, close, "]");
}

void Layout::dict(const Expr* e) {
  auto& d = *e->as<DictExpr>();
  uint32_t close = e->range.end - 1;
  if (d.items.empty()) { empty_brackets(e->range.start, "{", close, "}"); return; }
  bracketed(e->range.start, "{", [&] {
    comma_list(
        d.items.size(),
        [&](size_t i) { return d.items[i].key ? d.items[i].key->outer_range.start : d.items[i].value->outer_range.start; },
        [&](size_t i) { return d.items[i].value->outer_range.end; },
        [&](size_t i) {
          const DictItem& it = d.items[i];
          if (!it.key) {
            tok(tok_before(it.value->outer_range.start)->start, "**");
            expr(it.value);
            return;
          }
          key_colon(it.key);
          expr(it.value);
        },
        close);
  }, close, "}");
}

// A dict key and its colon: a comment before the colon stays after the key, one after it
// after it.
void Layout::key_colon(const Expr* key) {
  expr(key);
  break_after_trailing_comment();
  tok_next(key->outer_range.end, ":");
  if (!break_after_trailing_comment()) d_->space();
}

void Layout::tuple(const Expr* e) {
  auto& t = *e->as<TupleExpr>();
  if (!t.parenthesized) {
    // Bare tuples stand where brackets hold them (subscripts, loop targets) or flat.
    uint32_t end = e->range.end;
    const TextRange* after = tok_from(end);
    expr_list(t.elts, after ? after->start : end, t.elts.size() == 1);
    return;
  }
  uint32_t close = e->range.end - 1;
  if (t.elts.empty()) { empty_brackets(e->range.start, "(", close, ")"); return; }
  bracketed(e->range.start, "(", [&] { expr_list(t.elts, close, t.elts.size() == 1); }, close, ")");
}

template <class F>
void Layout::comprehension(const Expr* e, std::string_view open, std::string_view close, F&& elt,
                           const std::vector<Comprehension>& gens) {
  uint32_t close_off = e->range.end - 1;
  bracketed(e->range.start, open, [&] {
    gbegin(close_off);
    elt();
    clauses(gens);
    gend();
  }, close_off, close);
}

void Layout::list_comp(const Expr* e) {
  auto& c = *e->as<ListCompExpr>();
  comprehension(e, "[", "]", [&] { expr(c.elt); }, c.generators);
}

void Layout::set_comp(const Expr* e) {
  auto& c = *e->as<SetCompExpr>();
  comprehension(e, "{", "}", [&] { expr(c.elt); }, c.generators);
}

void Layout::dict_comp(const Expr* e) {
  auto& c = *e->as<DictCompExpr>();
  comprehension(e, "{", "}", [&] {
    key_colon(c.key);
    expr(c.value);
  }, c.generators);
}

void Layout::clauses(const std::vector<Comprehension>& gens) {
  for (const Comprehension& c : gens) {
    soft_line_or_space();
    if (c.is_async) {
      tok(c.range.start, "async");
      d_->space();
      tok_next(c.range.start + 5, "for");
    } else {
      tok(c.range.start, "for");
    }
    // A comment after `for`, `in` or `if`, or before `in`, stays there and what follows
    // starts the next line, as after `else`: moved to the end of the clause, it would
    // follow another token.
    if (!break_after_trailing_comment()) d_->space();
    target(c.target);
    if (!break_after_trailing_comment()) d_->space();
    tok_next(c.target->outer_range.end, "in");
    if (!break_after_trailing_comment()) d_->space();
    expr(c.iter);
    uint32_t prev = c.iter->outer_range.end;
    for (const Expr* cond : c.ifs) {
      soft_line_or_space();
      tok_next(prev, "if");
      if (!break_after_trailing_comment()) d_->space();
      expr(cond);
      prev = cond->outer_range.end;
    }
  }
}

// A loop target: a bare tuple stays on one line.
void Layout::target(const Expr* t) {
  auto* tup = t->as<TupleExpr>();
  if (!tup || tup->parenthesized || t->parens) {
    expr(t);
    return;
  }
  if (tup->elts.size() == 1) {
    added_parens(t->range.end, [&] { tuple(t); });
    return;
  }
  int saved = paren_depth_;
  paren_depth_ = 0;
  for (size_t i = 0; i < tup->elts.size(); ++i) {
    expr(tup->elts[i]);
    if (i + 1 < tup->elts.size()) flat_comma(tup->elts[i]->outer_range.end);
  }
  const TextRange* after = tok_from(tup->elts.back()->outer_range.end);
  if (after && text(*after) == "," && after->end <= t->range.end) tok(after->start, ",");
  paren_depth_ = saved;
}

// The comma after `after` in a list that stays on one line (loop targets, lambda
// parameters); a comment after it ends the line there. Returns the comma's end.
uint32_t Layout::flat_comma(uint32_t after) {
  const TextRange* comma = tok_from(after);
  tok(comma ? comma->start : after, ",");
  if (!deferred_comments_.empty()) {
    settle();
    d_->hard_line();
  } else {
    d_->space();
  }
  return comma ? comma->end : after;
}

void Layout::generator_body(const Expr* e) {
  auto& g = *e->as<GeneratorExpr>();
  gbegin(e->range.end);
  expr(g.elt);
  clauses(g.generators);
  gend();
}

}  // namespace velto::pyformat::layout_walk
