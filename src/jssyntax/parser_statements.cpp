// The parser's program and statements: blocks, declarations of `var`/`let`/`const`, control flow, labels.

#include <string>
#include <string_view>
#include <vector>

#include "jssyntax/parser_internal.hpp"

namespace velto::jssyntax::detail {

// ------------------------------------------------------------------------------------------
// Program and statements

Node* Parser::parse_program() {
  // The top-level context allows await, so await is accepted at the top level of the program.
  FunctionContext top;
  top.allow_await = true;
  fns_.push_back(std::move(top));
  Node* prog = node(NodeKind::Program, 0);
  std::vector<Node*> body;
  // A fatal error ends the parse, but the statements parsed before it stay in the program, whose
  // end is still set to the source length.
  try {
    next();
    while (!is(Tok::Eof)) body.push_back(parse_statement(StmtContext::TopLevel));
  } catch (const FatalError&) {
  }
  set_items(prog, body);
  prog->end = static_cast<uint32_t>(src_.size());
  return prog;
}

// `let` is reserved in strict code, so at the start of a statement it always begins a
// declaration.
bool Parser::is_let_declaration() { return is_kw(Kw::Let); }

// The one-token peek tells `async function` apart from an `async` identifier; a line break between
// them makes `async` a plain expression.
bool Parser::is_async_function() {
  if (!is_kw(Kw::Async)) return false;
  Token t = peek();
  return tok_is_kw(t, Kw::Function) && !t.newline_before;
}

void Parser::parse_statement_list(std::vector<Node*>& out, Tok end, bool directives,
                                  bool* use_strict) {
  // Directives are only recognised at the start of the list; the first statement that is not a
  // lone string expression ends the prologue.
  bool in_prologue = directives;
  while (!is(end)) {
    // Reaching the end of input before the closing token goes to unexpected().
    if (is(Tok::Eof)) unexpected();
    Node* s = parse_statement(StmtContext::List);
    if (in_prologue) {
      if (s->kind == NodeKind::ExpressionStatement && s->expression()->kind == NodeKind::StringLiteral) {
        s->flags |= flag::Directive;
        // The raw source text is compared, not the string's value, so a string with an escape
        // inside `use strict` does not count as the directive.
        std::string_view raw = src_.substr(s->expression()->start, s->expression()->end - s->expression()->start);
        if ((raw == "\"use strict\"" || raw == "'use strict'") && use_strict) *use_strict = true;
      } else {
        in_prologue = false;
      }
    }
    out.push_back(s);
  }
}

Node* Parser::parse_block() {
  DEPTH_GUARD();
  Node* n = node(NodeKind::BlockStatement, tok_.start);
  expect(Tok::LBrace);
  std::vector<Node*> body;
  parse_statement_list(body, Tok::RBrace, false, nullptr);
  // parse_statement_list stops at the closing brace without eating it, so next() consumes it here.
  next();
  set_items(n, body);
  return finish(n);
}

Node* Parser::parse_statement(StmtContext ctx) {
  DEPTH_GUARD();
  const uint32_t start = tok_.start;
  // Declarations in single-statement positions, such as `if (x) let a;`, are reported but still
  // parsed, so parsing goes on.
  auto declaration_here = [&](const char* what) {
    if (ctx == StmtContext::Single)
      error(tok_.start, tok_.end, std::string(what) + " declaration is not allowed in a single-statement context");
  };
  if (tok_.type == Tok::LBrace) return parse_block();
  if (tok_.type == Tok::Semi) {
    Node* n = node(NodeKind::EmptyStatement, start);
    next();
    return finish(n);
  }
  // Escaped keywords skip the keyword switch and are handled by the label-or-expression path.
  if (tok_.type == Tok::Name && !tok_.escaped) {
    switch (tok_.kw) {
      case Kw::Var: {
        next();
        Node* n = parse_var(start, DeclKind::Var, false, false);
        semicolon();
        return finish(n);
      }
      case Kw::Let:
      case Kw::Const: {
        if (tok_.kw == Kw::Let && !is_let_declaration()) break;
        declaration_here("Lexical");
        DeclKind k = tok_.kw == Kw::Let ? DeclKind::Let : DeclKind::Const;
        next();
        Node* n = parse_var(start, k, false, false);
        semicolon();
        return finish(n);
      }
      case Kw::Function:
        declaration_here("Function");
        return parse_function(start, true, false, false);
      case Kw::Async:
        if (is_async_function()) {
          declaration_here("Function");
          next();
          return parse_function(start, true, true, false);
        }
        break;
      case Kw::Class:
        declaration_here("Class");
        return parse_class(start, true, false);
      case Kw::If: return parse_if(start);
      case Kw::For: return parse_for(start);
      case Kw::While: {
        next();
        Node* n = node(NodeKind::WhileStatement, start);
        expect(Tok::LParen);
        n->a = parse_expression();
        expect(Tok::RParen);
        // The loop counter lets an unlabelled break or continue in the body be checked; it drops
        // back after the body, so it tracks nesting.
        ++fn().loops;
        n->b = parse_statement(StmtContext::Single);
        --fn().loops;
        return finish(n);
      }
      case Kw::Do: {
        next();
        Node* n = node(NodeKind::DoWhileStatement, start);
        ++fn().loops;
        n->a = parse_statement(StmtContext::Single);
        --fn().loops;
        if (!is_kw(Kw::While)) unexpected();
        next();
        expect(Tok::LParen);
        n->b = parse_expression();
        expect(Tok::RParen);
        eat(Tok::Semi);  // a semicolon is inserted after do-while even on the same line
        return finish(n);
      }
      case Kw::Return: {
        // This is reported but not fatal, so the return statement is still built.
        if (!fn().allow_return) error(tok_.start, tok_.end, "'return' outside of function");
        next();
        Node* n = node(NodeKind::ReturnStatement, start);
        // The return has no argument when a semicolon follows or one can be inserted, for example
        // before a line break or `}`.
        if (!eat(Tok::Semi) && !can_insert_semicolon()) {
          n->a = parse_expression();
          semicolon();
        }
        return finish(n);
      }
      case Kw::Break:
      case Kw::Continue: return parse_break_continue(start, tok_.kw == Kw::Break);
      case Kw::Throw: {
        next();
        // A line break after throw would let a semicolon end the statement with no argument, so it
        // is fatal.
        if (tok_.newline_before) fatal(prev_end_, tok_.start, "Illegal newline after throw");
        Node* n = node(NodeKind::ThrowStatement, start);
        n->a = parse_expression();
        semicolon();
        return finish(n);
      }
      case Kw::Try: return parse_try(start);
      case Kw::Switch: return parse_switch(start);
      case Kw::Debugger: {
        next();
        Node* n = node(NodeKind::DebuggerStatement, start);
        semicolon();
        return finish(n);
      }
      case Kw::With: {
        // The code is treated as strict, so `with` is always an error, yet it is still parsed into
        // a node.
        error(tok_.start, tok_.end, "'with' in strict mode");
        next();
        Node* n = node(NodeKind::WithStatement, start);
        expect(Tok::LParen);
        n->a = parse_expression();
        expect(Tok::RParen);
        n->b = parse_statement(StmtContext::Single);
        return finish(n);
      }
      case Kw::Import: {
        Token t = peek();
        // `import(...)` and `import.meta` are expressions, so they go to the expression statement
        // path.
        if (t.type == Tok::LParen || t.type == Tok::Dot) break;
        // An import or export that is not at the top level is fatal, unlike most errors here, and
        // ends the parse.
        if (ctx != StmtContext::TopLevel)
          fatal(tok_.start, tok_.end, "'import' and 'export' may only appear at the top level");
        return parse_import(start);
      }
      case Kw::Export:
        if (ctx != StmtContext::TopLevel)
          fatal(tok_.start, tok_.end, "'import' and 'export' may only appear at the top level");
        return parse_export(start);
      default: break;
    }
  }
  return parse_labeled_or_expression(start, ctx);
}

Node* Parser::parse_labeled_or_expression(uint32_t start, StmtContext ctx) {
  if (tok_.type == Tok::Name) {
    Token t = peek();
    // `await:` and `yield:` are not labels where those words are keywords (await allowed, or
    // inside a generator), unless written with escapes.
    if (t.type == Tok::Colon && !(tok_.kw == Kw::Await && fn().allow_await && !tok_.escaped) &&
        !(tok_.kw == Kw::Yield && fn().is_generator && !tok_.escaped)) {
      Node* label = parse_ident(NodeKind::IdentifierName);
      check_reference_name(label);
      next();  // ':'
      Labels& labels = fn().labels;
      // index is where the new label will sit on the stack; innermost maps each active name to its
      // latest stack index.
      const auto index = static_cast<uint32_t>(labels.stack.size());
      // try_emplace inserts only when the name is not active; otherwise inner points at the active
      // entry of that name.
      auto [inner, fresh] = labels.innermost.try_emplace(label->text(), index);
      // Once, however many labels of the name are active: an error per active label would
      // grow with the square of the nesting.
      if (!fresh) error_at(label, "Label '" + std::string(label->text()) + "' is already declared");
      // shadowed holds the stack index of the same-named label this one hides, or UINT32_MAX when
      // there is none.
      Label l{label->text(), index, fresh ? UINT32_MAX : inner->second, false, false, 0};
      if (!labels.stack.empty()) {
        const uint32_t chain = labels.stack.back().chain;
        // Labels stacked on one statement share a chain head. In `a: b: while (x)`, a sets its
        // head's start to b's position, so b joins a's chain and both get a loop head.
        if (labels.stack[chain].stmt_start == start) l.chain = chain;
      }
      if (l.shadowed != UINT32_MAX) {
        const Label& below = labels.stack[l.shadowed];
        // loop_below records whether a hidden label of the same name is on a loop in another
        // chain, so after a duplicate, already reported, continue to that name is not also
        // refused.
        l.loop_below = below.loop_below || (below.chain != l.chain && labels.stack[below.chain].loop);
      }
      inner->second = index;
      labels.stack.push_back(l);
      Label& head = labels.stack[l.chain];
      // The head's statement start moves to the token after the colon, so a label right after it
      // can see that it labels the same statement.
      head.stmt_start = tok_.start;
      // Whether the labelled statement is a loop is decided by its first keyword; continue targets
      // depend on it.
      head.loop = is_kw(Kw::For) || is_kw(Kw::While) || is_kw(Kw::Do);
      Node* n = node(NodeKind::LabeledStatement, start);
      n->a = label;
      if (is_kw(Kw::Function))
        error(tok_.start, tok_.end, "In strict mode code, functions can only be declared at top level or inside a block");
      n->b = parse_statement(StmtContext::Single);
      // fn() is looked up again because parsing the body can push onto fns_, which may invalidate
      // the earlier reference.
      Labels& active = fn().labels;
      const Label& done = active.stack.back();
      // The name goes back to the label it shadowed, or is removed, so the label is out of scope
      // after its statement.
      if (done.shadowed == UINT32_MAX) active.innermost.erase(done.name);
      else active.innermost[done.name] = done.shadowed;
      active.stack.pop_back();
      return finish(n);
    }
  }
  Node* n = node(NodeKind::ExpressionStatement, start);
  n->a = parse_expression();
  semicolon();
  return finish(n);
}

Node* Parser::parse_break_continue(uint32_t start, bool is_break) {
  Node* n = node(is_break ? NodeKind::BreakStatement : NodeKind::ContinueStatement, start);
  next();
  // A label only counts on the same line: with a line break after `break`, the name is not read as
  // its label.
  if (tok_.type == Tok::Name && !tok_.newline_before) {
    n->a = parse_ident(NodeKind::IdentifierName);
    check_reference_name(n->label());
    const Labels& labels = fn().labels;
    auto inner = labels.innermost.find(n->label()->text());
    bool found = inner != labels.innermost.end();
    // break may target any active label, but continue needs one whose chain head or a hidden
    // same-named label is on a loop.
    if (found && !is_break) {
      const Label& l = labels.stack[inner->second];
      found = labels.stack[l.chain].loop || l.loop_below;
    }
    if (!found)
      error_at(n->label(), is_break ? "Undefined label in break" : "Undefined label in continue or label not on a loop");
  } else if (is_break ? (fn().loops == 0 && fn().switches == 0) : fn().loops == 0) {
    error(start, prev_end_, is_break ? "Illegal break statement" : "Illegal continue statement");
  }
  semicolon();
  return finish(n);
}

Node* Parser::parse_if(uint32_t start) {
  next();
  Node* n = node(NodeKind::IfStatement, start);
  expect(Tok::LParen);
  n->a = parse_expression();
  expect(Tok::RParen);
  n->b = parse_statement(StmtContext::Single);
  if (is_kw(Kw::Else)) {
    next();
    n->c_slot() = parse_statement(StmtContext::Single);
  }
  return finish(n);
}

Node* Parser::parse_switch(uint32_t start) {
  next();
  Node* n = node(NodeKind::SwitchStatement, start);
  expect(Tok::LParen);
  n->a = parse_expression();
  expect(Tok::RParen);
  expect(Tok::LBrace);
  std::vector<Node*> cases;
  // A second default is reported but still parsed as a case.
  bool seen_default = false;
  ++fn().switches;
  while (!eat(Tok::RBrace)) {
    Node* c = node(NodeKind::SwitchCase, tok_.start);
    if (is_kw(Kw::Case)) {
      next();
      c->a = parse_expression();
    } else if (is_kw(Kw::Default)) {
      if (seen_default) error(tok_.start, tok_.end, "Multiple default clauses");
      seen_default = true;
      next();
    } else {
      unexpected();
    }
    expect(Tok::Colon);
    std::vector<Node*> body;
    // A case body runs until the next case, default or closing brace.
    while (!is(Tok::RBrace) && !is_kw(Kw::Case) && !is_kw(Kw::Default)) {
      if (is(Tok::Eof)) unexpected();
      body.push_back(parse_statement(StmtContext::List));
    }
    set_items(c, body);
    cases.push_back(finish(c));
  }
  --fn().switches;
  set_items(n, cases);
  return finish(n);
}

Node* Parser::parse_try(uint32_t start) {
  next();
  Node* n = node(NodeKind::TryStatement, start);
  n->a = parse_block();
  if (is_kw(Kw::Catch)) {
    Node* h = node(NodeKind::CatchClause, tok_.start);
    next();
    if (eat(Tok::LParen)) {
      h->a = parse_binding_target();
      std::vector<const Node*> names;
      // The names bound by the catch parameter are gathered so that repeats, as in `catch ({a,
      // a})`, can be reported.
      bound_names(h->param(), names);
      // Once at each repeat: an error per earlier binding of the name would grow with the
      // square of its repeats.
      for_each_repeated_name(names, [&](const Node* id) {
        error_at(id, "Identifier '" + std::string(id->text()) + "' has already been declared");
      });
      expect(Tok::RParen);
    }
    h->b = parse_block();
    n->b = finish(h);
  }
  if (is_kw(Kw::Finally)) {
    next();
    n->c_slot() = parse_block();
  }
  // A try with neither catch nor finally is fatal.
  if (!n->handler() && !n->finalizer()) fatal(tok_.start, tok_.end, "Missing catch or finally clause");
  return finish(n);
}

Node* Parser::parse_var(uint32_t start, DeclKind kind, bool no_in, bool for_head) {
  Node* n = node(NodeKind::VariableDeclaration, start);
  n->op = static_cast<uint8_t>(kind);
  std::vector<Node*> decls;
  while (true) {
    Node* d = node(NodeKind::VariableDeclarator, tok_.start);
    d->a = parse_binding_target();
    // For let and const, the name `let` is refused wherever it is bound, including in patterns
    // such as `let [let] = x`.
    if (kind != DeclKind::Var) {
      std::vector<const Node*> names;
      bound_names(d->id(), names);
      for (const Node* id : names)
        if (id->text() == "let") error_at(id, "let is disallowed as a lexically bound name");
    }
    if (eat(Tok::Assign)) {
      d->b = parse_maybe_assign(no_in);
    } else if (!(for_head && (is_kw(Kw::Of) || is_kw(Kw::In)))) {
      // Destructuring without `=` is reported, so `var {a};` fails while `var a;` passes.
      if (kind == DeclKind::Const) error(d->id()->start, prev_end_, "Missing initializer in const declaration");
      else if (d->id()->kind != NodeKind::BindingIdentifier)
        error(d->id()->start, prev_end_, "Missing initializer in destructuring declaration");
    }
    decls.push_back(finish(d));
    if (!eat(Tok::Comma)) break;
  }
  set_items(n, decls);
  return finish(n);
}

Node* Parser::parse_for(uint32_t start) {
  next();
  bool is_await = false;
  if (is_kw(Kw::Await)) {
    // for await needs a context where await is allowed and not a parameter list; in parameters the
    // first such position is also kept in await_pos_ if none is set yet.
    if (!fn().allow_await || fn().in_params) error(tok_.start, tok_.end, "for await is only valid in async functions and modules");
    if (fn().in_params && await_pos_ == UINT32_MAX) await_pos_ = tok_.start;
    is_await = true;
    next();
  }
  expect(Tok::LParen);
  // The loop counter is raised before the head and lowered in finish_loop after the body, so each
  // of the three forms keeps it balanced.
  ++fn().loops;
  auto finish_loop = [&](Node* n, Node*& body_slot) {
    body_slot = parse_statement(StmtContext::Single);
    --fn().loops;
    return finish(n);
  };
  auto for_in_of = [&](Node* left, uint32_t st) {
    bool of = is_kw(Kw::Of);
    if (!of && is_await) error(tok_.start, tok_.end, "for await requires 'of'");
    Node* n = node(of ? NodeKind::ForOfStatement : NodeKind::ForInStatement, st);
    if (is_await) n->flags |= flag::Await;
    next();
    n->a = left;
    // for-of takes one assignment expression, so `for (x of a, b)` fails at the comma; for-in
    // takes a full comma expression.
    n->b = of ? parse_maybe_assign() : parse_expression();
    expect(Tok::RParen);
    return finish_loop(n, n->c_slot());
  };
  auto plain_for = [&](Node* init, uint32_t st) {
    if (is_await) error(st, prev_end_, "for await requires 'of'");
    Node* n = node(NodeKind::ForStatement, st);
    n->a = init;
    expect(Tok::Semi);
    if (!is(Tok::Semi)) n->b = parse_expression();
    expect(Tok::Semi);
    if (!is(Tok::RParen)) n->c_slot() = parse_expression();
    expect(Tok::RParen);
    return finish_loop(n, n->d_slot());
  };
  if (is(Tok::Semi)) return plain_for(nullptr, start);
  if (is_kw(Kw::Var) || is_kw(Kw::Const) || is_let_declaration()) {
    uint32_t ds = tok_.start;
    DeclKind k = is_kw(Kw::Var) ? DeclKind::Var : is_kw(Kw::Let) ? DeclKind::Let : DeclKind::Const;
    next();
    // The declaration is parsed with no_in and for_head set, so `for (var a in b)` ends at `in`
    // and needs no initializer.
    Node* decl = parse_var(ds, k, true, true);
    if (is_kw(Kw::Of) || is_kw(Kw::In)) {
      // Only one declarator without an initializer may come before of/in: `for (let a, b of x)`
      // and `for (let a = 1 of x)` are reported.
      if (decl->count != 1) error_at(decl, "Only one variable declaration is allowed in a for-in/of loop");
      else if (decl->items[0]->init()) error_at(decl->items[0], "for-in/of loop variable declaration may not have an initializer");
      return for_in_of(decl, start);
    }
    return plain_for(decl, start);
  }
  bool starts_with_let = is_kw(Kw::Let);
  bool starts_with_async = is_kw(Kw::Async) && !tok_.escaped;
  uint32_t init_start = tok_.start;
  CoverErrors ce;
  // Cover errors are collected rather than reported, because the head may turn out to be an
  // assignment target instead of an expression.
  Node* init = parse_expression(true, &ce);
  if (is_kw(Kw::Of) || is_kw(Kw::In)) {
    // This catches a head that is exactly the identifier `async` (5 characters from init_start),
    // as in `for (async of x)`; the `for await` form is exempt.
    if (is_kw(Kw::Of) && !is_await && starts_with_async && init->kind == NodeKind::IdentifierReference &&
        init->start == init_start && init->end == init_start + 5)
      error_at(init, "The left-hand side of a for-of loop may not be 'async'");
    if (starts_with_let && is_kw(Kw::Of)) error_at(init, "The left-hand side of a for-of loop may not start with 'let'");
    init = to_assignable(init, false, false);
    return for_in_of(init, start);
  }
  // Only a plain for head stays an expression, so only then are the collected cover errors
  // reported; an of/in head was checked by to_assignable.
  check_cover(ce);
  return plain_for(init, start);
}

}  // namespace velto::jssyntax::detail
