/*
 * Checks and prints ParseDiagnostic records. diagnostic_positions_fit tests whether a record's six
 * optional positions suit its code. parse_diagnostic_repr renders the code and those positions as
 * text, leaving the message out.
 */
#include "template_parser/parser/diagnostic.hpp"

#include <cstdio>

#include "support/quoted.hpp"
#include "support/utf8.hpp"
#include "template_parser/ast/debug_text.hpp"
#include "template_parser/grammar/grammar_error.hpp"

namespace velto::template_parser::parser {

namespace {

// Appends `, name=Some(n)` or `, name=None`; for example, start_index 3 gives ",
// start_index=Some(3)".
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

bool diagnostic_positions_fit(const ParseDiagnostic& d) {
  const std::optional<uint32_t>* positions[] = {&d.start_index, &d.end_index, &d.start_line,
                                                &d.start_column, &d.end_line, &d.end_column};
  // Any code other than kSyntaxCode, the value kind included, must carry no position at all.
  if (d.code != kSyntaxCode) {
    for (const auto* p : positions)
      if (*p) return false;
    return true;
  }
  for (const auto* p : positions)
    if (!*p) return false;
  // Once all six are present, the offsets and the line and column pairs must form a combination
  // that the grammar's location check accepts.
  return grammar::line_col_fits_location(
      *d.start_index, *d.end_index,
      {{*d.start_line, *d.start_column}, {*d.end_line, *d.end_column}});
}

std::string parse_diagnostic_repr(const ParseDiagnostic& d) {
  std::string out = "ParseDiagnostic(code=";
  support::append_quoted(out, d.code);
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
