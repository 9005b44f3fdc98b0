#include "jssyntax/semantic.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "support/depth_guard.hpp"
#include "support/stack_budget.hpp"

namespace velto::jssyntax {
namespace {

struct ScopeName {
  uint32_t scope;
  std::string_view name;
  bool operator==(const ScopeName& o) const { return scope == o.scope && name == o.name; }
};
struct ScopeNameHash {
  size_t operator()(const ScopeName& k) const {
    return mix_hash(hash_name(k.name) * 31 + k.scope);
  }
};

// One entry of a name's stack of bindings in open non-var scopes. The nearest entry below
// that refuses a var (a lexical binding or a destructured catch parameter; an identifier
// catch parameter does not, whatever declares the var) is noted at the push, so a var finds
// the binding that stops it without walking the scopes or the stack.
struct OpenBinding {
  uint32_t scope;
  uint32_t below;    // the entry under this one, kNoId at the bottom
  uint32_t refusal;  // nearest entry at or below this one that refuses a var
};

// A var's way up: it passed the scopes from `from` up to, not including, `top`. `stamp` is
// the number of scopes when it was recorded: a still open scope S was passed exactly when
// stamp > S (the var was declared inside S) and top < S (it went on above S).
struct VarPass {
  uint32_t stamp;
  uint32_t top;
};

bool is_lexical(SymbolKind k) {
  return k == SymbolKind::Let || k == SymbolKind::Const || k == SymbolKind::Class ||
         k == SymbolKind::Import;
}

struct DepthExceeded {};

// The operand a left-leaning chain link continues from; null for other nodes.
const Node* left_operand(const Node* n) {
  switch (n->kind) {
    case NodeKind::MemberExpression: return n->object();
    case NodeKind::CallExpression: return n->callee();
    case NodeKind::BinaryExpression:
    case NodeKind::LogicalExpression: return n->left();
    case NodeKind::TaggedTemplateExpression: return n->tag();
    default: return nullptr;
  }
}

class Analyzer {
 public:
  Analyzer(Semantic& out, const AnalyzeOptions& opt) : s_(out), depth_(opt.max_depth) {}

  // `symbols`: about how many symbols to make room for.
  void run(const Node* program, size_t symbols);

 private:
  uint32_t open_scope(ScopeKind kind, const Node* node) {
    Scope sc;
    sc.kind = kind;
    sc.parent = cur_;
    sc.node = node;
    const uint32_t depth = cur_ == kNoId ? 0 : places_[cur_].depth + 1;
    s_.scopes.push_back(std::move(sc));
    const uint32_t id = static_cast<uint32_t>(s_.scopes.size() - 1);
    // A Function or Arrow scope stops being a var scope when its body gets a scope of its
    // own; by then the scopes opened under it for its parameters are closed again, and the
    // body's scopes find the body's scope first.
    places_.push_back({depth, is_var_scope_kind(kind) ? id : places_[cur_].var_scope});
    if (chain_.size() <= depth) chain_.resize(depth + 1);
    chain_[depth] = id;
    cur_ = id;
    if (node) s_.node_scopes.try_emplace(node, cur_);
    return cur_;
  }
  static bool is_var_scope_kind(ScopeKind k) {
    return k == ScopeKind::Module || k == ScopeKind::FunctionBody || k == ScopeKind::StaticBlock ||
           k == ScopeKind::Function || k == ScopeKind::Arrow;
  }
  // Open scopes are the chain from the module scope to cur_.
  bool is_open(uint32_t scope) const {
    const uint32_t d = places_[scope].depth;
    return d <= places_[cur_].depth && chain_[d] == scope;
  }
  void close_scope() { cur_ = s_.scopes[cur_].parent; }

  void error(const Node* at, std::string msg) { s_.errors.push_back({at->start, at->end, std::move(msg)}); }
  void redeclared(const Node* id) {
    error(id, "Identifier '" + std::string(id->text()) + "' has already been declared");
  }

