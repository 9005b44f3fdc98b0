// The parser's functions, parameters, methods and classes (elements, private names).

#include <string>
#include <string_view>
#include <vector>

#include "jssyntax/parser_internal.hpp"

namespace velto::jssyntax::detail {

// ------------------------------------------------------------------------------------------
// Functions

bool Parser::is_simple_params(const std::vector<Node*>& params) {
  // A list counts as simple only when every parameter is a bare BindingIdentifier, so a default,
  // pattern or rest parameter makes it non-simple; an empty list is simple.
  for (const Node* p : params)
    if (p->kind != NodeKind::BindingIdentifier) return false;
  return true;
}

// Appends, depth-first and in source order, the identifier nodes a pattern binds; `out` is never
// cleared, so callers can gather the names of several parameters into one list.
void Parser::bound_names(const Node* p, std::vector<const Node*>& out) {
  if (!p) return;
  switch (p->kind) {
    case NodeKind::BindingIdentifier:
    case NodeKind::IdentifierReference: out.push_back(p); break;
    case NodeKind::ObjectPattern:
    case NodeKind::ArrayPattern:
      for (uint32_t i = 0; i < p->count; ++i) {
        const Node* e = p->items[i];
        if (!e) continue;
        // For an object-pattern Property the bound target is its value, not its key: `{a: b}`
        // binds `b`.
        bound_names(e->kind == NodeKind::Property ? e->value() : e, out);
      }
      break;
    case NodeKind::RestElement: bound_names(p->argument(), out); break;
    // Only the target of `x = 1` binds; the default expression is not searched.
    case NodeKind::AssignmentPattern: bound_names(p->left(), out); break;
    // Any other kind binds no name here.
    default: break;
  }
}

// Names from all parameters go into one list so clashes across patterns are found: in `(a, {b:
// a})` the second `a` is reported. This runs whatever the strictness.
void Parser::check_duplicate_params(const std::vector<Node*>& params) {
  std::vector<const Node*> names;
  for (const Node* p : params) bound_names(p, names);
  for_each_repeated_name(names, [&](const Node* n) { error_at(n, "Argument name clash"); });
}

Node* Parser::parse_function(uint32_t start, bool is_statement, bool is_async, bool id_optional) {
  // Precondition: the current token is `function`; it is consumed without a check.
  next();  // 'function'
  Node* n = node(is_statement ? NodeKind::FunctionDeclaration : NodeKind::FunctionExpression, start);
  bool gen = eat(Tok::Star);
  if (is_async) n->flags |= flag::Async;
  if (gen) n->flags |= flag::Generator;
  // The name may be left out of an expression; a declaration needs one unless `id_optional` is
  // set.
  if (tok_.type == Tok::Name) {
    n->a = parse_ident(NodeKind::BindingIdentifier);
    check_binding_name(n->id());
  } else if (is_statement && !id_optional) {
    unexpected();
  }
  FunctionContext ctx;
  ctx.is_async = is_async;
  ctx.is_generator = gen;
  // `await` is allowed in the parameters and body only of an async function; arrows and methods
  // set this the same way.
  ctx.allow_await = is_async;
  ctx.allow_return = true;
  ctx.allow_new_target = true;
  // Accessor -1 skips the getter and setter arity checks.
  parse_function_params_and_body(n, std::move(ctx), -1);
  return finish(n);
}

void Parser::parse_params(std::vector<Node*>& params) {
  // In `(a, b,)`, list_continues eats the last comma and the loop then stops on `)`. In `()` it
  // stops at once.
  expect(Tok::LParen);
  while (!eat(Tok::RParen)) {
    if (is(Tok::Ellipsis)) {
      Node* r = node(NodeKind::RestElement, tok_.start);
      next();
      r->a = parse_binding_target();
      // A rest element must close the list, so a following `=` or `,` is fatal rather than
      // recoverable, and `)` is then required.
      if (is(Tok::Assign)) fatal(tok_.start, tok_.end, "Rest parameter may not have a default initializer");
      params.push_back(finish(r));
      if (is(Tok::Comma)) fatal(tok_.start, tok_.end, "Comma is not permitted after the rest element");
      expect(Tok::RParen);
      break;
    }
    params.push_back(parse_binding_element());
    if (!list_continues(Tok::RParen)) break;
  }
}

// accessor: -1 none, 0 getter, 1 setter.
void Parser::parse_function_params_and_body(Node* n, FunctionContext ctx, int accessor) {
  DEPTH_GUARD();
  // The outer await/yield positions are saved and restored, so the ones recorded inside this
  // function do not overwrite them.
  uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
  // The context is pushed before the parameters so their defaults follow this function's rules;
  // in_params is cleared before the body.
  ctx.in_params = true;
  fns_.push_back(std::move(ctx));
  std::vector<Node*> params;
  uint32_t params_start = tok_.start;
  parse_params(params);
  if (accessor == 0 && !params.empty()) error(params_start, prev_end_, "Getter must not have any formal parameters");
  // `set(...v)` is rejected here, but `set(a = 1)` passes, because only a RestElement counts
  // against the single parameter.
  if (accessor == 1 && (params.size() != 1 || params[0]->kind == NodeKind::RestElement))
    error(params_start, prev_end_, "Setter must have exactly one formal parameter");
  fn().in_params = false;
  set_items(n, params);
  parse_function_body(n, params, false);
  // This pop pairs with the push above. It must come before the restore so the outer function's
  // context is current again.
  fns_.pop_back();
  await_pos_ = saved_await;
  yield_pos_ = saved_yield;
}

void Parser::parse_function_body(Node* n, const std::vector<Node*>& params, bool arrow_expr) {
  if (arrow_expr) {
    // An expression body has no directive prologue, so the 'use strict' check below never applies
    // to it.
    n->flags |= flag::ExpressionBody;
    n->b = parse_maybe_assign();
  } else {
    Node* body = node(NodeKind::BlockStatement, tok_.start);
    expect(Tok::LBrace);
    std::vector<Node*> stmts;
    bool use_strict = false;
    // With directives enabled the statement list reports a 'use strict' prologue. It stops at `}`,
    // which next() then consumes.
    parse_statement_list(stmts, Tok::RBrace, true, &use_strict);
    next();
    set_items(body, stmts);
    n->b = finish(body);
    // For example `function f(a = 1) { "use strict" }` is an error, but `function f(a) { "use
    // strict" }` is not.
    if (use_strict && !is_simple_params(params))
      error(n->start, n->end, "Illegal 'use strict' directive in function with non-simple parameter list");
  }
  // Duplicate parameters are checked for both body kinds, after the body.
  check_duplicate_params(params);
}

Node* Parser::parse_method(uint32_t start, bool is_async, bool is_generator, bool allow_super_call,
                           int accessor) {
  // The FunctionExpression starts at the current token, the parameter list, not at `start`. Super
  // properties are always allowed, while super() is allowed only when the caller passes
  // allow_super_call.
  Node* f = node(NodeKind::FunctionExpression, tok_.start);
  if (is_async) f->flags |= flag::Async;
  if (is_generator) f->flags |= flag::Generator;
  FunctionContext ctx;
  ctx.is_async = is_async;
  ctx.is_generator = is_generator;
  ctx.allow_await = is_async;
  ctx.allow_return = true;
  ctx.allow_new_target = true;
  ctx.allow_super_prop = true;
  ctx.allow_super_call = allow_super_call;
  parse_function_params_and_body(f, std::move(ctx), accessor);
  return finish(f);
}

Node* Parser::parse_arrow(uint32_t start, std::vector<Node*>& params, bool is_async,
                          uint32_t await_pos, uint32_t yield_pos) {
  DEPTH_GUARD();
  Node* n = node(NodeKind::ArrowFunctionExpression, start);
  if (is_async) n->flags |= flag::Async;
  // UINT32_MAX means none was recorded. The error span is 5 characters, the length of `await` and
  // of `yield`.
  if (await_pos != UINT32_MAX) error(await_pos, await_pos + 5, "Arrow parameters may not contain await expressions");
  if (yield_pos != UINT32_MAX) error(yield_pos, yield_pos + 5, "Arrow parameters may not contain yield expressions");
  for (Node*& p : params) {
    // The parameters were parsed as expressions and are turned into binding patterns here.
    p = to_assignable(p, true, false);
    // In an async arrow any bound `await` is an error, for example `async (await) => 1`.
    if (is_async) {
      std::vector<const Node*> names;
      bound_names(p, names);
      for (const Node* id : names)
        if (id->text() == "await") error_at(id, "Cannot use 'await' as identifier inside an async function");
    }
  }
  set_items(n, params);
  // `(a)` followed by a line break and then `=>` is fatal.
  if (tok_.newline_before) fatal(tok_.start, tok_.end, "Line terminator not permitted before arrow");
  expect(Tok::Arrow);
  // Every field read from `outer` is copied before the push_back below, which can reallocate fns_
  // and leave this reference dangling.
  const FunctionContext& outer = fn();
  FunctionContext ctx;
  ctx.is_async = is_async;
  ctx.is_arrow = true;
  ctx.allow_await = is_async;
  ctx.allow_return = true;
  // Arrows take super, new.target and arguments from the enclosing function. They are never
  // generators, and await follows only their own async flag.
  ctx.allow_super_prop = outer.allow_super_prop;
  ctx.allow_super_call = outer.allow_super_call;
  ctx.allow_new_target = outer.allow_new_target;
  ctx.allow_arguments = outer.allow_arguments;
  uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
  fns_.push_back(std::move(ctx));
  // A `{` after `=>` starts a block body; otherwise the body is one expression, so `x => ({})`
  // returns an object.
  parse_function_body(n, params, !is(Tok::LBrace));
  fns_.pop_back();
  await_pos_ = saved_await;
  yield_pos_ = saved_yield;
  return finish(n);
}

// ------------------------------------------------------------------------------------------
// Classes

// A few names are compared one by one; past that each class indexes them, so that many
// private names stay linear.
void Parser::declare_private(std::string_view name, uint8_t kind, bool is_static, const Node* at) {
  // Up to 16 names are scanned linearly. When the 17th is pushed, the index is built over all of
  // them and is then kept up to date one name at a time.
  constexpr size_t kPairwise = 16;
  ClassContext& cls = classes_.back();
  auto& decl = cls.declared;
  PrivateName* found = nullptr;
  if (!cls.declared_index.empty()) {
    auto it = cls.declared_index.find(name);
    if (it != cls.declared_index.end()) found = &decl[it->second];
  } else {
    for (PrivateName& p : decl)
      if (p.name == name) {
        found = &p;
        break;
      }
  }
  if (found) {
    PrivateName& p = *found;
    // `get #x(){}` followed by `set #x(v){}` (kinds 1 and 2, same staticness) merges into kind 3.
    // Any other repeat is a clash: a second getter, a field after a method, a static getter with
    // an instance setter, or a third accessor.
    if (((p.kind == 1 && kind == 2) || (p.kind == 2 && kind == 1)) && p.is_static == is_static) {
      p.kind = 3;
      return;
    }
    error_at(at, "Identifier '#" + std::string(name) + "' has already been declared");
    return;
  }
  decl.push_back(PrivateName{name, kind, is_static});
  if (!cls.declared_index.empty()) {
    cls.declared_index.emplace(name, static_cast<uint32_t>(decl.size() - 1));
  } else if (decl.size() > kPairwise) {
    cls.declared_index.reserve(2 * decl.size());
    for (size_t i = 0; i < decl.size(); ++i) cls.declared_index.emplace(decl[i].name, static_cast<uint32_t>(i));
  }
}

// Outside every class the use is reported at once; inside, it is only recorded here and checked
// when the classes close.
void Parser::use_private(const Node* id) {
  if (classes_.empty()) {
    error_at(id, "Private field '#" + std::string(id->text()) + "' must be declared in an enclosing class");
    return;
  }
  const auto index = static_cast<uint32_t>(private_uses_.size());
  // Each name's unresolved uses form a chain, newest first. If #x is used at indices 0 and 3,
  // latest is 3, use 3 points back to 0, and use 0 holds UINT32_MAX.
  auto [latest, made] = latest_private_use_.try_emplace(id->text(), index);
  private_uses_.push_back(PrivateUse{id->text(), id->start, made ? UINT32_MAX : *latest, false});
  *latest = index;
}

// The uses since the class began of each name it declares are resolved by it; what is left
// when the outermost class ends is not declared in any class around it.
void Parser::resolve_private_uses(const ClassContext& done) {
  // The walk follows each declared name's chain from its newest use and stops at the first use
  // older than this class's first_use, since that one lies outside the class. For example, an
  // outer use of #x at 0 and inner-class uses at 1 and 2 with first_use 1: uses 2 and 1 resolve,
  // and latest falls back to 0.
  for (const PrivateName& p : done.declared) {
    uint32_t* latest = latest_private_use_.find(p.name);
    if (!latest) continue;
    while (*latest != UINT32_MAX && *latest >= done.first_use) {
      private_uses_[*latest].resolved = true;
      *latest = private_uses_[*latest].earlier;
    }
  }
  // Only when the outermost class closes are the leftovers reported. Each span covers the name
  // plus 1 for the `#`, and the state is reset for the next top-level class.
  if (!classes_.empty()) return;
  for (const PrivateUse& u : private_uses_) {
    if (u.resolved) continue;
    error(u.pos, u.pos + static_cast<uint32_t>(u.name.size()) + 1,
          "Private field '#" + std::string(u.name) + "' must be declared in an enclosing class");
  }
  private_uses_.clear();
  latest_private_use_.reset();
}

Node* Parser::parse_class(uint32_t start, bool is_statement, bool id_optional) {
  DEPTH_GUARD();
  next();  // 'class'
  Node* n = node(is_statement ? NodeKind::ClassDeclaration : NodeKind::ClassExpression, start);
  // In `class extends B {}`, `extends` is not taken as the name.
  if (tok_.type == Tok::Name && !is_kw(Kw::Extends)) {
    n->a = parse_ident(NodeKind::BindingIdentifier);
    check_binding_name(n->id());
  } else if (is_statement && !id_optional) {
    unexpected();
  }
  if (is_kw(Kw::Extends)) {
    next();
    // The heritage is parsed only up to calls and member accesses, not as a full assignment
    // expression.
    n->b = parse_expr_subscripts(nullptr);
  }
  Node* body = node(NodeKind::ClassBody, tok_.start);
  expect(Tok::LBrace);
  // The context is pushed before the members so their private names go to this class. first_use
  // marks where this class's uses, nested classes' included, begin.
  classes_.emplace_back();
  classes_.back().first_use = static_cast<uint32_t>(private_uses_.size());
  std::vector<Node*> members;
  bool seen_constructor = false;
  while (!eat(Tok::RBrace)) {
    if (eat(Tok::Semi)) continue;
    // Without this, an unclosed body would fail inside element parsing rather than report end of
    // input.
    if (is(Tok::Eof)) unexpected();
    members.push_back(parse_class_element(n->super_class() != nullptr, seen_constructor));
  }
  set_items(body, members);
  n->c_slot() = finish(body);
  // The context is popped before resolving, so classes_ is empty exactly when the outermost class
  // ends.
  ClassContext done = std::move(classes_.back());
  classes_.pop_back();
  resolve_private_uses(done);
  return finish(n);
}

// Parses a property key into owner->a (setting Computed on the owner). Returns the key.
Node* Parser::parse_property_name(Node* owner, bool allow_private) {
  Node* key;
  // A computed key takes a full assignment expression.
  if (is(Tok::LBracket)) {
    next();
    key = parse_maybe_assign();
    expect(Tok::RBracket);
    owner->flags |= flag::Computed;
  } else if (is(Tok::String) || is(Tok::Number) || is(Tok::BigInt)) {
    key = parse_literal();
  } else if (is(Tok::Name)) {
    key = parse_ident_name();
  } else if (is(Tok::PrivateName)) {
    if (!allow_private) unexpected();
    key = node(NodeKind::PrivateIdentifier, tok_.start);
    key->set_text(tok_.value);
    next();
    finish(key);
  } else {
    unexpected();
  }
  owner->a = key;
  return key;
}

Node* Parser::parse_class_element(bool has_super, bool& seen_constructor) {
  const uint32_t start = tok_.start;
  Node* m = node(NodeKind::MethodDefinition, start);
  bool is_static = false, is_async = false, is_gen = false;
  int accessor = -1;
  // These tokens show that the word just read was itself the key: `static() {}`, `static = 1` and
  // `static;` name a member `static`.
  auto next_is_key_end = [&](const Token& t) {
    return t.type == Tok::LParen || t.type == Tok::Assign || t.type == Tok::Semi ||
           t.type == Tok::RBrace || t.type == Tok::Eof;
  };
  if (is_kw(Kw::Static)) {
    Token t = peek();
    // `static {` opens a static block. It allows super properties and new.target but not
    // arguments. The two next() calls consume `static` and `{`, and the later one consumes `}`.
    if (t.type == Tok::LBrace) {
      next();
      Node* sb = node(NodeKind::StaticBlock, start);
      next();
      FunctionContext ctx;
      ctx.allow_super_prop = true;
      ctx.allow_new_target = true;
      ctx.allow_arguments = false;
      fns_.push_back(std::move(ctx));
      uint32_t saved_await = await_pos_;
      std::vector<Node*> body;
      parse_statement_list(body, Tok::RBrace, false, nullptr);
      next();
      fns_.pop_back();
      await_pos_ = saved_await;
      set_items(sb, body);
      return finish(sb);
    }
    if (!next_is_key_end(t)) {
      is_static = true;
      next();
    }
  }
  // The same test applies to the modifiers, so `get() {}` is a method named get, and `async`
  // followed by a line break is not a modifier.
  parse_method_modifiers([&](const Token& t) { return !next_is_key_end(t); }, is_async, is_gen,
                         accessor);
  if (is_static) m->flags |= flag::Static;
  Node* key = parse_property_name(m, true);
  const bool is_private = key->kind == NodeKind::PrivateIdentifier;
  if (is_private && key->text() == "constructor") error_at(key, "Classes can't have an element named '#constructor'");
  // An element is a method when `(` follows or any modifier was seen; otherwise it is a field.
  if (is(Tok::LParen) || is_async || is_gen || accessor >= 0) {
    // Adding 1 to accessor (-1, 0 or 1) gives the private kinds 0, 1 and 2 used in the declaration
    // below.
    MethodKind kind = accessor == 0 ? MethodKind::Get : accessor == 1 ? MethodKind::Set : MethodKind::Method;
    // A computed `["constructor"]` does not count, but a string key 'constructor' does.
    bool is_ctor = !is_static && !is_private && key_is(m, "constructor");
    if (is_ctor) {
      if (accessor >= 0) error_at(key, "Constructor can't have get/set modifier");
      else if (is_gen) error_at(key, "Constructor can't be a generator");
      else if (is_async) error_at(key, "Constructor can't be an async method");
      else kind = MethodKind::Constructor;
      // A rejected constructor still counts as seen, so a later one is reported as a duplicate.
      if (seen_constructor) error_at(key, "Duplicate constructor in the same class");
      seen_constructor = true;
    }
    if (is_static && key_is(m, "prototype")) error_at(key, "Classes may not have a static property named prototype");
    m->op = static_cast<uint8_t>(kind);
    if (is_private) declare_private(key->text(), static_cast<uint8_t>(accessor + 1), is_static, key);
    // super() is allowed only in the constructor of a class with an extends clause.
    m->b = parse_method(start, is_async, is_gen, is_ctor && has_super, accessor);
    return finish(m);
  }
  // A field.
  m->kind = NodeKind::PropertyDefinition;
  // Unlike the method check, this applies to static fields too.
  if (key_is(m, "constructor")) error_at(key, "Classes can't have a field named 'constructor'");
  if (is_static && key_is(m, "prototype")) error_at(key, "Classes can't have a static field named 'prototype'");
  if (is_private) declare_private(key->text(), 0, is_static, key);
  // An initializer gets its own context: super properties and new.target are allowed, but not
  // arguments, await or return. The saved positions keep its awaits and yields from leaking out.
  if (eat(Tok::Assign)) {
    FunctionContext ctx;
    ctx.allow_super_prop = true;
    ctx.allow_new_target = true;
    ctx.allow_arguments = false;
    fns_.push_back(std::move(ctx));
    uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
    m->b = parse_maybe_assign();
    await_pos_ = saved_await;
    yield_pos_ = saved_yield;
    fns_.pop_back();
  }
  // A field ends with `;`, or with an automatically inserted one before `}`, a line break or end
  // of input.
  semicolon();
  return finish(m);
}

}  // namespace velto::jssyntax::detail
