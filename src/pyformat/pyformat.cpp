/*
 * Entry points of the formatter. format_module parses the text as one expression, lays it out into
 * a Doc, ends it with a hard line break and prints it at the requested width and line ending.
 * parse_alone parses text as it stands. parse_bracketed first wraps the text in parentheses on
 * lines of their own. comparable_text and token_kind_name pass through to pysyntax. Errors from
 * any stage come back as Err values.
 */
#include "pyformat/pyformat.hpp"

#include "pyformat/doc.hpp"
#include "pyformat/identity.hpp"
#include "pyformat/layout.hpp"
#include "pysyntax/parser.hpp"
#include "pysyntax/render.hpp"
#include "pysyntax/tokenizer.hpp"
#include "support/utf8.hpp"

namespace velto::pyformat {

using support::Err;
using support::Result;

const char kProviderIdentity[] = VELTO_PYFORMAT_IDENTITY;

// Newline::Lf, and any value not listed, gives "\n".
std::string_view newline_text(Newline n) {
  switch (n) {
    case Newline::CrLf: return "\r\n";
    case Newline::Cr: return "\r";
    default: return "\n";
  }
}

Result<std::string, FormatError> format_module(std::string_view text, uint32_t line_width, Newline newline) {
  // Tree offsets are uint32_t, so text whose offsets would not fit is refused before parsing.
  if (!support::fits_offsets(text)) return Err<FormatError>{FormatError{"formatter input is larger than 4 GiB"}};
  auto parsed = pysyntax::parse_expression(text);
  if (!parsed) {
    // A module of several statements reads as an expression followed by more text.
    return Err<FormatError>{FormatError{parsed.error().display()}};
  }
  pysyntax::Tree& tree = parsed.value();
  Doc doc;
  std::string error;
  if (!layout_expression(tree, doc, error)) return Err<FormatError>{FormatError{std::move(error)}};
  // The printed output always ends with a line break.
  doc.hard_line();
  PrintOptions options;
  // Widths below 2 are raised to 2, so 0 or 1 prints as if 2 were asked.
  options.line_width = line_width < 2 ? 2 : line_width;
  options.newline = newline_text(newline);
  std::string out;
  if (!print_document(doc, options, out, error)) return Err<FormatError>{FormatError{std::move(error)}};
  return out;
}

Result<pysyntax::Tree, pysyntax::ParseError> parse_alone(std::string_view text) {
  if (!support::fits_offsets(text)) {
    return Err<pysyntax::ParseError>{pysyntax::ParseError{"input is larger than 4 GiB", {0, 0}}};
  }
  // The expression parser skips blanks and line breaks around the expression and ends the
  // expression at a line break outside brackets, which is what "alone" means here.
  return pysyntax::parse_expression(text);
}

Result<pysyntax::Tree, pysyntax::ParseError> parse_bracketed(std::string_view text) {
  constexpr std::string_view kOpen = "(\n", kClose = "\n)";
  // Node offsets in the parsed tree sit kBracketedOffset bytes after the matching offsets in
  // `text`, since "(\n" comes first.
  static_assert(kOpen.size() == kBracketedOffset);
  // Subtracting the wrapper sizes, rather than adding them to text.size(), keeps the check from
  // overflowing.
  if (text.size() > support::kMaxInputBytes - kOpen.size() - kClose.size()) {
    return Err<pysyntax::ParseError>{pysyntax::ParseError{"input is larger than 4 GiB", {0, 0}}};
  }
  std::string wrapped;
  wrapped.reserve(text.size() + kOpen.size() + kClose.size());
  wrapped.append(kOpen).append(text).append(kClose);
  return pysyntax::parse_owned_expression(std::move(wrapped));
}

Result<std::string, FormatError> comparable_text(const pysyntax::Tree& tree) {
  // A tree with no root gives an error rather than an empty form.
  if (!tree.root()) return Err<FormatError>{FormatError{"empty tree"}};
  auto form = pysyntax::comparable_form(tree, *tree.root());
  if (!form) return Err<FormatError>{FormatError{std::move(form.error().message)}};
  return std::move(form).value();
}

std::string_view token_kind_name(pysyntax::Tok kind) { return pysyntax::token_type_name(kind); }

}  // namespace velto::pyformat
