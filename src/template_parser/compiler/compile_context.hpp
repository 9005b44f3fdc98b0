#pragma once
// What the compiler's steps share while they walk a template. Every value goes straight
// into one ValueWriter as its Python source; a failure discards what was written.
//
// The bodies of plain elements are walked with an explicit stack (their values are written
// inline, so they nest without brackets in the generated source). Every other body (of a
// component, slot, fill or control-flow branch) becomes a list inside a call, so its
// compilation recurses; each such level opens at least two brackets, and since Python
// accepts at most 200 nested brackets, that recursion is cut short long before it could
// exhaust a thread's stack.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/compiler/compile_error.hpp"
#include "template_parser/lang/value_writer.hpp"

namespace velto::template_parser::compiler {

// The deepest bracket nesting CPython's tokenizer accepts.
inline constexpr uint32_t kMaxPythonBracketDepth = 200;
// Bodies may nest this deep in all: well beyond what the parser accepts.
inline constexpr uint32_t kMaxBodyDepth = 1000;

// The compiler reads the template it is given and never changes it; the nodes it makes
// (control-flow wrappers around a tag) live in the context until the element they were made
// for is compiled (or, when its body is left for the walk, until the compilation ends).
using Status = CompileResult<support::Unit>;

// The body of a plain element (borrowed), left for the caller's walk, and the tag name its
// end tag is written with (a view of the template).
struct OpenBody {
  const ast::List<ast::TemplateElement>* elements;
  std::string_view end_name;
};

// One body being walked: its elements, the next one to compile, and the name of the end
// tag written when it is done (none for a body that is a list of its own).
struct BodyLevel {
  const ast::List<ast::TemplateElement>* elements;
  size_t next = 0;
  std::string_view end_name;
  bool has_end_tag = false;
};

// "</name>", merged with the texts around it.
inline void write_end_tag(lang::ValueWriter& out, std::string_view name) {
  out.text("</");
  out.text(name);
  out.text(">");
}

struct CompileContext {
  lang::ValueWriter out;
  uint32_t body_depth = 0;  // bodies open around the current one
  uint32_t brackets = 1;    // brackets open around the current body's values
  std::deque<ast::TemplateElement> made;  // never moves an element
  std::vector<BodyLevel> levels;          // of every body being walked, innermost last
};

// Writes a body that becomes a list inside a call, nested `added_brackets` deeper than the
// body being compiled: its values, adjacent texts merged.
Status compile_nested_body(CompileContext& ctx, const ast::Template& body,
                           uint32_t added_brackets);

// The refusal of a template whose generated source Python could not read.
support::Err<TemplateCompileError> too_many_brackets_error();

}  // namespace velto::template_parser::compiler
