// print_sandboxed: the text of the rewritten expression printed straight from the parsed tree,
// with no sandbox node built.

#include <algorithm>
#include <charconv>
#include <string>
#include <string_view>
#include <vector>

#include "pysyntax/expression_printer.hpp"
#include "pysyntax/printer.hpp"
#include "pysyntax/tokens.hpp"
#include "safe_eval/rewriting.hpp"
#include "safe_eval/sandbox_names.hpp"
#include "support/ascii.hpp"

namespace velto::safe_eval {

namespace {

using namespace velto::pysyntax;
using namespace velto::safe_eval::detail;

// Prints the text that print_expression gives for the tree the Rewriter makes, straight from
// the parsed tree: each sandbox call is written where its node stands, with no node built.
// The scopes follow the Rewriter's, so the same names stay plain. It gives up (false from
// expr()) at every construct the Rewriter rejects and at nesting beyond its own limit; the
// caller then runs the Rewriter, which reports exactly what it always has.
class SandboxPrinter final : public ExpressionPrinter {
 public:
  // Well below the limits of the Rewriter and of the printer over its (taller) tree.
  static constexpr uint32_t kMaxDepth = 250;

  // Prints into `storage`, whose capacity it keeps.
  SandboxPrinter(const Tree& tree, uint32_t prefix_len, std::string storage)
      : ExpressionPrinter(tree, kMaxDepth), prefix_len_(prefix_len) {
    out = std::move(storage);
    out.clear();
    // Every name and access grows by a call of about forty bytes.
    out.reserve(tree.source().size() * 8 + 64);
  }

 private:
  uint32_t prefix_len_;
  NameScope comprehension_vars_;
  NameScope lambda_params_;
  uint32_t iterables_ = 0;  // comprehension iterables being printed, as the Rewriter counts them
  std::vector<std::string_view> names_;  // scratch for the checks of repeated names

  uint32_t corrected(uint32_t offset) const {
    return offset > prefix_len_ ? offset - prefix_len_ : 0;
  }

  // "name(context, source, (start, end)" of a sandbox call, in one append; the caller adds
  // the arguments and ")". A call binds as tightly as any context here asks, but an atom.
  bool open_call(std::string_view name, TextRange original, int ctx) {
    char buf[kCallHead];
    out.append(buf, call_head(buf, name, original, ctx));
    return true;
  }
  // Longest head: "(", the longest sandbox name, the fixed arguments and two offsets.
  static constexpr size_t kCallHead = 1 + 13 + 19 + 2 * 10 + 2 + 1;
  size_t call_head(char* buf, std::string_view name, TextRange original, int ctx) const {
    constexpr std::string_view kFixed = "(context, source, (";
    char* p = buf;
    if (ctx > kPrimary) *p++ = '(';
    p = std::copy(name.begin(), name.end(), p);
    p = std::copy(kFixed.begin(), kFixed.end(), p);
    // Each offset is a 32-bit number: at most 10 digits.
    p = std::to_chars(p, p + 10, corrected(original.start)).ptr;
    *p++ = ',';
    *p++ = ' ';
    p = std::to_chars(p, p + 10, corrected(original.end)).ptr;
    *p++ = ')';
    return static_cast<size_t>(p - buf);
  }
  // The whole `variable` call of a name read. An ASCII identifier prints in single quotes
  // with nothing escaped, so a short one is written in one append.
  void variable_call(const std::string& id, TextRange original, int ctx) {
    constexpr size_t kShortName = 64;
    if (id.size() > kShortName || !support::is_ascii_text(id)) {
      open_call("variable", original, ctx);
      string_arg(id);
      close_call(ctx);
      return;
    }
    char buf[kCallHead + kShortName + 6];
    char* p = buf + call_head(buf, "variable", original, ctx);
    *p++ = ',';
    *p++ = ' ';
    *p++ = '\'';
    p = std::copy(id.begin(), id.end(), p);
    *p++ = '\'';
    *p++ = ')';
    if (ctx > kPrimary) *p++ = ')';
    out.append(buf, static_cast<size_t>(p - buf));
  }
  bool close_call(int ctx) {
    out.push_back(')');
    if (ctx > kPrimary) out.push_back(')');
    return true;
  }
  bool arg(const Expr& e) {
    s(", ");
    return expr(e, kNamed);
  }
  void string_arg(std::string_view value) {
    s(", ");
    append_python_string_repr(out, value);
  }
  void conversion_arg(char c) {
    if (c == 'r' || c == 's' || c == 'a') {
      string_arg(std::string_view(&c, 1));
    } else {
      s(", None");
    }
  }

