#include "jssyntax/semantic.hpp"

#include <algorithm>
#include <string>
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
    return std::hash<std::string_view>()(k.name) * 31 + k.scope;
  }
};

bool is_lexical(SymbolKind k) {
  return k == SymbolKind::Let || k == SymbolKind::Const || k == SymbolKind::Class ||
         k == SymbolKind::Import;
}

struct DepthExceeded {};

bool is_left_chain(const Node* n) {
  switch (n->kind) {
    case NodeKind::MemberExpression:
    case NodeKind::CallExpression:
    case NodeKind::BinaryExpression:
    case NodeKind::LogicalExpression:
    case NodeKind::TaggedTemplateExpression: return n->a != nullptr;
    default: return false;
  }
}

class Analyzer {
 public:
  Analyzer(Semantic& out, const AnalyzeOptions& opt) : s_(out), depth_(opt.max_depth) {}

  void run(const Node* program);

 private:
  uint32_t open_scope(ScopeKind kind, const Node* node) {
    Scope sc;
    sc.kind = kind;
    sc.parent = cur_;
    sc.node = node;
    s_.scopes.push_back(std::move(sc));
    cur_ = static_cast<uint32_t>(s_.scopes.size() - 1);
    if (node && !s_.node_scopes.count(node)) s_.node_scopes.emplace(node, cur_);
    return cur_;
  }
  void close_scope() { cur_ = s_.scopes[cur_].parent; }

  void error(const Node* at, std::string msg) { s_.errors.push_back({at->start, at->end, std::move(msg)}); }
  void redeclared(const Node* id) {
    error(id, "Identifier '" + std::string(id->text) + "' has already been declared");
  }

  uint32_t add_symbol(uint32_t scope, const Node* id, std::string_view name, SymbolKind kind) {
    Symbol sym;
    sym.name = name;
    sym.kind = kind;
    sym.scope = scope;
    sym.declaration = id;
    s_.symbols.push_back(std::move(sym));
    uint32_t sid = static_cast<uint32_t>(s_.symbols.size() - 1);
    s_.scopes[scope].symbols.push_back(sid);
    bindings_[ScopeName{scope, name}] = sid;
    if (id) s_.binding_symbols[id] = sid;
    return sid;
  }
  uint32_t lookup(uint32_t scope, std::string_view name) const {
    auto it = bindings_.find(ScopeName{scope, name});
    return it == bindings_.end() ? kNoId : it->second;
  }
  bool is_var_scope(uint32_t scope) const {
    ScopeKind k = s_.scopes[scope].kind;
    if (k == ScopeKind::Module || k == ScopeKind::FunctionBody || k == ScopeKind::StaticBlock) return true;
    return (k == ScopeKind::Function || k == ScopeKind::Arrow) && !separate_body_.count(scope);
  }

  void declare_lexical(const Node* id, SymbolKind kind);
  void declare_var(const Node* id, SymbolKind kind, bool for_of);
  void declare_pattern(const Node* pattern, SymbolKind kind, bool for_of = false);

  void visit(const Node* n);
  void visit_children(const Node* n) {
    for_each_child(*n, [&](const Node* c) { visit(c); });
  }
  void visit_target(const Node* n, uint8_t flags);  // assignment targets and patterns
  void visit_pattern_defaults(const Node* p);         // defaults and computed keys of bindings
  void visit_function(const Node* fn);
  void visit_class(const Node* cls);
  void visit_statements(const Node* const* items, uint32_t count);
  void hoist_declarations(const Node* const* items, uint32_t count, bool functions_are_var);
  void visit_key(const Node* owner) {
    if (owner->has(flag::Computed)) visit(owner->a);
  }
  void add_reference(const Node* id, uint8_t flags) {
    Reference r;
    r.node = id;
    r.scope = cur_;
    r.flags = flags;
    s_.references.push_back(r);
    s_.node_references[id] = static_cast<uint32_t>(s_.references.size() - 1);
  }
  void check_exports(const Node* program);

  Semantic& s_;
  support::DepthCounter depth_;
  support::StackBudget stack_;  // measured from analyze()'s frame
  uint32_t cur_ = kNoId;
  std::unordered_map<ScopeName, uint32_t, ScopeNameHash> bindings_;
  // Names declared with var that pass through a scope on the way to their var scope.
  std::unordered_set<ScopeName, ScopeNameHash> var_passing_;
  std::unordered_set<uint32_t> separate_body_;      // function scopes with a FunctionBody child
  std::unordered_map<uint32_t, uint32_t> conflict_;  // body scope -> scope of params/catch param
  std::unordered_set<uint32_t> simple_catch_;        // catch scopes with an identifier parameter
  bool module_top_ = false;
};

