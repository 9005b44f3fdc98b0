// The rewriting walk: each name read, call, attribute, subscript, slice, assignment expression,
// f-string and t-string becomes a sandbox call, and every binding is checked.

#include "safe_eval/rewriting.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "pysyntax/expression_printer.hpp"
#include "pysyntax/printer.hpp"
#include "pysyntax/render.hpp"
#include "pysyntax/tokens.hpp"
#include "pysyntax/walk.hpp"
#include "safe_eval/parse_error_ranges.hpp"
#include "safe_eval/sandbox_names.hpp"
#include "support/ascii.hpp"
#include "support/depth_guard.hpp"

namespace velto::safe_eval {

namespace {

using namespace velto::pysyntax;
using namespace velto::safe_eval::detail;

constexpr std::string_view kTooDeep = "expression is nested too deeply";

class Rewriter {
 public:
  // `inner` is the caller's text, which starts at byte `prefix_len` of the tree's source.
  Rewriter(Tree& tree, uint32_t prefix_len, std::string_view inner, bool rewrite,
           RewriteOutcome storage, bool record = true)
      : t_(tree), prefix_len_(prefix_len), inner_(inner), rewrite_(rewrite), record_(record),
        out_(std::move(storage)) {
    out_.error.reset();
    out_.error_range.reset();
    out_.used.clear();
    out_.assigned.clear();
  }

  RewriteOutcome run() {
    Expr* root = t_.root();
    if (root) {
      visit(root);
      t_.set_root(root);
    }
    out_.depth = deepest_;
    return std::move(out_);
  }

  // The walk of one node, which is left in place (only for a walk that does not rewrite).
  RewriteOutcome run_on(Expr* node) {
    visit(node);
    out_.depth = deepest_;
    return std::move(out_);
  }

 private:
  Tree& t_;
  uint32_t prefix_len_;
  std::string_view inner_;
  // False: only records and violations are wanted, so no sandbox call is built; the walk
  // visits the same nodes in the same order either way.
  bool rewrite_;
  bool record_;  // false: not even the records, only the violation and the depth
  RewriteOutcome out_;
  NameScope comprehension_vars_;
  NameScope lambda_params_;
  support::DepthCounter depth_;
  // Comprehension iterables being visited, lambdas and comprehensions inside them included:
  // Python allows no assignment expression anywhere in one.
  uint32_t iterables_ = 0;
  bool stopped_ = false;  // a violation that ends the walk at once
  // How deep the node being visited stands in the rewritten expression, counted as Python's
  // compiler counts nested expressions (the whole is 1), and the deepest level reached.
  uint32_t level_ = 0;
  uint32_t deepest_ = 0;
  std::vector<std::string_view> names_;  // scratch for the checks of repeated names

  // ---- state ----

  void store_error(std::string message) {
    // A violation that ended the walk stays the one reported: the checks that run after a
    // visited child (a binder's name, a repeated name) must not replace it.
    if (stopped_) return;
    out_.error = std::move(message);
    out_.error_range.reset();
  }

  void stop_with(std::string message) {
    store_error(std::move(message));
    stopped_ = true;
  }

  void stop_too_deep(TextRange r) {
    // Same form as the parser's own depth error, pointing at where the too-deep node starts
    // (an empty range, so that the message never quotes a long stretch of the text).
    std::string display = std::string(kTooDeep) + " at byte range " + std::to_string(r.start) +
                          ".." + std::to_string(r.start);
    auto moved = rewrite_byte_ranges(display, inner_, prefix_len_);
    stop_with("Parse error: " + (moved.ok() ? *moved : display));
    const uint32_t at = std::min(corrected(r.start), static_cast<uint32_t>(inner_.size()));
    out_.error_range = support::ByteRange{at, at};
  }

  uint32_t corrected(uint32_t offset) const {
    return offset > prefix_len_ ? offset - prefix_len_ : 0;
  }

  // ---- levels of the rewritten expression ----

  void reach(uint32_t level) { deepest_ = std::max(deepest_, level); }

