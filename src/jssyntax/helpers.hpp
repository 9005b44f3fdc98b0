#pragma once
// Small queries over the tree that the script analyses share.

#include <optional>
#include <string>

#include "jssyntax/ast.hpp"

namespace velto::jssyntax {

// Static name of a property key: an identifier name, a string value (also in brackets), a
// template without substitutions (in brackets), a number as ECMAScript prints it, "null", a
// regular expression's source text. Computed identifiers and expressions and private names
// have none.
std::optional<std::string> static_key_name(const Node* key, bool computed);

// The same for the key of a Property, MethodDefinition or PropertyDefinition (slot a) or the
// property of a MemberExpression (slot b).
std::optional<std::string> static_property_name(const Node* owner);

// ECMAScript's Number::toString of `value` (shortest round-trip digits).
std::string number_to_string(double value);

// `n` with any enclosing ParenthesizedExpression nodes removed.
const Node* skip_parentheses(const Node* n);

// The IdentifierReference behind parentheses, or null when the expression is something else.
const Node* identifier_reference_of(const Node* expression);

}  // namespace velto::jssyntax
