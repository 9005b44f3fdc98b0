// Operator chains: binary, boolean and comparison operators flattened into one chain that
// breaks at its loosest operators first (tighter runs form groups of their own), with `**`
// hugging simple operands and implicit concatenations as operands; unary operators.

#include <variant>

#include "pyformat/layout_walk.hpp"

namespace velto::pyformat::layout_walk {

namespace {

bool is_binary_like(const Expr* e) {
  auto k = e->kind();
  return k == ExprKind::BinOp || k == ExprKind::BoolOp || k == ExprKind::Compare;
}

int precedence(Operator op) {
  switch (op) {
    case Operator::BitOr: return 5;
    case Operator::BitXor: return 6;
    case Operator::BitAnd: return 7;
    case Operator::LShift: case Operator::RShift: return 8;
    case Operator::Add: case Operator::Sub: return 9;
    case Operator::Pow: return 12;
    default: return 10;  // * @ / // %
  }
}

// Operands of `**` that hug the operator: names, numbers, None, booleans, attribute chains
// of names, and unary minus, plus or invert of such an operand.
bool is_simple_power_operand(const Expr* e) {
  if (e->parens) return false;
  switch (e->kind()) {
    case ExprKind::Name: case ExprKind::NumberLiteral: case ExprKind::NoneLiteral:
    case ExprKind::BooleanLiteral:
      return true;
    case ExprKind::UnaryOp: {
      auto* u = e->as<UnaryOpExpr>();
      return u->op != UnaryOperator::Not && is_simple_power_operand(u->operand);
    }
    case ExprKind::Attribute: {
      const Expr* v = e;
      while (v->kind() == ExprKind::Attribute && !v->parens) v = v->as<AttributeExpr>()->value;
      return v->kind() == ExprKind::Name && !v->parens;
    }
    default:
      return false;
  }
}

}  // namespace

// Flattens nested operations without parentheses into operands and operators, in order.
void Layout::flatten(const Expr* root, std::vector<const Expr*>& operands, std::vector<ChainOp>& ops) {
  struct Item { const Expr* e; bool is_root; };
  // Explicit stack: operands are visited left to right; an operator is emitted between
  // the operands it separates.
  std::vector<std::variant<const Expr*, ChainOp>> work;
  work.push_back(root);
  bool first = true;
  while (!work.empty()) {
    auto top = work.back();
    work.pop_back();
    if (auto* op = std::get_if<ChainOp>(&top)) {
      op->after = operands.back()->outer_range.end;
      ops.push_back(*op);
      continue;
    }
    const Expr* e = std::get<const Expr*>(top);
    if ((first || e->parens == 0) && is_binary_like(e)) {
      first = false;
      std::vector<std::variant<const Expr*, ChainOp>> seq;
      if (auto* b = e->as<BinOpExpr>()) {
        seq = {b->left, ChainOp{precedence(b->op), operator_text(b->op), 0, b->op == Operator::Pow}, b->right};
      } else if (auto* b = e->as<BoolOpExpr>()) {
        // `and` and `or` break together.
        int p = 1;
        for (size_t i = 0; i < b->values.size(); ++i) {
          if (i) seq.push_back(ChainOp{p, operator_text(b->op), 0, false});
          seq.push_back(b->values[i]);
        }
      } else if (auto* c = e->as<CompareExpr>()) {
        seq.push_back(c->left);
        for (size_t i = 0; i < c->ops.size(); ++i) {
          seq.push_back(ChainOp{4, operator_text(c->ops[i]), 0, false});
          seq.push_back(c->comparators[i]);
        }
      }
      for (auto it = seq.rbegin(); it != seq.rend(); ++it) work.push_back(*it);
      continue;
    }
    first = false;
    operands.push_back(e);
  }
}

void Layout::binary_chain(const Expr* e) {
  std::vector<const Expr*> operands;
  std::vector<ChainOp> ops;
  flatten(e, operands, ops);
  uint32_t saved = chain_group_;
  chain_group_ = paren_depth_ > 0 ? d_->new_group_id() : 0;
  gbegin(e->range.end, paren_depth_ > 0, chain_group_);
  chain_slice(operands, ops, 0, operands.size() - 1);
  gend();
  chain_group_ = saved;
}

// The parts of an implicit concatenation that stands as an operand of a chain.
const std::vector<StringPart>* Layout::concatenation(const Expr* e) const {
  if (e->parens || !chain_group_) return nullptr;
  const std::vector<StringPart>* parts = nullptr;
  if (auto* s = e->as<StringLiteralExpr>()) parts = &s->parts;
  else if (auto* b = e->as<BytesLiteralExpr>()) parts = &b->parts;
  else if (auto* f = e->as<FStringExpr>()) parts = &f->parts;
  else if (auto* t = e->as<TStringExpr>()) parts = &t->parts;
  if (!parts || parts->size() < 2 || has_comments_in(e->range.start, e->range.end)) return nullptr;
  return parts;
}

// A concatenation operand: joined (or one line) while the chain is flat, else one part
// per line. All parts but the last are written here; the caller writes the last one.
void Layout::concatenation_head(const std::vector<StringPart>& parts) {
  flush_comments(parts.front().range.start);
  settle();
  d_->if_flat_begin(chain_group_);
  if (joinable(parts)) {
    emit(joined_text(parts));
  } else {
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) d_->space();
      emit(part_text(parts[i], parts[i].quote));
    }
  }
  d_->if_end();
  d_->if_breaks_begin(chain_group_);
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    emit(part_text(parts[i], parts[i].quote));
    d_->soft_line_or_space();
  }
  d_->if_end();
}