  bool in_scope(const std::string& id) const {
    return comprehension_vars_.contains(id) || lambda_params_.contains(id);
  }
  // A binder the Rewriter refuses.
  static bool refused_binder(const std::string& id) { return binder_violation(id).has_value(); }

  bool print_instead(const Expr& e, int ctx, bool& ok) override {
    switch (e.kind()) {
      case ExprKind::Name: {
        const std::string& id = e.as<NameExpr>()->id;
        if (in_scope(id)) return false;
        variable_call(id, e.range, ctx);
        return true;
      }
      case ExprKind::Attribute: {
        const auto& a = *e.as<AttributeExpr>();
        open_call("attribute", e.range, ctx);
        ok = arg(*a.value);
        string_arg(a.attr.id);
        close_call(ctx);
        return true;
      }
      case ExprKind::Subscript: {
        const auto& x = *e.as<SubscriptExpr>();
        open_call("subscript", e.range, ctx);
        ok = arg(*x.value) && arg(*x.slice) && close_call(ctx);
        return true;
      }
      case ExprKind::Slice: {
        const auto& x = *e.as<SliceExpr>();
        open_call("slice", e.range, ctx);
        for (const Expr* part : {x.lower, x.upper, x.step}) {
          if (!part) {
            s(", None");
          } else if (!arg(*part)) {
            ok = false;
            return true;
          }
        }
        close_call(ctx);
        return true;
      }
      case ExprKind::NumberLiteral:
        if (excess_int_digits(e) == 0) return false;
        ok = false;
        return true;
      case ExprKind::Call: ok = call(e, ctx); return true;
      case ExprKind::Named: ok = named(e, ctx); return true;
      case ExprKind::FString: ok = fstring(e, ctx); return true;
      case ExprKind::TString: ok = tstring(e, ctx); return true;
      case ExprKind::Await:
      case ExprKind::Yield:
      case ExprKind::YieldFrom:
      case ExprKind::IpyEscapeCommand:
        ok = false;
        return true;
      default:
        return false;
    }
  }

  bool print_body_instead(const Expr& e, bool& ok) override {
    switch (e.kind()) {
      case ExprKind::Lambda: ok = lambda(*e.as<LambdaExpr>()); return true;
      case ExprKind::ListComp: {
        const auto& c = *e.as<ListCompExpr>();
        ok = comprehension("[", c.generators, c.elt, nullptr, "]");
        return true;
      }
      case ExprKind::SetComp: {
        const auto& c = *e.as<SetCompExpr>();
        ok = comprehension("{", c.generators, c.elt, nullptr, "}");
        return true;
      }
      case ExprKind::DictComp: {
        const auto& c = *e.as<DictCompExpr>();
        ok = comprehension("{", c.generators, c.key, c.value, "}");
        return true;
      }
      case ExprKind::Generator: {
        const auto& c = *e.as<GeneratorExpr>();
        ok = comprehension("", c.generators, c.elt, nullptr, "");
        return true;
      }
      default:
        return false;
    }
  }

  bool call(const Expr& e, int ctx) {
    const auto& c = *e.as<CallExpr>();
    for (const Keyword& k : c.arguments.keywords) {
      if (k.arg && (k.arg->id == kConstantName || is_keyword(keyword_kind(k.arg->id)) ||
                    newer_than_oldest_python(k.arg->id))) {
        return false;
      }
    }
    if (repeated_keyword(c.arguments, names_)) return false;
    open_call("call", e.range, ctx);
    if (!arg(*c.func)) return false;
    for (const Expr* a : c.arguments.args) {
      if (!arg(*a)) return false;
    }
    for (const Keyword& k : c.arguments.keywords) {
      s(", ");
      if (!keyword(k)) return false;
    }
    return close_call(ctx);
  }

