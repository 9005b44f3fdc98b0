#pragma once
// The parser's class and contexts, shared by the files that hold its parse functions
// (parser_*.cpp, one per concern). Private to the parser: parser.hpp is the face.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "jssyntax/ast.hpp"
#include "jssyntax/flat_map.hpp"
#include "jssyntax/lexer.hpp"
#include "jssyntax/parser.hpp"
#include "support/depth_guard.hpp"
#include "support/stack_budget.hpp"

namespace velto::jssyntax::detail {

// Positions of constructs that are valid only if the expression turns out to be a pattern
// (or only if it does not), recorded while parsing a possible cover grammar.
struct CoverErrors {
  uint32_t shorthand_assign = UINT32_MAX;  // `{ a = 1 }`
  uint32_t double_proto = UINT32_MAX;      // two `__proto__: v` properties
};

// An active label. Labels written one after another (`a: b: for ...`) form a chain that
// labels one statement; its first label holds the chain's statement start and whether that
// statement is a loop.
struct Label {
  std::string_view name;
  uint32_t chain;       // index of the chain's first label
  uint32_t shadowed;    // the active label of the same name below this one, or UINT32_MAX
  bool loop_below;      // whether an active label of the same name below, in another chain, labels a loop
  bool loop;            // at the chain's first label
  uint32_t stmt_start;  // at the chain's first label
};

// The active labels of a function, found by name.
struct Labels {
  std::vector<Label> stack;
  std::unordered_map<std::string_view, uint32_t> innermost;  // name -> index in `stack`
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
  Labels labels;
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
  // Past a few names, each name's index in `declared`.
  std::unordered_map<std::string_view, uint32_t> declared_index;
  uint32_t first_use = 0;  // the index its own uses start from in Parser::private_uses_
};

// A use of a private name inside a class, resolved when a class around it that declares the
// name ends.
struct PrivateUse {
  std::string_view name;
  uint32_t pos;
  uint32_t earlier;  // the unresolved use of the same name before it, or UINT32_MAX
  bool resolved;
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
  // The helpers marked noinline are called from nearly every parse function. Inlined, each
  // copy brings its own locals (a peeked Token, an error's string) into the frame of a
  // recursive caller, and every level of nesting pays for them: the stack budget then admits
  // far less nesting. In one file with the rest the compiler kept them out of line by itself;
  // split over files it no longer does.
  [[gnu::noinline]] void next() {
    prev_end_ = tok_.end;
    tok_ = lex_.next();
  }
  // The token `n` places after the current one, scanned without moving (errors discarded).
  [[gnu::noinline]] Token peek_ahead(int n) {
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
  [[noreturn, gnu::noinline]] void unexpected() { unexpected_at(tok_); }
  [[noreturn]] void unexpected_at(const Token& t) {
    if (t.type == Tok::Eof) lex_.fatal(t.start, t.end, "Unexpected end of input");
    lex_.fatal(t.start, t.end, "Unexpected token");
  }
  [[gnu::noinline]] void error(uint32_t s, uint32_t e, std::string msg) {
    lex_.error(s, e, std::move(msg));
  }
  [[gnu::noinline]] void error_at(const Node* n, std::string msg) {
    error(n->start, n->end, std::move(msg));
  }
  [[noreturn, gnu::noinline]] void fatal(uint32_t s, uint32_t e, std::string msg) {
    lex_.fatal(s, e, std::move(msg));
  }
  bool can_insert_semicolon() const {
    return tok_.type == Tok::Eof || tok_.type == Tok::RBrace || tok_.newline_before;
  }
  [[gnu::noinline]] void semicolon() {
    if (!eat(Tok::Semi) && !can_insert_semicolon()) unexpected();
  }
  [[gnu::noinline]] void check_depth_fatal() { fatal(tok_.start, tok_.end, "Nesting too deep"); }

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
  void resolve_private_uses(const ClassContext& done);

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
  // The uses of private names inside the outermost open class, in source order, and each
  // name's latest unresolved one: a class resolves its names' uses without looking at the
  // others, so that uses inside nested classes are not carried outwards one class at a time.
  std::vector<PrivateUse> private_uses_;
  FlatMap<std::string_view, uint32_t, NameHash> latest_private_use_;
};

#define DEPTH_GUARD()                                       \
  support::DepthGuard depth_guard_(depth_);                 \
  if (!depth_guard_.ok() || stack_.exhausted()) check_depth_fatal()

// Calls `repeat` with every name of `names` bound a second time, at that later place, in
// order. A short list is compared pair by pair; a long one goes through a hash set, so that
// many names stay linear.
template <class Repeat>
void for_each_repeated_name(const std::vector<const Node*>& names, Repeat repeat) {
  constexpr size_t kPairwise = 16;
  if (names.size() <= kPairwise) {
    for (size_t i = 1; i < names.size(); ++i)
      for (size_t j = 0; j < i; ++j)
        if (names[i]->text() == names[j]->text()) {
          repeat(names[i]);
          break;
        }
    return;
  }
  std::unordered_set<std::string_view> seen;
  seen.reserve(names.size());
  for (const Node* n : names)
    if (!seen.insert(n->text()).second) repeat(n);
}

// The owner's key is the plain name `name` (an identifier or string, not computed).
inline bool key_is(const Node* owner, std::string_view name) {
  const Node* key = owner->key();
  return key && !owner->has(flag::Computed) &&
         (key->kind == NodeKind::IdentifierName || key->kind == NodeKind::StringLiteral) &&
         key->text() == name;
}

}  // namespace velto::jssyntax::detail
