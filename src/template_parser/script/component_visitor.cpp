#include "template_parser/script/component_visitor.hpp"

#include <algorithm>
#include <functional>
#include <optional>
#include <span>

#include "template_parser/script/sorting.hpp"

namespace velto::template_parser::script {

namespace js = velto::jssyntax;
using js::Node;
using js::NodeKind;

namespace {

// Pushes the children of `n` so that they pop in source order.
void push_children(std::vector<const Node*>& stack, const Node* n) {
  const size_t mark = stack.size();
  js::for_each_child(*n, [&](const Node* c) { stack.push_back(c); });
  std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(mark), stack.end());
}

// Whether the spans of the nodes it is asked about hold one of `starts` (sorted). The walks
// below look for nodes that contain a reference to one name, so a subtree that holds none of
// its references is passed over. They ask in source order: the answer for a node is looked for
// from the last one's on.
class StartsInSpan {
 public:
  explicit StartsInSpan(const std::vector<uint32_t>& starts) : starts_(starts) {}
  bool holds(const Node* n) {
    next_ = first_not_below(starts_, n->start < last_ ? 0 : next_, n->start, std::less<uint32_t>());
    last_ = n->start;
    return next_ < starts_.size() && starts_[next_] < n->end;
  }

 private:
  const std::vector<uint32_t>& starts_;
  size_t next_ = 0;    // the first start at or past last_
  uint32_t last_ = 0;  // the start of the last node asked about
};

void sort_starts(std::vector<uint32_t>& starts) {
  if (!std::is_sorted(starts.begin(), starts.end())) std::sort(starts.begin(), starts.end());
}

// A destructuring value looked at through its defaults (`scope = {}`, nested defaults too).
const Node* through_defaults(const Node* value) {
  while (value && value->kind == NodeKind::AssignmentPattern) value = value->left();
  return value;
}

// The expression inside parentheses and type-only wrappers. This tree has no type-only
// wrappers (no TypeScript), so parentheses are all there is to remove.
const Node* through_wrappers(const Node* n) { return js::skip_parentheses(n); }

// The local binding that receives the `scope` property.
struct ScopeBinding {
  std::string_view name;
  uint32_t symbol = js::kNoId;
};

// Collects the direct writes to the scope object in one initializer body.
class ScopeWriteCollector {
 public:
  // Every write it records, and every rebinding, holds a reference to the scope binding.
  ScopeWriteCollector(const js::Semantic& sem, ScopeBinding binding) : sem_(sem), scope_(binding) {
    if (binding.symbol == js::kNoId) return;
    for (uint32_t r : sem.symbols[binding.symbol].references)
      scope_starts_.push_back(sem.references[r].start());
    sort_starts(scope_starts_);
  }

  void walk(const Node* root) {
    if (scope_starts_.empty()) return;
    std::vector<const Node*>& stack = stack_;
    stack.assign(1, root);
    StartsInSpan in_span(scope_starts_);
    while (!stack.empty()) {
      const Node* n = stack.back();
      stack.pop_back();
      // Nested functions and method bodies run later.
      if (!n || js::is_function(n) || !in_span.holds(n)) continue;
      if (n->kind == NodeKind::AssignmentExpression) visit_assignment(n);
      else if (n->kind == NodeKind::CallExpression) visit_object_assign(n);
      push_children(stack, n);
    }
  }

  // The writes that happen before any reassignment of the scope binding.
  std::vector<ScopeWrite> take_writes() {
    if (cut_) {
      const uint32_t cut = *cut_;
      std::erase_if(writes_, [cut](const ScopeWrite& w) { return w.key_start >= cut; });
    }
    return std::move(writes_);
  }

 private:
  bool is_scope(const Node* n) const {
    return n && n->kind == NodeKind::IdentifierReference && n->text() == scope_.name &&
           scope_.symbol != js::kNoId && sem_.symbol_of_reference(n) == scope_.symbol;
  }

  void record(std::string name, const Node* key, const Node* value) {
    writes_.push_back({std::move(name), key->start, key->end, value->start, value->end});
  }

  void visit_assignment(const Node* n) {
    if (n->op_as<js::AssignOp>() != js::AssignOp::Assign) return;
    const Node* target = n->left();
    // `(scope) = x` rebinds it just as `scope = x` does.
    if (is_scope(through_wrappers(target))) {
      cut_ = std::min(cut_.value_or(n->start), n->start);
      return;
    }
    if (target->kind != NodeKind::MemberExpression || !is_scope(through_wrappers(target->object())))
      return;
    const Node* key = target->property();
    if (!target->has(js::flag::Computed)) {
      if (key->kind == NodeKind::IdentifierName) record(std::string(key->text()), key, n->right());
    } else if (key->kind == NodeKind::StringLiteral) {
      record(std::string(key->text()), key, n->right());
    } else if (key->kind == NodeKind::TemplateLiteral && key->count == 1) {
      record(std::string(key->items[0]->text()), key, n->right());
    }
  }

