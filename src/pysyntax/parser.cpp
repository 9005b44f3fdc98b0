// Parses one Python expression: the entries, and the rules of the expression levels, from
// lambdas and conditional expressions down to primaries (attributes, calls, subscripts) and
// atoms, with lambda parameters and yield expressions. The rules of bracketed displays and of
// strings are in parser_displays.cpp and parser_strings.cpp (see parser_rules.hpp).

#include "pysyntax/parser.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <optional>
#include <string>

#include "pysyntax/parser_rules.hpp"
#include "pysyntax/tokenizer.hpp"
#include "pysyntax/walk.hpp"
#include "support/ascii.hpp"
#include "support/depth_guard.hpp"

namespace velto::pysyntax::parser_rules {

// ASCII text is returned as it is, without calling ICU. Other text is NFKC-normalized so that
// compatibility variants of a character give the same name. If the normalizer cannot be obtained
// or normalizing fails, the input is returned unchanged rather than reported as an error.
std::string normalize_identifier(std::string_view text) {
  if (support::is_ascii_text(text)) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status) || nfkc == nullptr) return std::string(text);
  icu::UnicodeString in = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  icu::UnicodeString out = nfkc->normalize(in, status);
  if (U_FAILURE(status)) return std::string(text);
  std::string result;
  out.toUTF8String(result);
  return result;
}

// Gives the noun used in the "cannot use assignment expressions with …" message. Kinds without a
// case of their own fall back to "expression".
const char* describe(const Expr* e) {
  switch (e->kind()) {
    case ExprKind::Call: return "function call";
    case ExprKind::StringLiteral: case ExprKind::BytesLiteral: case ExprKind::NumberLiteral:
    case ExprKind::BooleanLiteral: case ExprKind::NoneLiteral: case ExprKind::EllipsisLiteral:
      return "literal";
    case ExprKind::FString: return "f-string expression";
    case ExprKind::TString: return "t-string expression";
    case ExprKind::Compare: return "comparison";
    case ExprKind::Lambda: return "lambda";
    case ExprKind::If: return "conditional expression";
    case ExprKind::Named: return "named expression";
    case ExprKind::Attribute: return "attribute";
    case ExprKind::Subscript: return "subscript";
    case ExprKind::Tuple: return "tuple";
    case ExprKind::List: return "list";
    case ExprKind::Dict: return "dict literal";
    case ExprKind::Set: return "set display";
    case ExprKind::ListComp: return "list comprehension";
    case ExprKind::SetComp: return "set comprehension";
    case ExprKind::DictComp: return "dict comprehension";
    case ExprKind::Generator: return "generator expression";
    case ExprKind::Await: return "await expression";
    case ExprKind::Yield: case ExprKind::YieldFrom: return "yield expression";
    case ExprKind::Starred: return "starred";
    default: return "expression";
  }
}

// Empty input (the first token is the end marker or a newline) is rejected before any rule runs.
// After the expression, trailing newlines are skipped. Any other token left over is "invalid
// syntax": in `a b`, the parse of `a` stops at `b`, and the error is reported at `b`.
Expr* Parser::parse() {
  Expr* e = nullptr;
  if (kind() == Tok::EndMarker || kind() == Tok::Newline) {
    return fail("expected an expression", cur().range);
  }
  e = expressions();
  if (!e) return nullptr;
  while (kind() == Tok::Newline) advance();
  if (kind() != Tok::EndMarker) return fail("invalid syntax", cur().range);
  return e;
}

Expr* Parser::fail(const char* msg, TextRange r) {
  // Only the first failure is kept. The rules unwinding above it call fail() again, or return
  // null, and must not replace the message closest to the cause.
  if (!error) error = ParseError{msg, r};
  return nullptr;
}

Expr* Parser::fail(std::string msg, TextRange r) {
  // The same first-wins rule, for messages built at run time.
  if (!error) error = ParseError{std::move(msg), r};
  return nullptr;
}

