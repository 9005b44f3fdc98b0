#pragma once
// Attributes that cannot be written as literal tag text become calls of the runtime
// attribute classes StaticHtmlAttr, ExprHtmlAttr and TemplateHtmlAttr:
//   Class(source, (start, end,), """name""", value, ("used", ...,))
// where the value is the inner value, True for a bare or empty value, the body of a
// template fragment, or the binding of a `<y-fill data=...>`.

#include <string_view>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/compiler/compile_error.hpp"
#include "template_parser/lang/py_value.hpp"

namespace velto::template_parser::compiler {

// The attribute call with the given class name; it cannot fail.
lang::PyValue compile_attribute(std::string_view class_name, const ast::HtmlAttr& attr);

// Fails as compile_attribute_list would, without compiling anything.
CompileResult<support::Unit> check_attribute_kinds(const std::vector<ast::HtmlAttr>& attrs);

// Each attribute compiled with the class of its kind, in order; a `#y-*` (meta) attribute
// fails the whole list.
CompileResult<std::vector<lang::PyValue>> compile_attribute_list(
    const std::vector<ast::HtmlAttr>& attrs);

}  // namespace velto::template_parser::compiler