void Layout::concatenation_tail(const std::vector<StringPart>& parts) {
  d_->if_breaks_begin(chain_group_);
  emit(part_text(parts.back(), parts.back().quote));
  d_->if_end();
  skip_comments(TextRange{parts.front().range.start, parts.back().range.end});
  flush_trailing(parts.back().range.end);
}

// Operands lo..hi: split at the loosest operators; tighter runs form groups of their own.
void Layout::chain_slice(const std::vector<const Expr*>& operands, const std::vector<ChainOp>& ops,
                         size_t lo, size_t hi) {
  support::DepthGuard guard(depth_);
  if (!guard.ok()) {
    failed_ = true;
    return;
  }
  if (lo == hi) {
    expr(operands[lo]);
    return;
  }
  int min_prec = 100;
  for (size_t i = lo; i < hi; ++i) min_prec = std::min(min_prec, ops[i].prec);
  size_t start = lo;
  auto part = [&](size_t a, size_t b) {
    if (a == b) {
      expr(operands[a]);
      return;
    }
    group_begin(operands[b]->outer_range.end);
    chain_slice(operands, ops, a, b);
    group_end();
  };
  // After a concatenation, its last part, the operator and the right operand form a group:
  // "a" "b" + c breaks as "a", then "b" + c.
  bool close_after_part = false;
  for (size_t i = lo; i <= hi; ++i) {
    if (i < hi && ops[i].prec != min_prec) continue;
    const std::vector<StringPart>* concat = start == i ? concatenation(operands[i]) : nullptr;
    if (concat) {
      concatenation_head(*concat);
      if (close_after_part) gend();
      close_after_part = false;
      if (i < hi) {
        // The group ends with the run of tighter operators after the operator: a trailing
        // comment at its end breaks what holds the group, not the group itself.
        size_t next = i + 1;
        while (next < hi && ops[next].prec != min_prec) ++next;
        gbegin(operands[next]->outer_range.end);
        close_after_part = true;
      }
      concatenation_tail(*concat);
    } else {
      part(start, i);
      if (close_after_part) gend();
      close_after_part = false;
    }
    if (i < hi) {
      const ChainOp& op = ops[i];
      uint32_t at = tok_offset_from(op.after);
      size_t before = next_comment_;
      flush_comments(at);
      bool own_line_before = false;
      for (size_t k = before; k < next_comment_; ++k) own_line_before |= !comments_[k].same_line;
      const TextRange* last = tok_from(at);
      if (last && op.text.find(' ') != std::string_view::npos && last + 1 < sig_.data() + sig_.size()) ++last;
      bool commented = last && next_comment_ < comments_.size() && comments_[next_comment_].same_line &&
                       comments_[next_comment_].prev_end == last->end;
      // An arithmetic or bitwise operator that begins its line (a line break after the left
      // operand) keeps the comment after it as well, and so does any operator after a left
      // operand whose line ends with a comment still to be written: moved there, the two
      // would become one.
      const bool starts_line = op.prec >= 5 && spans_lines(op.after, at);
      if (commented && (own_line_before || starts_line || !deferred_comments_.empty())) {
        // A comment after the operator, where a comment or a line break comes between the
        // operator and the left operand: it stays after the operator, and the right operand
        // starts the next line.
        settle();
        sl_or_space();
        tok(at, op.text, false);
        flush_trailing(last->end);
        break_after_trailing_comment();
        start = i + 1;
        continue;
      }
      // A comment after the operator (or between its two words) moves to the end of the left
      // operand's line.
      if (last) {
        flush_trailing(tok_from(at)->end);
        flush_trailing(last->end);
      }
      settle();
      if (op.pow && is_simple_power_operand(operands[i]) && is_simple_power_operand(operands[i + 1]) &&
          paren_depth_ > 0) {
        // Simple operands hug `**` unless the chain breaks.
        d_->if_breaks_begin();
        soft_line();
        d_->if_end();
        tok(at, op.text);
        d_->if_breaks_begin();
        d_->space();
        d_->if_end();
      } else if (op.pow && is_simple_power_operand(operands[i]) && is_simple_power_operand(operands[i + 1])) {
        tok(at, op.text);
      } else {
        sl_or_space();
        tok(at, op.text);
        d_->space();
      }
    }
    start = i + 1;
  }
}

void Layout::unary(const Expr* e) {
  auto& u = *e->as<UnaryOpExpr>();
  tok(e->range.start, operator_text(u.op), false);
  // A comment after the operator stays there (see break_after_trailing_comment).
  if (const TextRange* op = tok_from(e->range.start)) flush_trailing(op->end);
  if (!break_after_trailing_comment() && u.op == UnaryOperator::Not) d_->space();
  const Expr* o = u.operand;
  // `-a ** b` is written `-(a ** b)`, to show what binds first.
  if (o->parens == 0 && o->kind() == ExprKind::BinOp && o->as<BinOpExpr>()->op == Operator::Pow) {
    added_parens(o->range.end, [&] { expr(o); });
  } else {
    expr(o);
  }
}

}  // namespace velto::pyformat::layout_walk
