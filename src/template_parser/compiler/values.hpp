#pragma once
// Small builders for the values every runtime call carries: the leading `source`, the
// (start, end) span and tuples of variable names.

#include <cstdint>
#include <string>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/lang/py_value.hpp"

namespace velto::template_parser::compiler {

using lang::PyValue;

// The bare identifier `source` that begins every runtime call.
PyValue source_argument();
// (start, end) of UTF-8 byte offsets into the template text.
PyValue span_value(size_t start, size_t end);
// Span of a node: its start tag's start to its end tag's end (or its start tag's end).
PyValue node_span(const ast::Node& node);
// A tuple of quoted names, one per token, texts as written (duplicates kept).
PyValue token_texts_tuple(const std::vector<ast::Token>& tokens);
// A tuple of quoted names.
PyValue names_tuple(std::vector<std::string> names);

// NFKC form of each token's text, in order, each normalised name kept once.
std::vector<std::string> normalized_unique_names(const std::vector<ast::Token>& tokens);

}  // namespace velto::template_parser::compiler