void Analyzer::declare_lexical(const Node* id, SymbolKind kind) {
  uint32_t sc = cur_;
  uint32_t existing = lookup(sc, id->text);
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
  if (var_passing_.count(ScopeName{sc, id->text})) {
    redeclared(id);
    return;
  }
  auto c = conflict_.find(sc);
  if (c != conflict_.end() && lookup(c->second, id->text) != kNoId &&
      s_.symbols[lookup(c->second, id->text)].kind != SymbolKind::Arguments) {
    redeclared(id);
    return;
  }
  if (existing != kNoId) {
    s_.binding_symbols[id] = existing;
    return;
  }
  add_symbol(sc, id, id->text, kind);
}

void Analyzer::declare_var(const Node* id, SymbolKind kind, bool for_of) {
  uint32_t sc = cur_;
  while (true) {
    uint32_t existing = lookup(sc, id->text);
    if (existing != kNoId) {
      SymbolKind ek = s_.symbols[existing].kind;
      bool lexical = is_lexical(ek) || ek == SymbolKind::ClassName ||
                     (ek == SymbolKind::Function && !is_var_scope(sc)) ||
                     (ek == SymbolKind::Function && s_.scopes[sc].kind == ScopeKind::Module);
      if (ek == SymbolKind::CatchParameter) {
        // A var may redeclare a simple catch parameter, but not from a for-of head.
        if (!simple_catch_.count(sc) || for_of) {
          redeclared(id);
          return;
        }
      } else if (lexical) {
        redeclared(id);
        return;
      }
    }
    if (is_var_scope(sc)) {
      if (existing != kNoId && s_.symbols[existing].kind != SymbolKind::CatchParameter) {
        s_.binding_symbols[id] = existing;
        return;
      }
      // Without parameter expressions, a var named like a parameter is that parameter.
      add_symbol(sc, id, id->text, kind);
      return;
    }
    var_passing_.insert(ScopeName{sc, id->text});
    sc = s_.scopes[sc].parent;
    if (sc == kNoId) return;
  }
}

void Analyzer::declare_pattern(const Node* p, SymbolKind kind, bool for_of) {
  if (!p) return;
  support::DepthGuard g(depth_);
  if (!g.ok() || stack_.exhausted()) throw DepthExceeded{};
  switch (p->kind) {
    case NodeKind::BindingIdentifier:
      if (kind == SymbolKind::Var) declare_var(p, kind, for_of);
      else if (kind == SymbolKind::Parameter || kind == SymbolKind::CatchParameter) {
        if (lookup(cur_, p->text) == kNoId) add_symbol(cur_, p, p->text, kind);
        else s_.binding_symbols[p] = lookup(cur_, p->text);  // duplicate, reported by the parser
      } else {
        declare_lexical(p, kind);
      }
      break;
    case NodeKind::ObjectPattern:
    case NodeKind::ArrayPattern:
      for (uint32_t i = 0; i < p->count; ++i) {
        const Node* e = p->items[i];
        if (!e) continue;
        declare_pattern(e->kind == NodeKind::Property ? e->b : e, kind, for_of);
      }
      break;
    case NodeKind::RestElement:
    case NodeKind::AssignmentPattern: declare_pattern(p->a, kind, for_of); break;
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
          visit_pattern_defaults(e->b);
        } else {
          visit_pattern_defaults(e);
        }
      }
      break;
    case NodeKind::ArrayPattern:
      for (uint32_t i = 0; i < p->count; ++i) visit_pattern_defaults(p->items[i]);
      break;
    case NodeKind::RestElement: visit_pattern_defaults(p->a); break;
    case NodeKind::AssignmentPattern:
      visit_pattern_defaults(p->a);
      visit(p->b);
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
    case NodeKind::ParenthesizedExpression: visit_target(n->a, flags); break;
    case NodeKind::ObjectPattern:
      for (uint32_t i = 0; i < n->count; ++i) {
        const Node* e = n->items[i];
        if (e->kind == NodeKind::Property) {
          visit_key(e);
          visit_target(e->b, ref_flag::Write);
        } else {
          visit_target(e, ref_flag::Write);
        }
      }
      break;
    case NodeKind::ArrayPattern:
      for (uint32_t i = 0; i < n->count; ++i) visit_target(n->items[i], ref_flag::Write);
      break;
    case NodeKind::RestElement: visit_target(n->a, ref_flag::Write); break;
    case NodeKind::AssignmentPattern:
      visit_target(n->a, ref_flag::Write);
      visit(n->b);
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
      if (!st->a) continue;
      st = st->a;
    }
    if (st->kind == NodeKind::FunctionDeclaration && st->a) {
      // At the top of a function body or static block functions are var-scoped.
      if (functions_are_var) declare_var(st->a, SymbolKind::Function, false);
      else declare_lexical(st->a, SymbolKind::Function);
    }
  }
}

