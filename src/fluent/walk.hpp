#pragma once
// Visits the inline expressions of a Fluent syntax tree, so that a pass that looks for
// references, variables or literals need not spell out where expressions nest.
//
// Contract:
//   - walk(root, visit) calls visit(const InlineExpression&) on every inline expression under
//     `root` (a Pattern, an Expression or an InlineExpression), in source order and parent
//     first: a placeable's expression (a select's selector), then its children: call
//     arguments (positional, then the values of named ones), the expression a Placeable
//     holds, and after a selector the patterns of the variants in order. Text elements,
//     identifiers and variant keys are not visited; absent boxes (a placeable without an
//     expression, a term reference without arguments) are skipped. Only function and term
//     references have arguments, and only a Placeable has an expression.
//   - visit returns void, or bool: false stops the walk at once (Walked::Stopped).
//   - Every expression and every inline expression on the path from the root is one level;
//     a tree nested deeper than `max_depth` levels ends the walk with Walked::TooDeep, never a
//     stack overflow. The expressions up to that point have been visited. Trees from the
//     parser or the JSON form stay far below the default limit (the parser's deepest, 127
//     nested placeables, take 254 levels).
//
// For a pass that keeps state per nesting level (a compiler, a resolver), the tree's own
// switches stay clearer than a visitor; such passes hold a support::DepthGuard per level.

#include <type_traits>

#include "fluent/ast.hpp"
#include "support/depth_guard.hpp"

namespace velto::fluent {

enum class Walked : uint8_t { Finished, Stopped, TooDeep };

namespace walk_detail {

template <class F>
class Walker {
 public:
  Walker(F& visit, uint32_t max_depth) : visit_(visit), depth_(max_depth) {}

  Walked end() const { return end_; }

  bool pattern(const Pattern& p) {
    for (const PatternElement& element : p.elements) {
      if (element.is_placeable && element.expression && !expression(*element.expression)) return false;
    }
    return true;
  }

  bool expression(const Expression& e) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) return too_deep();
    if (!inline_expression(e.inline_expression)) return false;
    if (!e.is_select) return true;
    for (const Variant& variant : e.variants) {
      if (!pattern(variant.value)) return false;
    }
    return true;
  }

  bool inline_expression(const InlineExpression& e) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) return too_deep();
    if constexpr (std::is_void_v<std::invoke_result_t<F&, const InlineExpression&>>) {
      visit_(e);
    } else if (!visit_(e)) {
      end_ = Walked::Stopped;
      return false;
    }
    using Kind = InlineExpression::Kind;
    if ((e.kind == Kind::FunctionReference || e.kind == Kind::TermReference) && e.arguments) {
      for (const InlineExpression& argument : e.arguments->positional) {
        if (!inline_expression(argument)) return false;
      }
      for (const NamedArgument& argument : e.arguments->named) {
        if (!inline_expression(argument.value)) return false;
      }
    }
    if (e.kind == Kind::Placeable && e.expression) return expression(*e.expression);
    return true;
  }

 private:
  bool too_deep() {
    end_ = Walked::TooDeep;
    return false;
  }

  F& visit_;
  support::DepthCounter depth_;
  Walked end_ = Walked::Finished;
};

}  // namespace walk_detail

template <class F>
Walked walk(const Pattern& root, F&& visit, uint32_t max_depth = support::kDefaultMaxDepth) {
  walk_detail::Walker<std::remove_reference_t<F>> w(visit, max_depth);
  w.pattern(root);
  return w.end();
}

template <class F>
Walked walk(const Expression& root, F&& visit, uint32_t max_depth = support::kDefaultMaxDepth) {
  walk_detail::Walker<std::remove_reference_t<F>> w(visit, max_depth);
  w.expression(root);
  return w.end();
}

template <class F>
Walked walk(const InlineExpression& root, F&& visit, uint32_t max_depth = support::kDefaultMaxDepth) {
  walk_detail::Walker<std::remove_reference_t<F>> w(visit, max_depth);
  w.inline_expression(root);
  return w.end();
}

}  // namespace velto::fluent
