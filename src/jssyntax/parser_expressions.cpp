// The parser's expressions: assignment, operators by precedence, unary and call chains, atoms,
// arrows, array and object literals, templates, `yield` and `await`.

#include <string>
#include <string_view>
#include <vector>

#include "jssyntax/parser_internal.hpp"
#include "jssyntax/regexp.hpp"

namespace velto::jssyntax::detail {

// ------------------------------------------------------------------------------------------
// Expressions

Node* Parser::parse_expression(bool no_in, CoverErrors* ce) {
  uint32_t start = tok_.start;
  Node* e = parse_maybe_assign(no_in, ce);
  if (!is(Tok::Comma)) return e;
  // A comma after the first operand makes the result a SequenceExpression that starts where that
  // operand started. The same no_in and cover record apply to every element, so `in` stays
  // excluded across `a, b` in a for-head.
  Node* seq = node(NodeKind::SequenceExpression, start);
  std::vector<Node*> list{e};
  while (eat(Tok::Comma)) list.push_back(parse_maybe_assign(no_in, ce));
  set_items(seq, list);
  return finish(seq);
}

// Relies on the Tok enum listing Assign through QuestionQuestionAssign as one contiguous run, so a
// new assignment token must be added inside that range.
static bool is_assign_tok(Tok t) { return t >= Tok::Assign && t <= Tok::QuestionQuestionAssign; }

// Parses one AssignmentExpression. ce collects the positions of constructs that are legal only if
// the enclosing literal later becomes a destructuring pattern. When the caller passes none, this
// call owns the record and reports it itself, unless an assignment turns the left side into a
// pattern.
Node* Parser::parse_maybe_assign(bool no_in, CoverErrors* ce) {
  DEPTH_GUARD();
  // Outside a generator, `yield` is not taken here. It falls through as an identifier, and
  // check_reference_name refuses it as reserved.
  if (is_kw(Kw::Yield) && fn().is_generator) return parse_yield();
  CoverErrors local;
  bool own = ce == nullptr;
  if (own) ce = &local;
  // The caller's recorded positions are saved and cleared so that this call sees only its own, and
  // they are put back afterwards. A restored outer position overwrites an inner one, so the
  // earliest position is kept. For `[{a=1}, {b=2}]`, the second element clears the first `=`,
  // records its own, and then has the first restored.
  uint32_t old_shorthand = ce->shorthand_assign, old_proto = ce->double_proto;
  ce->shorthand_assign = ce->double_proto = UINT32_MAX;
  const uint32_t start = tok_.start;
  // Marks this token as the only place where an arrow function may begin. parse_expr_atom compares
  // its start with arrow_ok_pos_, so in `a + b => c` the `b` is not an arrow parameter.
  arrow_ok_pos_ = start;
  Node* left = parse_maybe_conditional(no_in, ce);
  if (is_assign_tok(tok_.type)) {
    AssignOp op = static_cast<AssignOp>(0);
    switch (tok_.type) {
      case Tok::Assign: op = AssignOp::Assign; break;
      case Tok::PlusAssign: op = AssignOp::Add; break;
      case Tok::MinusAssign: op = AssignOp::Sub; break;
      case Tok::StarAssign: op = AssignOp::Mul; break;
      case Tok::SlashAssign: op = AssignOp::Div; break;
      case Tok::PercentAssign: op = AssignOp::Mod; break;
      case Tok::StarStarAssign: op = AssignOp::Exp; break;
      case Tok::ShlAssign: op = AssignOp::Shl; break;
      case Tok::SarAssign: op = AssignOp::Sar; break;
      case Tok::ShrAssign: op = AssignOp::Shr; break;
      case Tok::PipeAssign: op = AssignOp::BitOr; break;
      case Tok::CaretAssign: op = AssignOp::BitXor; break;
      case Tok::AmpAssign: op = AssignOp::BitAnd; break;
      case Tok::PipePipeAssign: op = AssignOp::Or; break;
      case Tok::AmpAmpAssign: op = AssignOp::And; break;
      // After the range check above, QuestionQuestionAssign is the only token left for the default
      // case.
      default: op = AssignOp::Coalesce; break;
    }
    Node* n = node(NodeKind::AssignmentExpression, start);
    n->op = static_cast<uint8_t>(op);
    // Plain `=` accepts an object or array literal on the left by converting it to a pattern with
    // to_assignable, which makes the recorded cover constructs legal. Compound operators need a
    // simple target, so the literal stays an expression and its cover record is reported.
    if (op == AssignOp::Assign) {
      left = to_assignable(left, false, false);
    } else {
      check_simple_target(left, "assignment");
      check_cover(*ce);
    }
    // The left side's record has been consumed here, either by conversion or by the report above,
    // so it must not reach the caller.
    ce->shorthand_assign = ce->double_proto = UINT32_MAX;
    n->a = left;
    next();
    // The right side is parsed with its own record, since no ce is passed. It is right-associative
    // through this recursion, so `a = b = c` parses as `a = (b = c)`.
    n->b = parse_maybe_assign(no_in);
    if (old_shorthand != UINT32_MAX) ce->shorthand_assign = old_shorthand;
    if (old_proto != UINT32_MAX) ce->double_proto = old_proto;
    return finish(n);
  }
  // A record passed in by a caller is left for that caller to judge, because the enclosing literal
  // may still become a pattern. Only a record that this call created is checked now.
  if (own) check_cover(*ce);
  if (old_shorthand != UINT32_MAX) ce->shorthand_assign = old_shorthand;
  if (old_proto != UINT32_MAX) ce->double_proto = old_proto;
  return left;
}

// Both positions are the first offending offset. The spans cover the single `=` and the nine bytes
// of `__proto__`.
void Parser::check_cover(const CoverErrors& ce) {
  if (ce.shorthand_assign != UINT32_MAX)
    error(ce.shorthand_assign, ce.shorthand_assign + 1, "Shorthand property assignments are valid only in destructuring patterns");
  if (ce.double_proto != UINT32_MAX)
    error(ce.double_proto, ce.double_proto + 9, "Redefinition of __proto__ property");
}

Node* Parser::parse_maybe_conditional(bool no_in, CoverErrors* ce) {
  const uint32_t start = tok_.start;
  Node* test = parse_expr_ops(no_in, ce);
  // An arrow that began at this token has already taken its whole body, so it can be neither the
  // test of a conditional nor an operand. The same start check recurs in parse_expr_ops and
  // parse_maybe_unary.
  if (test->kind == NodeKind::ArrowFunctionExpression && test->start == start) return test;
  if (!is(Tok::Question)) return test;
  next();
  Node* n = node(NodeKind::ConditionalExpression, start);
  n->a = test;
  // The middle branch always allows `in`, as the grammar does. Only the last branch inherits
  // no_in.
  n->b = parse_maybe_assign();
  expect(Tok::Colon);
  n->c_slot() = parse_maybe_assign(no_in);
  return finish(n);
}

Node* Parser::parse_expr_ops(bool no_in, CoverErrors* ce) {
  const uint32_t start = tok_.start;
  Node* e = parse_maybe_unary(ce);
  if (e->kind == NodeKind::ArrowFunctionExpression && e->start == start) return e;
  // A minimum precedence of -1 admits every binary operator, since all real ones have a precedence
  // from 1 to 11.
  return parse_expr_op(e, start, -1, no_in);
}

namespace {
struct BinInfo {
  int prec;  // -1 when not a binary operator
  bool logical;
  uint8_t op;
};

BinInfo binary_info(const Token& t, bool no_in) {
  switch (t.type) {
    case Tok::QuestionQuestion: return {1, true, static_cast<uint8_t>(LogicalOp::Coalesce)};
    case Tok::PipePipe: return {1, true, static_cast<uint8_t>(LogicalOp::Or)};
    case Tok::AmpAmp: return {2, true, static_cast<uint8_t>(LogicalOp::And)};
    case Tok::Pipe: return {3, false, static_cast<uint8_t>(BinaryOp::BitOr)};
    case Tok::Caret: return {4, false, static_cast<uint8_t>(BinaryOp::BitXor)};
    case Tok::Amp: return {5, false, static_cast<uint8_t>(BinaryOp::BitAnd)};
    case Tok::Eq: return {6, false, static_cast<uint8_t>(BinaryOp::Eq)};
    case Tok::NotEq: return {6, false, static_cast<uint8_t>(BinaryOp::NotEq)};
    case Tok::StrictEq: return {6, false, static_cast<uint8_t>(BinaryOp::StrictEq)};
    case Tok::StrictNotEq: return {6, false, static_cast<uint8_t>(BinaryOp::StrictNotEq)};
    case Tok::Lt: return {7, false, static_cast<uint8_t>(BinaryOp::Lt)};
    case Tok::Gt: return {7, false, static_cast<uint8_t>(BinaryOp::Gt)};
    case Tok::LtEq: return {7, false, static_cast<uint8_t>(BinaryOp::LtEq)};
    case Tok::GtEq: return {7, false, static_cast<uint8_t>(BinaryOp::GtEq)};
    case Tok::Shl: return {8, false, static_cast<uint8_t>(BinaryOp::Shl)};
    case Tok::Sar: return {8, false, static_cast<uint8_t>(BinaryOp::Sar)};
    case Tok::Shr: return {8, false, static_cast<uint8_t>(BinaryOp::Shr)};
    case Tok::Plus: return {9, false, static_cast<uint8_t>(BinaryOp::Add)};
    case Tok::Minus: return {9, false, static_cast<uint8_t>(BinaryOp::Sub)};
    case Tok::Star: return {10, false, static_cast<uint8_t>(BinaryOp::Mul)};
    case Tok::Slash: return {10, false, static_cast<uint8_t>(BinaryOp::Div)};
    case Tok::Percent: return {10, false, static_cast<uint8_t>(BinaryOp::Mod)};
    case Tok::StarStar: return {11, false, static_cast<uint8_t>(BinaryOp::Exp)};
    case Tok::Name:
      // `in` is not an operator while no_in is set, as in the initializer of a for-in head.
      // Escaped spellings of `in` and `instanceof` are never operators.
      if (!t.escaped && t.kw == Kw::In && !no_in) return {7, false, static_cast<uint8_t>(BinaryOp::In)};
      if (!t.escaped && t.kw == Kw::Instanceof) return {7, false, static_cast<uint8_t>(BinaryOp::Instanceof)};
      return {-1, false, 0};
    default: return {-1, false, 0};
  }
}

bool is_logical(const Node* n, LogicalOp a, LogicalOp b) {
  return n->kind == NodeKind::LogicalExpression && (n->op_as<LogicalOp>() == a || n->op_as<LogicalOp>() == b);
}
}  // namespace

Node* Parser::parse_expr_op(Node* left, uint32_t start, int min_prec, bool no_in) {
  // Iterative precedence climbing for left-associative operators; recursion only on the right.
  while (true) {
    BinInfo info = binary_info(tok_, no_in);
    // A private name like `#x` is valid only when the operator right after it is an `in` that this
    // level will consume. Any other follower, including an `in` that belongs to an outer level,
    // reports the error.
    if (left->kind == NodeKind::PrivateIdentifier &&
        !(info.prec == 7 && info.op == static_cast<uint8_t>(BinaryOp::In) && !info.logical && info.prec > min_prec))
      error_at(left, "Private identifier can only be the left operand of 'in'");
    // Stops when the operator binds no tighter than the calling level. For `a - b - c`, the right
    // side of the first `-` is parsed with minimum 9, so the second `-` (also 9) is refused there.
    // This loop then picks it up, giving `(a - b) - c`.
    if (info.prec < 0 || info.prec <= min_prec) return left;
    bool is_exp = !info.logical && info.op == static_cast<uint8_t>(BinaryOp::Exp);
    // `-2 ** 2` is refused, while `(-2) ** 2` passes because its left operand is a
    // ParenthesizedExpression.
    if (is_exp && (left->kind == NodeKind::UnaryExpression || left->kind == NodeKind::AwaitExpression))
      error_at(left, "Unary operator used immediately before exponentiation expression; parentheses are required");
    next();
    DEPTH_GUARD();
    uint32_t rstart = tok_.start;
    Node* right_atom = parse_maybe_unary(nullptr);
    // `**` is right-associative: its right side takes operators of the same precedence.
    Node* right = parse_expr_op(right_atom, rstart, is_exp ? info.prec - 1 : info.prec, no_in);
    // The node starts at the leftmost operand's start, so each round of the loop wraps the
    // previous tree. For `a + b + c`, the outer node spans from `a`.
    Node* n = node(info.logical ? NodeKind::LogicalExpression : NodeKind::BinaryExpression, start);
    n->op = info.op;
    n->a = left;
    n->b = right;
    if (info.logical) {
      auto op = static_cast<LogicalOp>(info.op);
      if (op == LogicalOp::Coalesce ? (is_logical(left, LogicalOp::Or, LogicalOp::And) || is_logical(right, LogicalOp::Or, LogicalOp::And))
                                    : (is_logical(left, LogicalOp::Coalesce, LogicalOp::Coalesce) || is_logical(right, LogicalOp::Coalesce, LogicalOp::Coalesce)))
        error(start, prev_end_, "Logical expressions and coalesce expressions cannot be mixed; wrap either by parentheses");
    }
    left = finish(n);
  }
}

Node* Parser::parse_maybe_unary(CoverErrors* ce) {
  DEPTH_GUARD();
  const uint32_t start = tok_.start;
  // `await` is an operator only where fn().allow_await holds. Elsewhere it continues as a name,
  // and check_reference_name reports it.
  if (is_kw(Kw::Await) && fn().allow_await) return parse_await();
  UnaryOp uop;
  bool unary = true;
  switch (tok_.type) {
    case Tok::Minus: uop = UnaryOp::Minus; break;
    case Tok::Plus: uop = UnaryOp::Plus; break;
    case Tok::Bang: uop = UnaryOp::Not; break;
    case Tok::Tilde: uop = UnaryOp::BitNot; break;
    case Tok::Name:
      if (is_kw(Kw::Typeof)) uop = UnaryOp::Typeof;
      else if (is_kw(Kw::Void)) uop = UnaryOp::Void;
      else if (is_kw(Kw::Delete)) uop = UnaryOp::Delete;
      else unary = false;
      break;
    default: unary = false;
  }
  // The operand of a unary operator is itself parsed as a unary expression. So `- - x` nests, and
  // no binary operator is taken inside the operand.
  if (unary) {
    Node* n = node(NodeKind::UnaryExpression, start);
    n->op = static_cast<uint8_t>(uop);
    next();
    n->a = parse_maybe_unary(nullptr);
    finish(n);
    // Parentheses are looked through, so `delete (x)` is refused like `delete x`. A private member
    // is refused also inside an optional chain, as in `delete a?.#b`.
    if (uop == UnaryOp::Delete) {
      const Node* arg = n->argument();
      while (arg->kind == NodeKind::ParenthesizedExpression) arg = arg->expression();
      if (arg->kind == NodeKind::IdentifierReference) error_at(n, "Deleting local variable in strict mode");
      const Node* m = arg->kind == NodeKind::ChainExpression ? arg->expression() : arg;
      if (m->kind == NodeKind::MemberExpression && m->property()->kind == NodeKind::PrivateIdentifier)
        error_at(n, "Private fields can not be deleted");
    }
    return n;
  }
  if (is(Tok::PlusPlus) || is(Tok::MinusMinus)) {
    Node* n = node(NodeKind::UpdateExpression, start);
    n->op = static_cast<uint8_t>(is(Tok::PlusPlus) ? UpdateOp::Increment : UpdateOp::Decrement);
    // The Prefix flag is what distinguishes this node from a postfix update, which is built below
    // with the same kind.
    n->flags |= flag::Prefix;
    next();
    n->a = parse_maybe_unary(nullptr);
    check_simple_target(n->argument(), "prefix operation");
    return finish(n);
  }
  // A private name in operand position is accepted only as the left side of `in`, as in `#x in
  // obj`. The `in` operator itself is left for parse_expr_op.
  if (is(Tok::PrivateName)) {
    Node* id = node(NodeKind::PrivateIdentifier, start);
    id->set_text(tok_.value);
    next();
    finish(id);
    if (!is_kw(Kw::In)) unexpected();
    use_private(id);
    return id;
  }
  Node* e = parse_expr_subscripts(ce);
  if (e->kind == NodeKind::ArrowFunctionExpression && e->start == start) return e;
  // A line break before `++` or `--` ends this expression. The operator is then left for whatever
  // follows, so `a` newline `++b` does not apply the update to `a`.
  while ((is(Tok::PlusPlus) || is(Tok::MinusMinus)) && !tok_.newline_before) {
    check_simple_target(e, "postfix operation");
    Node* n = node(NodeKind::UpdateExpression, start);
    n->op = static_cast<uint8_t>(is(Tok::PlusPlus) ? UpdateOp::Increment : UpdateOp::Decrement);
    n->a = e;
    next();
    e = finish(n);
  }
  return e;
}

Node* Parser::parse_await() {
  const uint32_t start = tok_.start;
  // `await` in a parameter default is reported but still parsed, so parsing continues.
  if (fn().in_params) error(tok_.start, tok_.end, "Await expression cannot be a default value");
  // Only the first `await` is kept in await_pos_. The paren and async-call cover code clear it
  // before a possible parameter list and hand the collected value to parse_arrow.
  if (await_pos_ == UINT32_MAX) await_pos_ = start;
  Node* n = node(NodeKind::AwaitExpression, start);
  next();
  n->a = parse_maybe_unary(nullptr);
  return finish(n);
}

// Decides whether the token after `yield` begins an operand. Closing punctuation, `in`,
// `instanceof`, `of` and most operators do not. Prefix operators, `/` and `/=` (which start a
// regular expression) and `<` do, as does any other token kind.
static bool starts_expression(const Token& t) {
  switch (t.type) {
    case Tok::Eof: case Tok::RBrace: case Tok::RParen: case Tok::RBracket: case Tok::Semi:
    case Tok::Comma: case Tok::Colon: case Tok::Question: case Tok::QuestionDot: case Tok::Arrow:
    case Tok::Dot:
      return false;
    case Tok::Name:
      return !(!t.escaped && (t.kw == Kw::In || t.kw == Kw::Instanceof || t.kw == Kw::Of));
    default:
      if (t.type >= Tok::Lt && t.type <= Tok::QuestionQuestionAssign) {
        return t.type == Tok::Plus || t.type == Tok::Minus || t.type == Tok::Bang ||
               t.type == Tok::Tilde || t.type == Tok::PlusPlus || t.type == Tok::MinusMinus ||
               t.type == Tok::Slash || t.type == Tok::SlashAssign || t.type == Tok::Lt;
      }
      return true;
  }
}

Node* Parser::parse_yield() {
  const uint32_t start = tok_.start;
  if (fn().in_params) error(tok_.start, tok_.end, "Yield expression cannot be a default value");
  if (yield_pos_ == UINT32_MAX) yield_pos_ = start;
  Node* n = node(NodeKind::YieldExpression, start);
  next();
  // `yield` takes no operand before `;`, where a semicolon could be inserted, or before a token
  // that cannot start one, as in `[yield]` or `f(yield, 1)`.
  if (is(Tok::Semi) || can_insert_semicolon() || (!is(Tok::Star) && !starts_expression(tok_))) {
    return finish(n);
  }
  // `yield*` delegates; the star is consumed before the operand is parsed.
  if (eat(Tok::Star)) n->flags |= flag::Delegate;
  n->a = parse_maybe_assign();
  return finish(n);
}

Node* Parser::parse_expr_subscripts(CoverErrors* ce) {
  const uint32_t start = tok_.start;
  bool maybe_async = is_kw(Kw::Async);
  Node* base = parse_expr_atom(ce);
  if (base->kind == NodeKind::ArrowFunctionExpression) return base;
  // `async` followed by call arguments may be an async arrow head. The test end == start + 5 holds
  // only for the unescaped five-letter spelling, and the arrow_ok_pos_ check keeps `a + async(x)
  // => y` from qualifying.
  bool async_arrow = maybe_async && base->kind == NodeKind::IdentifierReference &&
                     base->end == start + 5 && arrow_ok_pos_ == start;
  Node* result = parse_subscripts(base, start, false, async_arrow);
  // Cover errors recorded at or after start belong to this literal. Those recorded earlier belong
  // to sibling elements and are left in ce.
  if (result != base && ce) {
    // A literal that is the object of a member access or call is no longer a pattern.
    if (ce->shorthand_assign != UINT32_MAX && ce->shorthand_assign >= start) {
      CoverErrors only;
      only.shorthand_assign = ce->shorthand_assign;
      check_cover(only);
      ce->shorthand_assign = UINT32_MAX;
    }
    if (ce->double_proto != UINT32_MAX && ce->double_proto >= start) {
      CoverErrors only;
      only.double_proto = ce->double_proto;
      check_cover(only);
      ce->double_proto = UINT32_MAX;
    }
  }
  return result;
}

// When trailing is given, it ends as the offset of a comma directly before `)`, or as UINT32_MAX
// if there is no such comma. For `f(a, b,)` it holds the offset of the second comma.
void Parser::parse_call_args(std::vector<Node*>& out, CoverErrors* ce, uint32_t* trailing) {
  // The opening parenthesis has been consumed.
  while (!eat(Tok::RParen)) {
    if (is(Tok::Ellipsis)) {
      Node* s = node(NodeKind::SpreadElement, tok_.start);
      next();
      s->a = parse_maybe_assign(false, ce);
      out.push_back(finish(s));
    } else {
      out.push_back(parse_maybe_assign(false, ce));
    }
    if (!is(Tok::Comma)) {
      expect(Tok::RParen);
      break;
    }
    // Every comma is recorded first and forgotten at once unless `)` follows, so only a final
    // comma survives.
    if (trailing) *trailing = tok_.start;
    next();
    if (trailing && !is(Tok::RParen)) *trailing = UINT32_MAX;
  }
}

// Applies member accesses, calls, optional links and tagged templates to base in a loop. Each new
// node starts at start, so the chain nests from left to right. no_calls stops at `(` for a `new`
// callee, and maybe_async_arrow lets the first call be read as an async arrow head.
Node* Parser::parse_subscripts(Node* base, uint32_t start, bool no_calls, bool maybe_async_arrow) {
  bool chained = false;
  auto is_super = [](const Node* n) { return n->kind == NodeKind::Super; };
  while (true) {
    bool optional = false;
    // Once `?.` appears anywhere, chained stays set, and the finished chain is wrapped in one
    // ChainExpression at the end.
    if (is(Tok::QuestionDot)) {
      if (no_calls) fatal(tok_.start, tok_.end, "Optional chaining cannot appear in the callee of new expressions");
      if (is_super(base)) fatal(tok_.start, tok_.end, "Unexpected token");
      optional = true;
      chained = true;
      next();
    }
    if (is(Tok::LBracket)) {
      next();
      Node* m = node(NodeKind::MemberExpression, start);
      m->a = base;
      m->b = parse_expression();
      m->flags |= flag::Computed;
      if (optional) m->flags |= flag::Optional;
      expect(Tok::RBracket);
      base = finish(m);
    } else if (is(Tok::Dot) || (optional && (is(Tok::Name) || is(Tok::PrivateName)))) {
      // After `?.` a name follows directly, as in `a?.b`. After `.`, the dot must be consumed
      // first.
      if (!optional) next();
      Node* m = node(NodeKind::MemberExpression, start);
      m->a = base;
      if (optional) m->flags |= flag::Optional;
      if (is(Tok::PrivateName)) {
        if (is_super(base)) fatal(tok_.start, tok_.end, "Unexpected private field");
        Node* id = node(NodeKind::PrivateIdentifier, tok_.start);
        id->set_text(tok_.value);
        next();
        m->b = finish(id);
        use_private(id);
      } else {
        m->b = parse_ident_name();
      }
      base = finish(m);
    } else if (!no_calls && is(Tok::LParen)) {
      // Only the first call made directly on the identifier `async` can be an arrow head, and only
      // without `?.` and without a line break before `(`.
      bool async_arrow = maybe_async_arrow && !optional && !tok_.newline_before && base->kind == NodeKind::IdentifierReference;
      uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
      // await_pos_ and yield_pos_ are cleared so that the arguments' own `await` and `yield`
      // positions can be handed to parse_arrow as parameter positions. The outer values are
      // restored afterwards.
      if (async_arrow) await_pos_ = yield_pos_ = UINT32_MAX;
      next();
      CoverErrors ce;
      std::vector<Node*> args;
      uint32_t trailing = UINT32_MAX;
      // The arguments get a cover record only when they may become parameters; otherwise each
      // argument checks its own record.
      parse_call_args(args, async_arrow ? &ce : nullptr, &trailing);
      // If `=>` follows the `)`, the arguments are reused as parameters. In `async (a, ...b) =>
      // b`, the spread becomes a rest element.
      if (async_arrow && is(Tok::Arrow) && !tok_.newline_before) {
        for (Node* a : args)
          if (a->kind == NodeKind::SpreadElement) {
            // The spread of the call becomes a rest parameter.
            a->kind = NodeKind::RestElement;
          }
        // trailing is kept only when the comma directly precedes `)`, so `async (...a,) => 0` is
        // refused here.
        if (trailing != UINT32_MAX && !args.empty() && args.back()->kind == NodeKind::RestElement)
          error(trailing, trailing + 1, "Comma is not permitted after the rest element");
        for (size_t i = 0; i + 1 < args.size(); ++i)
          if (args[i]->kind == NodeKind::RestElement) error_at(args[i], "Rest element must be last element");
        uint32_t ap = await_pos_, yp = yield_pos_;
        await_pos_ = saved_await;
        yield_pos_ = saved_yield;
        return parse_arrow(start, args, true, ap, yp);
      }
      // This was not an arrow, so the cover record is reported now. The outer await and yield
      // positions are restored wherever the arguments recorded none.
      if (async_arrow) {
        check_cover(ce);
        if (await_pos_ == UINT32_MAX) await_pos_ = saved_await;
        if (yield_pos_ == UINT32_MAX) yield_pos_ = saved_yield;
      }
      if (base->kind == NodeKind::Super && !fn().allow_super_call)
        error_at(base, "super() call outside constructor of a subclass");
      Node* c = node(NodeKind::CallExpression, start);
      c->a = base;
      if (optional) c->flags |= flag::Optional;
      set_items(c, args);
      base = finish(c);
    } else if (is(Tok::Template)) {
      if (chained) fatal(tok_.start, tok_.end, "Optional chaining cannot appear in the tag of tagged template expressions");
      Node* t = node(NodeKind::TaggedTemplateExpression, start);
      t->a = base;
      t->b = parse_template(true);
      base = finish(t);
    } else {
      if (optional) unexpected();
      break;
    }
    // After the first subscript the base is no longer the bare `async`, so `async.x(...) =>` is
    // not an arrow head.
    maybe_async_arrow = false;
    if (base->kind == NodeKind::MemberExpression && base->object()->kind == NodeKind::Super && !fn().allow_super_prop)
      error_at(base, "'super' keyword outside a method");
  }
  // `super` must be followed by a call or a member access, so a loop that ends on a bare super
  // stops the parse.
  if (base->kind == NodeKind::Super) fatal(base->start, base->end, "'super' keyword unexpected here");
  if (chained) {
    Node* ch = node(NodeKind::ChainExpression, start);
    ch->a = base;
    base = finish(ch);
  }
  return base;
}

Node* Parser::parse_new() {
  DEPTH_GUARD();
  const uint32_t start = tok_.start;
  next();  // 'new'
  // `new.target` is built as a MetaProperty. Its meta part is a synthetic IdentifierName spanning
  // the three bytes of `new`.
  if (is(Tok::Dot)) {
    Node* meta = node(NodeKind::IdentifierName, start);
    meta->set_text("new");
    meta->end = start + 3;
    next();
    if (!(tok_.type == Tok::Name && tok_.value == "target")) unexpected();
    if (tok_.escaped) error(tok_.start, tok_.end, "'new.target' must not contain escaped characters");
    Node* mp = node(NodeKind::MetaProperty, start);
    mp->a = meta;
    mp->b = parse_ident_name();
    finish(mp);
    if (!fn().allow_new_target) error_at(mp, "'new.target' can only be used in functions and class static block");
    return mp;
  }
  Node* n = node(NodeKind::NewExpression, start);
  const uint32_t cs = tok_.start;
  if (is_kw(Kw::Import)) fatal(tok_.start, tok_.end, "Cannot use new with import()");
  Node* callee = parse_expr_atom(nullptr);
  // With no_calls, the first `(` is left for the `new` itself. So in `new a.b(c)`, c goes to the
  // construction, not to a call of a.b, and `new X` without parentheses has no arguments.
  n->a = parse_subscripts(callee, cs, true, false);
  if (eat(Tok::LParen)) {
    std::vector<Node*> args;
    parse_call_args(args, nullptr);
    set_items(n, args);
  }
  return finish(n);
}

Node* Parser::parse_ident(NodeKind kind) {
  if (tok_.type != Tok::Name) unexpected();
  Node* id = node(kind, tok_.start);
  id->set_text(tok_.value);
  next();
  return finish(id);
}

Node* Parser::parse_ident_name() {
  if (tok_.type != Tok::Name) unexpected();
  return parse_ident(NodeKind::IdentifierName);
}

// Reference names: reserved words are refused; `await` and `yield` are reserved in modules.
void Parser::check_reference_name(const Node* id) {
  Kw k = keyword_of(id->text());
  if (k == Kw::Await) {
    if (fn().allow_await) error_at(id, "Cannot use 'await' as identifier inside an async function");
    else error_at(id, "Cannot use keyword 'await' outside an async function");
    return;
  }
  if (is_reserved_word(k)) error_at(id, "The keyword '" + std::string(id->text()) + "' is reserved");
  if (k == Kw::Arguments && !fn().allow_arguments)
    error_at(id, "'arguments' is not allowed in class field initializer or static initialization block");
}

void Parser::check_binding_name(const Node* id) {
  check_reference_name(id);
  Kw k = keyword_of(id->text());
  // Modules are strict code, where `eval` and `arguments` cannot be bound.
  if (k == Kw::Eval || k == Kw::Arguments) error_at(id, "Binding " + std::string(id->text()) + " in strict mode");
}

Node* Parser::parse_literal() {
  Node* n;
  switch (tok_.type) {
    case Tok::String:
      n = node(NodeKind::StringLiteral, tok_.start);
      n->set_text(tok_.value);
      break;
    case Tok::Number:
      n = node(NodeKind::NumericLiteral, tok_.start);
      n->set_number(tok_.number);
      break;
    case Tok::BigInt:
      n = node(NodeKind::BigIntLiteral, tok_.start);
      n->set_text(tok_.value);
      break;
    default: unexpected();
  }
  next();
  return finish(n);
}

Node* Parser::parse_regex() {
  // The lexer first read `/` or `/=` as an operator. Here it is rescanned as a whole regular
  // expression, with value holding the pattern and raw holding the flags.
  tok_ = lex_.rescan_regex(tok_);
  Node* n = node(NodeKind::RegExpLiteral, tok_.start);
  n->set_text(tok_.value);
  n->set_text2(tok_.raw);
  // The pattern begins one byte after the opening slash, so the offsets the validator reports
  // point into the source.
  validate_regexp(tok_.value, tok_.raw, tok_.start + 1, errors_);
  next();
  return finish(n);
}

Node* Parser::parse_template(bool tagged) {
  Node* n = node(NodeKind::TemplateLiteral, tok_.start);
  std::vector<Node*> parts;
  while (true) {
    if (!is(Tok::Template)) unexpected();
    // Each piece token begins with a backtick or with the `}` that closed a substitution, so the
    // element starts one byte later. Its end drops the closing backtick (1 byte) or the `${` (2
    // bytes). For a tail piece `` `ab` `` at 0..4, the element spans 1..3.
    Node* q = node(NodeKind::TemplateElement, tok_.start + 1);
    q->set_text(tok_.value);
    q->set_text2(tok_.raw);
    // An invalid escape leaves the piece without a cooked value. This is an error only in untagged
    // templates.
    if (tok_.invalid_escape) {
      q->flags |= flag::InvalidEscape;
      if (!tagged)
        error(tok_.invalid_escape_pos, tok_.invalid_escape_pos + 2, "Bad escape sequence in untagged template literal");
    }
    bool tail = tok_.tail;
    q->end = tok_.end - (tail ? 1 : 2);
    if (tail) q->flags |= flag::Tail;
    parts.push_back(q);
    next();
    if (tail) break;
    parts.push_back(parse_expression());
    if (!is(Tok::RBrace)) unexpected();
    // The `}` that closes a substitution was scanned as a punctuator. Rescanning it reads the next
    // template piece, starting from that `}`.
    tok_ = lex_.rescan_template_continuation(tok_);
  }
  set_items(n, parts);
  return finish(n);
}

Node* Parser::parse_expr_atom(CoverErrors* ce) {
  const uint32_t start = tok_.start;
  // Arrow forms are recognised only at the exact token marked by parse_maybe_assign.
  const bool can_arrow = start == arrow_ok_pos_;
  switch (tok_.type) {
    case Tok::Name: {
      if (!tok_.escaped) {
        switch (tok_.kw) {
          case Kw::This: {
            Node* n = node(NodeKind::ThisExpression, start);
            next();
            return finish(n);
          }
          case Kw::Null: {
            Node* n = node(NodeKind::NullLiteral, start);
            next();
            return finish(n);
          }
          case Kw::True:
          case Kw::False: {
            Node* n = node(NodeKind::BooleanLiteral, start);
            if (tok_.kw == Kw::True) n->flags |= flag::True;
            next();
            return finish(n);
          }
          case Kw::Function: return parse_function(start, false, false, false);
          case Kw::Class: return parse_class(start, false, false);
          case Kw::New: return parse_new();
          case Kw::Super: {
            Node* n = node(NodeKind::Super, start);
            next();
            finish(n);
            // `super` is accepted here only when a call, `.` or `[` follows; anything else stops
            // the parse.
            if (!is(Tok::LParen) && !is(Tok::Dot) && !is(Tok::LBracket))
              fatal(n->start, n->end, "'super' keyword unexpected here");
            return n;
          }
          case Kw::Import: {
            next();
            if (is(Tok::Dot)) {
              Node* meta = node(NodeKind::IdentifierName, start);
              meta->set_text("import");
              meta->end = start + 6;
              next();
              if (!(tok_.type == Tok::Name && tok_.value == "meta")) unexpected();
              if (tok_.escaped) error(tok_.start, tok_.end, "'import.meta' must not contain escaped characters");
              Node* mp = node(NodeKind::MetaProperty, start);
              mp->a = meta;
              mp->b = parse_ident_name();
              return finish(mp);
            }
            // Any use of `import` other than `import.meta` is a dynamic import call with exactly
            // one argument, and a spread argument is refused.
            if (!is(Tok::LParen)) unexpected();
            next();
            Node* n = node(NodeKind::ImportExpression, start);
            if (is(Tok::Ellipsis)) unexpected();
            n->a = parse_maybe_assign();
            expect(Tok::RParen);
            return finish(n);
          }
          case Kw::Async: {
            // `async function` needs both words on one line. `async x =>` needs two tokens of
            // lookahead and a position where an arrow may begin.
            Token t = peek();
            if (tok_is_kw(t, Kw::Function) && !t.newline_before) {
              next();
              return parse_function(start, false, true, false);
            }
            if (can_arrow && t.type == Tok::Name && !t.newline_before && peek2().type == Tok::Arrow) {
              // `async x => ...`
              next();
              Node* id = parse_ident(NodeKind::IdentifierReference);
              if (!is(Tok::Arrow) || tok_.newline_before) unexpected();
              check_reference_name(id);
              std::vector<Node*> params{id};
              return parse_arrow(start, params, true, UINT32_MAX, UINT32_MAX);
            }
            // In every other case, `async` is parsed as an ordinary identifier below.
            break;
          }
          default: break;
        }
      }
      Node* id = parse_ident(NodeKind::IdentifierReference);
      if (can_arrow && is(Tok::Arrow)) {
        check_reference_name(id);
        std::vector<Node*> params{id};
        return parse_arrow(start, params, false, UINT32_MAX, UINT32_MAX);
      }
      check_reference_name(id);
      return id;
    }
    case Tok::String:
    case Tok::Number:
    case Tok::BigInt: return parse_literal();
    case Tok::Slash:
    case Tok::SlashAssign: return parse_regex();
    // A `(` may open either a parenthesized expression or an arrow parameter list;
    // parse_paren_or_arrow decides once it reaches `)`.
    case Tok::LParen: return parse_paren_or_arrow(can_arrow);
    case Tok::LBracket: return parse_array(ce);
    case Tok::LBrace: return parse_object(ce);
    case Tok::Template: return parse_template(false);
    default: unexpected();
  }
}

// Parses the contents of the parentheses as a cover list that may become arrow parameters. Cover
// errors and await/yield positions are held back until it is known whether `=>` follows.
Node* Parser::parse_paren_or_arrow(bool can_arrow) {
  DEPTH_GUARD();
  const uint32_t start = tok_.start;
  next();
  uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
  await_pos_ = yield_pos_ = UINT32_MAX;
  CoverErrors ce;
  std::vector<Node*> items;
  uint32_t rest_pos = UINT32_MAX, trailing_comma = UINT32_MAX;
  const uint32_t inner_start = tok_.start;
  while (!is(Tok::RParen)) {
    // A rest element is allowed only as the last item of a parameter list. A default or a comma
    // after it stops the parse at once.
    if (is(Tok::Ellipsis)) {
      Node* r = node(NodeKind::RestElement, tok_.start);
      rest_pos = tok_.start;
      next();
      r->a = parse_binding_target();
      if (is(Tok::Assign)) fatal(tok_.start, tok_.end, "Rest parameter may not have a default initializer");
      items.push_back(finish(r));
      if (is(Tok::Comma)) fatal(tok_.start, tok_.end, "Comma is not permitted after the rest element");
      break;
    }
    items.push_back(parse_maybe_assign(false, &ce));
    if (!is(Tok::Comma)) break;
    uint32_t comma = tok_.start;
    next();
    // trailing_comma records only a comma directly followed by `)`. That comma is legal for
    // parameters but not for a parenthesized expression.
    if (is(Tok::RParen)) trailing_comma = comma;
  }
  const uint32_t inner_end = prev_end_;
  expect(Tok::RParen);
  if (can_arrow && is(Tok::Arrow)) {
    uint32_t ap = await_pos_, yp = yield_pos_;
    await_pos_ = saved_await;
    yield_pos_ = saved_yield;
    return parse_arrow(start, items, false, ap, yp);
  }
  // Without `=>`, the forms legal only as parameters are fatal: `()`, a rest element and a
  // trailing comma. The cover record is then reported, since no pattern follows.
  if (items.empty()) fatal(prev_end_ - 1, prev_end_, "Unexpected token");
  if (rest_pos != UINT32_MAX) fatal(rest_pos, rest_pos + 3, "Unexpected token");
  if (trailing_comma != UINT32_MAX) fatal(trailing_comma, trailing_comma + 1, "Unexpected trailing comma");
  check_cover(ce);
  if (await_pos_ == UINT32_MAX) await_pos_ = saved_await;
  if (yield_pos_ == UINT32_MAX) yield_pos_ = saved_yield;
  Node* inner = items[0];
  if (items.size() > 1) {
    // The sequence gets explicit bounds, from the first item to the last token consumed inside the
    // parentheses, so it excludes them. The ParenthesizedExpression below is the node that covers
    // the parentheses.
    inner = arena_.new_node(NodeKind::SequenceExpression, inner_start, inner_end);
    set_items(inner, items);
  }
  Node* p = node(NodeKind::ParenthesizedExpression, start);
  p->a = inner;
  return finish(p);
}

Node* Parser::parse_array(CoverErrors* ce) {
  DEPTH_GUARD();
  Node* n = node(NodeKind::ArrayExpression, tok_.start);
  next();
  std::vector<Node*> elems;
  while (!eat(Tok::RBracket)) {
    // Each comma without a preceding element is a hole, stored as nullptr. `[, a]` gives a null
    // item and then a.
    if (is(Tok::Comma)) {
      next();
      elems.push_back(nullptr);
      continue;
    }
    Node* e;
    if (is(Tok::Ellipsis)) {
      e = node(NodeKind::SpreadElement, tok_.start);
      next();
      e->a = parse_maybe_assign(false, ce);
      finish(e);
    } else {
      e = parse_maybe_assign(false, ce);
    }
    elems.push_back(e);
    if (is(Tok::Comma)) {
      next();
      // The Tail flag records that a comma followed this spread element.
      if (e->kind == NodeKind::SpreadElement) e->flags |= flag::Tail;  // comma after spread
    } else {
      expect(Tok::RBracket);
      break;
    }
  }
  set_items(n, elems);
  return finish(n);
}

Node* Parser::parse_object(CoverErrors* ce) {
  DEPTH_GUARD();
  Node* n = node(NodeKind::ObjectExpression, tok_.start);
  next();
  std::vector<Node*> props;
  bool seen_proto = false;
  while (!eat(Tok::RBrace)) {
    const uint32_t ps = tok_.start;
    if (is(Tok::Ellipsis)) {
      Node* s = node(NodeKind::SpreadElement, ps);
      next();
      s->a = parse_maybe_assign(false, ce);
      props.push_back(finish(s));
      // As in arrays, the Tail flag records that a comma follows the spread.
      if (is(Tok::Comma)) s->flags |= flag::Tail;
    } else {
      Node* p = node(NodeKind::Property, ps);
      bool is_async = false, is_gen = false;
      int accessor = -1;
      // Returns false for the five tokens that can only follow a property key: a comma, colon,
      // `(`, `}` or `=`. parse_method_modifiers receives it to judge words such as get and async,
      // as in `{ get: 1 }` or `{ async() {} }`.
      auto key_follows = [&](const Token& t) {
        return !(t.type == Tok::Comma || t.type == Tok::Colon || t.type == Tok::LParen ||
                 t.type == Tok::RBrace || t.type == Tok::Assign);
      };
      parse_method_modifiers(key_follows, is_async, is_gen, accessor);
      Token key_tok = tok_;
      Node* key = parse_property_name(p, false);
      // Any modifier, or a `(` after the key, makes a method. accessor 0 maps to a getter and 1 to
      // a setter.
      if (is(Tok::LParen) || is_async || is_gen || accessor >= 0) {
        if (!is(Tok::LParen)) unexpected();
        p->op = static_cast<uint8_t>(accessor == 0 ? PropertyKind::Get : accessor == 1 ? PropertyKind::Set : PropertyKind::Init);
        if (accessor < 0) p->flags |= flag::Method;
        p->b = parse_method(ps, is_async, is_gen, false, accessor);
      } else if (eat(Tok::Colon)) {
        // A repeated `__proto__` key is an error in an object literal but is allowed in a pattern.
        // With a cover record, only the first repeat's key position is kept; without one, the
        // repeat is reported at once.
        if (key_is(p, "__proto__")) {
          if (seen_proto && ce && ce->double_proto == UINT32_MAX) ce->double_proto = key->start;
          else if (seen_proto && !ce) error_at(key, "Redefinition of __proto__ property");
          seen_proto = true;
        }
        p->b = parse_maybe_assign(false, ce);
      } else {
        // Shorthand: `{ a }` or, in a pattern, `{ a = 1 }`.
        if (key_tok.type != Tok::Name || p->has(flag::Computed)) unexpected();
        p->flags |= flag::Shorthand;
        // Shorthand needs a plain name key. Its text is copied into a new IdentifierReference with
        // the key's span, so the value is checked as a reference and reserved words are refused.
        Node* ref = arena_.new_node(NodeKind::IdentifierReference, key->start, key->end);
        ref->set_text(key->text());
        check_reference_name(ref);
        // `{ a = 1 }` is legal only as a pattern. Its `=` position is recorded for later, or
        // reported now when there is no record.
        if (is(Tok::Assign)) {
          if (ce && ce->shorthand_assign == UINT32_MAX) ce->shorthand_assign = tok_.start;
          else if (!ce) error(tok_.start, tok_.end, "Shorthand property assignments are valid only in destructuring patterns");
        }
        p->b = with_default(ref);
      }
      props.push_back(finish(p));
    }
    if (!list_continues(Tok::RBrace)) break;
  }
  set_items(n, props);
  return finish(n);
}

}  // namespace velto::jssyntax::detail
