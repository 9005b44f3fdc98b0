#pragma once
// Depth-first walk over the elements of a template body in document order, with an explicit
// stack: bodies nest as deep as the template does, so the checks never recurse.

#include <vector>

#include "template_parser/ast/syntax_tree.hpp"

namespace velto::template_parser::rules {

// What the visitor wants after an element: go on, enter a body (with the state its
// elements are visited with), or stop the walk.
template <class State>
struct WalkStep {
  enum Kind { Next, Descend, Stop } kind = Next;
  const ast::Template* body = nullptr;
  State state{};

  static WalkStep next() { return {}; }
  static WalkStep stop() { return {Stop}; }
  static WalkStep descend(const ast::Template* body, State state) {
    return {Descend, body, std::move(state)};
  }
};

// visit(element, state) -> WalkStep<State>, called for every element reached. The level being
// walked is kept apart from the stack of the levels around it, so that a walk that never
// descends allocates nothing.
template <class State, class Visit>
void walk_elements(const ast::List<ast::TemplateElement>& elements, State root, Visit&& visit) {
  struct Level {
    const ast::List<ast::TemplateElement>* elements;
    size_t next;
    State state;
  };
  Level level{&elements, 0, std::move(root)};
  std::vector<Level> outer;
  while (true) {
    if (level.next == level.elements->size()) {
      if (outer.empty()) return;
      level = std::move(outer.back());
      outer.pop_back();
      continue;
    }
    const ast::TemplateElement& element = (*level.elements)[level.next++];
    WalkStep<State> step = visit(element, static_cast<const State&>(level.state));
    if (step.kind == WalkStep<State>::Stop) return;
    if (step.kind == WalkStep<State>::Descend) {
      outer.push_back(std::move(level));
      level = Level{&step.body->elements, 0, std::move(step.state)};
    }
  }
}

}  // namespace velto::template_parser::rules