  uint32_t add_symbol(uint32_t scope, const Node* id, std::string_view name, SymbolKind kind) {
    Symbol sym;
    sym.name = name;
    sym.kind = kind;
    sym.scope = scope;
    sym.declaration = id;
    s_.symbols.push_back(std::move(sym));
    uint32_t sid = static_cast<uint32_t>(s_.symbols.size() - 1);
    bindings_.assign(ScopeName{scope, name}, sid);
    if (!is_var_scope(scope)) push_open_binding(scope, name, kind);
    if (id) bind(id, sid);
    return sid;
  }
  void push_open_binding(uint32_t scope, std::string_view name, SymbolKind kind);
  uint32_t open_binding_top(std::string_view name);
  uint32_t open_entry(uint32_t top) const;
  void record_var_pass(std::string_view name, uint32_t from, uint32_t top);
  bool var_passed(std::string_view name, uint32_t scope) const;
  void bind(const Node* id, uint32_t symbol) {
    if (id->kind != NodeKind::BindingIdentifier) {
      s_.other_bindings.assign(id, symbol);
      return;
    }
    id->ids.binding = static_cast<uint32_t>(s_.bindings.size());
    s_.bindings.push_back({id, symbol});
  }
  uint32_t lookup(uint32_t scope, std::string_view name) const {
    const uint32_t* sid = bindings_.find(ScopeName{scope, name});
    return sid ? *sid : kNoId;
  }
  // A Function or Arrow scope is one until its body gets a scope of its own.
  bool is_var_scope(uint32_t scope) const {
    ScopeKind k = s_.scopes[scope].kind;
    if (k == ScopeKind::Function || k == ScopeKind::Arrow)
      return separate_body_.empty() || !separate_body_.count(scope);
    return is_var_scope_kind(k);
  }

  void declare_lexical(const Node* id, SymbolKind kind);
  void declare_var(const Node* id, SymbolKind kind);
  void declare_pattern(const Node* pattern, SymbolKind kind);

  void visit(const Node* n);
  void visit_children(const Node* n) {
    for_each_child(*n, [&](const Node* c) { visit(c); });
  }
  void visit_target(const Node* n, uint8_t flags);  // assignment targets and patterns
  void visit_pattern_defaults(const Node* p);         // defaults and computed keys of bindings
  void visit_function(const Node* fn);
  void visit_class(const Node* cls);
  void visit_block(const Node* n);
  void visit_variable_declaration(const Node* n);
  void visit_declarator(const Node* d, SymbolKind kind);
  bool open_for_scope(const Node* loop, const Node* head);
  void visit_for(const Node* n);
  void visit_for_in_of(const Node* n);
  void visit_switch(const Node* n);
  void visit_catch(const Node* n);
  void visit_assignment(const Node* n);
  void visit_left_chain(const Node* n);
  void visit_export_named(const Node* n);
  static SymbolKind symbol_kind(const Node* declaration);
  void visit_statements(const Node* const* items, uint32_t count);
  void hoist_declarations(const Node* const* items, uint32_t count, bool functions_are_var);
  void visit_key(const Node* owner) {
    if (owner->has(flag::Computed)) visit(owner->key());
  }
  void add_reference(const Node* id, uint8_t flags) {
    Reference r;
    r.node = id;
    r.name = id->text();
    r.begin_offset = id->start;
    r.end_offset = id->end;
    r.scope = cur_;
    r.flags = flags;
    // Only identifiers have the bytes for it (every caller passes an IdentifierReference).
    if (id->kind == NodeKind::IdentifierReference)
      id->ids.reference = static_cast<uint32_t>(s_.references.size());
    s_.references.push_back(r);
  }
  void check_exports(const Node* program);
  void resolve_references();