  // The node being visited becomes a sandbox call: its (start, end) tuple and the offsets in
  // it stand two levels below it.
  void sandbox_call_here() { reach(level_ + 2); }

  // Visits `slot` as a node `below` levels under the one being visited (the walk's own
  // recursion counts one).
  void visit_below(Expr*& slot, uint32_t below) {
    const uint32_t at = level_;
    level_ = at + below - 1;
    visit(slot);
    level_ = at;
  }

  // ---- building sandbox calls ----

  // Puts the node `make()` builds in `slot`, when rewriting.
  template <class Make>
  void replace(Expr*& slot, Make make) {
    if (rewrite_) slot = make();
  }

  Expr* helper_call(std::string_view name, std::vector<Expr*> args,
                    std::vector<Keyword> keywords, TextRange original) {
    const TextRange r{corrected(original.start), corrected(original.end)};
    std::vector<Expr*> all;
    all.reserve(args.size() + 3);
    all.push_back(t_.make_name("context", r));
    all.push_back(t_.make_name("source", r));
    all.push_back(t_.make_tuple({t_.make_int(r.start, r), t_.make_int(r.end, r)}, r, true));
    for (Expr* a : args) all.push_back(a);
    return t_.make_call(t_.make_name(std::string(name), r), std::move(all), std::move(keywords),
                        r);
  }

  Expr* string(std::string value, TextRange original) {
    return t_.make_string(std::move(value), TextRange{corrected(original.start), corrected(original.end)});
  }

  Expr* conversion(char c, TextRange r) {
    if (c == 'r' || c == 's' || c == 'a') return string(std::string(1, c), r);
    return t_.make_none(r);
  }

  // ---- the walk ----

  void visit_all(std::vector<Expr*>& xs) {
    for (Expr*& x : xs) visit(x);
  }

  void visit_opt(Expr*& slot) {
    if (slot) visit(slot);
  }

  void visit(Expr*& slot) {
    if (stopped_) return;
    support::DepthGuard guard(depth_);
    if (!guard.ok()) {
      stop_too_deep(slot->range);
      return;
    }
    const uint32_t parent_level = level_;
    reach(++level_);
    visit_node(slot);
    level_ = parent_level;
  }

  void visit_node(Expr*& slot) {
    Expr* e = slot;
    switch (e->kind()) {
      case ExprKind::BoolOp: visit_all(e->as<BoolOpExpr>()->values); break;
      case ExprKind::Named: named(slot); break;
      case ExprKind::BinOp: binary_chain(*e); break;
      case ExprKind::UnaryOp: visit(e->as<UnaryOpExpr>()->operand); break;
      case ExprKind::Lambda: lambda(*e->as<LambdaExpr>()); break;
      case ExprKind::If: {
        auto& x = *e->as<IfExpr>();
        visit(x.test);
        visit(x.body);
        visit(x.orelse);
        break;
      }
      case ExprKind::Dict:
        for (auto& item : e->as<DictExpr>()->items) {
          visit_opt(item.key);
          visit(item.value);
        }
        break;
      case ExprKind::Set: visit_all(e->as<SetExpr>()->elts); break;
      case ExprKind::List: visit_all(e->as<ListExpr>()->elts); break;
      case ExprKind::Tuple: visit_all(e->as<TupleExpr>()->elts); break;
      case ExprKind::ListComp: element_comprehension(*e->as<ListCompExpr>()); break;
      case ExprKind::SetComp: element_comprehension(*e->as<SetCompExpr>()); break;
      case ExprKind::Generator: element_comprehension(*e->as<GeneratorExpr>()); break;
      case ExprKind::DictComp: {
        auto& c = *e->as<DictCompExpr>();
        comprehension(c.generators, &c.key, &c.value);
        break;
      }
      case ExprKind::Compare:
        visit(e->as<CompareExpr>()->left);
        visit_all(e->as<CompareExpr>()->comparators);
        break;
      case ExprKind::Call: call(slot); break;
      case ExprKind::FString: fstring(slot); break;
      case ExprKind::TString: tstring(slot); break;
      case ExprKind::NumberLiteral:
        if (const size_t digits = excess_int_digits(*e)) store_error(long_int_message(digits));
        break;
      case ExprKind::StringLiteral:
      case ExprKind::BytesLiteral:
      case ExprKind::BooleanLiteral:
      case ExprKind::NoneLiteral:
      case ExprKind::EllipsisLiteral:
        break;
      case ExprKind::Attribute: {
        auto& a = *e->as<AttributeExpr>();
        sandbox_call_here();
        visit(a.value);
        replace(slot, [&] {
          return helper_call("attribute", {a.value, string(a.attr.id, e->range)}, {}, e->range);
        });
        break;
      }
      case ExprKind::Subscript: {
        auto& s = *e->as<SubscriptExpr>();
        sandbox_call_here();
        visit(s.value);
        visit(s.slice);
        replace(slot, [&] { return helper_call("subscript", {s.value, s.slice}, {}, e->range); });
        break;
      }
      case ExprKind::Starred: visit(e->as<StarredExpr>()->value); break;
      case ExprKind::Name: name(slot); break;
      case ExprKind::Slice: {
        auto& s = *e->as<SliceExpr>();
        sandbox_call_here();
        visit_opt(s.lower);
        visit_opt(s.upper);
        visit_opt(s.step);
        replace(slot, [&] {
          auto part = [&](Expr* x) { return x ? x : t_.make_none(e->range); };
          return helper_call("slice", {part(s.lower), part(s.upper), part(s.step)}, {}, e->range);
        });
        break;
      }
      case ExprKind::Await:
      case ExprKind::Yield:
      case ExprKind::YieldFrom:
      default:
        store_error("Validation Error: Unsupported expression: " + debug_render(t_, *e));
        break;
    }
  }

