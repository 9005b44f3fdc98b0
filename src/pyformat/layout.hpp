#pragma once
// Builds the layout document of a parsed expression statement in the black/ruff style.

#include <string>

#include "pyformat/doc.hpp"
#include "pysyntax/ast.hpp"

namespace velto::pyformat {

// Fails only for nesting beyond the layout's depth limit (the message says so).
bool layout_expression(const pysyntax::Tree& tree, Doc& doc, std::string& error);

// A comment as the formatter writes it: "#", one blank, the text with trailing blanks
// removed; "#!" and "#:" comments and an empty comment are kept as they are.
std::string normalize_comment(std::string_view comment);

}  // namespace velto::pyformat
