#pragma once
// Structural text forms of an expression: a debug rendering for messages, and a comparable
// form that two expressions share exactly when they differ only in layout (blanks, line
// breaks, comments, redundant parentheses, quote style, string concatenation, spelling of
// numbers).

#include <string>

#include "pysyntax/ast.hpp"
#include "pysyntax/print_error.hpp"
#include "support/result.hpp"

namespace velto::pysyntax {

// Starts with the kind's name, then the fields in parentheses, for example
// `Await(value=Name(id='x'))`. Subtrees beyond the depth limit are shown as "...".
std::string debug_render(const Tree& tree, const Expr& expr);

// One line; fails only when the tree is nested beyond the depth limit.
support::Result<std::string, PrintError> comparable_form(const Tree& tree, const Expr& expr);

// Equality of the comparable forms (false when either cannot be built).
bool comparable_equal(const Tree& a, const Expr& ea, const Tree& b, const Expr& eb);

}  // namespace velto::pysyntax