  // A chain of one operator level (walk.hpp) in a loop, its operands left to right. Link i
  // (the top is 0) stands i levels below the top, its side operand one more, and the chain
  // operand of the last link as deep as that.
  void binary_chain(Expr& top) {
    std::vector<Expr*> links = chain_links(top);
    const auto count = static_cast<uint32_t>(links.size());
    if (top.as<BinOpExpr>()->op == Operator::Pow) {
      for (uint32_t i = 0; i < count; ++i) visit_below(links[i]->as<BinOpExpr>()->left, i + 1);
      visit_below(links.back()->as<BinOpExpr>()->right, count);
      return;
    }
    visit_below(links.back()->as<BinOpExpr>()->left, count);
    for (uint32_t i = count; i-- > 0;) visit_below(links[i]->as<BinOpExpr>()->right, i + 1);
  }

  void name(Expr*& slot) {
    Expr* e = slot;
    const std::string& id = e->as<NameExpr>()->id;
    if (comprehension_vars_.contains(id) || lambda_params_.contains(id)) return;
    sandbox_call_here();
    if (record_) out_.used.push_back(RecordedName{id, e->range.start, e->range.end, {1, 1}});
    replace(slot, [&] { return helper_call("variable", {string(id, e->range)}, {}, e->range); });
  }

  // The text at `r` as written.
  std::string_view written(TextRange r) const {
    const std::string_view source = t_.source();
    return r.start <= r.end && r.end <= source.size() ? source.substr(r.start, r.length())
                                                      : std::string_view();
  }

  // A name that Python binds in the rewritten text. Names are NFKC already, so `ｖariable`
  // counts as `variable`, and `ｉf` would print as the keyword `if`.
  void check_binder(const std::string& id, TextRange r) {
    if (auto violation = binder_violation(id, written(r))) store_error(std::move(*violation));
  }

  // False, with the violation stored, for the constant Python never lets a name bind.
  bool check_not_constant(const std::string& id) {
    if (id != kConstantName) return true;
    store_error(std::string(kConstantBound) + id + "'");
    return false;
  }

