#pragma once
// The printer behind print_expression, for passes that print some nodes their own way: a
// subclass overrides print_instead (a whole node, parentheses included) or print_body_instead
// (a node's text inside the parentheses the printer chose) and prints the children it keeps
// through expr(), which consults the overrides again.

#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "pysyntax/ast.hpp"
#include "pysyntax/printer.hpp"
#include "pysyntax/walk.hpp"
#include "support/depth_guard.hpp"

namespace velto::pysyntax {

class ExpressionPrinter {
 public:
  // Binding strength, weakest first. A node is parenthesised when its own level is below the
  // level its context asks for.
  enum Level : int {
    kTop = 0,    // a bare tuple is allowed
    kNamed,      // an assignment expression is allowed
    kTest,       // lambda, conditional expression
    kOr, kAnd, kNot, kCmp, kBitOr, kBitXor, kBitAnd, kShift, kArith, kTerm, kFactor, kPower,
    kAwait, kPrimary, kAtom,
  };

  explicit ExpressionPrinter(const Tree& t, uint32_t max_depth = support::kDefaultMaxDepth)
      : t_(t), depth_(max_depth) {}
  virtual ~ExpressionPrinter() = default;
  ExpressionPrinter(const ExpressionPrinter&) = delete;
  ExpressionPrinter& operator=(const ExpressionPrinter&) = delete;

  std::string out;
  std::string error;

