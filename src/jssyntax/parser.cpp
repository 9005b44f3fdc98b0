#include "jssyntax/parser.hpp"

#include <algorithm>
#include <string>

#include "jssyntax/lexer.hpp"
#include "jssyntax/regexp.hpp"
#include "support/stack_budget.hpp"
#include "support/utf8.hpp"

namespace velto::jssyntax {
namespace {

// Positions of constructs that are valid only if the expression turns out to be a pattern
// (or only if it does not), recorded while parsing a possible cover grammar.
struct CoverErrors {
  uint32_t shorthand_assign = UINT32_MAX;  // `{ a = 1 }`
  uint32_t double_proto = UINT32_MAX;      // two `__proto__: v` properties
};

struct Label {
  std::string_view name;
  bool loop;
  uint32_t stmt_start;
};

// What the innermost function (or the module, static block or field initialiser) allows.
struct FunctionContext {
  bool is_async = false;
  bool is_generator = false;
  bool is_arrow = false;
  bool in_params = false;
  bool allow_await = false;  // await expressions
  bool allow_return = false;
  bool allow_super_prop = false;
  bool allow_super_call = false;
  bool allow_new_target = false;
  bool allow_arguments = true;
  std::vector<Label> labels;
  int loops = 0;
  int switches = 0;
};

struct PrivateName {
  std::string_view name;
  uint8_t kind;  // 0 field/method, 1 getter, 2 setter, 3 getter+setter
  bool is_static;
};

struct ClassContext {
  std::vector<PrivateName> declared;
  std::vector<std::pair<std::string_view, uint32_t>> used;  // name, position
};

enum class StmtContext { TopLevel, List, Single };

class Parser {
 public:
  Parser(std::string_view src, Arena& arena, std::vector<SyntaxError>& errors,
         const ParseOptions& opt)
      : src_(src), arena_(arena), errors_(errors), lex_(src, arena, errors), depth_(opt.max_depth) {}

  Node* parse_program();

 private:
  // ---- tokens ----
  void next() {
    prev_end_ = tok_.end;
    tok_ = lex_.next();
  }
  // The token `n` places after the current one, scanned without moving (errors discarded).
  Token peek_ahead(int n) {
    uint32_t save = lex_.pos();
    size_t nerr = errors_.size();
    Token t;
    try {
      for (int i = 0; i < n; ++i) t = lex_.next();
    } catch (const FatalError&) {
      t = Token{};
      t.start = t.end = lex_.pos();
    }
    errors_.resize(nerr);
    lex_.reset(save);
    return t;
  }
  Token peek() { return peek_ahead(1); }
  Token peek2() { return peek_ahead(2); }
  bool is(Tok t) const { return tok_.type == t; }
  bool is_kw(Kw k) const { return tok_.type == Tok::Name && tok_.kw == k && !tok_.escaped; }
  static bool tok_is_kw(const Token& t, Kw k) { return t.type == Tok::Name && t.kw == k && !t.escaped; }
  // After a list element: true when a comma continues the list, else the list must close.
  bool list_continues(Tok close) {
    if (eat(Tok::Comma)) return true;
    expect(close);
    return false;
  }
  bool eat(Tok t) {
    if (tok_.type != t) return false;
    next();
    return true;
  }
  void expect(Tok t) {
    if (!eat(t)) unexpected();
  }
  [[noreturn]] void unexpected() { unexpected_at(tok_); }
  [[noreturn]] void unexpected_at(const Token& t) {
    if (t.type == Tok::Eof) lex_.fatal(t.start, t.end, "Unexpected end of input");
    lex_.fatal(t.start, t.end, "Unexpected token");
  }
  void error(uint32_t s, uint32_t e, std::string msg) { lex_.error(s, e, std::move(msg)); }
  void error_at(const Node* n, std::string msg) { error(n->start, n->end, std::move(msg)); }
  [[noreturn]] void fatal(uint32_t s, uint32_t e, std::string msg) { lex_.fatal(s, e, std::move(msg)); }
  bool can_insert_semicolon() const {
    return tok_.type == Tok::Eof || tok_.type == Tok::RBrace || tok_.newline_before;
  }
  void semicolon() {
    if (!eat(Tok::Semi) && !can_insert_semicolon()) unexpected();
  }
  void check_depth_fatal() { fatal(tok_.start, tok_.end, "Nesting too deep"); }

  // ---- nodes ----
  Node* node(NodeKind k, uint32_t start) { return arena_.new_node(k, start, start); }
  Node* finish(Node* n) {
    n->end = prev_end_;
    return n;
  }
  Node* finish(Node* n, NodeKind k) {
    n->kind = k;
    n->end = prev_end_;
    return n;
  }
  void set_items(Node* n, const std::vector<Node*>& v) {
    n->items = arena_.copy_list(v);
    n->count = static_cast<uint32_t>(v.size());
  }
  FunctionContext& fn() { return fns_.back(); }

  // ---- statements ----
  Node* parse_statement(StmtContext ctx);
  Node* parse_block();
  void parse_statement_list(std::vector<Node*>& out, Tok end, bool directives, bool* use_strict);
  Node* parse_var(uint32_t start, DeclKind kind, bool no_in, bool for_head);
  Node* parse_for(uint32_t start);
  Node* parse_if(uint32_t start);
  Node* parse_switch(uint32_t start);
  Node* parse_try(uint32_t start);
  Node* parse_labeled_or_expression(uint32_t start, StmtContext ctx);
  Node* parse_break_continue(uint32_t start, bool is_break);
  Node* parse_import(uint32_t start);
  Node* parse_export(uint32_t start);
  Node* parse_module_export_name();
  Node* parse_string_literal();
  bool is_let_declaration();
  bool is_async_function();

  // ---- functions and classes ----
  Node* parse_function(uint32_t start, bool is_statement, bool is_async, bool id_optional);
  void parse_function_params_and_body(Node* fn_node, FunctionContext ctx, int accessor);
  void parse_params(std::vector<Node*>& params);
  void parse_function_body(Node* fn_node, const std::vector<Node*>& params, bool arrow_expr);
  Node* parse_method(uint32_t start, bool is_async, bool is_generator, bool allow_super_call,
                     int accessor);
  Node* parse_class(uint32_t start, bool is_statement, bool id_optional);
  Node* parse_class_element(bool has_super, bool& seen_constructor);
  Node* parse_property_name(Node* owner, bool allow_private);
  void declare_private(std::string_view name, uint8_t kind, bool is_static, const Node* at);
  void use_private(const Node* id);

