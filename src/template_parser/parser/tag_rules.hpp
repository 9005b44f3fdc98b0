#pragma once
// Per-tag validation rules supplied by the caller, and the map that carries them through a
// parse. The records and their checks live with the tag rules.

#include "template_parser/rules/tag_rules.hpp"

namespace velto::template_parser::parser {

using rules::SharedTagRules;
using rules::TagRules;
using rules::TagRulesMap;

}  // namespace velto::template_parser::parser