  // Appends `e` at precedence level `ctx` (a Level), with the parentheses it needs.
  bool expr(const Expr& e, int ctx) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) {
      error = "expression is nested too deeply to print";
      return false;
    }
    const bool bare_generator_ok = bare_generator_ok_;
    bare_generator_ok_ = false;
    bool ok = true;
    if (print_instead(e, ctx, ok)) return ok;
    const int own = own_prec(e);
    bool wrap = own < ctx;
    if (e.kind() == ExprKind::Named) wrap = ctx != kNamed;
    if (e.kind() == ExprKind::Yield || e.kind() == ExprKind::YieldFrom) wrap = true;
    if (e.kind() == ExprKind::Generator) wrap = !bare_generator_ok;
    // A bare tuple with a starred element is not an expression of its own: `(*a, b)`.
    if (ctx == kTop && !wrap && has_starred_element(e)) wrap = true;
    if (wrap) out.push_back('(');
    if (!print_body_instead(e, ok) && !body(e)) return false;
    if (!ok) return false;
    if (wrap) out.push_back(')');
    return true;
  }

 protected:
  // Prints `e` whole, parentheses included, and sets `ok`; false leaves it to the printer.
  virtual bool print_instead(const Expr&, int, bool&) { return false; }
  // Prints the text of `e` inside the parentheses the printer chose, and sets `ok`; false
  // leaves it to the printer.
  virtual bool print_body_instead(const Expr&, bool&) { return false; }

  const Tree& tree() const { return t_; }
  void s(std::string_view x) { out += x; }
  // The next expr() call may print a generator expression without its parentheses (the sole
  // argument of a call).
  void allow_bare_generator(bool allow) { bare_generator_ok_ = allow; }

  // `name=value` or `**mapping`, as a call argument.
  bool keyword(const Keyword& k) {
    if (k.arg) {
      s(k.arg->id);
      s("=");
    } else {
      s("**");
    }
    return expr(*k.value, k.arg ? kTest : kBitOr);
  }
  // The parameter list of a lambda, without "lambda" and ":".
  bool parameters(const Parameters& ps) { return print_parameters(ps); }

 private:
  static int binop_prec(Operator op) {
    switch (op) {
      case Operator::BitOr: return kBitOr;
      case Operator::BitXor: return kBitXor;
      case Operator::BitAnd: return kBitAnd;
      case Operator::LShift: case Operator::RShift: return kShift;
      case Operator::Add: case Operator::Sub: return kArith;
      case Operator::Pow: return kPower;
      default: return kTerm;
    }
  }

  const Tree& t_;
  support::DepthCounter depth_;
  bool bare_generator_ok_ = false;

  static bool has_starred_element(const Expr& e) {
    auto* t = e.as<TupleExpr>();
    if (!t) return false;
    for (const Expr* x : t->elts) {
      if (x->kind() == ExprKind::Starred) return true;
    }
    return false;
  }

  static int own_prec(const Expr& e) {
    switch (e.kind()) {
      case ExprKind::Tuple: return e.as<TupleExpr>()->elts.empty() ? kAtom : kTop;
      case ExprKind::Named: return kNamed;
      case ExprKind::Lambda: case ExprKind::If: return kTest;
      case ExprKind::BoolOp: return e.as<BoolOpExpr>()->op == BoolOperator::Or ? kOr : kAnd;
      case ExprKind::UnaryOp: return e.as<UnaryOpExpr>()->op == UnaryOperator::Not ? kNot : kFactor;
      case ExprKind::Compare: return kCmp;
      case ExprKind::BinOp: return binop_prec(e.as<BinOpExpr>()->op);
      case ExprKind::Await: return kAwait;
      case ExprKind::Call: case ExprKind::Attribute: case ExprKind::Subscript: return kPrimary;
      default: return kAtom;
    }
  }


  bool list(const std::vector<Expr*>& xs, int ctx) {
    for (size_t i = 0; i < xs.size(); ++i) {
      if (i) s(", ");
      if (!expr(*xs[i], ctx)) return false;
    }
    return true;
  }

  bool parts(const std::vector<StringPart>& ps) {
    for (size_t i = 0; i < ps.size(); ++i) {
      if (i) s(" ");
      s(t_.text(ps[i].range));
    }
    return true;
  }

  bool comprehensions(const std::vector<Comprehension>& gens) {
    for (const auto& c : gens) {
      s(c.is_async ? " async for " : " for ");
      if (!expr(*c.target, kTop)) return false;
      s(" in ");
      if (!expr(*c.iter, kOr)) return false;
      for (const Expr* cond : c.ifs) {
        s(" if ");
        if (!expr(*cond, kOr)) return false;
      }
    }
    return true;
  }

  bool parameter(const Parameter& p) {
    s(p.name.id);
    if (p.default_value) {
      s("=");
      return expr(*p.default_value, kTest);
    }
    return true;
  }

  bool print_parameters(const Parameters& ps) {
    bool first = true;
    auto sep = [&] {
      if (!first) s(", ");
      first = false;
    };
    for (const auto& p : ps.posonly) {
      sep();
      if (!parameter(p)) return false;
    }
    if (!ps.posonly.empty()) {
      sep();
      s("/");
    }
    for (const auto& p : ps.args) {
      sep();
      if (!parameter(p)) return false;
    }
    if (ps.vararg) {
      sep();
      s("*");
      s(ps.vararg->name.id);
    } else if (!ps.kwonly.empty()) {
      sep();
      s("*");
    }
    for (const auto& p : ps.kwonly) {
      sep();
      if (!parameter(p)) return false;
    }
    if (ps.kwarg) {
      sep();
      s("**");
      s(ps.kwarg->name.id);
    }
    return true;
  }

  static bool is_plain_decimal_int(const Expr& e) {
    auto* n = e.as<NumberLiteralExpr>();
    if (!n || n->kind != NumberKind::Int) return false;
    for (char c : n->text) {
      if (!((c >= '0' && c <= '9') || c == '_')) return false;
    }
    return true;
  }

  // The node's text without the parentheses expr() may add: one function per kind.
  bool body(const Expr& e) {
    return std::visit(
        [this, &e](const auto& node) {
          if constexpr (std::is_same_v<std::decay_t<decltype(node)>, BinOpExpr>) {
            return binary_chain(e);
          } else {
            return print(node);
          }
        },
        e.data);
  }

  bool print(const BoolOpExpr& b) {
    const int p = b.op == BoolOperator::Or ? kOr : kAnd;
    for (size_t i = 0; i < b.values.size(); ++i) {
      if (i) {
        s(" ");
        s(operator_text(b.op));
        s(" ");
      }
      if (!expr(*b.values[i], p + 1)) return false;
    }
    return true;
  }
  bool print(const NamedExpr& n) {
    if (!expr(*n.target, kAtom)) return false;
    s(" := ");
    return expr(*n.value, kTest);
  }
  // A binary operation with the chain of its level below it (walk.hpp), in a loop: the
  // links need no parentheses of their own, so only the operands go through expr().
  bool binary_chain(const Expr& top) {
    const std::vector<const Expr*> links = chain_links(top);
    const Operator first = top.as<BinOpExpr>()->op;
    const int p = binop_prec(first);
    auto op = [&](const Expr* link) {
      s(" ");
      s(operator_text(link->as<BinOpExpr>()->op));
      s(" ");
    };
    if (first == Operator::Pow) {
      for (const Expr* link : links) {
        if (!expr(*link->as<BinOpExpr>()->left, p + 1)) return false;
        op(link);
      }
      return expr(*links.back()->as<BinOpExpr>()->right, kFactor);
    }
    if (!expr(*links.back()->as<BinOpExpr>()->left, p)) return false;
    for (auto it = links.rbegin(); it != links.rend(); ++it) {
      op(*it);
      if (!expr(*(*it)->as<BinOpExpr>()->right, p + 1)) return false;
    }
    return true;
  }

  bool print(const UnaryOpExpr& u) {
    s(operator_text(u.op));
    if (u.op == UnaryOperator::Not) {
      s(" ");
      return expr(*u.operand, kNot);
    }
    return expr(*u.operand, kFactor);
  }
  bool print(const LambdaExpr& l) {
    s("lambda");
    if (l.parameters && !l.parameters->empty()) {
      s(" ");
      if (!print_parameters(*l.parameters)) return false;
    }
    s(": ");
    return expr(*l.body, kTest);
  }
  bool print(const IfExpr& i) {
    if (!expr(*i.body, kOr)) return false;
    s(" if ");
    if (!expr(*i.test, kOr)) return false;
    s(" else ");
    return expr(*i.orelse, kTest);
  }
  bool print(const DictExpr& d) {
    s("{");
    for (size_t i = 0; i < d.items.size(); ++i) {
      if (i) s(", ");
      if (d.items[i].key) {
        if (!expr(*d.items[i].key, kTest)) return false;
        s(": ");
        if (!expr(*d.items[i].value, kTest)) return false;
      } else {
        s("**");
        if (!expr(*d.items[i].value, kBitOr)) return false;
      }
    }
    s("}");
    return true;
  }
  bool print(const SetExpr& st) {
    if (st.elts.empty()) {
      s("{*()}");
      return true;
    }
    return enclosed("{", st.elts, kNamed, "}");
  }
  bool print(const ListCompExpr& c) { return comprehension("[", *c.elt, c.generators, "]"); }
  bool print(const SetCompExpr& c) { return comprehension("{", *c.elt, c.generators, "}"); }
  bool print(const DictCompExpr& c) {
    s("{");
    if (!expr(*c.key, kTest)) return false;
    s(": ");
    if (!expr(*c.value, kTest) || !comprehensions(c.generators)) return false;
    s("}");
    return true;
  }
  bool print(const GeneratorExpr& g) { return expr(*g.elt, kNamed) && comprehensions(g.generators); }
  bool print(const AwaitExpr& a) {
    s("await ");
    return expr(*a.value, kPrimary);
  }
  bool print(const YieldExpr& y) {
    s("yield");
    if (!y.value) return true;
    s(" ");
    return expr(*y.value, kTop);
  }
  bool print(const YieldFromExpr& y) {
    s("yield from ");
    return expr(*y.value, kTest);
  }
  bool print(const CompareExpr& c) {
    if (!expr(*c.left, kBitOr)) return false;
    for (size_t i = 0; i < c.ops.size() && i < c.comparators.size(); ++i) {
      s(" ");
      s(operator_text(c.ops[i]));
      s(" ");
      if (!expr(*c.comparators[i], kBitOr)) return false;
    }
    return true;
  }
  bool print(const CallExpr& c) {
    if (!expr(*c.func, kPrimary)) return false;
    s("(");
    const auto& args = c.arguments.args;
    const bool sole = args.size() == 1 && c.arguments.keywords.empty();
    for (size_t i = 0; i < args.size(); ++i) {
      if (i) s(", ");
      bare_generator_ok_ = sole;
      if (!expr(*args[i], kNamed)) return false;
    }
    for (size_t i = 0; i < c.arguments.keywords.size(); ++i) {
      if (i || !args.empty()) s(", ");
      if (!keyword(c.arguments.keywords[i])) return false;
    }
    s(")");
    return true;
  }
  bool print(const FStringExpr& f) { return parts(f.parts); }
  bool print(const TStringExpr& t) { return parts(t.parts); }
  bool print(const StringLiteralExpr& st) {
    if (!st.parts.empty()) return parts(st.parts);
    s(python_string_repr(st.value));
    return true;
  }
  bool print(const BytesLiteralExpr& b) {
    if (!b.parts.empty()) return parts(b.parts);
    s(python_bytes_repr(b.value));
    return true;
  }
  bool print(const NumberLiteralExpr& n) {
    s(n.text);
    return true;
  }
  bool print(const BooleanLiteralExpr& b) {
    s(b.value ? "True" : "False");
    return true;
  }
  bool print(const NoneLiteralExpr&) {
    s("None");
    return true;
  }
  bool print(const EllipsisLiteralExpr&) {
    s("...");
    return true;
  }
  bool print(const AttributeExpr& a) {
    if (is_plain_decimal_int(*a.value)) {
      s("(");
      if (!expr(*a.value, kTop)) return false;
      s(")");
    } else if (!expr(*a.value, kPrimary)) {
      return false;
    }
    s(".");
    s(a.attr.id);
    return true;
  }
  bool print(const SubscriptExpr& sub) {
    if (!expr(*sub.value, kPrimary)) return false;
    s("[");
    const Expr& index = *sub.slice;
    auto* tup = index.as<TupleExpr>();
    if (tup && !tup->elts.empty()) {
      if (!list(tup->elts, kNamed)) return false;
      if (tup->elts.size() == 1) s(",");
    } else if (!expr(index, kNamed)) {
      return false;
    }
    s("]");
    return true;
  }
  bool print(const StarredExpr& st) {
    s("*");
    return expr(*st.value, kBitOr);
  }
  bool print(const NameExpr& n) {
    s(n.id);
    return true;
  }
  bool print(const ListExpr& l) { return enclosed("[", l.elts, kNamed, "]"); }
  bool print(const TupleExpr& tp) {
    if (tp.elts.empty()) {
      s("()");
      return true;
    }
    // Inside the parentheses that expr() adds or at the top of the expression.
    if (!list(tp.elts, kTest)) return false;
    if (tp.elts.size() == 1) s(",");
    return true;
  }
  bool print(const SliceExpr& sl) {
    if (sl.lower && !expr(*sl.lower, kTest)) return false;
    s(":");
    if (sl.upper && !expr(*sl.upper, kTest)) return false;
    if (sl.step) {
      s(":");
      if (!expr(*sl.step, kTest)) return false;
    }
    return true;
  }
  bool print(const IpyEscapeCommandExpr&) {
    error = "an IPython escape command cannot be printed";
    return false;
  }

  // `open` elements `close`, as in a list or set display.
  bool enclosed(const char* open, const std::vector<Expr*>& xs, int ctx, const char* close) {
    s(open);
    if (!list(xs, ctx)) return false;
    s(close);
    return true;
  }
  // `open` element clauses `close`, as in a list or set comprehension.
  bool comprehension(const char* open, const Expr& elt, const std::vector<Comprehension>& gens,
                     const char* close) {
    s(open);
    if (!expr(elt, kNamed) || !comprehensions(gens)) return false;
    s(close);
    return true;
  }
};


}  // namespace velto::pysyntax
