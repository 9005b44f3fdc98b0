#pragma once
// Prints an expression back as one line of Python source, with only the parentheses that
// precedence needs. String literals that come from the source are printed as written, part by
// part; strings made by a rewriting pass print as Python's repr of their value.

#include <string>
#include <string_view>

#include "pysyntax/ast.hpp"
#include "pysyntax/print_error.hpp"
#include "support/result.hpp"

namespace velto::pysyntax {

// Fails only for a node that cannot be printed (an IPython escape, a set display without
// elements made by a pass is printed as `{*()}`) or for nesting beyond the depth limit.
support::Result<std::string, PrintError> print_expression(const Tree& tree, const Expr& expr);

// Python's repr of a str value (generalised UTF-8; surrogates print as \udXXX escapes).
std::string python_string_repr(std::string_view value);
// The same, appended to `out`.
void append_python_string_repr(std::string& out, std::string_view value);
// Python's repr of a bytes value.
std::string python_bytes_repr(std::string_view value);

}  // namespace velto::pysyntax
