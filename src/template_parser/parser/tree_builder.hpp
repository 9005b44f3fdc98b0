#pragma once
// The tree builder: turns the grammar's flat element sequence into a nested Template with
// a stack of open elements, and parses nested templates written in attribute values.

#include <string_view>
#include <vector>

#include "template_parser/parser/context.hpp"

namespace velto::template_parser::parser {

// Builds the Template of `ctx.text` (the whole source, or an attribute's fragment). `bound`,
// when given, receives every name bound in it, in document order: each node's introduced
// variables, then the bindings recorded for its attributes.
ParseResult<ast::Template> build_template(const ParseContext& ctx,
                                          std::vector<ast::Token>* bound = nullptr);

// Parses the fragment `value_token` (absolute positions) as a nested template that shares
// the context's rules, back end, source and nested-template bindings; `bound` as above.
ParseResult<ast::Template> parse_nested_template(const ast::Token& value_token,
                                                 const ParseContext& ctx,
                                                 std::vector<ast::Token>* bound = nullptr);

}  // namespace velto::template_parser::parser