  // A keyword argument's name: no keyword, and one the oldest Python reads.
  void check_keyword_name(const Identifier& name) {
    if (is_keyword(keyword_kind(name.id))) {
      store_error("Validation Error: Keyword cannot be used as a name: '" + name.id + "'");
    } else if (auto violation = unreadable_name(name.id, written(name.range))) {
      store_error(std::move(*violation));
    }
  }

  void named(Expr*& slot) {
    Expr* e = slot;
    auto& n = *e->as<NamedExpr>();
    reach(level_ + 1);  // the target
    visit(n.value);
    if (stopped_) return;
    const NameExpr* target = n.target ? n.target->as<NameExpr>() : nullptr;
    if (!target) {
      store_error("Validation Error: Named expression target must be a simple variable name");
      return;
    }
    if (iterables_ != 0) {
      store_error(std::string(kNamedInIterable));
      return;
    }
    if (!check_not_constant(target->id)) return;
    if (comprehension_vars_.contains(target->id)) {
      store_error("SyntaxError: assignment expression cannot rebind comprehension iteration variable '" +
                  target->id + "'");
      return;
    }
    if (lambda_params_.contains(target->id)) {
      store_error("SyntaxError: assignment expression cannot rebind lambda parameter '" +
                  target->id + "'");
      return;
    }
    sandbox_call_here();
    if (record_) {
      out_.assigned.push_back(
          RecordedName{target->id, n.target->range.start, n.target->range.end, {1, 1}});
    }
    replace(slot, [&] {
      return helper_call("assign", {string(target->id, n.target->range), n.value}, {}, e->range);
    });
  }

  void lambda(LambdaExpr& l) {
    std::vector<std::string> params;
    std::vector<TextRange> ranges;
    if (l.parameters) {
      Parameters& ps = *l.parameters;
      for (auto* group : {&ps.posonly, &ps.args, &ps.kwonly}) {
        for (Parameter& p : *group) visit_opt(p.default_value);
      }
      auto add = [&](const Parameter& p) {
        params.push_back(p.name.id);
        ranges.push_back(p.name.range);
      };
      for (const Parameter& p : ps.posonly) add(p);
      for (const Parameter& p : ps.args) add(p);
      if (ps.vararg) add(*ps.vararg);
      for (const Parameter& p : ps.kwonly) add(p);
      if (ps.kwarg) add(*ps.kwarg);
    }
    for (size_t i = 0; i < params.size(); ++i) check_binder(params[i], ranges[i]);
    if (l.parameters) {
      if (const std::string_view* twice = repeated_parameter(*l.parameters, names_)) {
        store_error("SyntaxError: duplicate argument '" + std::string(*twice) +
                    "' in function definition");
      }
    }
    ScopedNames scope(lambda_params_, params);
    visit(l.body);
  }

  // Names bound by one comprehension target: a name, or a tuple of such, recursively, each
  // tuple holding at most one starred name (`a, *rest`).
  // `level` is where the target stands in the rewritten expression; `ranges` gets the
  // range of each name.
  bool collect_targets(const Expr& target, std::vector<std::string>& names,
                       std::vector<TextRange>& ranges, uint32_t level, bool in_tuple) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) {
      stop_too_deep(target.range);
      return false;
    }
    reach(level);
    if (const auto* n = target.as<NameExpr>()) {
      names.push_back(n->id);
      ranges.push_back(target.range);
      return true;
    }
    if (const NameExpr* n = starred_name(target)) {
      if (!in_tuple) store_error(std::string(kBareStarredTarget));
      reach(level + 1);
      names.push_back(n->id);
      ranges.push_back(target.as<StarredExpr>()->value->range);
      return true;
    }
    if (const auto* t = target.as<TupleExpr>()) {
      if (auto violation = starred_targets_violation(*t)) store_error(std::move(*violation));
      for (const Expr* x : t->elts) {
        if (!collect_targets(*x, names, ranges, level + 1, true)) return false;
      }
      return true;
    }
    stop_with("Validation Error: Unsupported target type in comprehension: " + debug_render(t_, target));
    return false;
  }