  bool named(const Expr& e, int ctx) {
    const auto& n = *e.as<NamedExpr>();
    const NameExpr* target = n.target ? n.target->as<NameExpr>() : nullptr;
    if (!target || iterables_ != 0 || target->id == kConstantName ||
        comprehension_vars_.contains(target->id) || lambda_params_.contains(target->id)) {
      return false;
    }
    open_call("assign", e.range, ctx);
    string_arg(target->id);
    return arg(*n.value) && close_call(ctx);
  }

  // ", expression" for each nested field of a format spec.
  bool nested_fields(const InterpolatedElement& field) {
    for (const InterpolatedElement& el : field.format_spec) {
      if (el.is_literal()) continue;
      if (is_starred_field(el)) return false;
      s(", ");
      if (!expr(*el.expression, kTest)) return false;
    }
    return true;
  }

  bool fstring(const Expr& e, int ctx) {
    const auto& parts = e.as<FStringExpr>()->parts;
    std::string templ;
    for (const StringPart& part : parts) {
      if (part.kind != StringKind::FString) {
        append_format_text(templ, part.value);
        continue;
      }
      for (const InterpolatedElement& el : part.elements) {
        if (el.is_literal()) {
          append_format_text(templ, el.literal);
          continue;
        }
        if (refuses_debug_field(tree(), el, false)) return false;
        if (el.debug_text) append_format_text(templ, debug_text(tree(), *el.debug_text));
        templ += "{}";
      }
    }
    open_call("format", e.range, ctx);
    string_arg(templ);
    for (const StringPart& part : parts) {
      if (part.kind != StringKind::FString) continue;
      for (const InterpolatedElement& el : part.elements) {
        if (el.is_literal()) continue;
        if (is_starred_field(el) || has_fields_two_formats_down(el)) return false;
        // The field's tuple (expression, conversion, spec), a call argument.
        s(", (");
        if (!expr(*el.expression, kTest)) return false;
        conversion_arg(field_conversion(el));
        if (has_nested_fields(el)) {
          s(", (");
          append_python_string_repr(out, spec_template(el));
          if (!nested_fields(el)) return false;
          s(")");
        } else {
          string_arg(spec_template(el));
        }
        s(")");
      }
    }
    return close_call(ctx);
  }

  bool tstring(const Expr& e, int ctx) {
    open_call("template", e.range, ctx);
    for (const StringPart& part : e.as<TStringExpr>()->parts) {
      for (const InterpolatedElement& el : part.elements) {
        if (el.is_literal()) {
          string_arg(el.literal);
          continue;
        }
        if (is_starred_field(el) || has_fields_two_formats_down(el) ||
            refuses_debug_field(tree(), el, true)) {
          return false;
        }
        // Python's Template holds the text before the interpolation, as literal text.
        if (el.debug_text) string_arg(debug_text(tree(), *el.debug_text));
        s(", ");
        open_call("interpolation", el.range, kNamed);
        if (!arg(*el.expression)) return false;
        s(", ''");
        conversion_arg(field_conversion(el));
        s(", ");
        append_python_string_repr(out, spec_template(el));
        if (has_nested_fields(el)) {
          // `'spec'.format(field, ...)`: a plain method call; a sole generator argument
          // goes bare, as for any call.
          const size_t count =
              std::count_if(el.format_spec.begin(), el.format_spec.end(),
                            [](const InterpolatedElement& x) { return !x.is_literal(); });
          s(".format(");
          bool first = true;
          for (const InterpolatedElement& x : el.format_spec) {
            if (x.is_literal()) continue;
            if (is_starred_field(x)) return false;
            if (!first) s(", ");
            first = false;
            allow_bare_generator(count == 1);
            if (!expr(*x.expression, kNamed)) return false;
          }
          s(")");
        }
        close_call(kNamed);
      }
    }
    return close_call(ctx);
  }

