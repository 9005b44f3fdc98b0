#pragma once
// The three start-tag checks every finished node goes through, in this order: the client
// props directive, the tag rule (built-in first, else the caller's), and the placement of
// the meta attributes `#y-key` and `#y-ignore`. Each stops at its first failure.

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/rules/check_error.hpp"
#include "template_parser/rules/tag_rules.hpp"

namespace velto::template_parser::rules {

CheckStatus check_client_directives(const ast::HtmlStartTag& tag);
CheckStatus check_tag_rules(const ast::HtmlStartTag& tag, const TagRulesMap& user_rules);
CheckStatus check_meta_attribute_placement(const ast::HtmlStartTag& tag);

// All three, in order.
CheckStatus check_start_tag(const ast::HtmlStartTag& tag, const TagRulesMap& user_rules);

// The rules a tag is checked against: its built-in rule, else the caller's rule for its
// ASCII-lower-cased name, else none.
const TagRules* resolve_tag_rules(std::string_view tag_name, const TagRulesMap& user_rules);

}  // namespace velto::template_parser::rules
