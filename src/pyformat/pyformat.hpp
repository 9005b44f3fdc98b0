#pragma once
// The Python expression formatter: black/ruff-style layout of one expression statement
// (in practice the wrapper module `x((<newline><expression><newline>))<newline>` that the
// template formatter builds around every Python expression it lays out), and the services
// that check its result: comment records, pragma reading, comparable form, token names.
//
// Contract
// - Input texts are UTF-8 of at most 4 GiB; nothing is kept between calls; every entry is
//   thread-safe and never throws. Failures come back as error values with English messages.
// - `format_module(text, line_width, newline)`:
//     in:  a module holding exactly one expression statement; `line_width` in columns,
//          counted in Unicode scalar values (the template formatter passes its width + 2;
//          values below 2 count as 2); the line ending to write.
//     out: the formatted module text, ending with one `newline`; every line break in it,
//          including those inside string literals, is `newline`.
//     Style: line width as given, indentation 2 spaces, quotes as written, magic trailing
//          commas respected, target Python 3.10, no preview style. Comments are kept, each
//          next to the token it followed or preceded where the layout allows (a comment
//          after an operator goes to the end of the left operand's line, unless an
//          arithmetic or bitwise operator begins its line or that line ends with a comment
//          already; one after `for`, `in`, `if` or `else` stays there, the next line
//          beginning after it; one before a comma goes after it); the caller checks that
//          with `comment_records` and refuses a result whose records changed.
//     errors: a parse error ("{message} at byte range {start}..{end}", ranges into `text`;
//          a second statement is one too); "expression is nested too deeply to format";
//          "formatter input is larger than 4 GiB".
//     Not done: inside f-strings and t-strings only replacement fields without strings,
//          line breaks, comments or `=` are laid out (on one line); format specs stay as
//          written; an f-string joins neighbouring literals only when no field holds the
//          joined literal's quote.
// - `parse_alone(text)`: parses `text` as one expression the way the formatter's caller
//     needs it: blanks and line breaks before and after the expression are allowed, a line
//     break at the top level of the expression is not (`a<LF>+ b` fails). Byte ranges of the
//     tree and of the error are relative to the untrimmed `text`.
// - `parse_bracketed(text)`: parses `text` as the template parser reads an expression,
//     inside "(<LF>" ... "<LF>)", so that a line break may stand anywhere between its tokens
//     (`a<LF>+ b` parses). Byte ranges of the tree and of the error are relative to that
//     wrapped text.
// - `comment_records(tree)`: one record per `#` comment, in source order, naming its
//     neighbours as the layout may place the comment (see CommentRecord).
// - `read_pragma(comment)` / `has_formatter_pragma(tree)`: the formatter's suppression
//     comments.
// - `comparable_text(tree)`: one line that two expressions share exactly when they differ
//     only in layout: positions, blanks, line breaks, comments, parentheses (`(a, b)` equals
//     `a, b`), quote style and literal spelling are ignored; strings and numbers compare by
//     value.
// - `token_kind_name(kind)`: the name Python's tokenizer gives a token kind ("NAME", "OP").
// - `kProviderIdentity`: name, version and source revision of this formatter, fixed when it
//     is built ("pyfmt@X.Y.Z+<10 hex digits>").

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pysyntax/ast.hpp"
#include "pysyntax/text_range.hpp"
#include "pysyntax/tokens.hpp"
#include "support/result.hpp"

namespace velto::pyformat {

enum class Newline : uint8_t { Lf, CrLf, Cr };
std::string_view newline_text(Newline n);  // "\n", "\r\n", "\r"

// The formatter's error value; the message is the whole text of the error.
struct FormatError {
  std::string message;
};

support::Result<std::string, FormatError> format_module(std::string_view text, uint32_t line_width,
                                                        Newline newline);

support::Result<pysyntax::Tree, pysyntax::ParseError> parse_alone(std::string_view text);
support::Result<pysyntax::Tree, pysyntax::ParseError> parse_bracketed(std::string_view text);
// Where `text` begins in the text that parse_bracketed reads: the length of "(<LF>".
inline constexpr uint32_t kBracketedOffset = 2;

struct CommentRecord {
  std::string text;                     // without "#", Unicode white space trimmed at both ends
  std::optional<std::string> previous;  // nearest earlier significant token: "KIND:text"
  std::optional<std::string> next;      // nearest later significant token: "KIND:text"
  bool same_line = false;  // a significant token comes before, no CR or LF between it and the comment
  bool operator==(const CommentRecord&) const = default;
};
// Significant tokens are all but comments, line breaks (NEWLINE, NL) and the end marker.
// Two places name other neighbours than the nearest tokens, as the layout moves comments
// there without changing what they belong to: a comment after the last item of brackets
// (before the closing bracket, or before a trailing comma) follows "OP:,", written or not,
// and precedes the bracket, since the layout adds the comma as it breaks the brackets; a
// comment on the line of a binary, boolean or comparison operator, right before or right
// after it, follows the operator's last word and precedes the token after the operator,
// since the layout moves it to the end of the left operand's line. `same_line` is always
// read against the nearest token.
std::vector<CommentRecord> comment_records(const pysyntax::Tree& tree);
// The record as one line: text "|" previous "|" same_line "|" next, each optional written
// "None" or "Some(" + the quoted text + ")", the flag "true" or "false". Quoting: double quotes
// around the text; \" \\ \n \r \t \0 escaped; other control, unprintable and combining
// characters written \u{hex}.
std::string comment_description(const CommentRecord& record);

enum class Pragma : uint8_t { None, Off, On, Skip };
// Reads one comment token ("# fmt: off"). Accepted, after trimming blanks: "fmt: off",
// "fmt:off", "yapf: disable" (Off); "fmt: on", "fmt:on", "yapf: enable" (On); "fmt: skip" or
// "fmt:skip" as the comment or as its last "#"-separated part, as in "# noqa # fmt: skip" (Skip).
Pragma read_pragma(std::string_view comment);
bool has_formatter_pragma(const pysyntax::Tree& tree);

support::Result<std::string, FormatError> comparable_text(const pysyntax::Tree& tree);

std::string_view token_kind_name(pysyntax::Tok kind);

extern const char kProviderIdentity[];

}  // namespace velto::pyformat