  // ---- expressions ----
  Node* parse_expression(bool no_in = false, CoverErrors* ce = nullptr);
  Node* parse_maybe_assign(bool no_in = false, CoverErrors* ce = nullptr);
  Node* parse_maybe_conditional(bool no_in, CoverErrors* ce);
  Node* parse_expr_ops(bool no_in, CoverErrors* ce);
  Node* parse_expr_op(Node* left, uint32_t start, int min_prec, bool no_in);
  Node* parse_maybe_unary(CoverErrors* ce);
  Node* parse_expr_subscripts(CoverErrors* ce);
  Node* parse_subscripts(Node* base, uint32_t start, bool no_calls, bool maybe_async_arrow);
  Node* parse_expr_atom(CoverErrors* ce);
  Node* parse_new();
  Node* parse_paren_or_arrow(bool can_arrow);
  Node* parse_arrow(uint32_t start, std::vector<Node*>& params, bool is_async,
                    uint32_t await_pos, uint32_t yield_pos);
  Node* parse_array(CoverErrors* ce);
  Node* parse_object(CoverErrors* ce);
  // `async`, `*` and `get`/`set` before a method's key. Each word is a modifier only when a
  // key follows it; otherwise it is the key itself.
  template <class KeyFollows>
  void parse_method_modifiers(KeyFollows key_follows, bool& is_async, bool& is_gen, int& accessor) {
    if (is_kw(Kw::Async)) {
      Token t = peek();
      if (key_follows(t) && !t.newline_before) {
        is_async = true;
        next();
      }
    }
    if (is(Tok::Star)) {
      is_gen = true;
      next();
    }
    if (!is_async && !is_gen && (is_kw(Kw::Get) || is_kw(Kw::Set))) {
      Token t = peek();
      if (key_follows(t)) {
        accessor = is_kw(Kw::Get) ? 0 : 1;
        next();
      }
    }
  }
  Node* parse_template(bool tagged);
  Node* parse_yield();
  Node* parse_await();
  void parse_call_args(std::vector<Node*>& out, CoverErrors* ce, uint32_t* trailing = nullptr);
  Node* parse_ident(NodeKind kind);
  Node* parse_ident_name();
  Node* parse_literal();
  Node* parse_regex();

  // ---- patterns ----
  Node* parse_binding_target();
  Node* parse_binding_element();
  Node* with_default(Node* target);  // `target = default` when an initializer follows
  Node* to_assignable(Node* n, bool binding, bool in_pattern);
  void check_simple_target(Node* n, const char* what);
  void check_cover(const CoverErrors& ce);
  void check_binding_name(const Node* id);
  void check_reference_name(const Node* id);
  static void bound_names(const Node* pattern, std::vector<const Node*>& out);
  void check_duplicate_params(const std::vector<Node*>& params);
  static bool is_simple_params(const std::vector<Node*>& params);