void Analyzer::visit_statements(const Node* const* items, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) visit(items[i]);
}

void Analyzer::visit_function(const Node* fn) {
  const bool arrow = fn->kind == NodeKind::ArrowFunctionExpression;
  uint32_t outer = cur_;
  if (fn->kind == NodeKind::FunctionExpression && fn->a) {
    open_scope(ScopeKind::FunctionName, fn);
    add_symbol(cur_, fn->a, fn->a->text, SymbolKind::FunctionName);
  }
  uint32_t fscope = open_scope(arrow ? ScopeKind::Arrow : ScopeKind::Function, fn);
  s_.node_scopes[fn] = fscope;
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
          stack.push_back(p->b);
        } else if (p->kind == NodeKind::ObjectPattern || p->kind == NodeKind::ArrayPattern) {
          for (uint32_t k = 0; k < p->count; ++k) stack.push_back(p->items[k]);
        } else if (p->kind == NodeKind::RestElement) {
          stack.push_back(p->a);
        }
      }
    }
  for (uint32_t i = 0; i < fn->count; ++i) declare_pattern(fn->items[i], SymbolKind::Parameter);
  if (!arrow) add_symbol(fscope, nullptr, "arguments", SymbolKind::Arguments);
  for (uint32_t i = 0; i < fn->count; ++i) visit_pattern_defaults(fn->items[i]);
  const Node* body = fn->b;
  if (fn->has(flag::ExpressionBody)) {
    visit(body);
  } else {
    if (param_exprs) {
      separate_body_.insert(fscope);
      uint32_t bscope = open_scope(ScopeKind::FunctionBody, body);
      conflict_[bscope] = fscope;
    }
    s_.node_scopes[body] = cur_;
    hoist_declarations(body->items, body->count, true);
    visit_statements(body->items, body->count);
  }
  cur_ = outer;
}

void Analyzer::visit_class(const Node* cls) {
  uint32_t outer = cur_;
  if (cls->kind == NodeKind::ClassDeclaration && cls->a) declare_lexical(cls->a, SymbolKind::Class);
  open_scope(ScopeKind::Class, cls);
  if (cls->a) {
    uint32_t sid = add_symbol(cur_, nullptr, cls->a->text, SymbolKind::ClassName);
    s_.symbols[sid].declaration = cls->a;
    if (cls->kind == NodeKind::ClassExpression) s_.binding_symbols[cls->a] = sid;
  }
  if (cls->b) visit(cls->b);
  const Node* body = cls->c;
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
    if (m->b) visit(m->b);
  }
  cur_ = outer;
}

