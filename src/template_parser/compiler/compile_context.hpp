#pragma once
// What the compiler's recursive steps share: the nesting bound of the walk over bodies.
// Element, component, slot/fill and control-flow compilers call compile_body on every body
// they meet, so the walk recurses once per level of the template.

#include <cstdint>
#include <vector>

#include "support/depth_guard.hpp"
#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/compiler/compile_error.hpp"
#include "template_parser/lang/py_value.hpp"

namespace velto::template_parser::compiler {

// Bodies may nest this deep: well beyond what the parser accepts, and still shallow enough
// for small thread stacks. Plain elements nest without brackets in the generated source,
// so they are the only bodies that come near it.
inline constexpr uint32_t kMaxBodyDepth = 1000;

struct CompileContext {
  support::DepthCounter depth{kMaxBodyDepth};
};

// The merged values of one body (a root template or the body of a node).
CompileResult<std::vector<lang::PyValue>> compile_body(CompileContext& ctx, ast::Template body);

}  // namespace velto::template_parser::compiler