  std::string_view src_;
  Arena& arena_;
  std::vector<SyntaxError>& errors_;
  Lexer lex_;
  support::DepthCounter depth_;
  support::StackBudget stack_;  // measured from parse_module's frame
  Token tok_;
  uint32_t prev_end_ = 0;
  uint32_t arrow_ok_pos_ = UINT32_MAX;
  uint32_t await_pos_ = UINT32_MAX;  // first await expression since the last reset
  uint32_t yield_pos_ = UINT32_MAX;
  std::vector<FunctionContext> fns_;
  std::vector<ClassContext> classes_;
};

#define DEPTH_GUARD()                                       \
  support::DepthGuard depth_guard_(depth_);                 \
  if (!depth_guard_.ok() || stack_.exhausted()) check_depth_fatal()

// ------------------------------------------------------------------------------------------
// Program and statements

Node* Parser::parse_program() {
  FunctionContext top;
  top.allow_await = true;
  fns_.push_back(std::move(top));
  Node* prog = node(NodeKind::Program, 0);
  std::vector<Node*> body;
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

bool Parser::is_async_function() {
  if (!is_kw(Kw::Async)) return false;
  Token t = peek();
  return tok_is_kw(t, Kw::Function) && !t.newline_before;
}

void Parser::parse_statement_list(std::vector<Node*>& out, Tok end, bool directives,
                                  bool* use_strict) {
  bool in_prologue = directives;
  while (!is(end)) {
    if (is(Tok::Eof)) unexpected();
    Node* s = parse_statement(StmtContext::List);
    if (in_prologue) {
      if (s->kind == NodeKind::ExpressionStatement && s->a->kind == NodeKind::StringLiteral) {
        s->flags |= flag::Directive;
        std::string_view raw = src_.substr(s->a->start, s->a->end - s->a->start);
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
  next();
  set_items(n, body);
  return finish(n);
}

Node* Parser::parse_statement(StmtContext ctx) {
  DEPTH_GUARD();
  const uint32_t start = tok_.start;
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
        if (!fn().allow_return) error(tok_.start, tok_.end, "'return' outside of function");
        next();
        Node* n = node(NodeKind::ReturnStatement, start);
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
        if (t.type == Tok::LParen || t.type == Tok::Dot) break;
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
    if (t.type == Tok::Colon && !(tok_.kw == Kw::Await && fn().allow_await && !tok_.escaped) &&
        !(tok_.kw == Kw::Yield && fn().is_generator && !tok_.escaped)) {
      Node* label = parse_ident(NodeKind::IdentifierName);
      check_reference_name(label);
      next();  // ':'
      for (const Label& l : fn().labels)
        if (l.name == label->text) error_at(label, "Label '" + std::string(label->text) + "' is already declared");
      bool loop = is_kw(Kw::For) || is_kw(Kw::While) || is_kw(Kw::Do);
      for (auto it = fn().labels.rbegin(); it != fn().labels.rend(); ++it) {
        if (it->stmt_start != start) break;
        it->stmt_start = tok_.start;
        it->loop = loop;
      }
      fn().labels.push_back(Label{label->text, loop, tok_.start});
      Node* n = node(NodeKind::LabeledStatement, start);
      n->a = label;
      if (is_kw(Kw::Function))
        error(tok_.start, tok_.end, "In strict mode code, functions can only be declared at top level or inside a block");
      n->b = parse_statement(StmtContext::Single);
      fn().labels.pop_back();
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
  if (tok_.type == Tok::Name && !tok_.newline_before) {
    n->a = parse_ident(NodeKind::IdentifierName);
    check_reference_name(n->a);
    bool found = false;
    for (const Label& l : fn().labels) {
      if (l.name == n->a->text && (is_break || l.loop)) found = true;
    }
    if (!found)
      error_at(n->a, is_break ? "Undefined label in break" : "Undefined label in continue or label not on a loop");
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
    n->c = parse_statement(StmtContext::Single);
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
      bound_names(h->a, names);
      for (size_t i = 0; i < names.size(); ++i)
        for (size_t j = 0; j < i; ++j)
          if (names[i]->text == names[j]->text) error_at(names[i], "Identifier '" + std::string(names[i]->text) + "' has already been declared");
      expect(Tok::RParen);
    }
    h->b = parse_block();
    n->b = finish(h);
  }
  if (is_kw(Kw::Finally)) {
    next();
    n->c = parse_block();
  }
  if (!n->b && !n->c) fatal(tok_.start, tok_.end, "Missing catch or finally clause");
  return finish(n);
}

Node* Parser::parse_var(uint32_t start, DeclKind kind, bool no_in, bool for_head) {
  Node* n = node(NodeKind::VariableDeclaration, start);
  n->op = static_cast<uint8_t>(kind);
  std::vector<Node*> decls;
  while (true) {
    Node* d = node(NodeKind::VariableDeclarator, tok_.start);
    d->a = parse_binding_target();
    if (kind != DeclKind::Var) {
      std::vector<const Node*> names;
      bound_names(d->a, names);
      for (const Node* id : names)
        if (id->text == "let") error_at(id, "let is disallowed as a lexically bound name");
    }
    if (eat(Tok::Assign)) {
      d->b = parse_maybe_assign(no_in);
    } else if (!(for_head && (is_kw(Kw::Of) || is_kw(Kw::In)))) {
      if (kind == DeclKind::Const) error(d->a->start, prev_end_, "Missing initializer in const declaration");
      else if (d->a->kind != NodeKind::BindingIdentifier)
        error(d->a->start, prev_end_, "Missing initializer in destructuring declaration");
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
    if (!fn().allow_await || fn().in_params) error(tok_.start, tok_.end, "for await is only valid in async functions and modules");
    if (fn().in_params && await_pos_ == UINT32_MAX) await_pos_ = tok_.start;
    is_await = true;
    next();
  }
  expect(Tok::LParen);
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
    n->b = of ? parse_maybe_assign() : parse_expression();
    expect(Tok::RParen);
    return finish_loop(n, n->c);
  };
  auto plain_for = [&](Node* init, uint32_t st) {
    if (is_await) error(st, prev_end_, "for await requires 'of'");
    Node* n = node(NodeKind::ForStatement, st);
    n->a = init;
    expect(Tok::Semi);
    if (!is(Tok::Semi)) n->b = parse_expression();
    expect(Tok::Semi);
    if (!is(Tok::RParen)) n->c = parse_expression();
    expect(Tok::RParen);
    return finish_loop(n, n->d);
  };
  if (is(Tok::Semi)) return plain_for(nullptr, start);
  if (is_kw(Kw::Var) || is_kw(Kw::Const) || is_let_declaration()) {
    uint32_t ds = tok_.start;
    DeclKind k = is_kw(Kw::Var) ? DeclKind::Var : is_kw(Kw::Let) ? DeclKind::Let : DeclKind::Const;
    next();
    Node* decl = parse_var(ds, k, true, true);
    if (is_kw(Kw::Of) || is_kw(Kw::In)) {
      if (decl->count != 1) error_at(decl, "Only one variable declaration is allowed in a for-in/of loop");
      else if (decl->items[0]->b) error_at(decl->items[0], "for-in/of loop variable declaration may not have an initializer");
      return for_in_of(decl, start);
    }
    return plain_for(decl, start);
  }
  bool starts_with_let = is_kw(Kw::Let);
  bool starts_with_async = is_kw(Kw::Async) && !tok_.escaped;
  uint32_t init_start = tok_.start;
  CoverErrors ce;
  Node* init = parse_expression(true, &ce);
  if (is_kw(Kw::Of) || is_kw(Kw::In)) {
    if (is_kw(Kw::Of) && !is_await && starts_with_async && init->kind == NodeKind::IdentifierReference &&
        init->start == init_start && init->end == init_start + 5)
      error_at(init, "The left-hand side of a for-of loop may not be 'async'");
    if (starts_with_let && is_kw(Kw::Of)) error_at(init, "The left-hand side of a for-of loop may not start with 'let'");
    init = to_assignable(init, false, false);
    return for_in_of(init, start);
  }
  check_cover(ce);
  return plain_for(init, start);
}

// ------------------------------------------------------------------------------------------
// Modules

Node* Parser::parse_string_literal() {
  if (!is(Tok::String)) unexpected();
  return parse_literal();
}

Node* Parser::parse_module_export_name() {
  if (is(Tok::String)) {
    // Export names must be well-formed Unicode.
    bool lone = tok_.lone_surrogate;
    Node* s = parse_literal();
    if (lone) error_at(s, "An export name cannot include a lone surrogate");
    return s;
  }
  return parse_ident_name();
}

Node* Parser::parse_import(uint32_t start) {
  next();
  Node* n = node(NodeKind::ImportDeclaration, start);
  std::vector<Node*> specs;
  if (!is(Tok::String)) {
    if (tok_.type == Tok::Name) {
      Node* s = node(NodeKind::ImportDefaultSpecifier, tok_.start);
      s->b = parse_ident(NodeKind::BindingIdentifier);
      check_binding_name(s->b);
      specs.push_back(finish(s));
      if (!eat(Tok::Comma)) goto from;
    }
    if (is(Tok::Star)) {
      Node* s = node(NodeKind::ImportNamespaceSpecifier, tok_.start);
      next();
      if (!is_kw(Kw::As)) unexpected();
      next();
      s->b = parse_ident(NodeKind::BindingIdentifier);
      check_binding_name(s->b);
      specs.push_back(finish(s));
    } else if (eat(Tok::LBrace)) {
      while (!eat(Tok::RBrace)) {
        Node* s = node(NodeKind::ImportSpecifier, tok_.start);
        Token name_tok = tok_;
        s->a = parse_module_export_name();
        if (is_kw(Kw::As)) {
          next();
          s->b = parse_ident(NodeKind::BindingIdentifier);
        } else {
          if (s->a->kind == NodeKind::StringLiteral) unexpected();
          s->b = arena_.new_node(NodeKind::BindingIdentifier, s->a->start, s->a->end);
          s->b->text = s->a->text;
          if (name_tok.type == Tok::Name && is_reserved_word(name_tok.kw))
            error_at(s->b, "Unexpected keyword '" + std::string(s->a->text) + "'");
        }
        check_binding_name(s->b);
        specs.push_back(finish(s));
        if (!list_continues(Tok::RBrace)) break;
      }
    } else {
      unexpected();
    }
  from:
    if (!is_kw(Kw::From)) unexpected();
    next();
  }
  n->b = parse_string_literal();
  set_items(n, specs);
  semicolon();
  return finish(n);
}

Node* Parser::parse_export(uint32_t start) {
  next();
  if (is(Tok::Star)) {
    Node* n = node(NodeKind::ExportAllDeclaration, start);
    next();
    if (is_kw(Kw::As)) {
      next();
      n->a = parse_module_export_name();
    }
    if (!is_kw(Kw::From)) unexpected();
    next();
    n->b = parse_string_literal();
    semicolon();
    return finish(n);
  }
  if (is_kw(Kw::Default)) {
    Node* n = node(NodeKind::ExportDefaultDeclaration, start);
    next();
    uint32_t s = tok_.start;
    if (is_kw(Kw::Function)) {
      n->a = parse_function(s, true, false, true);
    } else if (is_async_function()) {
      next();
      n->a = parse_function(s, true, true, true);
    } else if (is_kw(Kw::Class)) {
      n->a = parse_class(s, true, true);
    } else {
      n->a = parse_maybe_assign();
      semicolon();
    }
    return finish(n);
  }
  Node* n = node(NodeKind::ExportNamedDeclaration, start);
  if (is(Tok::LBrace)) {
    next();
    std::vector<Node*> specs;
    std::vector<Token> local_toks;
    while (!eat(Tok::RBrace)) {
      Node* s = node(NodeKind::ExportSpecifier, tok_.start);
      local_toks.push_back(tok_);
      s->a = parse_module_export_name();
      if (is_kw(Kw::As)) {
        next();
        s->b = parse_module_export_name();
      } else {
        s->b = arena_.new_node(s->a->kind, s->a->start, s->a->end);
        s->b->text = s->a->text;
      }
      specs.push_back(finish(s));
      if (!list_continues(Tok::RBrace)) break;
    }
    if (is_kw(Kw::From)) {
      next();
      n->b = parse_string_literal();
    } else {
      // Without a source the local names are references to declarations of this module.
      for (size_t i = 0; i < specs.size(); ++i) {
        Node* local = specs[i]->a;
        if (local->kind == NodeKind::StringLiteral) {
          error_at(local, "A string literal cannot be used as an exported binding without 'from'");
          continue;
        }
        local->kind = NodeKind::IdentifierReference;
        if (local_toks[i].type == Tok::Name && is_reserved_word(local_toks[i].kw))
          error_at(local, "Unexpected keyword '" + std::string(local->text) + "'");
        else
          check_reference_name(local);
      }
    }
    set_items(n, specs);
    semicolon();
    return finish(n);
  }
  uint32_t s = tok_.start;
  if (is_kw(Kw::Var) || is_kw(Kw::Let) || is_kw(Kw::Const)) {
    DeclKind k = is_kw(Kw::Var) ? DeclKind::Var : is_kw(Kw::Let) ? DeclKind::Let : DeclKind::Const;
    next();
    n->a = parse_var(s, k, false, false);
    semicolon();
    finish(n->a);
  } else if (is_kw(Kw::Function)) {
    n->a = parse_function(s, true, false, false);
  } else if (is_async_function()) {
    next();
    n->a = parse_function(s, true, true, false);
  } else if (is_kw(Kw::Class)) {
    n->a = parse_class(s, true, false);
  } else {
    unexpected();
  }
  return finish(n);
}

// ------------------------------------------------------------------------------------------
// Functions

bool Parser::is_simple_params(const std::vector<Node*>& params) {
  for (const Node* p : params)
    if (p->kind != NodeKind::BindingIdentifier) return false;
  return true;
}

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
        bound_names(e->kind == NodeKind::Property ? e->b : e, out);
      }
      break;
    case NodeKind::RestElement: bound_names(p->a, out); break;
    case NodeKind::AssignmentPattern: bound_names(p->a, out); break;
    default: break;
  }
}

void Parser::check_duplicate_params(const std::vector<Node*>& params) {
  std::vector<const Node*> names;
  for (const Node* p : params) bound_names(p, names);
  for (size_t i = 1; i < names.size(); ++i)
    for (size_t j = 0; j < i; ++j)
      if (names[i]->text == names[j]->text) {
        error_at(names[i], "Argument name clash");
        break;
      }
}

Node* Parser::parse_function(uint32_t start, bool is_statement, bool is_async, bool id_optional) {
  next();  // 'function'
  Node* n = node(is_statement ? NodeKind::FunctionDeclaration : NodeKind::FunctionExpression, start);
  bool gen = eat(Tok::Star);
  if (is_async) n->flags |= flag::Async;
  if (gen) n->flags |= flag::Generator;
  if (tok_.type == Tok::Name) {
    n->a = parse_ident(NodeKind::BindingIdentifier);
    check_binding_name(n->a);
  } else if (is_statement && !id_optional) {
    unexpected();
  }
  FunctionContext ctx;
  ctx.is_async = is_async;
  ctx.is_generator = gen;
  ctx.allow_await = is_async;
  ctx.allow_return = true;
  ctx.allow_new_target = true;
  parse_function_params_and_body(n, std::move(ctx), -1);
  return finish(n);
}

void Parser::parse_params(std::vector<Node*>& params) {
  expect(Tok::LParen);
  while (!eat(Tok::RParen)) {
    if (is(Tok::Ellipsis)) {
      Node* r = node(NodeKind::RestElement, tok_.start);
      next();
      r->a = parse_binding_target();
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
  uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
  ctx.in_params = true;
  fns_.push_back(std::move(ctx));
  std::vector<Node*> params;
  uint32_t params_start = tok_.start;
  parse_params(params);
  if (accessor == 0 && !params.empty()) error(params_start, prev_end_, "Getter must not have any formal parameters");
  if (accessor == 1 && (params.size() != 1 || params[0]->kind == NodeKind::RestElement))
    error(params_start, prev_end_, "Setter must have exactly one formal parameter");
  fn().in_params = false;
  set_items(n, params);
  parse_function_body(n, params, false);
  fns_.pop_back();
  await_pos_ = saved_await;
  yield_pos_ = saved_yield;
}

void Parser::parse_function_body(Node* n, const std::vector<Node*>& params, bool arrow_expr) {
  if (arrow_expr) {
    n->flags |= flag::ExpressionBody;
    n->b = parse_maybe_assign();
  } else {
    Node* body = node(NodeKind::BlockStatement, tok_.start);
    expect(Tok::LBrace);
    std::vector<Node*> stmts;
    bool use_strict = false;
    parse_statement_list(stmts, Tok::RBrace, true, &use_strict);
    next();
    set_items(body, stmts);
    n->b = finish(body);
    if (use_strict && !is_simple_params(params))
      error(n->start, n->end, "Illegal 'use strict' directive in function with non-simple parameter list");
  }
  check_duplicate_params(params);
}

Node* Parser::parse_method(uint32_t start, bool is_async, bool is_generator, bool allow_super_call,
                           int accessor) {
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
  if (await_pos != UINT32_MAX) error(await_pos, await_pos + 5, "Arrow parameters may not contain await expressions");
  if (yield_pos != UINT32_MAX) error(yield_pos, yield_pos + 5, "Arrow parameters may not contain yield expressions");
  for (Node*& p : params) {
    p = to_assignable(p, true, false);
    if (is_async) {
      std::vector<const Node*> names;
      bound_names(p, names);
      for (const Node* id : names)
        if (id->text == "await") error_at(id, "Cannot use 'await' as identifier inside an async function");
    }
  }
  set_items(n, params);
  if (tok_.newline_before) fatal(tok_.start, tok_.end, "Line terminator not permitted before arrow");
  expect(Tok::Arrow);
  const FunctionContext& outer = fn();
  FunctionContext ctx;
  ctx.is_async = is_async;
  ctx.is_arrow = true;
  ctx.allow_await = is_async;
  ctx.allow_return = true;
  ctx.allow_super_prop = outer.allow_super_prop;
  ctx.allow_super_call = outer.allow_super_call;
  ctx.allow_new_target = outer.allow_new_target;
  ctx.allow_arguments = outer.allow_arguments;
  uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
  fns_.push_back(std::move(ctx));
  parse_function_body(n, params, !is(Tok::LBrace));
  fns_.pop_back();
  await_pos_ = saved_await;
  yield_pos_ = saved_yield;
  return finish(n);
}

// ------------------------------------------------------------------------------------------
// Classes

void Parser::declare_private(std::string_view name, uint8_t kind, bool is_static, const Node* at) {
  auto& decl = classes_.back().declared;
  for (PrivateName& p : decl) {
    if (p.name != name) continue;
    if (((p.kind == 1 && kind == 2) || (p.kind == 2 && kind == 1)) && p.is_static == is_static) {
      p.kind = 3;
      return;
    }
    error_at(at, "Identifier '#" + std::string(name) + "' has already been declared");
    return;
  }
  decl.push_back(PrivateName{name, kind, is_static});
}

void Parser::use_private(const Node* id) {
  if (classes_.empty()) {
    error_at(id, "Private field '#" + std::string(id->text) + "' must be declared in an enclosing class");
    return;
  }
  classes_.back().used.emplace_back(id->text, id->start);
}

Node* Parser::parse_class(uint32_t start, bool is_statement, bool id_optional) {
  DEPTH_GUARD();
  next();  // 'class'
  Node* n = node(is_statement ? NodeKind::ClassDeclaration : NodeKind::ClassExpression, start);
  if (tok_.type == Tok::Name && !is_kw(Kw::Extends)) {
    n->a = parse_ident(NodeKind::BindingIdentifier);
    check_binding_name(n->a);
  } else if (is_statement && !id_optional) {
    unexpected();
  }
  if (is_kw(Kw::Extends)) {
    next();
    n->b = parse_expr_subscripts(nullptr);
  }
  Node* body = node(NodeKind::ClassBody, tok_.start);
  expect(Tok::LBrace);
  classes_.emplace_back();
  std::vector<Node*> members;
  bool seen_constructor = false;
  while (!eat(Tok::RBrace)) {
    if (eat(Tok::Semi)) continue;
    if (is(Tok::Eof)) unexpected();
    members.push_back(parse_class_element(n->b != nullptr, seen_constructor));
  }
  set_items(body, members);
  n->c = finish(body);
  ClassContext done = std::move(classes_.back());
  classes_.pop_back();
  for (auto& [name, pos] : done.used) {
    bool found = false;
    for (const PrivateName& p : done.declared)
      if (p.name == name) found = true;
    if (found) continue;
    if (!classes_.empty()) {
      classes_.back().used.emplace_back(name, pos);
    } else {
      error(pos, pos + static_cast<uint32_t>(name.size()) + 1,
            "Private field '#" + std::string(name) + "' must be declared in an enclosing class");
    }
  }
  return finish(n);
}

static bool key_is(const Node* owner, std::string_view name) {
  const Node* key = owner->a;
  return key && !owner->has(flag::Computed) &&
         (key->kind == NodeKind::IdentifierName || key->kind == NodeKind::StringLiteral) &&
         key->text == name;
}

// Parses a property key into owner->a (setting Computed on the owner). Returns the key.
Node* Parser::parse_property_name(Node* owner, bool allow_private) {
  Node* key;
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
    key->text = tok_.value;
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
  auto next_is_key_end = [&](const Token& t) {
    return t.type == Tok::LParen || t.type == Tok::Assign || t.type == Tok::Semi ||
           t.type == Tok::RBrace || t.type == Tok::Eof;
  };
  if (is_kw(Kw::Static)) {
    Token t = peek();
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
  parse_method_modifiers([&](const Token& t) { return !next_is_key_end(t); }, is_async, is_gen,
                         accessor);
  if (is_static) m->flags |= flag::Static;
  Node* key = parse_property_name(m, true);
  const bool is_private = key->kind == NodeKind::PrivateIdentifier;
  if (is_private && key->text == "constructor") error_at(key, "Classes can't have an element named '#constructor'");
  if (is(Tok::LParen) || is_async || is_gen || accessor >= 0) {
    MethodKind kind = accessor == 0 ? MethodKind::Get : accessor == 1 ? MethodKind::Set : MethodKind::Method;
    bool is_ctor = !is_static && !is_private && key_is(m, "constructor");
    if (is_ctor) {
      if (accessor >= 0) error_at(key, "Constructor can't have get/set modifier");
      else if (is_gen) error_at(key, "Constructor can't be a generator");
      else if (is_async) error_at(key, "Constructor can't be an async method");
      else kind = MethodKind::Constructor;
      if (seen_constructor) error_at(key, "Duplicate constructor in the same class");
      seen_constructor = true;
    }
    if (is_static && key_is(m, "prototype")) error_at(key, "Classes may not have a static property named prototype");
    m->op = static_cast<uint8_t>(kind);
    if (is_private) declare_private(key->text, static_cast<uint8_t>(accessor + 1), is_static, key);
    m->b = parse_method(start, is_async, is_gen, is_ctor && has_super, accessor);
    return finish(m);
  }
  // A field.
  m->kind = NodeKind::PropertyDefinition;
  if (key_is(m, "constructor")) error_at(key, "Classes can't have a field named 'constructor'");
  if (is_static && key_is(m, "prototype")) error_at(key, "Classes can't have a static field named 'prototype'");
  if (is_private) declare_private(key->text, 0, is_static, key);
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
  semicolon();
  return finish(m);
}

// ------------------------------------------------------------------------------------------
// Expressions

Node* Parser::parse_expression(bool no_in, CoverErrors* ce) {
  uint32_t start = tok_.start;
  Node* e = parse_maybe_assign(no_in, ce);
  if (!is(Tok::Comma)) return e;
  Node* seq = node(NodeKind::SequenceExpression, start);
  std::vector<Node*> list{e};
  while (eat(Tok::Comma)) list.push_back(parse_maybe_assign(no_in, ce));
  set_items(seq, list);
  return finish(seq);
}

static bool is_assign_tok(Tok t) { return t >= Tok::Assign && t <= Tok::QuestionQuestionAssign; }

Node* Parser::parse_maybe_assign(bool no_in, CoverErrors* ce) {
  DEPTH_GUARD();
  if (is_kw(Kw::Yield) && fn().is_generator) return parse_yield();
  CoverErrors local;
  bool own = ce == nullptr;
  if (own) ce = &local;
  uint32_t old_shorthand = ce->shorthand_assign, old_proto = ce->double_proto;
  ce->shorthand_assign = ce->double_proto = UINT32_MAX;
  const uint32_t start = tok_.start;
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
      default: op = AssignOp::Coalesce; break;
    }
    Node* n = node(NodeKind::AssignmentExpression, start);
    n->op = static_cast<uint8_t>(op);
    if (op == AssignOp::Assign) {
      left = to_assignable(left, false, false);
    } else {
      check_simple_target(left, "assignment");
      check_cover(*ce);
    }
    ce->shorthand_assign = ce->double_proto = UINT32_MAX;
    n->a = left;
    next();
    n->b = parse_maybe_assign(no_in);
    if (old_shorthand != UINT32_MAX) ce->shorthand_assign = old_shorthand;
    if (old_proto != UINT32_MAX) ce->double_proto = old_proto;
    return finish(n);
  }
  if (own) check_cover(*ce);
  if (old_shorthand != UINT32_MAX) ce->shorthand_assign = old_shorthand;
  if (old_proto != UINT32_MAX) ce->double_proto = old_proto;
  return left;
}

void Parser::check_cover(const CoverErrors& ce) {
  if (ce.shorthand_assign != UINT32_MAX)
    error(ce.shorthand_assign, ce.shorthand_assign + 1, "Shorthand property assignments are valid only in destructuring patterns");
  if (ce.double_proto != UINT32_MAX)
    error(ce.double_proto, ce.double_proto + 9, "Redefinition of __proto__ property");
}

Node* Parser::parse_maybe_conditional(bool no_in, CoverErrors* ce) {
  const uint32_t start = tok_.start;
  Node* test = parse_expr_ops(no_in, ce);
  if (test->kind == NodeKind::ArrowFunctionExpression && test->start == start) return test;
  if (!is(Tok::Question)) return test;
  next();
  Node* n = node(NodeKind::ConditionalExpression, start);
  n->a = test;
  n->b = parse_maybe_assign();
  expect(Tok::Colon);
  n->c = parse_maybe_assign(no_in);
  return finish(n);
}

Node* Parser::parse_expr_ops(bool no_in, CoverErrors* ce) {
  const uint32_t start = tok_.start;
  Node* e = parse_maybe_unary(ce);
  if (e->kind == NodeKind::ArrowFunctionExpression && e->start == start) return e;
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
    if (left->kind == NodeKind::PrivateIdentifier &&
        !(info.prec == 7 && info.op == static_cast<uint8_t>(BinaryOp::In) && !info.logical && info.prec > min_prec))
      error_at(left, "Private identifier can only be the left operand of 'in'");
    if (info.prec < 0 || info.prec <= min_prec) return left;
    bool is_exp = !info.logical && info.op == static_cast<uint8_t>(BinaryOp::Exp);
    if (is_exp && (left->kind == NodeKind::UnaryExpression || left->kind == NodeKind::AwaitExpression))
      error_at(left, "Unary operator used immediately before exponentiation expression; parentheses are required");
    next();
    DEPTH_GUARD();
    uint32_t rstart = tok_.start;
    Node* right_atom = parse_maybe_unary(nullptr);
    // `**` is right-associative: its right side takes operators of the same precedence.
    Node* right = parse_expr_op(right_atom, rstart, is_exp ? info.prec - 1 : info.prec, no_in);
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
  if (unary) {
    Node* n = node(NodeKind::UnaryExpression, start);
    n->op = static_cast<uint8_t>(uop);
    next();
    n->a = parse_maybe_unary(nullptr);
    finish(n);
    if (uop == UnaryOp::Delete) {
      const Node* arg = n->a;
      while (arg->kind == NodeKind::ParenthesizedExpression) arg = arg->a;
      if (arg->kind == NodeKind::IdentifierReference) error_at(n, "Deleting local variable in strict mode");
      const Node* m = arg->kind == NodeKind::ChainExpression ? arg->a : arg;
      if (m->kind == NodeKind::MemberExpression && m->b->kind == NodeKind::PrivateIdentifier)
        error_at(n, "Private fields can not be deleted");
    }
    return n;
  }
  if (is(Tok::PlusPlus) || is(Tok::MinusMinus)) {
    Node* n = node(NodeKind::UpdateExpression, start);
    n->op = static_cast<uint8_t>(is(Tok::PlusPlus) ? UpdateOp::Increment : UpdateOp::Decrement);
    n->flags |= flag::Prefix;
    next();
    n->a = parse_maybe_unary(nullptr);
    check_simple_target(n->a, "prefix operation");
    return finish(n);
  }
  if (is(Tok::PrivateName)) {
    Node* id = node(NodeKind::PrivateIdentifier, start);
    id->text = tok_.value;
    next();
    finish(id);
    if (!is_kw(Kw::In)) unexpected();
    use_private(id);
    return id;
  }
  Node* e = parse_expr_subscripts(ce);
  if (e->kind == NodeKind::ArrowFunctionExpression && e->start == start) return e;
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
  if (fn().in_params) error(tok_.start, tok_.end, "Await expression cannot be a default value");
  if (await_pos_ == UINT32_MAX) await_pos_ = start;
  Node* n = node(NodeKind::AwaitExpression, start);
  next();
  n->a = parse_maybe_unary(nullptr);
  return finish(n);
}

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
  if (is(Tok::Semi) || can_insert_semicolon() || (!is(Tok::Star) && !starts_expression(tok_))) {
    return finish(n);
  }
  if (eat(Tok::Star)) n->flags |= flag::Delegate;
  n->a = parse_maybe_assign();
  return finish(n);
}

Node* Parser::parse_expr_subscripts(CoverErrors* ce) {
  const uint32_t start = tok_.start;
  bool maybe_async = is_kw(Kw::Async);
  Node* base = parse_expr_atom(ce);
  if (base->kind == NodeKind::ArrowFunctionExpression) return base;
  bool async_arrow = maybe_async && base->kind == NodeKind::IdentifierReference &&
                     base->end == start + 5 && arrow_ok_pos_ == start;
  Node* result = parse_subscripts(base, start, false, async_arrow);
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
    if (trailing) *trailing = tok_.start;
    next();
    if (trailing && !is(Tok::RParen)) *trailing = UINT32_MAX;
  }
}

Node* Parser::parse_subscripts(Node* base, uint32_t start, bool no_calls, bool maybe_async_arrow) {
  bool chained = false;
  auto is_super = [](const Node* n) { return n->kind == NodeKind::Super; };
  while (true) {
    bool optional = false;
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
      if (!optional) next();
      Node* m = node(NodeKind::MemberExpression, start);
      m->a = base;
      if (optional) m->flags |= flag::Optional;
      if (is(Tok::PrivateName)) {
        if (is_super(base)) fatal(tok_.start, tok_.end, "Unexpected private field");
        Node* id = node(NodeKind::PrivateIdentifier, tok_.start);
        id->text = tok_.value;
        next();
        m->b = finish(id);
        use_private(id);
      } else {
        m->b = parse_ident_name();
      }
      base = finish(m);
    } else if (!no_calls && is(Tok::LParen)) {
      bool async_arrow = maybe_async_arrow && !optional && !tok_.newline_before && base->kind == NodeKind::IdentifierReference;
      uint32_t saved_await = await_pos_, saved_yield = yield_pos_;
      if (async_arrow) await_pos_ = yield_pos_ = UINT32_MAX;
      next();
      CoverErrors ce;
      std::vector<Node*> args;
      uint32_t trailing = UINT32_MAX;
      parse_call_args(args, async_arrow ? &ce : nullptr, &trailing);
      if (async_arrow && is(Tok::Arrow) && !tok_.newline_before) {
        for (Node* a : args)
          if (a->kind == NodeKind::SpreadElement) {
            // The spread of the call becomes a rest parameter.
            a->kind = NodeKind::RestElement;
          }
        if (trailing != UINT32_MAX && !args.empty() && args.back()->kind == NodeKind::RestElement)
          error(trailing, trailing + 1, "Comma is not permitted after the rest element");
        for (size_t i = 0; i + 1 < args.size(); ++i)
          if (args[i]->kind == NodeKind::RestElement) error_at(args[i], "Rest element must be last element");
        uint32_t ap = await_pos_, yp = yield_pos_;
        await_pos_ = saved_await;
        yield_pos_ = saved_yield;
        return parse_arrow(start, args, true, ap, yp);
      }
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
    maybe_async_arrow = false;
    if (base->kind == NodeKind::MemberExpression && base->a->kind == NodeKind::Super && !fn().allow_super_prop)
      error_at(base, "'super' keyword outside a method");
  }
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
  if (is(Tok::Dot)) {
    Node* meta = node(NodeKind::IdentifierName, start);
    meta->text = "new";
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
  id->text = tok_.value;
  next();
  return finish(id);
}

Node* Parser::parse_ident_name() {
  if (tok_.type != Tok::Name) unexpected();
  return parse_ident(NodeKind::IdentifierName);
}

// Reference names: reserved words are refused; `await` and `yield` are reserved in modules.
void Parser::check_reference_name(const Node* id) {
  Kw k = keyword_of(id->text);
  if (k == Kw::Await) {
    if (fn().allow_await) error_at(id, "Cannot use 'await' as identifier inside an async function");
    else error_at(id, "Cannot use keyword 'await' outside an async function");
    return;
  }
  if (is_reserved_word(k)) error_at(id, "The keyword '" + std::string(id->text) + "' is reserved");
  if (k == Kw::Arguments && !fn().allow_arguments)
    error_at(id, "'arguments' is not allowed in class field initializer or static initialization block");
}

void Parser::check_binding_name(const Node* id) {
  check_reference_name(id);
  Kw k = keyword_of(id->text);
  if (k == Kw::Eval || k == Kw::Arguments) error_at(id, "Binding " + std::string(id->text) + " in strict mode");
}

Node* Parser::parse_literal() {
  Node* n;
  switch (tok_.type) {
    case Tok::String:
      n = node(NodeKind::StringLiteral, tok_.start);
      n->text = tok_.value;
      break;
    case Tok::Number:
      n = node(NodeKind::NumericLiteral, tok_.start);
      n->number = tok_.number;
      break;
    case Tok::BigInt:
      n = node(NodeKind::BigIntLiteral, tok_.start);
      n->text = tok_.value;
      break;
    default: unexpected();
  }
  next();
  return finish(n);
}

Node* Parser::parse_regex() {
  tok_ = lex_.rescan_regex(tok_);
  Node* n = node(NodeKind::RegExpLiteral, tok_.start);
  n->text = tok_.value;
  n->text2 = tok_.raw;
  validate_regexp(tok_.value, tok_.raw, tok_.start + 1, errors_);
  next();
  return finish(n);
}

Node* Parser::parse_template(bool tagged) {
  Node* n = node(NodeKind::TemplateLiteral, tok_.start);
  std::vector<Node*> parts;
  while (true) {
    if (!is(Tok::Template)) unexpected();
    Node* q = node(NodeKind::TemplateElement, tok_.start + 1);
    q->text = tok_.value;
    q->text2 = tok_.raw;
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
    tok_ = lex_.rescan_template_continuation(tok_);
  }
  set_items(n, parts);
  return finish(n);
}

Node* Parser::parse_expr_atom(CoverErrors* ce) {
  const uint32_t start = tok_.start;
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
            if (!is(Tok::LParen) && !is(Tok::Dot) && !is(Tok::LBracket))
              fatal(n->start, n->end, "'super' keyword unexpected here");
            return n;
          }
          case Kw::Import: {
            next();
            if (is(Tok::Dot)) {
              Node* meta = node(NodeKind::IdentifierName, start);
              meta->text = "import";
              meta->end = start + 6;
              next();
              if (!(tok_.type == Tok::Name && tok_.value == "meta")) unexpected();
              if (tok_.escaped) error(tok_.start, tok_.end, "'import.meta' must not contain escaped characters");
              Node* mp = node(NodeKind::MetaProperty, start);
              mp->a = meta;
              mp->b = parse_ident_name();
              return finish(mp);
            }
            if (!is(Tok::LParen)) unexpected();
            next();
            Node* n = node(NodeKind::ImportExpression, start);
            if (is(Tok::Ellipsis)) unexpected();
            n->a = parse_maybe_assign();
            expect(Tok::RParen);
            return finish(n);
          }
          case Kw::Async: {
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
    case Tok::LParen: return parse_paren_or_arrow(can_arrow);
    case Tok::LBracket: return parse_array(ce);
    case Tok::LBrace: return parse_object(ce);
    case Tok::Template: return parse_template(false);
    default: unexpected();
  }
}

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
  if (items.empty()) fatal(prev_end_ - 1, prev_end_, "Unexpected token");
  if (rest_pos != UINT32_MAX) fatal(rest_pos, rest_pos + 3, "Unexpected token");
  if (trailing_comma != UINT32_MAX) fatal(trailing_comma, trailing_comma + 1, "Unexpected trailing comma");
  check_cover(ce);
  if (await_pos_ == UINT32_MAX) await_pos_ = saved_await;
  if (yield_pos_ == UINT32_MAX) yield_pos_ = saved_yield;
  Node* inner = items[0];
  if (items.size() > 1) {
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
      if (is(Tok::Comma)) s->flags |= flag::Tail;
    } else {
      Node* p = node(NodeKind::Property, ps);
      bool is_async = false, is_gen = false;
      int accessor = -1;
      auto key_follows = [&](const Token& t) {
        return !(t.type == Tok::Comma || t.type == Tok::Colon || t.type == Tok::LParen ||
                 t.type == Tok::RBrace || t.type == Tok::Assign);
      };
      parse_method_modifiers(key_follows, is_async, is_gen, accessor);
      Token key_tok = tok_;
      Node* key = parse_property_name(p, false);
      if (is(Tok::LParen) || is_async || is_gen || accessor >= 0) {
        if (!is(Tok::LParen)) unexpected();
        p->op = static_cast<uint8_t>(accessor == 0 ? PropertyKind::Get : accessor == 1 ? PropertyKind::Set : PropertyKind::Init);
        if (accessor < 0) p->flags |= flag::Method;
        p->b = parse_method(ps, is_async, is_gen, false, accessor);
      } else if (eat(Tok::Colon)) {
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
        Node* ref = arena_.new_node(NodeKind::IdentifierReference, key->start, key->end);
        ref->text = key->text;
        check_reference_name(ref);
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

// ------------------------------------------------------------------------------------------
// Patterns

Node* Parser::parse_binding_target() {
  DEPTH_GUARD();
  if (is(Tok::LBracket)) {
    Node* n = node(NodeKind::ArrayPattern, tok_.start);
    next();
    std::vector<Node*> elems;
    while (!eat(Tok::RBracket)) {
      if (eat(Tok::Comma)) {
        elems.push_back(nullptr);
        continue;
      }
      if (is(Tok::Ellipsis)) {
        Node* r = node(NodeKind::RestElement, tok_.start);
        next();
        r->a = parse_binding_target();
        elems.push_back(finish(r));
        if (is(Tok::Comma)) fatal(tok_.start, tok_.end, "Comma is not permitted after the rest element");
        expect(Tok::RBracket);
        break;
      }
      elems.push_back(parse_binding_element());
      if (!list_continues(Tok::RBracket)) break;
    }
    set_items(n, elems);
    return finish(n);
  }
  if (is(Tok::LBrace)) {
    Node* n = node(NodeKind::ObjectPattern, tok_.start);
    next();
    std::vector<Node*> props;
    while (!eat(Tok::RBrace)) {
      if (is(Tok::Ellipsis)) {
        Node* r = node(NodeKind::RestElement, tok_.start);
        next();
        r->a = parse_ident(NodeKind::BindingIdentifier);
        check_binding_name(r->a);
        props.push_back(finish(r));
        if (is(Tok::Comma)) fatal(tok_.start, tok_.end, "Comma is not permitted after the rest element");
        expect(Tok::RBrace);
        break;
      }
      Node* p = node(NodeKind::Property, tok_.start);
      Token key_tok = tok_;
      Node* key = parse_property_name(p, false);
      if (eat(Tok::Colon)) {
        p->b = parse_binding_element();
      } else {
        if (key_tok.type != Tok::Name || p->has(flag::Computed)) unexpected();
        p->flags |= flag::Shorthand;
        Node* id = arena_.new_node(NodeKind::BindingIdentifier, key->start, key->end);
        id->text = key->text;
        check_binding_name(id);
        p->b = with_default(id);
      }
      props.push_back(finish(p));
      if (!list_continues(Tok::RBrace)) break;
    }
    set_items(n, props);
    return finish(n);
  }
  Node* id = parse_ident(NodeKind::BindingIdentifier);
  check_binding_name(id);
  return id;
}

Node* Parser::parse_binding_element() { return with_default(parse_binding_target()); }

Node* Parser::with_default(Node* target) {
  if (!eat(Tok::Assign)) return target;
  Node* ap = node(NodeKind::AssignmentPattern, target->start);
  ap->a = target;
  ap->b = parse_maybe_assign();
  return finish(ap);
}

void Parser::check_simple_target(Node* n, const char* what) {
  Node* e = n;
  while (e->kind == NodeKind::ParenthesizedExpression) e = e->a;
  if (e->kind == NodeKind::IdentifierReference) {
    if (e->text == "eval" || e->text == "arguments")
      error_at(e, "Assigning to " + std::string(e->text) + " in strict mode");
    return;
  }
  if (e->kind == NodeKind::MemberExpression && !e->has(flag::Optional)) return;
  error_at(n, std::string("Invalid left-hand side in ") + what);
}

// Turns an expression parsed under a cover grammar into an assignment target or, when
// `binding`, into a binding pattern (arrow parameters).
Node* Parser::to_assignable(Node* n, bool binding, bool in_pattern) {
  DEPTH_GUARD();
  switch (n->kind) {
    case NodeKind::IdentifierReference:
    case NodeKind::BindingIdentifier:
      if (binding) {
        n->kind = NodeKind::BindingIdentifier;
        check_binding_name(n);
      } else if (n->text == "eval" || n->text == "arguments") {
        error_at(n, "Assigning to " + std::string(n->text) + " in strict mode");
      }
      return n;
    case NodeKind::MemberExpression:
      if (binding) error_at(n, "Invalid destructuring target");
      else if (n->has(flag::Optional)) error_at(n, "Invalid left-hand side in assignment");
      return n;
    case NodeKind::ParenthesizedExpression:
      if (binding) {
        error_at(n, "Invalid destructuring target");
        return n;
      }
      check_simple_target(n, "assignment");
      return n;
    case NodeKind::ObjectExpression:
    case NodeKind::ObjectPattern:
      n->kind = NodeKind::ObjectPattern;
      for (uint32_t i = 0; i < n->count; ++i) {
        Node* p = n->items[i];
        if (p->kind == NodeKind::SpreadElement || p->kind == NodeKind::RestElement) {
          p->kind = NodeKind::RestElement;
          if (i + 1 != n->count || p->has(flag::Tail)) error_at(p, "Rest element must be last element");
          Node* arg = p->a;
          if (arg->kind != NodeKind::IdentifierReference && arg->kind != NodeKind::BindingIdentifier &&
              (binding || (arg->kind != NodeKind::MemberExpression && arg->kind != NodeKind::ParenthesizedExpression)))
            error_at(arg, "Invalid rest element");
          else
            p->a = to_assignable(arg, binding, true);
          continue;
        }
        if (p->has(flag::Method) || p->op != static_cast<uint8_t>(PropertyKind::Init)) {
          error_at(p, "Object pattern can't contain getter, setter or method");
          continue;
        }
        p->b = to_assignable(p->b, binding, true);
      }
      return n;
    case NodeKind::ArrayExpression:
    case NodeKind::ArrayPattern:
      n->kind = NodeKind::ArrayPattern;
      for (uint32_t i = 0; i < n->count; ++i) {
        Node* e = n->items[i];
        if (!e) continue;
        if (e->kind == NodeKind::SpreadElement || e->kind == NodeKind::RestElement) {
          e->kind = NodeKind::RestElement;
          if (i + 1 != n->count || e->has(flag::Tail)) error_at(e, "Rest element must be last element");
          if (e->a->kind == NodeKind::AssignmentExpression || e->a->kind == NodeKind::AssignmentPattern)
            error_at(e->a, "Rest elements cannot have a default value");
          else
            e->a = to_assignable(e->a, binding, true);
          continue;
        }
        n->items[i] = to_assignable(e, binding, true);
      }
      return n;
    case NodeKind::RestElement:
      n->a = to_assignable(n->a, binding, true);
      return n;
    case NodeKind::AssignmentExpression:
      // A default value: inside a pattern, or an arrow parameter (`(a = 1) => a`).
      if (n->op_as<AssignOp>() != AssignOp::Assign || !(in_pattern || binding)) {
        error_at(n, "Only '=' operator can be used for specifying default value.");
        return n;
      }
      n->kind = NodeKind::AssignmentPattern;
      n->op = 0;
      n->a = to_assignable(n->a, binding, true);
      return n;
    case NodeKind::AssignmentPattern:
      n->a = to_assignable(n->a, binding, true);
      return n;
    default:
      error_at(n, binding ? "Invalid destructuring target" : "Invalid left-hand side in assignment");
      return n;
  }
}

}  // namespace

support::Result<Tree, InputError> parse_module(std::string_view source, const ParseOptions& options) {
  if (!support::fits_offsets(source))
    return support::make_err(InputError{"source text is longer than 4294967295 bytes"});
  Tree tree;
  tree.arena = std::make_unique<Arena>();
  tree.source = source;
  Parser p(source, *tree.arena, tree.errors, options);
  tree.program = p.parse_program();
  std::stable_sort(tree.errors.begin(), tree.errors.end(),
                   [](const SyntaxError& x, const SyntaxError& y) { return x.start < y.start; });
  return tree;
}

}  // namespace velto::jssyntax