void Analyzer::visit(const Node* n) {
  if (!n) return;
  support::DepthGuard g(depth_);
  if (!g.ok() || stack_.exhausted()) throw DepthExceeded{};
  switch (n->kind) {
    case NodeKind::IdentifierReference: add_reference(n, ref_flag::Read); return;
    case NodeKind::BindingIdentifier:
    case NodeKind::IdentifierName:
    case NodeKind::PrivateIdentifier: return;
    case NodeKind::BlockStatement: {
      uint32_t outer = cur_;
      open_scope(ScopeKind::Block, n);
      hoist_declarations(n->items, n->count, false);
      visit_statements(n->items, n->count);
      cur_ = outer;
      return;
    }
    case NodeKind::VariableDeclaration: {
      auto kind = n->op_as<DeclKind>();
      SymbolKind sk = kind == DeclKind::Var ? SymbolKind::Var : kind == DeclKind::Let ? SymbolKind::Let : SymbolKind::Const;
      for (uint32_t i = 0; i < n->count; ++i) {
        const Node* d = n->items[i];
        declare_pattern(d->a, sk);
        visit_pattern_defaults(d->a);
        visit(d->b);
      }
      return;
    }
    case NodeKind::FunctionDeclaration:
      // The name was declared when the enclosing statement list was hoisted.
      visit_function(n);
      return;
    case NodeKind::FunctionExpression:
    case NodeKind::ArrowFunctionExpression: visit_function(n); return;
    case NodeKind::ClassDeclaration:
    case NodeKind::ClassExpression: visit_class(n); return;
    case NodeKind::ForStatement:
    case NodeKind::ForInStatement:
    case NodeKind::ForOfStatement: {
      uint32_t outer = cur_;
      const Node* head = n->a;
      bool lexical_head = head && head->kind == NodeKind::VariableDeclaration &&
                          head->op_as<DeclKind>() != DeclKind::Var;
      if (lexical_head) open_scope(ScopeKind::For, n);
      if (n->kind == NodeKind::ForStatement) {
        visit(head);
        visit(n->b);
        visit(n->c);
        visit(n->d);
      } else {
        if (head && head->kind == NodeKind::VariableDeclaration) {
          auto kind = head->op_as<DeclKind>();
          SymbolKind sk = kind == DeclKind::Var ? SymbolKind::Var : kind == DeclKind::Let ? SymbolKind::Let : SymbolKind::Const;
          const Node* d = head->items[0];
          declare_pattern(d->a, sk, n->kind == NodeKind::ForOfStatement);
          visit_pattern_defaults(d->a);
          visit(d->b);
        } else {
          visit_target(head, ref_flag::Write);
        }
        visit(n->b);
        visit(n->c);
      }
      cur_ = outer;
      return;
    }
    case NodeKind::SwitchStatement: {
      visit(n->a);
      uint32_t outer = cur_;
      open_scope(ScopeKind::Switch, n);
      for (uint32_t i = 0; i < n->count; ++i) {
        const Node* c = n->items[i];
        hoist_declarations(c->items, c->count, false);
      }
      for (uint32_t i = 0; i < n->count; ++i) {
        const Node* c = n->items[i];
        visit(c->a);
        visit_statements(c->items, c->count);
      }
      cur_ = outer;
      return;
    }
    case NodeKind::CatchClause: {
      uint32_t outer = cur_;
      uint32_t cs = open_scope(ScopeKind::Catch, n);
      if (n->a) {
        if (n->a->kind == NodeKind::BindingIdentifier) simple_catch_.insert(cs);
        declare_pattern(n->a, SymbolKind::CatchParameter);
        visit_pattern_defaults(n->a);
      }
      const Node* body = n->b;
      uint32_t bs = open_scope(ScopeKind::Block, body);
      conflict_[bs] = cs;
      hoist_declarations(body->items, body->count, false);
      visit_statements(body->items, body->count);
      cur_ = outer;
      return;
    }
    case NodeKind::AssignmentExpression:
      visit_target(n->a, n->op_as<AssignOp>() == AssignOp::Assign ? ref_flag::Write
                                                                  : ref_flag::Read | ref_flag::Write);
      visit(n->b);
      return;
    case NodeKind::UpdateExpression: visit_target(n->a, ref_flag::Read | ref_flag::Write); return;
    case NodeKind::MemberExpression:
    case NodeKind::CallExpression:
    case NodeKind::BinaryExpression:
    case NodeKind::LogicalExpression:
    case NodeKind::TaggedTemplateExpression: {
      // Long left-leaning chains (a.b.c..., a + b + c ...) are walked along their left spine
      // without recursion, so their length is not nesting.
      std::vector<const Node*> spine;
      const Node* leftmost = n;
      while (is_left_chain(leftmost)) {
        spine.push_back(leftmost);
        leftmost = leftmost->a;
      }
      visit(leftmost);
      for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        const Node* link = *it;
        if (link->kind == NodeKind::MemberExpression) {
          if (link->has(flag::Computed)) visit(link->b);
        } else {
          for (uint32_t i = 0; i < link->count; ++i) visit(link->items[i]);
          visit(link->b);
        }
      }
      return;
    }
    case NodeKind::Property:
      visit_key(n);
      visit(n->b);
      return;
    case NodeKind::MethodDefinition:
    case NodeKind::PropertyDefinition:
      visit_key(n);
      visit(n->b);
      return;
    case NodeKind::LabeledStatement: visit(n->b); return;
    case NodeKind::BreakStatement:
    case NodeKind::ContinueStatement:
    case NodeKind::MetaProperty: return;
    case NodeKind::ImportDeclaration:
      for (uint32_t i = 0; i < n->count; ++i) declare_lexical(n->items[i]->b, SymbolKind::Import);
      return;
    case NodeKind::ExportNamedDeclaration:
      if (n->a) visit(n->a);
      if (!n->b)
        for (uint32_t i = 0; i < n->count; ++i)
          if (n->items[i]->a->kind == NodeKind::IdentifierReference) add_reference(n->items[i]->a, ref_flag::Read);
      return;
    case NodeKind::ExportAllDeclaration: return;
    case NodeKind::ExportDefaultDeclaration: visit(n->a); return;
    default: visit_children(n); return;
  }
}