// expression (',' expression)* [','] at the top level; star_expressions elsewhere.
Expr* Parser::expressions(bool allow_star) {
  // `allow_star` picks the element rule, so that starred elements are only accepted where the
  // caller allows them.
  auto one = [&]() -> Expr* { return allow_star ? star_expression() : expression(); };
  Expr* first = one();
  if (!first) return nullptr;
  // A single expression with no comma after it is returned as it is, not wrapped in a tuple.
  if (kind() != Tok::Comma) return first;
  std::vector<Expr*> elts{first};
  uint32_t end = end_of(first);
  while (kind() == Tok::Comma) {
    // Each comma extends the tuple's range, so the range of `a,` ends at the comma.
    end = advance().range.end;
    // A comma followed by no further element ends the tuple: in `a, b,` the loop stops after the
    // second comma with two elements. A disallowed `*` or a `yield` is left unread, so it fails in
    // whichever rule meets it next.
    if (!starts_expression(kind()) || (!allow_star && kind() == Tok::Star) || kind() == Tok::Yield) break;
    Expr* e = one();
    if (!e) return nullptr;
    elts.push_back(e);
    end = end_of(e);
  }
  return node(TupleExpr{std::move(elts), false}, start_of(first), end);
}

// '*' bitwise_or, at a '*' token.
Expr* Parser::starred() {
  // The operand is read at bitwise_or level, so in `*a + b` the star applies to `a + b`.
  uint32_t start = advance().range.start;
  Expr* v = bitwise_or();
  if (!v) return nullptr;
  return node(StarredExpr{v}, start, end_of(v));
}

Expr* Parser::named_expression() {
  Expr* e = expression();
  if (!e) return nullptr;
  // Without a following `:=`, the result is the plain expression.
  if (kind() != Tok::ColonEqual) return e;
  // A parenthesized name has its own message. Every other target, such as `a.b`, is described
  // through describe(), giving "… with attribute".
  if (e->kind() == ExprKind::Name && e->parens != 0) {
    return fail("cannot use assignment expressions with a parenthesized name", e->outer_range);
  }
  if (e->kind() != ExprKind::Name || e->parens != 0) {
    return fail(std::string("cannot use assignment expressions with ") + describe(e), e->outer_range);
  }
  advance();
  // The value is read with expression(), not named_expression(), so a second `:=` after it is left
  // unread for the caller.
  Expr* value = expression();
  if (!value) return nullptr;
  return node(NamedExpr{e, value}, start_of(e), end_of(value));
}

Expr* Parser::expression() {
  // Every nested expression passes through here, so this guard bounds the recursion of
  // parenthesized and bracketed nesting.
  support::DepthGuard guard(depth_);
  if (!guard.ok()) return too_deep();
  if (kind() == Tok::Lambda) return lambda();
  Expr* body = disjunction();
  if (!body) return nullptr;
  if (kind() != Tok::If) return body;
  advance();
  Expr* test = disjunction();
  if (!test) return nullptr;
  if (kind() != Tok::Else) return fail("expected 'else' after 'if' expression", cur().range);
  advance();
  // The else branch is read with expression(), so `a if b else c if d else e` nests the second
  // conditional expression as the orelse of the first.
  Expr* orelse = expression();
  if (!orelse) return nullptr;
  return node(IfExpr{test, body, orelse}, start_of(body), end_of(orelse));
}

// The operand rule is a template argument, so that it is called directly.
template <Expr* (Parser::*sub)()>
Expr* Parser::bool_chain(Tok op_tok, BoolOperator op) {
  // The first operand is read here, and the rest of the chain is read by bool_chain_after.
  return bool_chain_after<sub>((this->*sub)(), op_tok, op);
}

// The rest of a chain whose first operand is read (null after a failure).
template <Expr* (Parser::*sub)()>
Expr* Parser::bool_chain_after(Expr* first, Tok op_tok, BoolOperator op) {
  // A null operand from a failure passes straight up. An operand with no operator after it is
  // returned unwrapped.
  if (!first || kind() != op_tok) return first;
  std::vector<Expr*> values{first};
  // The operands collect in one flat list: `a or b or c` becomes a single BoolOpExpr with three
  // values, not nested pairs.
  while (kind() == op_tok) {
    advance();
    Expr* e = (this->*sub)();
    if (!e) return nullptr;
    values.push_back(e);
  }
  uint32_t end = end_of(values.back());
  return node(BoolOpExpr{op, std::move(values)}, start_of(first), end);
}