  Semantic& s_;
  support::DepthCounter depth_;
  support::StackBudget stack_;  // measured from analyze()'s frame
  uint32_t cur_ = kNoId;
  FlatMap<ScopeName, uint32_t, ScopeNameHash> bindings_;
  // Per scope its depth and its nearest var scope (itself or above); chain_[d] is the open
  // scope at depth d, and chain_ is as long as the deepest scope so far.
  struct Place {
    uint32_t depth;
    uint32_t var_scope;
  };
  std::vector<Place> places_;
  std::vector<uint32_t> chain_;
  // Per name, the bindings in open non-var scopes (the top entry's index), innermost on top.
  FlatMap<std::string_view, uint32_t, NameHash> open_top_;
  std::vector<OpenBinding> open_bindings_;
  // Per name, the ways up of its vars: each record is dropped once a later one passes at
  // least the same scopes, so the list's stamps and tops both increase.
  FlatMap<std::string_view, uint32_t, NameHash> pass_list_;
  std::vector<std::vector<VarPass>> var_passes_;
  std::unordered_set<uint32_t> separate_body_;      // function scopes with a FunctionBody child
  std::unordered_map<uint32_t, uint32_t> conflict_;  // body scope -> scope of params/catch param
  std::unordered_set<uint32_t> simple_catch_;        // catch scopes with an identifier parameter
};

void Analyzer::declare_lexical(const Node* id, SymbolKind kind) {
  uint32_t sc = cur_;
  uint32_t existing = lookup(sc, id->text());
  if (existing != kNoId) {
    SymbolKind ek = s_.symbols[existing].kind;
    // Duplicate function declarations are allowed where functions are var-scoped.
    bool both_var_functions = kind == SymbolKind::Function && ek == SymbolKind::Function &&
                              is_var_scope(sc) && s_.scopes[sc].kind != ScopeKind::Module;
    if (!both_var_functions) {
      redeclared(id);
      return;
    }
  }
  if (var_passed(id->text(), sc)) {
    redeclared(id);
    return;
  }
  auto c = conflict_.find(sc);
  if (c != conflict_.end() && lookup(c->second, id->text()) != kNoId &&
      s_.symbols[lookup(c->second, id->text())].kind != SymbolKind::Arguments) {
    redeclared(id);
    return;
  }
  if (existing != kNoId) {
    bind(id, existing);
    return;
  }
  add_symbol(sc, id, id->text(), kind);
}

// Bindings of closed scopes are on top of those of open ones (an entry's scope held every
// entry above it): they are dropped from the top.
uint32_t Analyzer::open_entry(uint32_t top) const {
  while (top != kNoId && !is_open(open_bindings_[top].scope)) top = open_bindings_[top].below;
  return top;
}

uint32_t Analyzer::open_binding_top(std::string_view name) {
  uint32_t* top = open_top_.find(name);
  if (!top) return kNoId;
  return *top = open_entry(*top);
}

void Analyzer::push_open_binding(uint32_t scope, std::string_view name, SymbolKind kind) {
  const bool refuses = kind == SymbolKind::CatchParameter
                           ? !simple_catch_.count(scope)
                           : is_lexical(kind) || kind == SymbolKind::ClassName ||
                                 kind == SymbolKind::Function;
  const uint32_t self = static_cast<uint32_t>(open_bindings_.size());
  auto [top, fresh] = open_top_.try_emplace(name, self);
  const uint32_t below = fresh ? kNoId : open_entry(*top);
  *top = self;
  OpenBinding b{scope, below, below == kNoId ? kNoId : open_bindings_[below].refusal};
  if (refuses) b.refusal = self;
  open_bindings_.push_back(b);
}

void Analyzer::record_var_pass(std::string_view name, uint32_t from, uint32_t top) {
  if (from == top) return;
  auto [index, made] = pass_list_.try_emplace(name, static_cast<uint32_t>(var_passes_.size()));
  if (made) var_passes_.emplace_back();
  std::vector<VarPass>& list = var_passes_[*index];
  while (!list.empty() && list.back().top >= top) list.pop_back();
  list.push_back(VarPass{static_cast<uint32_t>(s_.scopes.size()), top});
}

bool Analyzer::var_passed(std::string_view name, uint32_t scope) const {
  const uint32_t* index = pass_list_.find(name);
  if (!index) return false;
  const std::vector<VarPass>& list = var_passes_[*index];
  auto it = std::upper_bound(list.begin(), list.end(), scope,
                             [](uint32_t s, const VarPass& p) { return s < p.stamp; });
  return it != list.end() && it->top < scope;
}

// A var goes up to its var scope and is refused by the first binding it meets on the way
// that it may not redeclare; the scopes it passed remember it for later lexical
// declarations.
void Analyzer::declare_var(const Node* id, SymbolKind kind) {
  const std::string_view name = id->text();
  const uint32_t from = cur_;
  const uint32_t sc = places_[from].var_scope;
  const uint32_t top = from == sc ? kNoId : open_binding_top(name);
  const uint32_t refusal = top == kNoId ? kNoId : open_bindings_[top].refusal;
  if (refusal != kNoId && open_bindings_[refusal].scope > sc) {
    record_var_pass(name, from, open_bindings_[refusal].scope);
    redeclared(id);
    return;
  }
  record_var_pass(name, from, sc);
  uint32_t existing = lookup(sc, name);
  if (existing != kNoId) {
    SymbolKind ek = s_.symbols[existing].kind;
    bool lexical = is_lexical(ek) || ek == SymbolKind::ClassName ||
                   (ek == SymbolKind::Function && s_.scopes[sc].kind == ScopeKind::Module);
    if (ek == SymbolKind::CatchParameter) {
      if (!simple_catch_.count(sc)) {
        redeclared(id);
        return;
      }
    } else if (lexical) {
      redeclared(id);
      return;
    } else {
      bind(id, existing);
      return;
    }
  }
  // Without parameter expressions, a var named like a parameter is that parameter.
  add_symbol(sc, id, name, kind);
}

void Analyzer::declare_pattern(const Node* p, SymbolKind kind) {
  if (!p) return;
  support::DepthGuard g(depth_);
  if (!g.ok() || stack_.exhausted()) throw DepthExceeded{};
  switch (p->kind) {
    case NodeKind::BindingIdentifier:
      if (kind == SymbolKind::Var) declare_var(p, kind);
      else if (kind == SymbolKind::Parameter || kind == SymbolKind::CatchParameter) {
        if (lookup(cur_, p->text()) == kNoId) add_symbol(cur_, p, p->text(), kind);
        else bind(p, lookup(cur_, p->text()));  // duplicate, reported by the parser
      } else {
        declare_lexical(p, kind);
      }
      break;
    case NodeKind::ObjectPattern:
    case NodeKind::ArrayPattern:
      for (uint32_t i = 0; i < p->count; ++i) {
        const Node* e = p->items[i];
        if (!e) continue;
        declare_pattern(e->kind == NodeKind::Property ? e->value() : e, kind);
      }
      break;
    case NodeKind::RestElement: declare_pattern(p->argument(), kind); break;
    case NodeKind::AssignmentPattern: declare_pattern(p->left(), kind); break;
    default: break;
  }
}

// Walks the expressions inside a binding pattern (defaults, computed keys).
void Analyzer::visit_pattern_defaults(const Node* p) {
  if (!p) return;
  support::DepthGuard g(depth_);
  if (!g.ok() || stack_.exhausted()) throw DepthExceeded{};
  switch (p->kind) {
    case NodeKind::ObjectPattern:
      for (uint32_t i = 0; i < p->count; ++i) {
        const Node* e = p->items[i];
        if (e->kind == NodeKind::Property) {
          visit_key(e);
          visit_pattern_defaults(e->value());
        } else {
          visit_pattern_defaults(e);
        }
      }
      break;
    case NodeKind::ArrayPattern:
      for (uint32_t i = 0; i < p->count; ++i) visit_pattern_defaults(p->items[i]);
      break;
    case NodeKind::RestElement: visit_pattern_defaults(p->argument()); break;
    case NodeKind::AssignmentPattern:
      visit_pattern_defaults(p->left());
      visit(p->right());
      break;
    default: break;
  }
}

// Assignment targets: identifiers become write references, member expressions are walked.
void Analyzer::visit_target(const Node* n, uint8_t flags) {
  if (!n) return;
  support::DepthGuard g(depth_);
  if (!g.ok() || stack_.exhausted()) throw DepthExceeded{};
  switch (n->kind) {
    case NodeKind::IdentifierReference: add_reference(n, flags); break;
    case NodeKind::ParenthesizedExpression: visit_target(n->expression(), flags); break;
    case NodeKind::ObjectPattern:
      for (uint32_t i = 0; i < n->count; ++i) {
        const Node* e = n->items[i];
        if (e->kind == NodeKind::Property) {
          visit_key(e);
          visit_target(e->value(), ref_flag::Write);
        } else {
          visit_target(e, ref_flag::Write);
        }
      }
      break;
    case NodeKind::ArrayPattern:
      for (uint32_t i = 0; i < n->count; ++i) visit_target(n->items[i], ref_flag::Write);
      break;
    case NodeKind::RestElement: visit_target(n->argument(), ref_flag::Write); break;
    case NodeKind::AssignmentPattern:
      visit_target(n->left(), ref_flag::Write);
      visit(n->right());
      break;
    default: visit(n); break;
  }
}

// Declares the function declarations of a statement list before walking it: they are hoisted,
// so a call before the declaration resolves and redeclaration checks see them first.
void Analyzer::hoist_declarations(const Node* const* items, uint32_t count, bool functions_are_var) {
  for (uint32_t i = 0; i < count; ++i) {
    const Node* st = items[i];
    if (st->kind == NodeKind::ExportNamedDeclaration || st->kind == NodeKind::ExportDefaultDeclaration) {
      if (!st->declaration()) continue;
      st = st->declaration();
    }
    if (st->kind == NodeKind::FunctionDeclaration && st->id()) {
      // At the top of a function body or static block functions are var-scoped.
      if (functions_are_var) declare_var(st->id(), SymbolKind::Function);
      else declare_lexical(st->id(), SymbolKind::Function);
    }
  }
}

void Analyzer::visit_statements(const Node* const* items, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) visit(items[i]);
}

void Analyzer::visit_function(const Node* fn) {
  const bool arrow = fn->kind == NodeKind::ArrowFunctionExpression;
  uint32_t outer = cur_;
  if (fn->kind == NodeKind::FunctionExpression && fn->id()) {
    open_scope(ScopeKind::FunctionName, fn);
    add_symbol(cur_, fn->id(), fn->id()->text(), SymbolKind::FunctionName);
  }
  uint32_t fscope = open_scope(arrow ? ScopeKind::Arrow : ScopeKind::Function, fn);
  s_.node_scopes.assign(fn, fscope);
  bool param_exprs = false;
  for (uint32_t i = 0; i < fn->count; ++i)
    if (fn->items[i]->kind != NodeKind::BindingIdentifier) {
      // Destructuring without defaults has no expressions, but computed keys and defaults do.
      std::vector<const Node*> stack{fn->items[i]};
      while (!stack.empty() && !param_exprs) {
        const Node* p = stack.back();
        stack.pop_back();
        if (!p) continue;
        if (p->kind == NodeKind::AssignmentPattern) param_exprs = true;
        else if (p->kind == NodeKind::Property) {
          if (p->has(flag::Computed)) param_exprs = true;
          stack.push_back(p->value());
        } else if (p->kind == NodeKind::ObjectPattern || p->kind == NodeKind::ArrayPattern) {
          for (uint32_t k = 0; k < p->count; ++k) stack.push_back(p->items[k]);
        } else if (p->kind == NodeKind::RestElement) {
          stack.push_back(p->argument());
        }
      }
    }
  for (uint32_t i = 0; i < fn->count; ++i) declare_pattern(fn->items[i], SymbolKind::Parameter);
  if (!arrow) add_symbol(fscope, nullptr, "arguments", SymbolKind::Arguments);
  for (uint32_t i = 0; i < fn->count; ++i) visit_pattern_defaults(fn->items[i]);
  const Node* body = fn->body();
  if (fn->has(flag::ExpressionBody)) {
    visit(body);
  } else {
    if (param_exprs) {
      separate_body_.insert(fscope);
      uint32_t bscope = open_scope(ScopeKind::FunctionBody, body);
      conflict_[bscope] = fscope;
    }
    s_.node_scopes.assign(body, cur_);
    hoist_declarations(body->items, body->count, true);
    visit_statements(body->items, body->count);
  }
  cur_ = outer;
}

void Analyzer::visit_class(const Node* cls) {
  uint32_t outer = cur_;
  const Node* id = cls->id();
  if (cls->kind == NodeKind::ClassDeclaration && id) declare_lexical(id, SymbolKind::Class);
  open_scope(ScopeKind::Class, cls);
  if (id) {
    uint32_t sid = add_symbol(cur_, nullptr, id->text(), SymbolKind::ClassName);
    s_.symbols[sid].declaration = id;
    if (cls->kind == NodeKind::ClassExpression) bind(id, sid);
  }
  visit(cls->super_class());
  const Node* body = cls->body();
  for (uint32_t i = 0; i < body->count; ++i) {
    const Node* m = body->items[i];
    if (m->kind == NodeKind::StaticBlock) {
      open_scope(ScopeKind::StaticBlock, m);
      hoist_declarations(m->items, m->count, true);
      visit_statements(m->items, m->count);
      close_scope();
      continue;
    }
    visit_key(m);
    visit(m->value());
  }
  cur_ = outer;
}

void Analyzer::visit(const Node* n) {
  if (!n) return;
  support::DepthGuard g(depth_);
  if (!g.ok() || stack_.exhausted()) throw DepthExceeded{};
  switch (n->kind) {
    case NodeKind::IdentifierReference: return add_reference(n, ref_flag::Read);
    case NodeKind::BindingIdentifier:
    case NodeKind::IdentifierName:
    case NodeKind::PrivateIdentifier:
    case NodeKind::BreakStatement:
    case NodeKind::ContinueStatement:
    case NodeKind::MetaProperty:
    case NodeKind::ExportAllDeclaration: return;
    case NodeKind::BlockStatement: return visit_block(n);
    case NodeKind::VariableDeclaration: return visit_variable_declaration(n);
    // A declaration's name was declared when its statement list was hoisted.
    case NodeKind::FunctionDeclaration:
    case NodeKind::FunctionExpression:
    case NodeKind::ArrowFunctionExpression: return visit_function(n);
    case NodeKind::ClassDeclaration:
    case NodeKind::ClassExpression: return visit_class(n);
    case NodeKind::ForStatement: return visit_for(n);
    case NodeKind::ForInStatement:
    case NodeKind::ForOfStatement: return visit_for_in_of(n);
    case NodeKind::SwitchStatement: return visit_switch(n);
    case NodeKind::CatchClause: return visit_catch(n);
    case NodeKind::AssignmentExpression: return visit_assignment(n);
    case NodeKind::UpdateExpression: return visit_target(n->argument(), ref_flag::Read | ref_flag::Write);
    case NodeKind::MemberExpression:
    case NodeKind::CallExpression:
    case NodeKind::BinaryExpression:
    case NodeKind::LogicalExpression:
    case NodeKind::TaggedTemplateExpression: return visit_left_chain(n);
    case NodeKind::Property:
    case NodeKind::MethodDefinition:
    case NodeKind::PropertyDefinition:
      visit_key(n);
      return visit(n->value());
    case NodeKind::LabeledStatement: return visit(n->body());
    case NodeKind::ImportDeclaration:
      for (const Node* spec : n->list()) declare_lexical(spec->local(), SymbolKind::Import);
      return;
    case NodeKind::ExportNamedDeclaration: return visit_export_named(n);
    case NodeKind::ExportDefaultDeclaration: return visit(n->declaration());
    default: return visit_children(n);
  }
}

void Analyzer::visit_block(const Node* n) {
  uint32_t outer = cur_;
  open_scope(ScopeKind::Block, n);
  hoist_declarations(n->items, n->count, false);
  visit_statements(n->items, n->count);
  cur_ = outer;
}

SymbolKind Analyzer::symbol_kind(const Node* declaration) {
  switch (declaration->op_as<DeclKind>()) {
    case DeclKind::Var: return SymbolKind::Var;
    case DeclKind::Let: return SymbolKind::Let;
    default: return SymbolKind::Const;
  }
}

void Analyzer::visit_declarator(const Node* d, SymbolKind kind) {
  declare_pattern(d->id(), kind);
  visit_pattern_defaults(d->id());
  visit(d->init());
}

void Analyzer::visit_variable_declaration(const Node* n) {
  const SymbolKind kind = symbol_kind(n);
  for (const Node* d : n->list()) visit_declarator(d, kind);
}

// A let/const head opens a scope of its own around the whole loop.
bool Analyzer::open_for_scope(const Node* loop, const Node* head) {
  if (!head || head->kind != NodeKind::VariableDeclaration || head->op_as<DeclKind>() == DeclKind::Var)
    return false;
  open_scope(ScopeKind::For, loop);
  return true;
}

void Analyzer::visit_for(const Node* n) {
  uint32_t outer = cur_;
  open_for_scope(n, n->init());
  visit(n->init());
  visit(n->test());
  visit(n->update());
  visit(n->body());
  cur_ = outer;
}

void Analyzer::visit_for_in_of(const Node* n) {
  uint32_t outer = cur_;
  const Node* head = n->left();
  open_for_scope(n, head);
  if (head && head->kind == NodeKind::VariableDeclaration)
    visit_declarator(head->items[0], symbol_kind(head));
  else
    visit_target(head, ref_flag::Write);
  visit(n->right());
  visit(n->body());
  cur_ = outer;
}

void Analyzer::visit_switch(const Node* n) {
  visit(n->discriminant());
  uint32_t outer = cur_;
  open_scope(ScopeKind::Switch, n);
  for (const Node* c : n->list()) hoist_declarations(c->items, c->count, false);
  for (const Node* c : n->list()) {
    visit(c->test());
    visit_statements(c->items, c->count);
  }
  cur_ = outer;
}

void Analyzer::visit_catch(const Node* n) {
  uint32_t outer = cur_;
  uint32_t cs = open_scope(ScopeKind::Catch, n);
  if (const Node* param = n->param()) {
    if (param->kind == NodeKind::BindingIdentifier) simple_catch_.insert(cs);
    declare_pattern(param, SymbolKind::CatchParameter);
    visit_pattern_defaults(param);
  }
  const Node* body = n->body();
  uint32_t bs = open_scope(ScopeKind::Block, body);
  conflict_[bs] = cs;
  hoist_declarations(body->items, body->count, false);
  visit_statements(body->items, body->count);
  cur_ = outer;
}

void Analyzer::visit_assignment(const Node* n) {
  const bool plain = n->op_as<AssignOp>() == AssignOp::Assign;
  visit_target(n->left(), plain ? ref_flag::Write : ref_flag::Read | ref_flag::Write);
  visit(n->right());
}

// Long left-leaning chains (a.b.c..., a + b + c ...) are walked along their left spine
// without recursion, so their length is not nesting.
void Analyzer::visit_left_chain(const Node* n) {
  std::vector<const Node*> spine;
  const Node* leftmost = n;
  while (const Node* operand = left_operand(leftmost)) {
    spine.push_back(leftmost);
    leftmost = operand;
  }
  visit(leftmost);
  for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
    const Node* link = *it;
    switch (link->kind) {
      case NodeKind::MemberExpression:
        if (link->has(flag::Computed)) visit(link->property());
        break;
      case NodeKind::CallExpression:
        for (const Node* arg : link->list()) visit(arg);
        break;
      case NodeKind::TaggedTemplateExpression: visit(link->quasi()); break;
      default: visit(link->right()); break;
    }
  }
}

