/*
 * Turns str and bytes values into Python repr text, and prints expressions through
 * ExpressionPrinter. The str repr picks its quote first. It copies a value of plain printable
 * ASCII in one step; otherwise it decodes code points one by one and escapes each one that Python
 * would not show as is. print_expression runs an ExpressionPrinter from the top precedence level
 * and turns a failed run into a PrintError carrying the printer's message.
 */
#include "pysyntax/printer.hpp"

#include "pysyntax/expression_printer.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <type_traits>
#include <variant>

#include "pysyntax/walk.hpp"
#include "support/depth_guard.hpp"
#include "support/utf8.hpp"

namespace velto::pysyntax {

using support::Err;
using support::Result;

namespace {

// Decodes one code point of generalised UTF-8 (surrogates allowed); U+FFFD for bad bytes.
char32_t decode_wtf8(std::string_view s, size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // The lead byte fixes the length: 0xxxxxxx gives 1, 110xxxxx gives 2, 1110xxxx gives 3 and
  // 11110xxx gives 4. A stray continuation byte, or a sequence cut off by the end, gives 0 and is
  // read as U+FFFD one byte at a time.
  int len = b0 < 0x80 ? 1 : (b0 & 0xE0) == 0xC0 ? 2 : (b0 & 0xF0) == 0xE0 ? 3 : (b0 & 0xF8) == 0xF0 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  if (len == 1) {
    ++i;
    return b0;
  }
  // 0x7F >> len keeps the payload bits of the lead byte; for ED A0 80 that is 0x0D, then 0x0D<<12
  // | 0x20<<6 | 0 gives the lone surrogate 0xD800.
  char32_t cp = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      // Only the lead byte is consumed, so the byte that broke the sequence is decoded afresh.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  i += len;
  return cp;
}

bool is_printable(char32_t cp) {
  if (cp == ' ') return true;
  switch (u_charType(static_cast<UChar32>(cp))) {
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_SURROGATE: case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR: case U_SPACE_SEPARATOR:
      return false;
    default:
      return true;
  }
}

char choose_quote(std::string_view v) {
  bool single = v.find('\'') != std::string_view::npos;
  bool dbl = v.find('"') != std::string_view::npos;
  // Single quotes unless the value holds ' and no ": it's prints as "it's", while a value with
  // both quotes keeps ' and escapes it.
  return single && !dbl ? '"' : '\'';
}

void append_escape(std::string& out, const char* fmt, unsigned v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, fmt, v);
  out += buf;
}

}  // namespace

std::string python_string_repr(std::string_view value) {
  std::string out;
  append_python_string_repr(out, value);
  return out;
}

void append_python_string_repr(std::string& out, std::string_view value) {
  const char q = choose_quote(value);
  // Names and most texts are printable ASCII with nothing to escape: copied as they are,
  // quotes included, in one step.
  const bool plain = std::all_of(value.begin(), value.end(), [q](char c) {
    return c >= 0x20 && c < 0x7F && c != '\\' && c != q;
  });
  if (plain) {
    const size_t at = out.size();
    // One resize and one memcpy instead of a push per byte.
    out.resize(at + value.size() + 2);
    char* p = out.data() + at;
    p[0] = q;
    std::memcpy(p + 1, value.data(), value.size());
    p[value.size() + 1] = q;
    return;
  }
  out.push_back(q);
  size_t i = 0;
  while (i < value.size()) {
    char32_t cp = decode_wtf8(value, i);
    if (cp == '\\') out += "\\\\";
    else if (cp == static_cast<char32_t>(q)) { out.push_back('\\'); out.push_back(q); }
    else if (cp == '\t') out += "\\t";
    else if (cp == '\n') out += "\\n";
    else if (cp == '\r') out += "\\r";
    else if (cp < 0x20 || cp == 0x7F) append_escape(out, "\\x%02x", cp);
    else if (cp < 0x7F) out.push_back(static_cast<char>(cp));
    else if (is_printable(cp) && !(cp >= 0xD800 && cp <= 0xDFFF)) {
      support::append_utf8(out, cp);
    } else if (cp <= 0xFF) append_escape(out, "\\x%02x", cp);
    else if (cp <= 0xFFFF) append_escape(out, "\\u%04x", cp);
    else append_escape(out, "\\U%08x", cp);
  }
  out.push_back(q);
}

std::string python_bytes_repr(std::string_view value) {
  const char q = choose_quote(value);
  std::string out = "b";
  out.push_back(q);
  for (char ch : value) {
    auto c = static_cast<unsigned char>(ch);
    // Every byte from 0x7F up is escaped, so the result is always ASCII.
    if (c == '\\') out += "\\\\";
    else if (c == static_cast<unsigned char>(q)) { out.push_back('\\'); out.push_back(q); }
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c < 0x20 || c >= 0x7F) append_escape(out, "\\x%02x", c);
    else out.push_back(static_cast<char>(c));
  }
  out.push_back(q);
  return out;
}



Result<std::string, PrintError> print_expression(const Tree& tree, const Expr& expr) {
  ExpressionPrinter p(tree);
  if (!p.expr(expr, ExpressionPrinter::kTop)) return Err<PrintError>{PrintError{std::move(p.error)}};
  return std::move(p.out);
}

}  // namespace velto::pysyntax
