#include "template_parser/parser/diagnostic.hpp"

#include <cstdio>

#include "support/utf8.hpp"

namespace velto::template_parser::parser {

namespace {

void append_optional(std::string& out, const char* name, const std::optional<uint32_t>& v) {
  out += ", ";
  out += name;
  out += '=';
  if (v) {
    out += "Some(";
    out += std::to_string(*v);
    out += ')';
  } else {
    out += "None";
  }
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t begin = pos;
    const char32_t c = support::decode_utf8(text, pos);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case 0: out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c < 0xA0)) {
          char buf[16];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.append(text.substr(begin, pos - begin));
        }
    }
  }
  out += '"';
  return out;
}

std::string parse_diagnostic_repr(const ParseDiagnostic& d) {
  std::string out = "ParseDiagnostic(code=";
  out += debug_quoted(d.code);
  append_optional(out, "start_index", d.start_index);
  append_optional(out, "end_index", d.end_index);
  append_optional(out, "start_line", d.start_line);
  append_optional(out, "start_column", d.start_column);
  append_optional(out, "end_line", d.end_line);
  append_optional(out, "end_column", d.end_column);
  out += ')';
  return out;
}

}  // namespace velto::template_parser::parser