  // Python evaluates the first iterable in the enclosing scope, so it is visited before the
  // targets come into scope: a bare name there would read the enclosing variable unsandboxed.
  // Later iterables, the conditions and the result see every target.
  void comprehension(std::vector<Comprehension>& gens, Expr** first, Expr** second) {
    for (const Comprehension& c : gens) {
      if (c.is_async) {
        store_error("Validation Error: Async comprehensions are not allowed for security reasons");
        return;
      }
    }
    std::vector<std::string> names;
    std::vector<TextRange> ranges;
    for (const Comprehension& c : gens) {
      if (!collect_targets(*c.target, names, ranges, level_ + 1, false)) return;
    }
    for (size_t i = 0; i < names.size(); ++i) check_binder(names[i], ranges[i]);
    if (gens.empty()) return;
    iterable(gens.front().iter);
    // The targets come into scope once for everything after the first iterable, so that
    // many clauses cost time in proportion to their number.
    ScopedNames scope(comprehension_vars_, names);
    for (size_t i = 0; i < gens.size(); ++i) {
      if (i != 0) iterable(gens[i].iter);
      visit_all(gens[i].ifs);
    }
    visit(*first);
    if (second) visit(*second);
  }

  void iterable(Expr*& slot) {
    ++iterables_;
    visit(slot);
    --iterables_;
  }

  template <class C>
  void element_comprehension(C& c) {
    comprehension(c.generators, &c.elt, nullptr);
  }

  void call(Expr*& slot) {
    Expr* e = slot;
    auto& c = *e->as<CallExpr>();
    sandbox_call_here();
    visit(c.func);
    visit_all(c.arguments.args);
    for (Keyword& k : c.arguments.keywords) {
      // A keyword argument binds its name in the call, so the constant is refused there too.
      if (k.arg && check_not_constant(k.arg->id)) check_keyword_name(*k.arg);
      visit(k.value);
    }
    if (const std::string_view* twice = repeated_keyword(c.arguments, names_)) {
      store_error("SyntaxError: keyword argument repeated: " + std::string(*twice));
    }
    replace(slot, [&] {
      std::vector<Expr*> args;
      args.reserve(c.arguments.args.size() + 1);
      args.push_back(c.func);
      for (Expr* a : c.arguments.args) args.push_back(a);
      return helper_call("call", std::move(args), std::move(c.arguments.keywords), e->range);
    });
  }

  // The expression of an f-string or t-string field, `below` levels under the string in the
  // rewritten expression. A self-documenting field is checked first, so that a refusal of
  // Python's own in it, met later, is the one reported; the starred check after its operand's.
  void field_expression(InterpolatedElement& field, uint32_t below, bool tstring, bool in_spec) {
    if (auto violation = debug_field_violation(t_, field, tstring, in_spec)) {
      store_error(std::move(*violation));
    }
    visit_below(field.expression, below);
    if (is_starred_field(field)) store_error(std::string(kStarredField));
  }

  // The text of a self-documenting field, as a string of the rewritten expression.
  Expr* debug_string(const InterpolatedElement& field) {
    const DebugText& d = *field.debug_text;
    return string(debug_text(t_, d), TextRange{d.leading.start, d.trailing.end});
  }

  // The format-specifier template of `field`; the nested fields' expressions are visited in
  // order and appended to `values`. They stand three levels under the string: in the field's
  // tuple and the format specifier's (f-strings), or in the `interpolation` call and the
  // specifier's `format` call (t-strings), whose method name is a level deeper still.
  std::string spec_text(InterpolatedElement& field, std::vector<Expr*>& values, bool tstring) {
    if (has_fields_two_formats_down(field)) store_error(nested_too_deeply(tstring));
    if (has_nested_fields(field)) reach(level_ + (tstring ? 4 : 3));
    for (InterpolatedElement& el : field.format_spec) {
      if (el.is_literal()) continue;
      field_expression(el, 3, tstring, true);
      values.push_back(el.expression);
    }
    return spec_template(field);
  }

