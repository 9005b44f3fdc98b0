#pragma once
// The compiler core: a parsed Template becomes the list of values that `generate_template()`
// returns, written as Python source as the template is walked: runs of literal HTML text (triple-quoted strings) and calls of the runtime node
// classes (ExprNode, IfNode, ForNode, SlotNode, FillNode, ComponentNode, ElementAttrsNode,
// ElementKeyNode). Every call begins with the bare identifier `source` and a (start, end)
// span of UTF-8 byte offsets into the template text.

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/compiler/compile_context.hpp"

namespace velto::template_parser::compiler {

// Compiles the whole template into the Python list of its values, adjacent texts merged.
// The result is always source that CPython accepts: a template nested so deeply that it
// would not is refused. The source is written into `storage`, whose room is reused.
CompileResult<lang::SourceBuffer> compile_template_nodes(const ast::Template& tpl,
                                                         lang::SourceBuffer storage = {});

}  // namespace velto::template_parser::compiler