// Unless the expression starts with a prefix operator, every level from here down to
// primary() passes straight through to it, so the primary is read first and the levels
// then take the operators that follow it: the same tokens in the same order, without a
// call per level for every operand.
Expr* Parser::disjunction() {
  switch (kind()) {
    // An expression that begins with one of these prefix tokens takes the full path through every
    // level.
    case Tok::Not: case Tok::Minus: case Tok::Plus: case Tok::Tilde: case Tok::Await:
      return bool_chain<&Parser::conjunction>(Tok::Or, BoolOperator::Or);
    default:
      break;
  }
  Expr* e = primary();
  // When no operator follows, the primary itself is the result, and no level call is made.
  if (!e || !continues_operand(kind())) return e;
  // The levels run from the tightest-binding to the loosest: power, then every binary level
  // (minimum level 0), then comparison, `and` and `or`. This mirrors the call order of the full
  // path.
  e = power_after(e);
  if (e) e = binary_after(e, 0);
  if (e) e = comparison_after(e);
  // A null `e` from a failure passes through both chain calls unchanged.
  e = bool_chain_after<&Parser::inversion>(e, Tok::And, BoolOperator::And);
  return bool_chain_after<&Parser::conjunction>(e, Tok::Or, BoolOperator::Or);
}

// A token that one of the levels from disjunction() to power() takes after an operand.
bool Parser::continues_operand(Tok k) {
  // The list must hold every token that a level in this fast path accepts after an operand. A
  // token left out would end the fast path early and stay unread. `not` is included because of
  // `not in`.
  switch (k) {
    case Tok::DoubleStar:
    case Tok::VBar: case Tok::CircumFlex: case Tok::Amper: case Tok::LeftShift:
    case Tok::RightShift: case Tok::Plus: case Tok::Minus: case Tok::Star: case Tok::Slash:
    case Tok::DoubleSlash: case Tok::Percent: case Tok::At:
    case Tok::EqEqual: case Tok::NotEqual: case Tok::Less: case Tok::LessEqual:
    case Tok::Greater: case Tok::GreaterEqual: case Tok::In: case Tok::Is: case Tok::Not:
    case Tok::And: case Tok::Or:
      return true;
    default:
      return false;
  }
}

Expr* Parser::conjunction() { return bool_chain<&Parser::inversion>(Tok::And, BoolOperator::And); }

Expr* Parser::inversion() {
  // Each `not` recurses once, and `not not a` becomes nested UnaryOpExprs. The guard limits how
  // many can stack.
  if (kind() != Tok::Not) return comparison();
  support::DepthGuard guard(depth_);
  if (!guard.ok()) return too_deep();
  uint32_t start = advance().range.start;
  Expr* operand = inversion();
  if (!operand) return nullptr;
  return node(UnaryOpExpr{UnaryOperator::Not, operand}, start, end_of(operand));
}