void Analyzer::visit_export_named(const Node* n) {
  visit(n->declaration());
  if (n->source()) return;  // re-exports name another module's bindings
  for (const Node* spec : n->list())
    if (spec->local()->kind == NodeKind::IdentifierReference) add_reference(spec->local(), ref_flag::Read);
}

void Analyzer::check_exports(const Node* program) {
  std::vector<std::pair<std::string_view, const Node*>> exported;
  std::vector<const Node*> locals;
  auto add_bound = [&](const Node* p, auto& self) -> void {
    if (!p) return;
    switch (p->kind) {
      case NodeKind::BindingIdentifier: exported.emplace_back(p->text(), p); break;
      case NodeKind::ObjectPattern:
      case NodeKind::ArrayPattern:
        for (uint32_t i = 0; i < p->count; ++i) {
          const Node* e = p->items[i];
          if (e) self(e->kind == NodeKind::Property ? e->value() : e, self);
        }
        break;
      case NodeKind::RestElement: self(p->argument(), self); break;
      case NodeKind::AssignmentPattern: self(p->left(), self); break;
      default: break;
    }
  };
  for (uint32_t i = 0; i < program->count; ++i) {
    const Node* st = program->items[i];
    if (st->kind == NodeKind::ExportDefaultDeclaration) {
      exported.emplace_back("default", st);
    } else if (st->kind == NodeKind::ExportAllDeclaration) {
      if (const Node* name = st->exported()) exported.emplace_back(name->text(), name);
    } else if (st->kind == NodeKind::ExportNamedDeclaration) {
      if (const Node* d = st->declaration()) {
        if (d->kind == NodeKind::VariableDeclaration) {
          for (const Node* declarator : d->list()) add_bound(declarator->id(), add_bound);
        } else if (d->id()) {
          exported.emplace_back(d->id()->text(), d->id());
        }
      }
      for (uint32_t k = 0; k < st->count; ++k) {
        const Node* spec = st->items[k];
        exported.emplace_back(spec->exported()->text(), spec->exported());
        if (!st->source() && spec->local()->kind == NodeKind::IdentifierReference) locals.push_back(spec->local());
      }
    }
  }
  std::unordered_set<std::string_view> seen;
  for (auto& [name, node] : exported)
    if (!seen.insert(name).second) error(node, "Duplicate export '" + std::string(name) + "'");
  for (const Node* local : locals)
    if (lookup(0, local->text()) == kNoId) error(local, "Export '" + std::string(local->text()) + "' is not defined");
}

