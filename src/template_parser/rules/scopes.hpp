#pragma once
// The scope rule of template variables: a name bound by a tag (a loop variable, a fill's
// data binding) may not repeat within the tag, may not be a context variable of the
// template, and may not be a name bound by an enclosing tag. Names compare in NFKC form.

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/rules/check_error.hpp"

namespace velto::template_parser::rules {

// For each template-valued attribute, keyed by the attribute's span, the variables bound
// inside its nested template.
using NestedBindings = std::map<std::pair<uint32_t, uint32_t>, std::vector<ast::Token>>;

// Runs over a finished template whose used variables have been propagated.
CheckStatus check_variable_scopes(const ast::Template& tmpl, const NestedBindings& nested);

}  // namespace velto::template_parser::rules