  // Each field is a tuple argument of the `format` call: its value two levels under it.
  void fstring(Expr*& slot) {
    Expr* e = slot;
    sandbox_call_here();
    std::string templ;
    std::vector<Expr*> args;
    args.push_back(nullptr);  // the template, once complete
    for (StringPart& part : e->as<FStringExpr>()->parts) {
      if (part.kind != StringKind::FString) {
        append_format_text(templ, part.value);
        continue;
      }
      for (InterpolatedElement& el : part.elements) {
        if (el.is_literal()) {
          append_format_text(templ, el.literal);
          continue;
        }
        field_expression(el, 2, false, false);
        if (el.debug_text) append_format_text(templ, debug_text(t_, *el.debug_text));
        templ += "{}";
        Expr* spec;
        std::vector<Expr*> nested;
        std::string text = spec_text(el, nested, false);
        if (!rewrite_) continue;
        if (nested.empty()) {
          spec = string(std::move(text), el.range);
        } else {
          nested.insert(nested.begin(), string(std::move(text), el.range));
          spec = t_.make_tuple(std::move(nested), el.range, false);
        }
        args.push_back(t_.make_tuple(
            {el.expression, conversion(field_conversion(el), el.range), spec}, el.range, false));
      }
    }
    if (stopped_ || !rewrite_) return;
    args[0] = string(std::move(templ), e->range);
    slot = helper_call("format", std::move(args), {}, e->range);
  }

  // Each field is an `interpolation` call argument of the `template` call: its value two
  // levels under it, the call's offsets three.
  void tstring(Expr*& slot) {
    Expr* e = slot;
    sandbox_call_here();
    std::vector<Expr*> items;
    for (StringPart& part : e->as<TStringExpr>()->parts) {
      for (InterpolatedElement& el : part.elements) {
        if (el.is_literal()) {
          if (rewrite_) items.push_back(string(el.literal, el.range));
          continue;
        }
        reach(level_ + 3);
        field_expression(el, 2, true, false);
        Expr* spec;
        std::vector<Expr*> nested;
        std::string text = spec_text(el, nested, true);
        if (!rewrite_) continue;
        // Python's Template holds the text before the interpolation, as literal text.
        if (el.debug_text) items.push_back(debug_string(el));
        if (nested.empty()) {
          spec = string(std::move(text), el.range);
        } else {
          Expr* method = t_.make_attribute(string(std::move(text), el.range), "format", el.range);
          spec = t_.make_call(method, std::move(nested), {}, el.range);
        }
        items.push_back(helper_call(
            "interpolation",
            {el.expression, string("", el.range), conversion(field_conversion(el), el.range),
             spec},
            {},
            el.range));
      }
    }
    if (stopped_ || !rewrite_) return;
    slot = helper_call("template", std::move(items), {}, e->range);
  }
};

// The caller's text inside the wrapped source: `prefix_len` bytes before it, two after.
std::string_view wrapped_inner(const Tree& tree, uint32_t prefix_len) {
  std::string_view source = tree.source();
  return source.size() >= prefix_len + 2
             ? source.substr(prefix_len, source.size() - prefix_len - 2)
             : std::string_view();
}

}  // namespace

RewriteOutcome rewrite_for_sandbox(Tree& tree, uint32_t prefix_len) {
  return Rewriter(tree, prefix_len, wrapped_inner(tree, prefix_len), true, {}).run();
}

RewriteOutcome check_for_sandbox(Tree& tree, uint32_t prefix_len, RewriteOutcome storage) {
  return Rewriter(tree, prefix_len, wrapped_inner(tree, prefix_len), false, std::move(storage))
      .run();
}

RewriteOutcome measure_for_sandbox(Tree& tree, uint32_t prefix_len) {
  return Rewriter(tree, prefix_len, wrapped_inner(tree, prefix_len), false, {}, false).run();
}

RewriteOutcome check_node_for_sandbox(Tree& tree, Expr& node, RewriteOutcome storage) {
  const uint32_t start = node.range.start;
  const std::string_view text = tree.source().substr(start, node.range.length());
  return Rewriter(tree, start, text, false, std::move(storage)).run_on(&node);
}

}  // namespace velto::safe_eval