// Resolves every reference to the innermost binding of its name on its scope chain;
// declarations anywhere in a scope count. Past a few levels, the scopes are gone through in
// the order they were opened (each after its parent) with a stack of the open ones, which
// follows every scope's chain: a name's innermost binding on the chain is the latest one still
// in place, and a reference costs one lookup however deep its scope is.
void Analyzer::resolve_references() {
  // Shallow scopes are walked up one by one, which takes less than sorting for few lookups.
  constexpr uint32_t kWalkedDepth = 16;
  if (chain_.size() <= kWalkedDepth + 1) {
    for (Reference& ref : s_.references)
      for (uint32_t sc = ref.scope; sc != kNoId && ref.symbol == kNoId; sc = s_.scopes[sc].parent)
        ref.symbol = lookup(sc, ref.name);
    return;
  }
  const size_t scopes = s_.scopes.size();
  // The symbols and the references of each scope, in their order.
  auto by_scope = [scopes](const auto& list, std::vector<uint32_t>& start, std::vector<uint32_t>& order) {
    start.assign(scopes + 1, 0);
    for (const auto& item : list) ++start[item.scope + 1];
    for (size_t i = 1; i <= scopes; ++i) start[i] += start[i - 1];
    order.resize(list.size());
    std::vector<uint32_t> next(start.begin(), start.end() - 1);
    for (uint32_t i = 0; i < list.size(); ++i) order[next[list[i].scope]++] = i;
  };
  std::vector<uint32_t> symbol_start, symbol_order, reference_start, reference_order;
  by_scope(s_.symbols, symbol_start, symbol_order);
  by_scope(s_.references, reference_start, reference_order);
  FlatMap<std::string_view, uint32_t, NameHash> innermost;  // name -> symbol, kNoId for none
  innermost.reserve(s_.symbols.size());
  struct Shadowed {
    std::string_view name;
    uint32_t symbol;
  };
  std::vector<Shadowed> shadowed;                         // what each binding in place replaced
  std::vector<std::pair<uint32_t, size_t>> open;          // scope, shadowed.size() when entered
  for (uint32_t sc = 0; sc < scopes; ++sc) {
    const uint32_t parent = s_.scopes[sc].parent;
    while (!open.empty() && open.back().first != parent) {
      for (size_t i = shadowed.size(); i > open.back().second; --i)
        *innermost.find(shadowed[i - 1].name) = shadowed[i - 1].symbol;
      shadowed.resize(open.back().second);
      open.pop_back();
    }
    open.emplace_back(sc, shadowed.size());
    for (uint32_t k = symbol_start[sc]; k < symbol_start[sc + 1]; ++k) {
      const uint32_t sym = symbol_order[k];
      auto [slot, made] = innermost.try_emplace(s_.symbols[sym].name, sym);
      shadowed.push_back({s_.symbols[sym].name, made ? kNoId : *slot});
      *slot = sym;
    }
    for (uint32_t k = reference_start[sc]; k < reference_start[sc + 1]; ++k) {
      Reference& ref = s_.references[reference_order[k]];
      const uint32_t* sym = innermost.find(ref.name);
      ref.symbol = sym ? *sym : kNoId;
    }
  }
}

