#pragma once
// The compiler's walk over the inline expressions of a Fluent tree (fluent/walk.hpp: `root` is
// a Pattern, an Expression or an InlineExpression), for trees from the parser or the stored
// JSON form.
//
// Contract: both bound nesting far below the walk's depth limit, so a tree that reaches it is
// a broken invariant (invariant_failure), not an input error. Returns false when `visit`
// stopped the walk, true when it finished.

#include "fluent/walk.hpp"
#include "i18n/compiler/source.hpp"

namespace velto::i18n::compiler {

template <class Node, class F>
bool walk_fluent(const Node& root, F&& visit) {
  fluent::Walked end = fluent::walk(root, visit);
  if (end == fluent::Walked::TooDeep) invariant_failure("Fluent nesting exceeds the walk's limit");
  return end == fluent::Walked::Finished;
}

}  // namespace velto::i18n::compiler