// Each matched operator's tokens are consumed here, two of them for `is not` and `not in`. A `not`
// without a following `in` is left unread and ends the comparison.
std::optional<CmpOperator> Parser::comparison_operator() {
  switch (kind()) {
    case Tok::EqEqual: advance(); return CmpOperator::Eq;
    case Tok::NotEqual: advance(); return CmpOperator::NotEq;
    case Tok::Less: advance(); return CmpOperator::Lt;
    case Tok::LessEqual: advance(); return CmpOperator::LtE;
    case Tok::Greater: advance(); return CmpOperator::Gt;
    case Tok::GreaterEqual: advance(); return CmpOperator::GtE;
    case Tok::In: advance(); return CmpOperator::In;
    case Tok::Is:
      advance();
      if (kind() == Tok::Not) {
        advance();
        return CmpOperator::IsNot;
      }
      return CmpOperator::Is;
    case Tok::Not:
      if (kind(1) == Tok::In) {
        advance();
        advance();
        return CmpOperator::NotIn;
      }
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

Expr* Parser::comparison() { return comparison_after(bitwise_or()); }

Expr* Parser::comparison_after(Expr* left) {
  // `a < b <= c` becomes one CompareExpr with ops [Lt, LtE] and comparators [b, c], not nested
  // comparisons. Each operand is read at bitwise_or level.
  if (!left) return nullptr;
  std::vector<CmpOperator> ops;
  std::vector<Expr*> comparators;
  while (auto op = comparison_operator()) {
    Expr* right = bitwise_or();
    if (!right) return nullptr;
    ops.push_back(*op);
    comparators.push_back(right);
  }
  if (ops.empty()) return left;
  uint32_t end = end_of(comparators.back());
  return node(CompareExpr{left, std::move(ops), std::move(comparators)}, start_of(left), end);
}

// The binary operator at the current token and its level, from 0 for `|` to 5 for `*`
// (higher binds tighter); -1 when the token is none.
int Parser::binary_operator(Operator& op) const {
  switch (kind()) {
    case Tok::VBar: op = Operator::BitOr; return 0;
    case Tok::CircumFlex: op = Operator::BitXor; return 1;
    case Tok::Amper: op = Operator::BitAnd; return 2;
    case Tok::LeftShift: op = Operator::LShift; return 3;
    case Tok::RightShift: op = Operator::RShift; return 3;
    case Tok::Plus: op = Operator::Add; return 4;
    case Tok::Minus: op = Operator::Sub; return 4;
    case Tok::Star: op = Operator::Mult; return 5;
    case Tok::Slash: op = Operator::Div; return 5;
    case Tok::DoubleSlash: op = Operator::FloorDiv; return 5;
    case Tok::Percent: op = Operator::Mod; return 5;
    case Tok::At: op = Operator::MatMult; return 5;
    default: return -1;
  }
}

// Precedence climbing over the left-associative levels: a frame per rise in level rather
// than one per level, which keeps deep nesting cheap on the stack.
Expr* Parser::binary(int min_level) { return binary_after(factor(), min_level); }

Expr* Parser::binary_after(Expr* left, int min_level) {
  // The right operand must bind strictly tighter (level + 1), which makes equal levels
  // left-associative. Worked example for `a - b * c - d` at minimum level 0: the first `-` (level
  // 4) reads binary(5), which takes `b * c` and stops at the second `-`. That gives `a - (b * c)`.
  // The loop then meets the second `-` and produces `(a - b * c) - d`.
  if (!left) return nullptr;
  Operator op{};
  for (int level = binary_operator(op); level >= min_level; level = binary_operator(op)) {
    const Operator this_op = op;
    advance();
    Expr* right = binary(level + 1);
    if (!right) return nullptr;
    left = node(BinOpExpr{left, this_op, right}, start_of(left), end_of(right));
  }
  return left;
}

// The unary operator at the current token, if any.
std::optional<UnaryOperator> Parser::unary_operator() const {
  // Only looks at the current token and does not consume it.
  switch (kind()) {
    case Tok::Minus: return UnaryOperator::USub;
    case Tok::Plus: return UnaryOperator::UAdd;
    case Tok::Tilde: return UnaryOperator::Invert;
    default: return std::nullopt;
  }
}

Expr* Parser::factor() {
  // The operand of a unary operator is another factor, so `--a` nests. Without a prefix, power()
  // is read, so `-a ** b` is `-(a ** b)`.
  std::optional<UnaryOperator> op = unary_operator();
  if (!op) return power();
  support::DepthGuard guard(depth_);
  if (!guard.ok()) return too_deep();
  uint32_t start = advance().range.start;
  Expr* operand = factor();
  if (!operand) return nullptr;
  return node(UnaryOpExpr{*op, operand}, start, end_of(operand));
}

// `**` binds to the right: `a ** b ** c` is `a ** (b ** c)`. The operands of such a chain
// are read in a loop and nested afterwards, so its length costs no stack; an exponent that
// starts with a unary operator (`a ** -b`) goes through factor(), which holds a level.
Expr* Parser::power() { return power_after(await_primary()); }

Expr* Parser::power_after(Expr* base) {
  // Worked example for `a ** b ** c`: the operands are collected as [a, b, c]. The backward loop
  // builds `b ** c` first, then `a ** (b ** c)`. Each node's range runs from its left operand to
  // the end of the whole exponent.
  if (!base || kind() != Tok::DoubleStar) return base;
  std::vector<Expr*> operands{base};
  while (kind() == Tok::DoubleStar) {
    advance();
    // A unary exponent such as `-b` reads a full factor, which also takes any `**` after it. So in
    // `a ** -b ** c` the exponent is `-(b ** c)`.
    Expr* e = unary_operator() ? factor() : await_primary();
    if (!e) return nullptr;
    operands.push_back(e);
  }
  Expr* exponent = operands.back();
  // Counts i from size - 2 down to 0; the last operand is already the innermost exponent.
  for (size_t i = operands.size() - 1; i-- > 0;) {
    exponent = node(BinOpExpr{operands[i], Operator::Pow, exponent}, start_of(operands[i]), end_of(exponent));
  }
  return exponent;
}

Expr* Parser::await_primary() {
  // `await` applies to a primary only, so `await a ** b` is `(await a) ** b`.
  if (kind() != Tok::Await) return primary();
  support::DepthGuard guard(depth_);
  if (!guard.ok()) return too_deep();
  uint32_t start = advance().range.start;
  Expr* value = primary();
  if (!value) return nullptr;
  return node(AwaitExpr{value}, start, end_of(value));
}

Expr* Parser::primary() {
  // Trailers are applied left to right: `f(x).y[0]` is a subscript of an attribute of a call. A
  // trailer that fails yields null, which ends the loop.
  Expr* e = atom();
  while (e) {
    switch (kind()) {
      case Tok::Dot: e = attribute(e); break;
      case Tok::LPar: e = call(e); break;
      case Tok::LSqb: e = subscript(e); break;
      default: return e;
    }
  }
  return e;
}

// The attribute name is normalized like any identifier. The node spans from the value's start to
// the end of the name.
Expr* Parser::attribute(Expr* value) {
  advance();  // '.'
  if (kind() != Tok::Name) return fail("expected an attribute name after '.'", cur().range);
  const Token& name = advance();
  return node(AttributeExpr{value, Identifier{normalize_identifier(text(name)), name.range}}, start_of(value),
              name.range.end);
}

Expr* Parser::atom() {
  const Token& t = cur();
  switch (t.kind) {
    case Tok::Name:
      advance();
      return node(NameExpr{normalize_identifier(text(t))}, t.range.start, t.range.end);
    case Tok::True: case Tok::False:
      advance();
      return node(BooleanLiteralExpr{t.kind == Tok::True}, t.range.start, t.range.end);
    case Tok::None:
      advance();
      return node(NoneLiteralExpr{}, t.range.start, t.range.end);
    case Tok::Ellipsis:
      advance();
      return node(EllipsisLiteralExpr{}, t.range.start, t.range.end);
    case Tok::Number: return number();
    case Tok::String: case Tok::FStringStart: case Tok::TStringStart: return strings();
    case Tok::LPar: return paren();
    case Tok::LSqb: return list();
    case Tok::LBrace: return brace();
    // `*` and `yield` can begin an expression, but not in this position, so each gets a more
    // precise message than "invalid syntax".
    case Tok::Star: return fail("starred expression is not allowed here", t.range);
    case Tok::Yield: return fail("yield expression must be parenthesized here", t.range);
    default:
      if (t.kind == Tok::EndMarker || t.kind == Tok::Newline) return fail("expected an expression", t.range);
      return fail("invalid syntax", t.range);
  }
}

Expr* Parser::number() {
  const Token& t = advance();
  std::string_view tx = text(t);
  NumberKind k = NumberKind::Int;
  // `| 0x20` lower-cases an ASCII letter, so `0X` and `0x` are treated alike.
  const bool hex = tx.size() > 1 && tx[0] == '0' && (tx[1] | 0x20) == 'x';
  // The kind comes from the text alone. A trailing j or J makes the literal complex (`3.5j`). A
  // dot or exponent makes it a float (`1e5`). Hex literals skip the float test because e and E are
  // hex digits: `0x1e` stays Int. `1_000` is Int.
  if ((tx.back() | 0x20) == 'j') {
    k = NumberKind::Complex;
  } else if (!hex && (tx.find_first_of(".eE") != std::string_view::npos)) {
    k = NumberKind::Float;
  }
  return node(NumberLiteralExpr{k, std::string(tx)}, t.range.start, t.range.end);
}

// `allow_default` is false for `*name` and `**name`. Only positional parameters count toward
// `seen_default`, so `lambda a=1, b: 0` fails at `b`, while keyword-only parameters may drop
// defaults after a defaulted one. A default extends the parameter's range to the end of its value.
bool Parser::parameter(Parameter& p, bool allow_default, bool& seen_default, bool kwonly) {
  if (kind() != Tok::Name) {
    fail("expected a parameter name", cur().range);
    return false;
  }
  const Token& name = advance();
  p.name = Identifier{normalize_identifier(text(name)), name.range};
  p.range = name.range;
  if (kind() == Tok::Equal) {
    if (!allow_default) {
      fail("var-positional and var-keyword parameters cannot have default values", cur().range);
      return false;
    }
    advance();
    p.default_value = expression();
    if (!p.default_value) return false;
    p.range.end = end_of(p.default_value);
    if (!kwonly) seen_default = true;
  } else if (allow_default && !kwonly && seen_default) {
    fail("parameter without a default follows parameter with a default", name.range);
    return false;
  }
  return true;
}

Expr* Parser::lambda() {
  const Token& kw = advance();
  Parameters params;
  bool any = false, seen_slash = false, seen_star = false, seen_default = false, bare_star = false;
  uint32_t bare_star_end = 0;
  params.range.start = cur().range.start;
  // Inside an f-string replacement field, the colon arrives as FormatSpecColon, so it also ends
  // the list. It is reported after the loop.
  while (kind() != Tok::Colon && kind() != Tok::FormatSpecColon) {
    if (kind() == Tok::Star) {
      const Token& star = advance();
      if (seen_star) return fail("* argument may appear only once", star.range);
      seen_star = true;
      any = true;
      // `*name` becomes the var-positional parameter. A bare `*` is remembered, because at least
      // one keyword-only parameter must follow it.
      if (kind() == Tok::Name) {
        Parameter p;
        if (!parameter(p, false, seen_default, true)) return nullptr;
        p.range.start = p.name.range.start;
        params.vararg = std::move(p);
      } else {
        bare_star = true;
        bare_star_end = star.range.end;
      }
    } else if (kind() == Tok::DoubleStar) {
      advance();
      Parameter p;
      if (!parameter(p, false, seen_default, true)) return nullptr;
      params.kwarg = std::move(p);
      any = true;
      // `**name` must be last; only a trailing comma may come before the colon.
      if (kind() == Tok::Comma) advance();
      if (kind() != Tok::Colon && kind() != Tok::FormatSpecColon) return fail("parameters cannot follow var-keyword parameter", cur().range);
      break;
    } else if (kind() == Tok::Slash) {
      const Token& slash = advance();
      if (seen_slash) return fail("/ may appear only once", slash.range);
      if (seen_star) return fail("/ must be ahead of *", slash.range);
      if (params.args.empty()) return fail("at least one parameter must precede /", slash.range);
      seen_slash = true;
      // Worked example for `lambda a, b, /, c: 0`: at `/` the parameters read so far, [a, b],
      // become positional-only, and `c` then goes to args.
      params.posonly = std::move(params.args);
      params.args.clear();
    } else {
      Parameter p;
      if (!parameter(p, true, seen_default, seen_star)) return nullptr;
      any = true;
      if (seen_star) {
        // A keyword-only parameter satisfies the bare `*`, so `lambda *, k: 0` is accepted and
        // `lambda *: 0` is not.
        bare_star = false;
        params.kwonly.push_back(std::move(p));
      } else {
        params.args.push_back(std::move(p));
      }
    }
    // The parameter range grows to the end of each item as it is read.
    params.range.end = prev_end();
    if (kind() == Tok::Comma) {
      advance();
      continue;
    }
    // After an item, only a comma, the colon or the format-spec colon may follow.
    if (kind() == Tok::FormatSpecColon) break;
    if (kind() != Tok::Colon) return fail("expected ':'", cur().range);
  }
  if (kind() == Tok::FormatSpecColon) {
    return fail("f-string: lambda expressions are not allowed without parentheses", TextRange{kw.range.start, cur().range.end});
  }
  // The error points at the last character of the bare `*`.
  if (bare_star) return fail("named parameters must follow bare *", TextRange{bare_star_end - 1, bare_star_end});
  advance();  // ':'
  Expr* body = expression();
  if (!body) return nullptr;
  LambdaExpr l{nullptr, body};
  // `lambda: x` keeps a null parameter list.
  if (any || seen_slash) l.parameters = std::make_unique<Parameters>(std::move(params));
  return node(std::move(l), kw.range.start, end_of(body));
}

Expr* Parser::yield_expression() {
  const Token& kw = advance();
  // `yield from` takes exactly one expression, with no tuple.
  if (kind() == Tok::From) {
    advance();
    Expr* v = expression();
    if (!v) return nullptr;
    return node(YieldFromExpr{v}, kw.range.start, end_of(v));
  }
  // A bare `yield`, as in `(yield)`, gets no value, and its range is the keyword alone.
  if (!starts_expression(kind()) || kind() == Tok::Yield) {
    return node(YieldExpr{nullptr}, kw.range.start, kw.range.end);
  }
  // Values are read with starred elements allowed, so `yield a, *b` yields a tuple.
  Expr* v = expressions(true);
  if (!v) return nullptr;
  return node(YieldExpr{v}, kw.range.start, end_of(v));
}

}  // namespace velto::pysyntax::parser_rules

namespace velto::pysyntax {

using parser_rules::Parser;
using support::Err;
using support::Result;

Result<Tree, ParseError> parse_expression(std::string_view source, const ParseOptions& options) {
  // Copies the text, because the tree owns its source.
  return parse_owned_expression(std::string(source), options);
}

Result<Tree, ParseError> parse_owned_expression(std::string&& source, const ParseOptions& options) {
  // The tree takes ownership of the source before anything is parsed. Tokens and nodes refer to
  // that text by range.
  Tree tree{std::move(source)};
  auto done = parse_into(tree, options);
  if (!done) return Err<ParseError>{std::move(done.error())};
  return tree;
}

Result<support::Unit, ParseError> parse_into(Tree& tree, const ParseOptions& options) {
  // Hands the tree's token vector to the tokenizer and stores the result back in the tree.
  auto tokens = tokenize(tree.source(), std::move(tree.mutable_tokens()));
  if (!tokens) return Err<ParseError>{std::move(tokens.error())};
  tree.mutable_tokens() = std::move(tokens.value());
  for (const Token& t : tree.tokens()) {
    // Comments are gathered from the token stream before parsing.
    if (t.kind == Tok::Comment) tree.mutable_comments().push_back(Comment{t.range});
  }
  Parser parser(tree, options);
  Expr* root = parser.parse();
  if (!root) {
    // A null root without a recorded error still yields an error, with an empty range at the
    // start.
    ParseError err = parser.error ? std::move(*parser.error) : ParseError{"invalid syntax", TextRange{0, 0}};
    return Err<ParseError>{std::move(err)};
  }
  // Bound the height of the tree, without recursion. A tree is never taller than its text
  // has tokens (along any path each node spends a token of its own, or its parent spends two),
  // so short texts need no walk.
  if (tree.tokens().size() <= options.max_height) {
    tree.set_root(root);
    return support::Unit{};
  }
  // A node waiting to be checked, with its depth (the root is 1).
  struct Pending {
    Expr* expr;
    uint32_t depth;
  };
  std::vector<Pending> stack;
  stack.reserve(64);
  stack.push_back({root, 1});
  while (!stack.empty()) {
    Pending p = stack.back();
    stack.pop_back();
    // The error points at the first node found deeper than the limit.
    if (p.depth > options.max_height) {
      return Err<ParseError>{ParseError{"expression is nested too deeply", p.expr->range}};
    }
    // The links of an operator chain count as one level: every pass walks them in a loop.
    const auto* bin = p.expr->as<BinOpExpr>();
    for_each_child(*p.expr, [&](Expr*& child) {
      // Worked example for `a + b + c`: the inner link `a + b` stays at its parent's depth, while
      // every other child is one level deeper.
      stack.push_back({child, bin && continues_chain(*bin, child) ? p.depth : p.depth + 1});
    });
  }
  // The root is set only after the height check passes, so a tree that fails it keeps no root.
  tree.set_root(root);
  return support::Unit{};
}

}  // namespace velto::pysyntax
