#include "template_parser/rules/text.hpp"

#include <cstdio>

#include "support/utf8.hpp"
#include "template_parser/ast/debug_text.hpp"

namespace velto::template_parser::rules {

namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

}  // namespace

bool is_blank(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    if (!is_white_space(support::decode_utf8(text, pos))) return false;
  }
  return true;
}

void append_quoted(std::string& out, std::string_view text) { ast::append_debug_text(out, text); }

}  // namespace velto::template_parser::rules