void Analyzer::run(const Node* program, size_t symbols) {
  bindings_.reserve(symbols);
  places_.reserve(s_.scopes.capacity());
  chain_.reserve(64);
  open_scope(ScopeKind::Module, program);
  hoist_declarations(program->items, program->count, false);
  visit_statements(program->items, program->count);
  check_exports(program);
  resolve_references();
  // The symbols' lists are counted first and then filled in, all in one array.
  std::vector<uint32_t> bounds(s_.symbols.size() + 1, 0);
  std::unordered_map<std::string_view, uint32_t> unresolved_index;
  for (uint32_t r = 0; r < s_.references.size(); ++r) {
    Reference& ref = s_.references[r];
    if (ref.symbol != kNoId) {
      ++bounds[ref.symbol + 1];
    } else {
      auto [it, fresh] = unresolved_index.emplace(ref.name, static_cast<uint32_t>(s_.unresolved.size()));
      if (fresh) s_.unresolved.push_back(UnresolvedName{ref.name, {}});
      s_.unresolved[it->second].references.push_back(r);
    }
  }
  // bounds[i] becomes the start of symbol i's list, and after the filling its end.
  for (size_t i = 1; i < bounds.size(); ++i) bounds[i] += bounds[i - 1];
  std::vector<uint32_t>& lists = s_.symbol_references;
  lists.resize(bounds.back());
  for (uint32_t r = 0; r < s_.references.size(); ++r) {
    const uint32_t sym = s_.references[r].symbol;
    if (sym != kNoId) lists[bounds[sym]++] = r;
  }
  for (size_t i = 0; i < s_.symbols.size(); ++i) {
    const uint32_t begin = i == 0 ? 0 : bounds[i - 1];
    s_.symbols[i].references = std::span<const uint32_t>(lists.data() + begin, bounds[i] - begin);
  }
}

}  // namespace

