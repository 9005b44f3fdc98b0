#pragma once
// The tree builder: turns the grammar's flat element sequence into a nested Template with
// a stack of open elements, and parses nested templates written in attribute values.

#include <string_view>

#include "template_parser/parser/context.hpp"

namespace velto::template_parser::parser {

// Builds the Template of `ctx.text` (the whole source, or an attribute's fragment).
ParseResult<ast::Template> build_template(const ParseContext& ctx);

// Parses the fragment `value_token` (absolute positions) as a nested template that shares
// the context's rules, back end, source and nested-template bindings.
ParseResult<ast::Template> parse_nested_template(const ast::Token& value_token,
                                                 const ParseContext& ctx);

}  // namespace velto::template_parser::parser