void Analyzer::check_exports(const Node* program) {
  std::vector<std::pair<std::string_view, const Node*>> exported;
  std::vector<const Node*> locals;
  auto add_bound = [&](const Node* p, auto& self) -> void {
    if (!p) return;
    switch (p->kind) {
      case NodeKind::BindingIdentifier: exported.emplace_back(p->text, p); break;
      case NodeKind::ObjectPattern:
      case NodeKind::ArrayPattern:
        for (uint32_t i = 0; i < p->count; ++i) {
          const Node* e = p->items[i];
          if (e) self(e->kind == NodeKind::Property ? e->b : e, self);
        }
        break;
      case NodeKind::RestElement:
      case NodeKind::AssignmentPattern: self(p->a, self); break;
      default: break;
    }
  };
  for (uint32_t i = 0; i < program->count; ++i) {
    const Node* st = program->items[i];
    if (st->kind == NodeKind::ExportDefaultDeclaration) {
      exported.emplace_back("default", st);
    } else if (st->kind == NodeKind::ExportAllDeclaration) {
      if (st->a) exported.emplace_back(st->a->text, st->a);
    } else if (st->kind == NodeKind::ExportNamedDeclaration) {
      if (const Node* d = st->a) {
        if (d->kind == NodeKind::VariableDeclaration) {
          for (uint32_t k = 0; k < d->count; ++k) add_bound(d->items[k]->a, add_bound);
        } else if (d->a) {
          exported.emplace_back(d->a->text, d->a);
        }
      }
      for (uint32_t k = 0; k < st->count; ++k) {
        const Node* spec = st->items[k];
        exported.emplace_back(spec->b->text, spec->b);
        if (!st->b && spec->a->kind == NodeKind::IdentifierReference) locals.push_back(spec->a);
      }
    }
  }
  std::unordered_set<std::string_view> seen;
  for (auto& [name, node] : exported)
    if (!seen.insert(name).second) error(node, "Duplicate export '" + std::string(name) + "'");
  for (const Node* local : locals)
    if (lookup(0, local->text) == kNoId) error(local, "Export '" + std::string(local->text) + "' is not defined");
}

void Analyzer::run(const Node* program) {
  bindings_.reserve(s_.symbols.capacity());
  open_scope(ScopeKind::Module, program);
  hoist_declarations(program->items, program->count, false);
  visit_statements(program->items, program->count);
  check_exports(program);
  // Resolve every reference through the scope chain; declarations anywhere in a scope count.
  std::unordered_map<std::string_view, uint32_t> unresolved_index;
  for (uint32_t r = 0; r < s_.references.size(); ++r) {
    Reference& ref = s_.references[r];
    for (uint32_t sc = ref.scope; sc != kNoId; sc = s_.scopes[sc].parent) {
      uint32_t sym = lookup(sc, ref.node->text);
      if (sym != kNoId) {
        ref.symbol = sym;
        s_.symbols[sym].references.push_back(r);
        break;
      }
    }
    if (ref.symbol == kNoId) {
      auto [it, fresh] = unresolved_index.emplace(ref.node->text, static_cast<uint32_t>(s_.unresolved.size()));
      if (fresh) s_.unresolved.push_back(UnresolvedName{ref.node->text, {}});
      s_.unresolved[it->second].references.push_back(r);
    }
  }
}

}  // namespace

uint32_t Semantic::symbol_of_binding(const Node* binding) const {
  auto it = binding_symbols.find(binding);
  return it == binding_symbols.end() ? kNoId : it->second;
}

uint32_t Semantic::reference_of(const Node* identifier) const {
  auto it = node_references.find(identifier);
  return it == node_references.end() ? kNoId : it->second;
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
  auto it = node_scopes.find(node);
  return it == node_scopes.end() ? kNoId : it->second;
}

Semantic analyze(const Tree& tree, const AnalyzeOptions& options) {
  Semantic s;
  // Rough sizes from the text length keep the tables from rehashing while they fill.
  const size_t guess = tree.source.size() / 12 + 16;
  s.references.reserve(guess);
  s.node_references.reserve(guess);
  s.binding_symbols.reserve(guess / 4);
  s.symbols.reserve(guess / 4);
  Analyzer a(s, options);
  try {
    a.run(tree.program);
  } catch (const DepthExceeded&) {
    s.errors.push_back({0, 0, "Nesting too deep for scope analysis"});
  }
  std::stable_sort(s.errors.begin(), s.errors.end(),
                   [](const SyntaxError& x, const SyntaxError& y) { return x.start < y.start; });
  return s;
}

}  // namespace velto::jssyntax
