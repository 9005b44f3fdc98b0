#pragma once
// Names bound inside nested templates of attribute values, recorded per attribute for the
// scope rules of the enclosing template.

#include <vector>

#include "template_parser/parser/context.hpp"

namespace velto::template_parser::parser {

// Every token bound anywhere in `tmpl`, in document order: each node's introduced
// variables, then the bindings recorded for its attributes, then those of its body.
std::vector<ast::Token> collect_introduced_variables(const ast::Template& tmpl,
                                                     const ParseContext& ctx);

// Stores `tokens` under the attribute span, replacing an earlier entry.
void record_nested_template_bindings(const ParseContext& ctx, uint32_t attribute_start,
                                     uint32_t attribute_end, std::vector<ast::Token> tokens);

// The tokens recorded for an attribute span (empty when none).
const std::vector<ast::Token>& nested_template_bindings(const ParseContext& ctx,
                                                        uint32_t attribute_start,
                                                        uint32_t attribute_end);

}  // namespace velto::template_parser::parser