uint32_t Semantic::symbol_of_binding(const Node* binding) const {
  if (binding->kind != NodeKind::BindingIdentifier) {
    const uint32_t* sid = other_bindings.find(binding);
    return sid ? *sid : kNoId;
  }
  const uint32_t i = binding->ids.binding;
  return i < bindings.size() && bindings[i].node == binding ? bindings[i].symbol : kNoId;
}

uint32_t Semantic::reference_of(const Node* identifier) const {
  if (identifier->kind != NodeKind::IdentifierReference) return kNoId;
  const uint32_t r = identifier->ids.reference;
  return r < references.size() && references[r].node == identifier ? r : kNoId;
}

uint32_t Semantic::symbol_of_reference(const Node* identifier) const {
  uint32_t r = reference_of(identifier);
  return r == kNoId ? kNoId : references[r].symbol;
}

const std::vector<uint32_t>* Semantic::unresolved_references(std::string_view name) const {
  for (const auto& u : unresolved)
    if (u.name == name) return &u.references;
  return nullptr;
}

uint32_t Semantic::scope_of(const Node* node) const {
  const uint32_t* sc = node_scopes.find(node);
  return sc ? *sc : kNoId;
}

namespace {

// Lists past this size are given back when a record is cleared.
constexpr size_t kKeptBytes = size_t{4} << 20;

template <class T>
void clear_within_limit(std::vector<T>& list) {
  list.clear();
  if (list.capacity() * sizeof(T) > kKeptBytes) std::vector<T>().swap(list);
}

}  // namespace