  bool lambda(const LambdaExpr& l) {
    std::vector<std::string> params;
    if (l.parameters) {
      const Parameters& ps = *l.parameters;
      for (const Parameter& p : ps.posonly) params.push_back(p.name.id);
      for (const Parameter& p : ps.args) params.push_back(p.name.id);
      if (ps.vararg) params.push_back(ps.vararg->name.id);
      for (const Parameter& p : ps.kwonly) params.push_back(p.name.id);
      if (ps.kwarg) params.push_back(ps.kwarg->name.id);
    }
    for (const std::string& p : params) {
      if (refused_binder(p)) return false;
    }
    if (l.parameters && repeated_parameter(*l.parameters, names_)) return false;
    s("lambda");
    if (l.parameters && !l.parameters->empty()) {
      s(" ");
      if (!parameters(*l.parameters)) return false;  // defaults, in the enclosing scope
    }
    s(": ");
    ScopedNames scope(lambda_params_, params);
    return expr(*l.body, kTest);
  }

  // Names bound by one comprehension target; false for a target the Rewriter refuses.
  bool collect_targets(const Expr& target, std::vector<std::string>& names, uint32_t depth) {
    if (depth > kMaxDepth) return false;
    if (const auto* n = target.as<NameExpr>()) {
      names.push_back(n->id);
      return true;
    }
    if (const NameExpr* n = starred_name(target)) {
      if (depth == 0) return false;  // a star outside a tuple
      names.push_back(n->id);
      return true;
    }
    if (const auto* t = target.as<TupleExpr>()) {
      if (starred_targets_violation(*t)) return false;
      for (const Expr* x : t->elts) {
        if (!collect_targets(*x, names, depth + 1)) return false;
      }
      return true;
    }
    return false;
  }

  bool iterable(const Expr& e) {
    ++iterables_;
    const bool ok = expr(e, kOr);
    --iterables_;
    return ok;
  }

  // `open` element clauses `close`, the scopes as the Rewriter has them: the first iterable
  // reads the enclosing scope, everything else sees the targets bound. The targets enter
  // each scope once, not once per clause, so that many clauses stay linear.
  bool comprehension(const char* open, const std::vector<Comprehension>& gens, const Expr* first,
                     const Expr* second, const char* close) {
    std::vector<std::string> names;
    for (const Comprehension& c : gens) {
      if (c.is_async) return false;
    }
    for (const Comprehension& c : gens) {
      if (!collect_targets(*c.target, names, 0)) return false;
    }
    for (const std::string& n : names) {
      if (refused_binder(n)) return false;
    }
    if (gens.empty()) return false;
    s(open);
    {
      // The element, then the first target.
      ScopedNames scope(comprehension_vars_, names);
      if (!expr(*first, second ? kTest : kNamed)) return false;
      if (second) {
        s(": ");
        if (!expr(*second, kTest)) return false;
      }
      s(" for ");
      if (!expr(*gens.front().target, kTop)) return false;
    }
    s(" in ");
    if (!iterable(*gens.front().iter)) return false;
    ScopedNames scope(comprehension_vars_, names);
    for (size_t i = 0; i < gens.size(); ++i) {
      const Comprehension& c = gens[i];
      if (i != 0) {
        s(" for ");
        if (!expr(*c.target, kTop)) return false;
        s(" in ");
        if (!iterable(*c.iter)) return false;
      }
      for (const Expr* cond : c.ifs) {
        s(" if ");
        if (!expr(*cond, kOr)) return false;
      }
    }
    s(close);
    return true;
  }
};

}  // namespace

bool print_sandboxed(const Tree& tree, uint32_t prefix_len, std::string& out) {
  const Expr* root = tree.root();
  if (!root) return false;
  SandboxPrinter printer(tree, prefix_len, std::move(out));
  const bool printed = printer.expr(*root, ExpressionPrinter::kTop);
  out = std::move(printer.out);
  if (!printed) out.clear();
  return printed;
}

}  // namespace velto::safe_eval
