/*
 * Blank-text test and quoting for the tag checks.
 */
#include "template_parser/rules/text.hpp"

#include <cstdio>

#include "support/utf8.hpp"
#include "template_parser/ast/debug_text.hpp"

namespace velto::template_parser::rules {

bool is_blank(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Ends only if decode_utf8 moves pos forward. Empty text is blank.
    if (!support::is_white_space(support::decode_utf8(text, pos))) return false;
  }
  return true;
}

void append_quoted(std::string& out, std::string_view text) { ast::append_debug_text(out, text); }

}  // namespace velto::template_parser::rules
