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
#include "template_parser/lang/value_writer.hpp"

namespace velto::template_parser::compiler {

// Writes the attribute call with the given class name; it cannot fail.
void write_attribute(lang::ValueWriter& out, std::string_view class_name,
                     const ast::HtmlAttr& attr);

// The class of an attribute's kind; null for a `#y-*` (meta) attribute.
const char* attribute_class(ast::HtmlAttrKind kind);

// Fails as compiling the attributes with the classes of their kinds would: a `#y-*` (meta)
// attribute fails the whole list.
CompileResult<support::Unit> check_attribute_kinds(std::span<const ast::HtmlAttr> attrs);

// Writes the tuple of the attributes, each compiled with the class of its kind, in order;
// meta attributes are left out (check_attribute_kinds refuses them first where they may not
// stand).
void write_attribute_tuple(lang::ValueWriter& out, std::span<const ast::HtmlAttr> attrs);

}  // namespace velto::template_parser::compiler
