#pragma once
// The compiler core: a parsed Template becomes the list of values that `generate_template()`
// returns: runs of literal HTML text (triple-quoted strings) and calls of the runtime node
// classes (ExprNode, IfNode, ForNode, SlotNode, FillNode, ComponentNode, ElementAttrsNode,
// ElementKeyNode). Every call begins with the bare identifier `source` and a (start, end)
// span of UTF-8 byte offsets into the template text.

#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/compiler/compile_context.hpp"
#include "template_parser/lang/py_value.hpp"

namespace velto::template_parser::compiler {

// Compiles the whole template. The result always renders to source that CPython accepts: a
// template nested so deeply that it would not is refused.
CompileResult<std::vector<lang::PyValue>> compile_template_nodes(const ast::Template& tpl);

// Brackets open at the deepest point of `values` rendered as one list (the list's own
// bracket included).
uint32_t rendered_bracket_depth(const std::vector<lang::PyValue>& values);

}  // namespace velto::template_parser::compiler
