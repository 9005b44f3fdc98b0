#pragma once
// Source positions, line breaks and the span checks of the source-model walk. Positions are
// UTF-8 byte offsets; columns and widths count characters (Unicode scalar values). Line
// breaks here are LF, CR and CR LF. A failed check means the parser and the formatter
// disagree about the text: kind Internal, the offending span as range, no diagnostic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/line_index.hpp"
#include "template_formatter/errors.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace ast = template_parser::ast;

struct LineSuffix {
  uint32_t width = 0;  // characters from the position to the line break or the end
  uint32_t end = 0;    // where counting stopped
};

// Columns and line widths of many positions of one text. A position within a few hundred
// bytes of its line's start (or, for the width, its end) is answered by reading those bytes,
// as most lines of a template are short; a longer line is answered by a line index built on
// first need, at O(log lines) each, so that the many tags of one long line cost linear time.
// The text must outlive the object.
class LineColumns {
 public:
  explicit LineColumns(std::string_view text) : text_(text), has_cr_(text.find('\r') != text.npos) {}
  // Characters from the start of the position's line to `pos` (a position between CR and LF
  // is at column 0 of the line the LF ends). Fails with "layout position is not valid UTF-8
  // source", range (pos, pos).
  FormatResult<uint32_t> column(size_t pos) const;
  // Characters from `pos` to the line break or the end. Fails with "expression suffix is not
  // valid UTF-8 source", range (pos, pos).
  FormatResult<LineSuffix> suffix(size_t pos) const;
  // Characters of HTML white space (line breaks aside) that begin the line holding `pos`,
  // up to `pos` at most. Here a position between CR and LF is on the CR's line.
  uint32_t line_indentation(size_t pos) const;
  // Where the line holding `pos` starts, "\r\n" being one break.
  size_t line_start(size_t pos) const;

 private:
  // The index's line and column of `pos`, the index made on first need; notes the line as long.
  support::LineCol indexed(size_t pos) const;
  // Whether `pos` is on the last line the index answered for.
  bool on_long_line(size_t pos) const { return pos >= long_start_ && pos < long_end_; }
  std::string_view text_;
  bool has_cr_;  // only "\n" ends a line when false
  mutable std::optional<support::LineIndex> index_;
  mutable size_t long_start_ = 0;  // the bytes of the last line the index answered for
  mutable size_t long_end_ = 0;
  // The line start column() found last, which line_indentation asks for next at the same
  // position (the two readings of a line start differ only between CR and LF, where
  // column() finds none).
  mutable size_t start_asked_ = SIZE_MAX;
  mutable size_t start_found_ = 0;
  // The last line asked for by line_indentation: many tags may share one long line.
  mutable size_t indented_line_start_ = SIZE_MAX;  // none yet
  mutable uint32_t indentation_ = 0;
  mutable size_t indentation_end_ = 0;
};

// The width lines are laid out for, in characters.
inline constexpr uint32_t kLineWidth = 100;
// The room given where nothing breaks for width.
inline constexpr uint32_t kUnboundedWidth = UINT32_MAX / 2;
// Lines at this indentation + 2, where a broken tag or expression puts its inner lines,
// reach the width already: breaking would only lengthen the text, so no planned line break
// puts an item there, and no tag, value or body is laid out on lines of its own there.
inline constexpr bool reaches_width(uint64_t indent) { return indent + 2 >= kLineWidth; }
// A break for width is made only where the line it starts keeps room for content: its lines,
// at the indentation + 2, must begin before column 80, leaving at least 20 columns. Deeper, a
// break would write up to 100 blanks for a member of a few bytes (a tag's attribute, an
// argument), so tags, expressions and code values stay on the line they are on; only line
// breaks written in them or forced by a comment still lay them out over several lines.
inline constexpr uint32_t kWidthBreakColumn = 80;
inline constexpr bool breaks_for_width(uint64_t indent) { return indent + 2 < kWidthBreakColumn; }
// The room left on a line once `used` characters of it are taken, 0 when none is.
inline constexpr uint32_t line_room(int64_t used) {
  return used >= kLineWidth ? 0 : static_cast<uint32_t>(kLineWidth - used);
}

// The text's first line break: "\r\n", "\r", or "\n" (also when it has none).
std::string_view template_newline(std::string_view text);

// True when the text holds a CR or an LF.
bool has_line_break(std::string_view text);

// Every CR LF and lone CR becomes LF. Returns `text` itself when it holds no CR; otherwise
// fills `storage` and returns a view of it.
std::string_view normalize_newlines(std::string_view text, std::string& storage);

// The span of the parser's `token` in `parsed` (the text handed to the parser, which starts
// at `base` in `source`) must hold the token's text in both texts, on character boundaries.
// Fails with "{kind} span does not match its source content", range = the span moved by
// `base`. The walk's labels: "start tag", "start tag name", "start tag comment",
// "attribute", "attribute key", "attribute value", "attribute inner value", "end tag",
// "end tag name", "text", "expression", "expression value", "comment".
FormatStatus check_token_span(std::string_view source, uint32_t base, std::string_view parsed,
                              const ast::Token& token, std::string_view kind);

// The attributes and comments of a start tag (`items`, spans in source order) must lie in
// order between the end of the name and the closing delimiter (">" or "/>"), separated by
// HTML white space only. Fails with "start tag child span lies outside its tag", "start tag
// items overlap or are out of order", "start tag item gap contains non-whitespace source"
// or "start tag delimiter gap contains non-whitespace source".
FormatStatus check_start_tag_items(std::string_view source, ByteRange tag, ByteRange name,
                                   ByteRange delimiter, const std::vector<ByteRange>& items);

// A template-valued attribute may be written as a fragment: its value trimmed of HTML white
// space is at least 5 bytes, begins "<>" and ends "</>". Then `inner` is the text between
// and `offset` its position in the value; otherwise the whole value at offset 0.
struct TemplateFragment {
  std::string_view inner;
  uint32_t offset = 0;
  bool is_fragment = false;
};
TemplateFragment template_fragment(std::string_view value);

// The exact text of a verbatim body at `body` in `document`; a span off character boundaries
// fails with `verbatim_body_error`.
FormatResult<std::string_view> verbatim_body_text(std::string_view document, ByteRange body);

// The span of a body element: a node with a body from its start tag's start to its end
// tag's end; any other element its token. Positions are those of the parsed text; the
// parser makes only 32-bit offsets.
ByteRange element_span(const ast::TemplateElement& element);

// `range` moved by `base` into the document.
constexpr ByteRange moved(ByteRange range, uint32_t base) {
  return ByteRange{range.start + base, range.end + base};
}
ByteRange token_range(const ast::Token& token);

}  // namespace velto::template_formatter