void Semantic::clear() {
  clear_within_limit(scopes);
  clear_within_limit(symbols);
  clear_within_limit(references);
  clear_within_limit(symbol_references);
  clear_within_limit(unresolved);
  clear_within_limit(errors);
  clear_within_limit(bindings);
  other_bindings.reset();
  node_scopes.reset();
}

void analyze(const Tree& tree, Semantic& s, const AnalyzeOptions& options) {
  s.clear();
  // Rough sizes from the text length keep the tables from rehashing while they fill.
  const size_t guess = tree.source.size() / 12 + 16;
  s.references.reserve(guess);
  s.bindings.reserve(guess / 4);
  s.symbols.reserve(guess / 4);
  s.scopes.reserve(guess / 4);
  s.node_scopes.reserve(guess / 4);
  Analyzer a(s, options);
  try {
    a.run(tree.program, guess / 4);
  } catch (const DepthExceeded&) {
    s.errors.push_back({0, 0, "Nesting too deep for scope analysis"});
  }
  std::stable_sort(s.errors.begin(), s.errors.end(),
                   [](const SyntaxError& x, const SyntaxError& y) { return x.start < y.start; });
}

Semantic analyze(const Tree& tree, const AnalyzeOptions& options) {
  Semantic s;
  analyze(tree, s, options);
  return s;
}

}  // namespace velto::jssyntax