  // `Object.assign(scope, { a: 1, b, ... })` with the object written directly.
  void visit_object_assign(const Node* call) {
    const Node* callee = through_wrappers(call->callee());
    if (!callee || callee->kind != NodeKind::MemberExpression) return;
    const Node* object = through_wrappers(callee->object());
    if (!object || object->kind != NodeKind::IdentifierReference || object->text() != "Object")
      return;
    if (js::static_property_name(callee) != std::optional<std::string>("assign")) return;
    if (call->count < 2) return;
    const Node* first = call->items[0];
    if (first->kind == NodeKind::SpreadElement || !is_scope(through_wrappers(first))) return;
    const Node* props = call->items[1];
    if (props->kind != NodeKind::ObjectExpression) return;
    for (const Node* p : std::span(props->items, props->count)) {
      if (p->kind != NodeKind::Property) continue;
      if (std::optional<std::string> name = js::static_property_name(p))
        record(std::move(*name), p->key(), p->value());
    }
  }

  const js::Semantic& sem_;
  ScopeBinding scope_;
  std::optional<uint32_t> cut_;  // start of the first reassignment of the scope binding
  std::vector<ScopeWrite> writes_;
  std::vector<uint32_t> scope_starts_;  // starts of the scope binding's references, sorted
  std::vector<const Node*> stack_;  // the work list of walk(), kept for the next statement
};

}  // namespace

ComponentScriptVisitor::ComponentScriptVisitor(const js::Semantic& sem, VisitorRecords& records)
    : analysed_ranges(records.analysed_ranges),
      initializer_records(records.initializer_records),
      scope_writes(records.scope_writes),
      sem_(sem) {
  records.clear();
  // Every identifier the walk could take for the callee is one of the analysis' references;
  // the tree of a large script is walked only along the paths down to them.
  for (const js::Reference& r : sem.references)
    if (r.name == "$component") callee_starts_.push_back(r.start());
  sort_starts(callee_starts_);
}

void ComponentScriptVisitor::walk(const Node* root) {
  if (callee_starts_.empty()) return;
  std::vector<const Node*>& stack = stack_;
  stack.assign(1, root);
  StartsInSpan in_span(callee_starts_);
  while (!stack.empty()) {
    const Node* n = stack.back();
    stack.pop_back();
    if (!n || !in_span.holds(n)) continue;
    if (n->kind == NodeKind::CallExpression) visit_call_expression(n);
    push_children(stack, n);
  }
}

void ComponentScriptVisitor::visit_call_expression(const Node* call) {
  const Node* callee = through_wrappers(call->callee());
  if (!callee || callee->kind != NodeKind::IdentifierReference || callee->text() != "$component")
    return;
  // A `$component` declared anywhere in view (import, function, variable, ...) is not ours.
  if (sem_.symbol_of_reference(callee) != js::kNoId) return;
  if (call->count == 0 || call->items[0]->kind == NodeKind::SpreadElement) return;
  analyze_component_initializer(call->items[0]);
}

void ComponentScriptVisitor::analyze_component_initializer(const Node* value) {
  // Objects nest `init` under `init`; a work list keeps that off the machine stack.
  std::vector<const Node*> pending{value};
  while (!pending.empty()) {
    const Node* v = js::skip_parentheses(pending.back());
    pending.pop_back();
    if (!v) continue;
    if (v->kind == NodeKind::ObjectExpression) {
      const size_t mark = pending.size();
      for (const Node* p : std::span(v->items, v->count))
        if (p->kind == NodeKind::Property && js::static_property_name(p) == std::optional<std::string>("init"))
          pending.push_back(p->value());
      std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(mark), pending.end());
    } else if (v->kind == NodeKind::FunctionExpression ||
               v->kind == NodeKind::ArrowFunctionExpression) {
      analyze_function(v);
    }
  }
}

void ComponentScriptVisitor::analyze_function(const Node* fn) {
  analysed_ranges.emplace_back(fn->start, fn->end);
  const Node* param = fn->count > 0 ? fn->items[0] : nullptr;
  std::optional<ScopeBinding> scope;
  if (param && param->kind == NodeKind::ObjectPattern) {
    // Room for all of them at once, still growing geometrically over many initializers.
    const size_t need = initializer_records.size() + param->count;
    if (need > initializer_records.capacity())
      initializer_records.reserve(std::max(need, 2 * initializer_records.capacity()));
    for (const Node* p : std::span(param->items, param->count)) {
      if (p->kind != NodeKind::Property) continue;  // the rest element
      std::optional<std::string> key = js::static_property_name(p);
      const Node* local = through_defaults(p->value());
      if (!key || !local || local->kind != NodeKind::BindingIdentifier) continue;
      const uint32_t symbol = sem_.symbol_of_binding(local);
      if (!scope && *key == "scope") scope = ScopeBinding{local->text(), symbol};
      initializer_records.push_back(
          {std::move(*key), std::string(local->text()), symbol, local->start, local->end});
    }
  }
  if (!scope) return;
  ScopeWriteCollector collector(sem_, *scope);
  const Node* body = fn->body();
  if (fn->has(js::flag::ExpressionBody)) {
    collector.walk(body);
  } else {
    for (const Node* st : std::span(body->items, body->count)) collector.walk(st);
  }
  std::vector<ScopeWrite> writes = collector.take_writes();
  scope_writes.insert(scope_writes.end(), std::make_move_iterator(writes.begin()),
                      std::make_move_iterator(writes.end()));
}

}  // namespace velto::template_parser::script
