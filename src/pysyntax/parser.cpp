#include "pysyntax/parser.hpp"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <optional>
#include <string>

#include "pysyntax/string_decode.hpp"
#include "pysyntax/tokenizer.hpp"
#include "pysyntax/walk.hpp"
#include "support/ascii.hpp"
#include "support/depth_guard.hpp"

namespace velto::pysyntax {

using support::Err;
using support::Result;

namespace {

// Python reads identifiers in NFKC.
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

// What an invalid assignment target is called in messages.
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

class Parser {
 public:
  Parser(Tree& tree, const ParseOptions& options)
      : t_(tree), s_(tree.source()), toks_(tree.tokens()), depth_(options.max_depth) {
    p_ = is_trivia(toks_[0].kind) ? next_significant(0) : 0;
  }

  Expr* parse() {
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

  std::optional<ParseError> error;

 private:
  Tree& t_;
  std::string_view s_;
  const std::vector<Token>& toks_;
  // The tokens are read past the trivia (comments, non-logical newlines) as they go: `p_`
  // is the current significant token, `prev_` the one before (kNone at the start). The
  // ENDMARKER is last and significant, so the reading stops there.
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t p_ = 0;
  size_t prev_ = kNone;
  support::DepthCounter depth_;

  // ---- token access ----
  // The significant token after `i`, or `i` itself at the ENDMARKER.
  size_t next_significant(size_t i) const {
    const size_t last = toks_.size() - 1;
    while (i < last) {
      ++i;
      if (!is_trivia(toks_[i].kind)) return i;
    }
    return i;
  }
  const Token& tok(size_t k = 0) const {
    size_t i = p_;
    for (; k > 0; --k) i = next_significant(i);
    return toks_[i];
  }
  const Token& cur() const { return toks_[p_]; }
  Tok kind(size_t k = 0) const { return tok(k).kind; }
  const Token& advance() {
    const Token& t = cur();
    const size_t next = next_significant(p_);
    if (next != p_) {
      prev_ = p_;
      p_ = next;
    }
    return t;
  }
  uint32_t prev_end() const { return prev_ == kNone ? 0 : toks_[prev_].range.end; }
  std::string_view text(const Token& t) const { return s_.substr(t.range.start, t.range.length()); }

  // Out of line and cold, so that the recursive rules keep small frames.
  [[gnu::cold, gnu::noinline]] Expr* fail(const char* msg, TextRange r) {
    if (!error) error = ParseError{msg, r};
    return nullptr;
  }
  [[gnu::cold, gnu::noinline]] Expr* fail(std::string msg, TextRange r) {
    if (!error) error = ParseError{std::move(msg), r};
    return nullptr;
  }
  Expr* fail_here() {
    if (kind() == Tok::EndMarker || kind() == Tok::Newline) return fail("unexpected end of expression", cur().range);
    return fail("invalid syntax", cur().range);
  }
  bool expect(Tok k, const char* msg) {
    if (kind() == k) {
      advance();
      return true;
    }
    fail(msg, cur().range);
    return false;
  }
  Expr* too_deep() { return fail("expression is nested too deeply", cur().range); }

  template <class T>
  [[gnu::noinline]] Expr* node(T&& payload, uint32_t start, uint32_t end) {
    return t_.add_node(std::forward<T>(payload), TextRange{start, end});
  }
  static uint32_t start_of(const Expr* e) { return e->outer_range.start; }
  static uint32_t end_of(const Expr* e) { return e->outer_range.end; }

  static bool starts_expression(Tok k) {
    switch (k) {
      case Tok::Name: case Tok::Number: case Tok::String: case Tok::FStringStart: case Tok::TStringStart:
      case Tok::LPar: case Tok::LSqb: case Tok::LBrace: case Tok::Minus: case Tok::Plus: case Tok::Tilde:
      case Tok::Star: case Tok::Ellipsis: case Tok::False: case Tok::None: case Tok::True: case Tok::Await:
      case Tok::Lambda: case Tok::Not: case Tok::Yield:
        return true;
      default:
        return false;
    }
  }

  // ---- lists of expressions ----

  // expression (',' expression)* [','] at the top level; star_expressions elsewhere.
  Expr* expressions(bool allow_star = false) {
    auto one = [&]() -> Expr* { return allow_star ? star_expression() : expression(); };
    Expr* first = one();
    if (!first) return nullptr;
    if (kind() != Tok::Comma) return first;
    std::vector<Expr*> elts{first};
    uint32_t end = end_of(first);
    while (kind() == Tok::Comma) {
      end = advance().range.end;
      if (!starts_expression(kind()) || (!allow_star && kind() == Tok::Star) || kind() == Tok::Yield) break;
      Expr* e = one();
      if (!e) return nullptr;
      elts.push_back(e);
      end = end_of(e);
    }
    return node(TupleExpr{std::move(elts), false}, start_of(first), end);
  }

  // '*' bitwise_or, at a '*' token.
  Expr* starred() {
    uint32_t start = advance().range.start;
    Expr* v = bitwise_or();
    if (!v) return nullptr;
    return node(StarredExpr{v}, start, end_of(v));
  }
  Expr* star_expression() { return kind() == Tok::Star ? starred() : expression(); }
  Expr* star_named_expression() { return kind() == Tok::Star ? starred() : named_expression(); }

  Expr* named_expression() {
    Expr* e = expression();
    if (!e) return nullptr;
    if (kind() != Tok::ColonEqual) return e;
    if (e->kind() == ExprKind::Name && e->parens != 0) {
      return fail("cannot use assignment expressions with a parenthesized name", e->outer_range);
    }
    if (e->kind() != ExprKind::Name || e->parens != 0) {
      return fail(std::string("cannot use assignment expressions with ") + describe(e), e->outer_range);
    }
    advance();
    Expr* value = expression();
    if (!value) return nullptr;
    return node(NamedExpr{e, value}, start_of(e), end_of(value));
  }

  // ---- expression levels ----

  Expr* expression() {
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
    Expr* orelse = expression();
    if (!orelse) return nullptr;
    return node(IfExpr{test, body, orelse}, start_of(body), end_of(orelse));
  }

  // The operand rule is a template argument, so that it is called directly.
  template <Expr* (Parser::*sub)()>
  Expr* bool_chain(Tok op_tok, BoolOperator op) {
    return bool_chain_after<sub>((this->*sub)(), op_tok, op);
  }
  // The rest of a chain whose first operand is read (null after a failure).
  template <Expr* (Parser::*sub)()>
  Expr* bool_chain_after(Expr* first, Tok op_tok, BoolOperator op) {
    if (!first || kind() != op_tok) return first;
    std::vector<Expr*> values{first};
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
  Expr* disjunction() {
    switch (kind()) {
      case Tok::Not: case Tok::Minus: case Tok::Plus: case Tok::Tilde: case Tok::Await:
        return bool_chain<&Parser::conjunction>(Tok::Or, BoolOperator::Or);
      default:
        break;
    }
    Expr* e = primary();
    if (!e || !continues_operand(kind())) return e;
    e = power_after(e);
    if (e) e = binary_after(e, 0);
    if (e) e = comparison_after(e);
    e = bool_chain_after<&Parser::inversion>(e, Tok::And, BoolOperator::And);
    return bool_chain_after<&Parser::conjunction>(e, Tok::Or, BoolOperator::Or);
  }
  // A token that one of the levels from disjunction() to power() takes after an operand.
  static bool continues_operand(Tok k) {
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
  Expr* conjunction() { return bool_chain<&Parser::inversion>(Tok::And, BoolOperator::And); }

  Expr* inversion() {
    if (kind() != Tok::Not) return comparison();
    support::DepthGuard guard(depth_);
    if (!guard.ok()) return too_deep();
    uint32_t start = advance().range.start;
    Expr* operand = inversion();
    if (!operand) return nullptr;
    return node(UnaryOpExpr{UnaryOperator::Not, operand}, start, end_of(operand));
  }

  std::optional<CmpOperator> comparison_operator() {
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

  Expr* comparison() { return comparison_after(bitwise_or()); }
  Expr* comparison_after(Expr* left) {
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
  int binary_operator(Operator& op) const {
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
  Expr* binary(int min_level) { return binary_after(factor(), min_level); }
  Expr* binary_after(Expr* left, int min_level) {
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
  Expr* bitwise_or() { return binary(0); }

  // The unary operator at the current token, if any.
  std::optional<UnaryOperator> unary_operator() const {
    switch (kind()) {
      case Tok::Minus: return UnaryOperator::USub;
      case Tok::Plus: return UnaryOperator::UAdd;
      case Tok::Tilde: return UnaryOperator::Invert;
      default: return std::nullopt;
    }
  }

  Expr* factor() {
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
  Expr* power() { return power_after(await_primary()); }
  Expr* power_after(Expr* base) {
    if (!base || kind() != Tok::DoubleStar) return base;
    std::vector<Expr*> operands{base};
    while (kind() == Tok::DoubleStar) {
      advance();
      Expr* e = unary_operator() ? factor() : await_primary();
      if (!e) return nullptr;
      operands.push_back(e);
    }
    Expr* exponent = operands.back();
    for (size_t i = operands.size() - 1; i-- > 0;) {
      exponent = node(BinOpExpr{operands[i], Operator::Pow, exponent}, start_of(operands[i]), end_of(exponent));
    }
    return exponent;
  }

  Expr* await_primary() {
    if (kind() != Tok::Await) return primary();
    support::DepthGuard guard(depth_);
    if (!guard.ok()) return too_deep();
    uint32_t start = advance().range.start;
    Expr* value = primary();
    if (!value) return nullptr;
    return node(AwaitExpr{value}, start, end_of(value));
  }

  Expr* primary() {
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

  [[gnu::noinline]] Expr* attribute(Expr* value) {
    advance();  // '.'
    if (kind() != Tok::Name) return fail("expected an attribute name after '.'", cur().range);
    const Token& name = advance();
    return node(AttributeExpr{value, Identifier{normalize_identifier(text(name)), name.range}}, start_of(value),
                name.range.end);
  }

  // ---- atoms ----

  Expr* atom() {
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
      case Tok::Star: return fail("starred expression is not allowed here", t.range);
      case Tok::Yield: return fail("yield expression must be parenthesized here", t.range);
      default:
        if (t.kind == Tok::EndMarker || t.kind == Tok::Newline) return fail("expected an expression", t.range);
        return fail("invalid syntax", t.range);
    }
  }

  [[gnu::noinline]] Expr* number() {
    const Token& t = advance();
    std::string_view tx = text(t);
    NumberKind k = NumberKind::Int;
    const bool hex = tx.size() > 1 && tx[0] == '0' && (tx[1] | 0x20) == 'x';
    if ((tx.back() | 0x20) == 'j') {
      k = NumberKind::Complex;
    } else if (!hex && (tx.find_first_of(".eE") != std::string_view::npos)) {
      k = NumberKind::Float;
    }
    return node(NumberLiteralExpr{k, std::string(tx)}, t.range.start, t.range.end);
  }

  [[gnu::noinline]] Expr* paren() {
    const Token& open = advance();
    if (kind() == Tok::RPar) {
      const Token& close = advance();
      return node(TupleExpr{{}, true}, open.range.start, close.range.end);
    }
    if (kind() == Tok::Yield) {
      Expr* y = yield_expression();
      if (!y) return nullptr;
      if (kind() != Tok::RPar) return fail("expected ')'", cur().range);
      const Token& close = advance();
      y->parens += 1;
      y->outer_range = TextRange{open.range.start, close.range.end};
      return y;
    }
    Expr* first = star_named_expression();
    if (!first) return nullptr;
    if (at_comprehension()) {
      std::vector<Comprehension> gens;
      const Token* close = comprehension_tail(first, gens, Tok::RPar);
      if (!close) return nullptr;
      return node(GeneratorExpr{first, std::move(gens), true}, open.range.start, close->range.end);
    }
    if (kind() == Tok::Comma) {
      std::vector<Expr*> elts{first};
      if (!more_elements(elts, Tok::RPar)) return nullptr;
      if (kind() != Tok::RPar) return fail("expected ')'", cur().range);
      const Token& close = advance();
      return node(TupleExpr{std::move(elts), true}, open.range.start, close.range.end);
    }
    if (kind() != Tok::RPar) return fail("expected ')'", cur().range);
    if (!starred_refused(first, "cannot use starred expression here")) return nullptr;
    const Token& close = advance();
    first->parens += 1;
    first->outer_range = TextRange{open.range.start, close.range.end};
    return first;
  }

  // The ", item" tail of a tuple or list display, up to (not past) `close`; a trailing comma
  // is allowed. False when an item fails to parse.
  bool more_elements(std::vector<Expr*>& elts, Tok close) {
    while (kind() == Tok::Comma) {
      advance();
      if (kind() == close) break;
      Expr* e = star_named_expression();
      if (!e) return false;
      elts.push_back(e);
    }
    return true;
  }

  [[gnu::noinline]] Expr* list() {
    const Token& open = advance();
    std::vector<Expr*> elts;
    if (kind() != Tok::RSqb) {
      Expr* first = star_named_expression();
      if (!first) return nullptr;
      if (at_comprehension()) {
        std::vector<Comprehension> gens;
        const Token* close = comprehension_tail(first, gens, Tok::RSqb);
        if (!close) return nullptr;
        return node(ListCompExpr{first, std::move(gens)}, open.range.start, close->range.end);
      }
      elts.push_back(first);
      if (!more_elements(elts, Tok::RSqb)) return nullptr;
    }
    if (kind() != Tok::RSqb) return fail("expected ']'", cur().range);
    const Token& close = advance();
    return node(ListExpr{std::move(elts)}, open.range.start, close.range.end);
  }

  bool dict_item(std::vector<DictItem>& items) {
    if (kind() == Tok::DoubleStar) {
      advance();
      Expr* v = bitwise_or();
      if (!v) return false;
      items.push_back(DictItem{nullptr, v});
      return true;
    }
    Expr* k = expression();
    if (!k) return false;
    if (kind() != Tok::Colon) {
      fail("expected ':'", cur().range);
      return false;
    }
    advance();
    Expr* v = expression();
    if (!v) return false;
    items.push_back(DictItem{k, v});
    return true;
  }

  [[gnu::noinline]] Expr* brace() {
    const Token& open = advance();
    if (kind() == Tok::RBrace) {
      const Token& close = advance();
      return node(DictExpr{}, open.range.start, close.range.end);
    }
    std::vector<DictItem> items;
    std::vector<Expr*> elts;
    bool dict = kind() == Tok::DoubleStar;
    if (dict) {
      if (!dict_item(items)) return nullptr;
    } else {
      Expr* first = star_named_expression();
      if (!first) return nullptr;
      // A parenthesized assignment expression may be a key: `{(k := v): w}`.
      if (kind() == Tok::Colon && first->kind() != ExprKind::Starred &&
          (first->kind() != ExprKind::Named || first->parens > 0)) {
        dict = true;
        advance();
        Expr* v = expression();
        if (!v) return nullptr;
        if (at_comprehension()) {
          std::vector<Comprehension> gens;
          const Token* close = comprehension_tail(nullptr, gens, Tok::RBrace);
          if (!close) return nullptr;
          return node(DictCompExpr{first, v, std::move(gens)}, open.range.start, close->range.end);
        }
        items.push_back(DictItem{first, v});
      } else {
        if (at_comprehension()) {
          std::vector<Comprehension> gens;
          const Token* close = comprehension_tail(first, gens, Tok::RBrace);
          if (!close) return nullptr;
          return node(SetCompExpr{first, std::move(gens)}, open.range.start, close->range.end);
        }
        elts.push_back(first);
      }
    }
    if (dict && kind() == Tok::For && items.size() == 1 && items[0].key == nullptr) {
      return fail("dict unpacking cannot be used in dict comprehension", cur().range);
    }
    while (kind() == Tok::Comma) {
      advance();
      if (kind() == Tok::RBrace) break;
      if (dict) {
        if (!dict_item(items)) return nullptr;
      } else {
        Expr* e = star_named_expression();
        if (!e) return nullptr;
        elts.push_back(e);
      }
    }
    if (kind() != Tok::RBrace) return fail("expected '}'", cur().range);
    const Token& close = advance();
    if (dict) return node(DictExpr{std::move(items)}, open.range.start, close.range.end);
    return node(SetExpr{std::move(elts)}, open.range.start, close.range.end);
  }

  // ---- comprehensions and targets ----

  // A `for` or `async for` clause starts here.
  bool at_comprehension() const { return kind() == Tok::For || (kind() == Tok::Async && kind(1) == Tok::For); }

  // True unless `e` is a starred expression, which fails with `message`.
  bool starred_refused(const Expr* e, const char* message) {
    if (e->kind() != ExprKind::Starred) return true;
    fail(message, e->range);
    return false;
  }

  // The clauses of a comprehension and its closing bracket `close`, after the element
  // `elt` (nullptr for a dict comprehension, whose key was checked already): the closing
  // token, or nullptr after a failure.
  const Token* comprehension_tail(const Expr* elt, std::vector<Comprehension>& gens, Tok close) {
    if (elt && !starred_refused(elt, "iterable unpacking cannot be used in comprehension")) return nullptr;
    if (!comprehensions(gens)) return nullptr;
    if (kind() != close) {
      fail(close == Tok::RPar ? "expected ')'" : close == Tok::RSqb ? "expected ']'" : "expected '}'",
           cur().range);
      return nullptr;
    }
    return &advance();
  }

  bool comprehensions(std::vector<Comprehension>& gens) {
    while (at_comprehension()) {
      Comprehension c;
      c.range.start = cur().range.start;
      if (kind() == Tok::Async) {
        c.is_async = true;
        advance();
      }
      advance();  // for
      c.target = star_targets();
      if (!c.target) return false;
      if (kind() != Tok::In) {
        fail("expected 'in'", cur().range);
        return false;
      }
      advance();
      c.iter = disjunction();
      if (!c.iter) return false;
      c.range.end = end_of(c.iter);
      while (kind() == Tok::If) {
        advance();
        Expr* cond = disjunction();
        if (!cond) return false;
        c.ifs.push_back(cond);
        c.range.end = end_of(cond);
      }
      gens.push_back(std::move(c));
    }
    return true;
  }

  Expr* star_target() {
    if (kind() == Tok::Star) {
      uint32_t start = advance().range.start;
      if (kind() == Tok::Star) return fail("invalid syntax", cur().range);
      Expr* v = bitwise_or();
      if (!v || !check_target(v)) return nullptr;
      return node(StarredExpr{v}, start, end_of(v));
    }
    Expr* e = bitwise_or();
    if (!e || !check_target(e)) return nullptr;
    return e;
  }

  Expr* star_targets() {
    Expr* first = star_target();
    if (!first) return nullptr;
    // A lone starred target (`for *a in b`) is refused by Python's compiler, not its parser.
    if (kind() != Tok::Comma) return first;
    std::vector<Expr*> elts{first};
    uint32_t end = end_of(first);
    while (kind() == Tok::Comma) {
      end = advance().range.end;
      if (kind() == Tok::In) break;
      Expr* e = star_target();
      if (!e) return nullptr;
      elts.push_back(e);
      end = end_of(e);
    }
    return node(TupleExpr{std::move(elts), false}, start_of(first), end);
  }

  bool check_target(Expr* e) {
    switch (e->kind()) {
      case ExprKind::Name: case ExprKind::Attribute: case ExprKind::Subscript:
        return true;
      case ExprKind::Tuple: case ExprKind::List: {
        const auto& elts = e->kind() == ExprKind::Tuple ? e->as<TupleExpr>()->elts : e->as<ListExpr>()->elts;
        for (Expr* x : elts) {
          Expr* inner = x->kind() == ExprKind::Starred ? x->as<StarredExpr>()->value : x;
          if (!check_target(inner)) return false;
        }
        return true;
      }
      default:
        fail(std::string("cannot assign to ") + describe(e), e->range);
        return false;
    }
  }

  // ---- lambda ----

  bool parameter(Parameter& p, bool allow_default, bool& seen_default, bool kwonly) {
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

  [[gnu::noinline]] Expr* lambda() {
    const Token& kw = advance();
    Parameters params;
    bool any = false, seen_slash = false, seen_star = false, seen_default = false, bare_star = false;
    uint32_t bare_star_end = 0;
    params.range.start = cur().range.start;
    while (kind() != Tok::Colon && kind() != Tok::FormatSpecColon) {
      if (kind() == Tok::Star) {
        const Token& star = advance();
        if (seen_star) return fail("* argument may appear only once", star.range);
        seen_star = true;
        any = true;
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
        if (kind() == Tok::Comma) advance();
        if (kind() != Tok::Colon && kind() != Tok::FormatSpecColon) return fail("parameters cannot follow var-keyword parameter", cur().range);
        break;
      } else if (kind() == Tok::Slash) {
        const Token& slash = advance();
        if (seen_slash) return fail("/ may appear only once", slash.range);
        if (seen_star) return fail("/ must be ahead of *", slash.range);
        if (params.args.empty()) return fail("at least one parameter must precede /", slash.range);
        seen_slash = true;
        params.posonly = std::move(params.args);
        params.args.clear();
      } else {
        Parameter p;
        if (!parameter(p, true, seen_default, seen_star)) return nullptr;
        any = true;
        if (seen_star) {
          bare_star = false;
          params.kwonly.push_back(std::move(p));
        } else {
          params.args.push_back(std::move(p));
        }
      }
      params.range.end = prev_end();
      if (kind() == Tok::Comma) {
        advance();
        continue;
      }
      if (kind() == Tok::FormatSpecColon) break;
      if (kind() != Tok::Colon) return fail("expected ':'", cur().range);
    }
    if (kind() == Tok::FormatSpecColon) {
      return fail("f-string: lambda expressions are not allowed without parentheses", TextRange{kw.range.start, cur().range.end});
    }
    if (bare_star) return fail("named parameters must follow bare *", TextRange{bare_star_end - 1, bare_star_end});
    advance();  // ':'
    Expr* body = expression();
    if (!body) return nullptr;
    LambdaExpr l{nullptr, body};
    if (any || seen_slash) l.parameters = std::make_unique<Parameters>(std::move(params));
    return node(std::move(l), kw.range.start, end_of(body));
  }

  // ---- calls and subscripts ----

  [[gnu::noinline]] Expr* call(Expr* func) {
    const Token& open = advance();
    Arguments a;
    a.range.start = open.range.start;
    bool seen_kw_unpack = false;
    bool bare_generator = false;
    size_t count = 0;
    while (kind() != Tok::RPar) {
      ++count;
      if (kind() == Tok::Star) {
        uint32_t start = advance().range.start;
        Expr* v = expression();
        if (!v) return nullptr;
        if (seen_kw_unpack) return fail("iterable argument unpacking follows keyword argument unpacking", TextRange{start, end_of(v)});
        a.args.push_back(node(StarredExpr{v}, start, end_of(v)));
      } else if (kind() == Tok::DoubleStar) {
        uint32_t start = advance().range.start;
        Expr* v = expression();
        if (!v) return nullptr;
        a.keywords.push_back(Keyword{TextRange{start, end_of(v)}, std::nullopt, v});
        seen_kw_unpack = true;
      } else if (kind() == Tok::Name && kind(1) == Tok::Equal) {
        const Token& name = advance();
        advance();
        Expr* v = expression();
        if (!v) return nullptr;
        a.keywords.push_back(Keyword{TextRange{name.range.start, end_of(v)},
                                     Identifier{normalize_identifier(text(name)), name.range}, v});
      } else {
        Expr* e = named_expression();
        if (!e) return nullptr;
        if (kind() == Tok::Equal) {
          return fail("expression cannot contain assignment, perhaps you meant \"==\"?", e->outer_range);
        }
        if (at_comprehension()) {
          std::vector<Comprehension> gens;
          if (!comprehensions(gens)) return nullptr;
          uint32_t end = gens.back().range.end;
          e = node(GeneratorExpr{e, std::move(gens), false}, start_of(e), end);
          bare_generator = true;
        }
        if (!a.keywords.empty()) {
          return fail(seen_kw_unpack ? "positional argument follows keyword argument unpacking"
                                     : "positional argument follows keyword argument",
                      e->outer_range);
        }
        a.args.push_back(e);
      }
      if (kind() == Tok::Comma) {
        advance();
        continue;
      }
      if (kind() != Tok::RPar) return fail("expected ',' or ')'", cur().range);
    }
    if (bare_generator && (count > 1 || prev_kind_is_comma())) {
      for (Expr* x : a.args) {
        if (auto* g = x->as<GeneratorExpr>(); g && !g->parenthesized) {
          return fail("generator expression must be parenthesized", x->range);
        }
      }
    }
    const Token& close = advance();
    a.range.end = close.range.end;
    return node(CallExpr{func, std::move(a)}, start_of(func), close.range.end);
  }

  bool prev_kind_is_comma() const { return prev_ != kNone && toks_[prev_].kind == Tok::Comma; }

  Expr* slice_item() {
    if (kind() == Tok::Star) {
      // In a subscript the starred operand is a whole expression: a[*b > c] stars `b > c`.
      uint32_t start = advance().range.start;
      Expr* v = expression();
      if (!v) return nullptr;
      return node(StarredExpr{v}, start, end_of(v));
    }
    Expr* lower = nullptr;
    uint32_t start = cur().range.start;
    if (kind() != Tok::Colon) {
      lower = named_expression();
      if (!lower) return nullptr;
      if (kind() != Tok::Colon) return lower;
      if (lower->kind() == ExprKind::Named && lower->parens == 0) return fail("invalid syntax", cur().range);
    }
    uint32_t end = advance().range.end;  // ':'
    Expr* upper = nullptr;
    Expr* step = nullptr;
    auto bound = [&]() { return kind() != Tok::Colon && kind() != Tok::Comma && kind() != Tok::RSqb; };
    if (bound()) {
      upper = expression();
      if (!upper) return nullptr;
      end = end_of(upper);
    }
    if (kind() == Tok::Colon) {
      end = advance().range.end;
      if (bound()) {
        step = expression();
        if (!step) return nullptr;
        end = end_of(step);
      }
    }
    return node(SliceExpr{lower, upper, step}, lower ? start_of(lower) : start, end);
  }

  [[gnu::noinline]] Expr* subscript(Expr* value) {
    advance();  // '['
    if (kind() == Tok::RSqb) return fail("expected a subscript", cur().range);
    Expr* first = slice_item();
    if (!first) return nullptr;
    Expr* index = first;
    if (kind() == Tok::Comma || first->kind() == ExprKind::Starred) {
      std::vector<Expr*> elts{first};
      uint32_t end = end_of(first);
      while (kind() == Tok::Comma) {
        end = advance().range.end;
        if (kind() == Tok::RSqb) break;
        Expr* e = slice_item();
        if (!e) return nullptr;
        elts.push_back(e);
        end = end_of(e);
      }
      index = node(TupleExpr{std::move(elts), false}, start_of(first), end);
    }
    if (kind() != Tok::RSqb) return fail("expected ']'", cur().range);
    const Token& close = advance();
    return node(SubscriptExpr{value, index}, start_of(value), close.range.end);
  }

  // ---- yield ----

  Expr* yield_expression() {
    const Token& kw = advance();
    if (kind() == Tok::From) {
      advance();
      Expr* v = expression();
      if (!v) return nullptr;
      return node(YieldFromExpr{v}, kw.range.start, end_of(v));
    }
    if (!starts_expression(kind()) || kind() == Tok::Yield) {
      return node(YieldExpr{nullptr}, kw.range.start, kw.range.end);
    }
    Expr* v = expressions(true);
    if (!v) return nullptr;
    return node(YieldExpr{v}, kw.range.start, end_of(v));
  }

  // ---- strings ----

  bool string_part(const Token& t, StringPart& part) {
    std::string_view tx = text(t);
    size_t q = 0;
    while (q < tx.size() && tx[q] != '\'' && tx[q] != '"') ++q;
    part.range = t.range;
    part.prefix_len = static_cast<uint8_t>(q);
    part.quote = tx[q];
    part.triple = tx.size() >= q + 6 && tx[q + 1] == part.quote && tx[q + 2] == part.quote;
    bool bytes = false;
    for (size_t i = 0; i < q; ++i) {
      char c = static_cast<char>(tx[i] | 0x20);
      if (c == 'r') part.raw = true;
      if (c == 'b') bytes = true;
      if (c == 'u') part.u_prefix = true;
    }
    part.kind = bytes ? StringKind::Bytes : StringKind::Str;
    TextRange body = part.body_range();
    ParseError err;
    if (!decode_string_body(s_.substr(body.start, body.length()), body.start,
                            DecodeMode{part.raw, bytes, false}, part.value, err)) {
      fail(err.message, err.range);
      return false;
    }
    return true;
  }

  // Elements of an f-string or t-string up to (not including) a token that is not literal text
  // or a replacement field.
  bool interpolated_elements(std::vector<InterpolatedElement>& out, bool raw, bool in_spec, bool tstring) {
    while (true) {
      Tok k = kind();
      if (k == Tok::FStringMiddle || k == Tok::TStringMiddle) {
        const Token& m = advance();
        InterpolatedElement lit;
        lit.range = m.range;
        ParseError err;
        if (!decode_string_body(text(m), m.range.start, DecodeMode{raw, false, !in_spec}, lit.literal, err)) {
          fail(err.message, err.range);
          return false;
        }
        out.push_back(std::move(lit));
      } else if (k == Tok::LBrace) {
        InterpolatedElement field;
        if (!replacement_field(field, raw, tstring)) return false;
        out.push_back(std::move(field));
      } else {
        return true;
      }
    }
  }

  bool replacement_field(InterpolatedElement& f, bool raw, bool tstring) {
    const std::string what = tstring ? "t-string: " : "f-string: ";
    support::DepthGuard guard(depth_);
    if (!guard.ok()) {
      too_deep();
      return false;
    }
    const Token& open = advance();
    if (kind() == Tok::RBrace || kind() == Tok::Exclamation || kind() == Tok::FormatSpecColon || kind() == Tok::Equal) {
      fail(what + "valid expression required before '}'", cur().range);
      return false;
    }
    Expr* e = kind() == Tok::Yield ? yield_expression() : expressions(true);
    if (!e) return false;
    f.expression = e;
    if (kind() == Tok::Equal) {
      const Token& eq = advance();
      uint32_t trailing_end = cur().range.start;
      // Blanks after "=" belong to the trailing text, up to the next token.
      if (trailing_end < eq.range.end) trailing_end = eq.range.end;
      f.debug_text = DebugText{TextRange{open.range.end, start_of(e)}, e->outer_range,
                               TextRange{end_of(e), trailing_end}};
    }
    if (kind() == Tok::Exclamation) {
      const Token& bang = advance();
      if (kind() == Tok::RBrace || kind() == Tok::FormatSpecColon) {
        fail(what + "missing conversion character", cur().range);
        return false;
      }
      if (cur().range.start != bang.range.end) {
        fail(what + "conversion type must come right after the exclamation mark", cur().range);
        return false;
      }
      std::string_view conv = text(cur());
      if (kind() != Tok::Name || conv.size() != 1 || (conv[0] != 'r' && conv[0] != 's' && conv[0] != 'a')) {
        fail(what + "invalid conversion character: expected 's', 'r', or 'a'", cur().range);
        return false;
      }
      advance();
      f.conversion = conv[0];
      if (kind() != Tok::RBrace && kind() != Tok::FormatSpecColon) {
        fail(what + "expecting '}'", cur().range);
        return false;
      }
    }
    if (kind() == Tok::FormatSpecColon) {
      const Token& colon = advance();
      f.has_format_spec = true;
      if (!interpolated_elements(f.format_spec, raw, true, tstring)) return false;
      f.format_spec_range = TextRange{colon.range.end, cur().range.start};
    }
    if (kind() != Tok::RBrace) {
      fail(what + "expecting '}'", cur().range);
      return false;
    }
    const Token& close = advance();
    f.range = TextRange{open.range.start, close.range.end};
    return true;
  }

  bool interpolated_part(StringPart& part) {
    const Token& start = advance();
    const bool t = start.kind == Tok::TStringStart;
    std::string_view tx = text(start);
    size_t q = 0;
    while (q < tx.size() && tx[q] != '\'' && tx[q] != '"') ++q;
    part.prefix_len = static_cast<uint8_t>(q);
    part.quote = tx[q];
    part.triple = tx.size() - q == 3;
    for (size_t i = 0; i < q; ++i) {
      if ((tx[i] | 0x20) == 'r') part.raw = true;
    }
    part.kind = t ? StringKind::TString : StringKind::FString;
    if (!interpolated_elements(part.elements, part.raw, false, t)) return false;
    if (kind() != (t ? Tok::TStringEnd : Tok::FStringEnd)) {
      fail(t ? "t-string: expecting '}'" : "f-string: expecting '}'", cur().range);
      return false;
    }
    const Token& end = advance();
    part.range = TextRange{start.range.start, end.range.end};
    return true;
  }

  [[gnu::noinline]] Expr* strings() {
    std::vector<StringPart> parts;
    bool any_bytes = false, any_str = false, any_f = false, any_t = false;
    while (kind() == Tok::String || kind() == Tok::FStringStart || kind() == Tok::TStringStart) {
      StringPart part;
      if (kind() == Tok::String) {
        if (!string_part(advance(), part)) return nullptr;
      } else {
        support::DepthGuard guard(depth_);
        if (!guard.ok()) return too_deep();
        if (!interpolated_part(part)) return nullptr;
      }
      switch (part.kind) {
        case StringKind::Bytes: any_bytes = true; break;
        case StringKind::Str: any_str = true; break;
        case StringKind::FString: any_f = true; break;
        case StringKind::TString: any_t = true; break;
      }
      parts.push_back(std::move(part));
    }
    const uint32_t start = parts.front().range.start;
    const uint32_t end = parts.back().range.end;
    const TextRange whole{start, end};
    if (any_t && (any_bytes || any_str || any_f)) {
      return fail("cannot mix t-string literals with string or bytes literals", whole);
    }
    if (any_bytes && (any_str || any_f)) return fail("cannot mix bytes and nonbytes literals", whole);
    if (any_t) return node(TStringExpr{std::move(parts)}, start, end);
    if (any_f) return node(FStringExpr{std::move(parts)}, start, end);
    std::string value;
    for (const auto& p : parts) value += p.value;
    if (any_bytes) return node(BytesLiteralExpr{std::move(parts), std::move(value)}, start, end);
    return node(StringLiteralExpr{std::move(parts), std::move(value)}, start, end);
  }
};

}  // namespace

Result<Tree, ParseError> parse_expression(std::string_view source, const ParseOptions& options) {
  return parse_owned_expression(std::string(source), options);
}

Result<Tree, ParseError> parse_owned_expression(std::string&& source, const ParseOptions& options) {
  Tree tree{std::move(source)};
  auto done = parse_into(tree, options);
  if (!done) return Err<ParseError>{std::move(done.error())};
  return tree;
}

Result<support::Unit, ParseError> parse_into(Tree& tree, const ParseOptions& options) {
  auto tokens = tokenize(tree.source(), std::move(tree.mutable_tokens()));
  if (!tokens) return Err<ParseError>{std::move(tokens.error())};
  tree.mutable_tokens() = std::move(tokens.value());
  for (const Token& t : tree.tokens()) {
    if (t.kind == Tok::Comment) tree.mutable_comments().push_back(Comment{t.range});
  }
  Parser parser(tree, options);
  Expr* root = parser.parse();
  if (!root) {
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
    if (p.depth > options.max_height) {
      return Err<ParseError>{ParseError{"expression is nested too deeply", p.expr->range}};
    }
    // The links of an operator chain count as one level: every pass walks them in a loop.
    const auto* bin = p.expr->as<BinOpExpr>();
    for_each_child(*p.expr, [&](Expr*& child) {
      stack.push_back({child, bin && continues_chain(*bin, child) ? p.depth : p.depth + 1});
    });
  }
  tree.set_root(root);
  return support::Unit{};
}

}  // namespace velto::pysyntax
