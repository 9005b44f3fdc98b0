// The bracketed forms of the expression parser: parenthesized expressions, tuples and
// generators, lists, dicts and sets with their comprehensions and the comprehensions' loop
// targets, call arguments, subscripts and slices.

#include <string>

#include "pysyntax/parser_rules.hpp"

namespace velto::pysyntax::parser_rules {

// Entered at '('. `()` is an empty tuple. A yield or a single expression is returned as its own
// node: its `parens` count goes up by one and only its `outer_range` widens to the brackets. So
// `((x))` ends with parens 2, one step from each nested call.
Expr* Parser::paren() {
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
  // star_named_expression accepts `*a` and `x := y` here. A lone starred element is refused
  // further down. A starred element is kept only as one item of a tuple.
  Expr* first = star_named_expression();
  if (!first) return nullptr;
  // The `true` flag marks the generator as bracketed by its own parentheses. call() relies on this
  // to accept `f((x for x in y), z)`.
  if (at_comprehension()) {
    std::vector<Comprehension> gens;
    const Token* close = comprehension_tail(first, gens, Tok::RPar);
    if (!close) return nullptr;
    return node(GeneratorExpr{first, std::move(gens), true}, open.range.start, close->range.end);
  }
  // A comma after the first element makes a tuple. For `(a,)`, more_elements consumes the comma,
  // stops at ')', and leaves one element.
  if (kind() == Tok::Comma) {
    std::vector<Expr*> elts{first};
    if (!more_elements(elts, Tok::RPar)) return nullptr;
    if (kind() != Tok::RPar) return fail("expected ')'", cur().range);
    const Token& close = advance();
    return node(TupleExpr{std::move(elts), true}, open.range.start, close.range.end);
  }
  // The bracket is checked before the star, so `(*a b` reports the missing ')' rather than the
  // starred element.
  if (kind() != Tok::RPar) return fail("expected ')'", cur().range);
  if (!starred_refused(first, "cannot use starred expression here")) return nullptr;
  const Token& close = advance();
  first->parens += 1;
  first->outer_range = TextRange{open.range.start, close.range.end};
  return first;
}

// The ", item" tail of a tuple or list display, up to (not past) `close`; a trailing comma
// is allowed. False when an item fails to parse.
bool Parser::more_elements(std::vector<Expr*>& elts, Tok close) {
  // Each comma is consumed, then the loop stops if `close` follows it, without consuming `close`.
  // The caller checks and consumes the bracket. `[a, b,]` gives two elements.
  while (kind() == Tok::Comma) {
    advance();
    if (kind() == close) break;
    Expr* e = star_named_expression();
    if (!e) return false;
    elts.push_back(e);
  }
  return true;
}

Expr* Parser::list() {
  const Token& open = advance();
  std::vector<Expr*> elts;
  // For `[]` no element is parsed and control goes straight to the closing check, giving an empty
  // ListExpr.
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

// A `**` item is stored with a null key, which brace() later tests to spot unpacking. Its operand
// is read at bitwise_or level. Keys and values are read at `expression` level, so an
// unparenthesized `*` or `:=` is not taken as a key or value here.
bool Parser::dict_item(std::vector<DictItem>& items) {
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

Expr* Parser::brace() {
  const Token& open = advance();
  if (kind() == Tok::RBrace) {
    const Token& close = advance();
    return node(DictExpr{}, open.range.start, close.range.end);
  }
  std::vector<DictItem> items;
  std::vector<Expr*> elts;
  // Whether the display is a dict or a set is decided by the first item alone: a leading `**`, or
  // a colon after the first element. Every later item must follow the same form. For example, `{1:
  // 2, 3}` fails in dict_item with "expected ':'".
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
        // A null element is passed because the key was already shown not to be starred.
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
  // Only `{**a for ...}` reaches this: one item, an unpacking, with `for` right after it. It gets
  // its own message instead of "expected '}'".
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

// True unless `e` is a starred expression, which fails with `message`.
bool Parser::starred_refused(const Expr* e, const char* message) {
  // The error points at the starred node's own `range`, not its outer range.
  if (e->kind() != ExprKind::Starred) return true;
  fail(message, e->range);
  return false;
}

// The clauses of a comprehension and its closing bracket `close`, after the element
// `elt` (nullptr for a dict comprehension, whose key was checked already): the closing
// token, or nullptr after a failure.
const Token* Parser::comprehension_tail(const Expr* elt, std::vector<Comprehension>& gens, Tok close) {
  // The element is checked before any clause is parsed, so `[*a for a in b]` fails on `*a` itself.
  if (elt && !starred_refused(elt, "iterable unpacking cannot be used in comprehension")) return nullptr;
  if (!comprehensions(gens)) return nullptr;
  if (kind() != close) {
    fail(close == Tok::RPar ? "expected ')'" : close == Tok::RSqb ? "expected ']'" : "expected '}'",
         cur().range);
    return nullptr;
  }
  return &advance();
}

// Each `for` or `async for` clause becomes one Comprehension. Its range runs from its first
// keyword to the end of its last `if` condition, or of its iterable when there are none. The
// iterable and the conditions are read at disjunction level. So in `x for x in a if b else c`, the
// `if` begins a filter, not a conditional expression, and `else` is then left unparsed.
bool Parser::comprehensions(std::vector<Comprehension>& gens) {
  while (at_comprehension()) {
    Comprehension c;
    c.range.start = cur().range.start;
    if (kind() == Tok::Async) {
      c.is_async = true;
      advance();
    }
    // at_comprehension guaranteed that the token here (after an optional `async`) is `for`.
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
    // end_of takes the outer range, so a parenthesized iterable's range includes its brackets.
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

// Targets are read at bitwise_or level so that the `in` of the clause is not swallowed as a
// comparison. `for x in y` would otherwise parse `x in y` as one operand. Two Star tokens in a row
// are refused.
Expr* Parser::star_target() {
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

// A single target is returned unwrapped. With commas the result is an unparenthesized tuple. A
// trailing comma before `in` is allowed: `for a, in b` gives a one-element tuple whose range ends
// at the comma.
Expr* Parser::star_targets() {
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

// Names, attributes and subscripts are accepted. Tuples and lists are checked element by element,
// with one level of star removed from each. Anything else fails with its describe() text, so `for
// f() in x` reports "cannot assign to " plus what describe gives for a call.
bool Parser::check_target(Expr* e) {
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

// Entered at '(' after `func`. Arguments are read in order, and the order rules are enforced as
// they come: `*` after `**` fails, and a positional argument after any keyword fails. `count`
// counts every argument parsed, for the generator rule at the end.
Expr* Parser::call(Expr* func) {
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
      // The error range covers the `*` and its operand.
      if (seen_kw_unpack) return fail("iterable argument unpacking follows keyword argument unpacking", TextRange{start, end_of(v)});
      a.args.push_back(node(StarredExpr{v}, start, end_of(v)));
    } else if (kind() == Tok::DoubleStar) {
      uint32_t start = advance().range.start;
      Expr* v = expression();
      if (!v) return nullptr;
      // A missing name marks the keyword as `**` unpacking.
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
      // named_expression lets `f(x := 1)` through. `f(a.b=1)` gets here with an Attribute followed
      // by '=' and takes the "==" hint message.
      Expr* e = named_expression();
      if (!e) return nullptr;
      if (kind() == Tok::Equal) {
        return fail("expression cannot contain assignment, perhaps you meant \"==\"?", e->outer_range);
      }
      // An unparenthesized generator argument gets the `false` flag. Whether it may stand is only
      // judged once all arguments are read.
      if (at_comprehension()) {
        std::vector<Comprehension> gens;
        if (!comprehensions(gens)) return nullptr;
        uint32_t end = gens.back().range.end;
        e = node(GeneratorExpr{e, std::move(gens), false}, start_of(e), end);
        bare_generator = true;
      }
      // The message depends on whether a `**` has been seen: `f(a=1, b)` versus `f(**k, b)`.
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
  // A bare generator must be the only argument, with no trailing comma. `f(x for x in y)` passes.
  // `f(x for x in y, 1)` fails on count 2. `f(x for x in y,)` fails because the token before ')'
  // is a comma. Only the unparenthesized generator is blamed.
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

// Returns a plain index, a starred expression or a SliceExpr. `a[x := 1]` is a valid index, but
// `a[x := 1:2]` is refused unless the walrus is parenthesized.
Expr* Parser::slice_item() {
  if (kind() == Tok::Star) {
    // In a subscript the starred operand is a whole expression: a[*b > c] stars `b > c`.
    uint32_t start = advance().range.start;
    Expr* v = expression();
    if (!v) return nullptr;
    return node(StarredExpr{v}, start, end_of(v));
  }
  Expr* lower = nullptr;
  // This start is used when there is no lower bound: `a[:2]` begins at the colon.
  uint32_t start = cur().range.start;
  if (kind() != Tok::Colon) {
    lower = named_expression();
    if (!lower) return nullptr;
    if (kind() != Tok::Colon) return lower;
    if (lower->kind() == ExprKind::Named && lower->parens == 0) return fail("invalid syntax", cur().range);
  }
  // `end` starts at the first colon, so `a[1:]` ends there.
  uint32_t end = advance().range.end;  // ':'
  Expr* upper = nullptr;
  Expr* step = nullptr;
  // A bound is present unless the next token is ':', ',' or ']'. In `a[1::2]` the lower bound is
  // 1, the upper bound is null at the second colon, and the step is 2.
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

Expr* Parser::subscript(Expr* value) {
  advance();  // '['
  if (kind() == Tok::RSqb) return fail("expected a subscript", cur().range);
  Expr* first = slice_item();
  if (!first) return nullptr;
  Expr* index = first;
  // A starred item alone still forms a tuple, like a trailing comma. `a[*b]` and `a[1,]` both
  // index with a one-element unparenthesized tuple.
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

}  // namespace velto::pysyntax::parser_rules
