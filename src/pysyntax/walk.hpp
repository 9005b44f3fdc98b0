#pragma once
// Visits the direct child expressions of a node, in field order, by reference to the slot
// that holds each one, so that a rewriting pass can replace a child by storing a new pointer.
// `f` is called as f(Expr*& slot) for every present child (absent optional children, such as
// a missing slice bound, are skipped). Replacement fields of f-strings and t-strings,
// including those nested in format specs, are children of the string node.
//
// The walk is not recursive; a pass that recurses holds a support::DepthGuard per level.

#include "pysyntax/ast.hpp"

namespace velto::pysyntax {

namespace walk_detail {

template <class F>
void elements(std::vector<InterpolatedElement>& els, F& f) {
  for (auto& el : els) {
    if (el.is_literal()) continue;
    f(el.expression);
    elements(el.format_spec, f);  // fields nest at most three levels deep
  }
}

template <class F>
void generators(std::vector<Comprehension>& gens, F& f) {
  for (auto& c : gens) {
    f(c.target);
    f(c.iter);
    for (auto& cond : c.ifs) f(cond);
  }
}

template <class F>
void parameter(Parameter& p, F& f) {
  if (p.default_value) f(p.default_value);
}

}  // namespace walk_detail

template <class F>
void for_each_child(Expr& e, F&& f) {
  using namespace walk_detail;
  auto opt = [&](Expr*& slot) {
    if (slot) f(slot);
  };
  switch (e.kind()) {
    case ExprKind::BoolOp: for (auto& v : e.as<BoolOpExpr>()->values) f(v); break;
    case ExprKind::Named: f(e.as<NamedExpr>()->target); f(e.as<NamedExpr>()->value); break;
    case ExprKind::BinOp: f(e.as<BinOpExpr>()->left); f(e.as<BinOpExpr>()->right); break;
    case ExprKind::UnaryOp: f(e.as<UnaryOpExpr>()->operand); break;
    case ExprKind::Lambda: {
      auto& l = *e.as<LambdaExpr>();
      if (l.parameters) {
        for (auto& p : l.parameters->posonly) parameter(p, f);
        for (auto& p : l.parameters->args) parameter(p, f);
        for (auto& p : l.parameters->kwonly) parameter(p, f);
      }
      f(l.body);
      break;
    }
    case ExprKind::If: f(e.as<IfExpr>()->test); f(e.as<IfExpr>()->body); f(e.as<IfExpr>()->orelse); break;
    case ExprKind::Dict:
      for (auto& item : e.as<DictExpr>()->items) {
        opt(item.key);
        f(item.value);
      }
      break;
    case ExprKind::Set: for (auto& x : e.as<SetExpr>()->elts) f(x); break;
    case ExprKind::ListComp: f(e.as<ListCompExpr>()->elt); generators(e.as<ListCompExpr>()->generators, f); break;
    case ExprKind::SetComp: f(e.as<SetCompExpr>()->elt); generators(e.as<SetCompExpr>()->generators, f); break;
    case ExprKind::DictComp:
      f(e.as<DictCompExpr>()->key);
      f(e.as<DictCompExpr>()->value);
      generators(e.as<DictCompExpr>()->generators, f);
      break;
    case ExprKind::Generator: f(e.as<GeneratorExpr>()->elt); generators(e.as<GeneratorExpr>()->generators, f); break;
    case ExprKind::Await: f(e.as<AwaitExpr>()->value); break;
    case ExprKind::Yield: opt(e.as<YieldExpr>()->value); break;
    case ExprKind::YieldFrom: f(e.as<YieldFromExpr>()->value); break;
    case ExprKind::Compare:
      f(e.as<CompareExpr>()->left);
      for (auto& c : e.as<CompareExpr>()->comparators) f(c);
      break;
    case ExprKind::Call: {
      auto& c = *e.as<CallExpr>();
      f(c.func);
      for (auto& a : c.arguments.args) f(a);
      for (auto& k : c.arguments.keywords) f(k.value);
      break;
    }
    case ExprKind::FString:
      for (auto& p : e.as<FStringExpr>()->parts) elements(p.elements, f);
      break;
    case ExprKind::TString:
      for (auto& p : e.as<TStringExpr>()->parts) elements(p.elements, f);
      break;
    case ExprKind::Attribute: f(e.as<AttributeExpr>()->value); break;
    case ExprKind::Subscript: f(e.as<SubscriptExpr>()->value); f(e.as<SubscriptExpr>()->slice); break;
    case ExprKind::Starred: f(e.as<StarredExpr>()->value); break;
    case ExprKind::List: for (auto& x : e.as<ListExpr>()->elts) f(x); break;
    case ExprKind::Tuple: for (auto& x : e.as<TupleExpr>()->elts) f(x); break;
    case ExprKind::Slice:
      opt(e.as<SliceExpr>()->lower);
      opt(e.as<SliceExpr>()->upper);
      opt(e.as<SliceExpr>()->step);
      break;
    default:
      break;
  }
}

// ---- chains of one operator level ----
// Python reads `a + b - c` and `a ** b ** c` by repetition, and the tree nests such a chain
// on one side: on the left, or on the right for `**`. Passes walk a chain in a loop, so that
// only nesting costs depth, never the length of a chain.

// The binding level of a binary operator, from `|` (0) to `**` (6).
inline int binary_level(Operator op) {
  switch (op) {
    case Operator::BitOr: return 0;
    case Operator::BitXor: return 1;
    case Operator::BitAnd: return 2;
    case Operator::LShift: case Operator::RShift: return 3;
    case Operator::Add: case Operator::Sub: return 4;
    case Operator::Pow: return 6;
    default: return 5;
  }
}

// The operand along which a chain goes on: the left one, or the right one for `**`.
inline Expr* const& chain_operand(const BinOpExpr& b) { return b.op == Operator::Pow ? b.right : b.left; }
inline Expr*& chain_operand(BinOpExpr& b) { return b.op == Operator::Pow ? b.right : b.left; }
// The other operand.
inline Expr*& side_operand(BinOpExpr& b) { return b.op == Operator::Pow ? b.left : b.right; }
inline Expr* const& side_operand(const BinOpExpr& b) { return b.op == Operator::Pow ? b.left : b.right; }

// True when `child` is the chain operand of `parent` and a binary operation of its level.
inline bool continues_chain(const BinOpExpr& parent, const Expr* child) {
  if (child != chain_operand(parent)) return false;
  const auto* b = child->as<BinOpExpr>();
  return b && binary_level(b->op) == binary_level(parent.op);
}

// The links of the chain that starts at `top` (a binary operation), top first. The chain
// operand of the last link ends the chain; every link has its side operand.
template <class E>  // Expr or const Expr
std::vector<E*> chain_links(E& top) {
  std::vector<E*> links{&top};
  for (;;) {
    auto* b = links.back()->template as<BinOpExpr>();
    E* next = chain_operand(*b);
    if (!continues_chain(*b, next)) return links;
    links.push_back(next);
  }
}

// Read-only walk: f(const Expr* child).
template <class F>
void for_each_child(const Expr& e, F&& f) {
  for_each_child(const_cast<Expr&>(e), [&](Expr*& child) { f(static_cast<const Expr*>(child)); });
}

}  // namespace velto::pysyntax
