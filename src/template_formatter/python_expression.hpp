#pragma once
// Python expressions inside templates (`{{ }}` bodies, expression attributes, `#y-key`
// values, loop clauses) laid out by the built-in Python expression formatter. The
// expression is wrapped as a call argument, formatted, cut back out, and accepted only when
// it is provably the same program: the same comparable syntax and the same comments with
// the same neighbours, both read as the template parser reads them (read_expression). The
// text cut out loses its outer brackets where it reads the same without them and its
// comments keep their neighbours; an expression written over lines without brackets of its
// own thus comes back on one line or in brackets. An expression carrying a formatter pragma
// comment is left exactly as written. An expression that the formatter cannot lay out as the
// same program (it nests too deeply for the wrapper, or the layout would give a comment other
// neighbours) is refused with kind Unsupported and a range relative to the expression; every
// other failure here is kind Verification with no range.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "pysyntax/ast.hpp"
#include "pysyntax/text_range.hpp"
#include "support/result.hpp"
#include "template_formatter/errors.hpp"

namespace velto::template_formatter {

struct FormattedPython {
  std::string text;  // LF line breaks, first line unindented (unless returned as written)
  // The expression as written or as formatted holds a string token that crosses a line
  // break. Re-indenting its lines would change the string's value, so callers leave such an
  // expression as written.
  bool has_multiline_string = false;
};

// `width` is the room the caller has; the Python formatter gets width + 2 for the wrapper's
// `x(`. `newline` is the template's line break. Errors, the first two kind Unsupported with
// the range of the expression (without the blanks around it) or of the comment:
//   "expression nests too deeply for the formatter"
//   "formatter cannot keep this comment where it stands in the expression"
//   "Velto accepted a Python expression that the formatter provider rejected: {}"
//   "Python expression wrapper failed to parse: {}"
//   "Python provider failed: {}"
//   "Python expression provider changed its wrapper structure"
//   "Python expression provider returned invalid syntax: {}"
//   "Python expression provider changed the expression syntax tree"
FormatResult<FormattedPython> format_python_expression(std::string_view expression, uint32_t width,
                                                       std::string_view newline);

// `error` with its range, if it has one, moved by `start`: from the expression into the text
// being formatted, where the expression begins at `start`.
FormatError placed(FormatError error, uint32_t start);

// The results of `format_python_expression` during one format call, keyed by its arguments:
// the function is pure, and a template's expressions come back unchanged in every pass, in
// the verification run and in the second-pass check.
class PythonFormatCache {
 public:
  FormatResult<FormattedPython> format(std::string_view expression, uint32_t width, std::string_view newline);
  bool has_pragma(std::string_view expression);

  // Loop clauses formatted by the attribute formatting, keyed like `format`: the new clause,
  // or none when it stays as written.
  std::unordered_map<std::string, FormatResult<std::optional<std::string>>> clauses;

  static std::string key(std::string_view text, uint32_t width, std::string_view newline);

 private:
  std::unordered_map<std::string, FormatResult<FormattedPython>> results_;
  std::unordered_map<std::string, bool> pragmas_;
};

// An expression as the template parser reads it: alone where it parses alone (one logical
// line), else inside the parser's brackets, where it may run over lines at any token. The
// syntax and comments of an expression and of its formatted text are compared as read so.
struct ReadExpression {
  pysyntax::Tree tree;
  bool bracketed = false;
};
// The error is that of the reading alone.
support::Result<ReadExpression, pysyntax::ParseError> read_expression(std::string_view expression);

// The expression reads (see read_expression) and one of its comments is a pragma of the
// Python formatter.
bool has_formatter_pragma(std::string_view expression);

// Line breaks normalised to LF, leading and trailing LFs dropped, the common indentation of
// the lines that hold more than white space removed from every line long enough to have it.
std::string dedent(std::string_view text);


}  // namespace velto::template_formatter
