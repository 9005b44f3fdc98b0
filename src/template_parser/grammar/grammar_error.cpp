/*
 * Builds GrammarError values for a byte position or span in the template text and renders them as
 * a framed display. Offsets are clamped to the text and turned into 1-based line and column pairs
 * by a LineIndex that counts "\r\n" as one break. The source line holding them is kept with its
 * breaks either dropped or made visible. render_grammar_error then writes the location, the kept
 * line or lines, an underline placed by code-point columns, and the message from
 * grammar_error_message.
 */
#include "template_parser/grammar/grammar_error.hpp"

#include <algorithm>
#include <utility>

#include "support/line_index.hpp"
#include "template_parser/grammar/text_scan.hpp"

namespace velto::template_parser::grammar {
namespace {

// "␍" and "␊", the visible stand-ins for line breaks.
constexpr std::string_view kVisibleCr = "\xE2\x90\x8D";
constexpr std::string_view kVisibleLf = "\xE2\x90\x8A";

std::string show_line_breaks(std::string_view s) {
  std::string out;
  // Each replaced break grows by two bytes, so the headroom covers a line ending in "\r\n".
  out.reserve(s.size() + 4);
  for (char c : s) {
    if (c == '\r') {
      out += kVisibleCr;
    } else if (c == '\n') {
      out += kVisibleLf;
    } else {
      out += c;
    }
  }
  return out;
}

std::string drop_line_breaks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

uint32_t clamp_offset(std::string_view text, uint32_t offset) {
  // An offset past the end becomes the text's size, e.g. 40 in a 25-byte text gives 25.
  return static_cast<uint32_t>(std::min<size_t>(offset, text.size()));
}

// Positions in a grammar's input: "\n" and "\r\n" end a line.
support::LineIndex input_lines(std::string_view text) {
  return support::LineIndex(text, support::LineBreaks::CrLfAsOne);
}

LineCol position_at(const support::LineIndex& lines, uint32_t offset) {
  const auto [line, column] = lines.line_col(offset);
  return {line, column};
}

// The line holding `offset`, with its break.
std::string_view line_at(std::string_view text, const support::LineIndex& lines, uint32_t offset) {
  const uint32_t line = lines.line_col(offset).first;
  const uint32_t start = lines.line_start(line);
  // The line runs up to the next line's start, so its own break is included.
  return text.substr(start, lines.line_start(line + 1) - start);
}

std::string digits(uint32_t n) { return std::to_string(n); }

std::string right_aligned(uint32_t n, size_t width) {
  std::string s = digits(n);
  // Pads on the left, e.g. 7 at width 2 gives " 7", so the gutter numbers line up.
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

std::string underline(const GrammarError& e) {
  int64_t c1 = e.line_col.start.column;
  int64_t c2 = e.line_col.end.column;
  // A span whose end column lies left of its start (possible when it ends on a later line) is
  // widened so both carets fit: start column 5 and end column 3 give c1 = 2 and c2 = 6.
  if (e.location.is_span && c2 < c1) {
    int64_t a = c2 - 1, b = c1 + 1;
    c1 = a;
    c2 = b;
  }
  std::string out;
  int64_t lead = c1 - 1;
  std::string_view line = e.line;
  size_t i = 0;
  // Tabs are copied so the padding lines up with the shown source, and each step advances one code
  // point because columns count code points.
  for (int64_t k = 0; k < lead && i < line.size(); ++k) {
    out += line[i] == '\t' ? '\t' : ' ';
    i += char_length_at(line, i);
  }
  if (!e.location.is_span) {
    out += "^---";
  } else {
    out += '^';
    // For c1 = 3 and c2 = 7 this writes "^--^" under columns 3 to 6; a span of one or zero columns
    // gets a single caret.
    if (c2 - c1 > 1) {
      out.append(static_cast<size_t>(c2 - c1 - 2), '-');
      out += '^';
    }
  }
  return out;
}

}  // namespace

LineCol position_line_col(std::string_view text, uint32_t offset) {
  return position_at(input_lines(text), offset);
}

GrammarError grammar_error_at(std::string_view text, uint32_t offset, GrammarErrorVariant variant) {
  offset = clamp_offset(text, offset);
  GrammarError e;
  e.variant = std::move(variant);
  e.location = {offset, offset, false};
  const support::LineIndex lines = input_lines(text);
  LineCol lc = position_at(lines, offset);
  e.line_col = {lc, lc};
  std::string_view line = line_at(text, lines, offset);
  // On a break, the break is made visible so the caret has a character to point at; otherwise
  // breaks are dropped from the shown line.
  bool at_break = offset < text.size() && (text[offset] == '\n' || text[offset] == '\r');
  e.line = at_break ? show_line_breaks(line) : drop_line_breaks(line);
  return e;
}

GrammarError grammar_error_at_position(std::string_view text, uint32_t offset, std::string message) {
  return grammar_error_at(text, offset, CustomMessage{std::move(message)});
}

GrammarError grammar_error_at_span(std::string_view text, uint32_t start, uint32_t end,
                                   std::string message) {
  start = clamp_offset(text, start);
  end = clamp_offset(text, end);
  if (end < start) end = start;
  GrammarError e;
  e.variant = CustomMessage{std::move(message)};
  e.location = {start, end, true};
  const support::LineIndex lines = input_lines(text);
  LineCol end_lc = position_at(lines, end);
  if (end_lc.column == 1) {
    // An end just after a line break points at the break itself.
    uint32_t before = end;
    // Steps back one byte, then over UTF-8 continuation bytes, to the first byte of the preceding
    // code point. An end of 0 stays at 0 and gives (1, 2).
    if (before > 0) {
      --before;
      while (before > 0 && is_continuation_byte(text[before])) --before;
    }
    LineCol lc = position_at(lines, before);
    end_lc = {lc.line, lc.column + 1};
  }
  e.line_col = {position_at(lines, start), end_lc};

  // The lines that the span touches: the first one and, when there are several, the last one.
  std::string_view first, last;
  size_t touched = 0;
  uint32_t cur = start;
  // The test cur <= end also counts the line that begins exactly at end, so the span [0, 3) in
  // "ab\ncd" touches both lines.
  while (cur <= end && cur < text.size()) {
    std::string_view line = line_at(text, lines, cur);
    if (touched == 0) first = line;
    last = line;
    ++touched;
    cur = static_cast<uint32_t>(line.data() - text.data() + line.size());
  }
  std::string_view span = text.substr(start, end - start);
  auto is_break = [](char c) { return c == '\n' || c == '\r'; };
  // Breaks are made visible only when the span itself begins or ends on one.
  bool show = !span.empty() && (is_break(span.front()) || is_break(span.back()));
  e.line = show ? show_line_breaks(first) : drop_line_breaks(first);
  if (touched > 1) e.continued_line = show ? std::string(last) : show_line_breaks(last);
  return e;
}

bool line_col_fits_location(uint32_t start, uint32_t end, const GrammarLineCol& line_col) {
  const LineCol& s = line_col.start;
  const LineCol& e = line_col.end;
  if (start > end || s.line < 1 || s.column < 1 || e.line < 1 || e.column < 1) return false;
  // A position, or an empty span inside a line.
  if (start == end && s == e) return true;
  // Otherwise a span, whose end the span form moves off column 1.
  if (e.column < 2) return false;
  // At least one character lies in between, so the end comes after the start.
  if (start < end) return std::pair(s.line, s.column) < std::pair(e.line, e.column);
  // An empty span at a line's start: shown on the break before it, or at (1, 2) for the text's
  // start.
  if (s.column != 1) return false;
  return s.line == 1 ? e == LineCol{1, 2} : e.line + 1 == s.line;
}

std::string grammar_error_message(const GrammarError& error) {
  if (const auto* custom = std::get_if<CustomMessage>(&error.variant)) return custom->message;
  const auto& failure = std::get<RuleFailure>(error.variant);
  const bool has_expected = !failure.expected.empty();
  const bool has_unexpected = !failure.unexpected.empty();
  // With both lists this gives e.g. "unexpected EOI; expected text or html_tag".
  if (has_unexpected && has_expected) {
    return "unexpected " + join_rule_names(failure.unexpected) + "; expected " +
           join_rule_names(failure.expected);
  }
  if (has_unexpected) return "unexpected " + join_rule_names(failure.unexpected);
  if (has_expected) return "expected " + join_rule_names(failure.expected);
  return "unknown parsing error";
}

std::string render_grammar_error(const GrammarError& error) {
  const uint32_t start_line = error.line_col.start.line;
  const uint32_t end_line = error.line_col.end.line;
  const uint32_t widest = error.location.is_span ? std::max(start_line, end_line) : start_line;
  const size_t width = digits(widest).size();
  const std::string s(width, ' ');
  const std::string message = grammar_error_message(error);
  const std::string under = underline(error);
  const std::string lc = digits(start_line) + ":" + digits(error.line_col.start.column);

  std::string out;
  out += s + "--> " + lc + "\n";
  out += s + " |\n";
  if (error.location.is_span && error.continued_line) {
    out += right_aligned(start_line, width) + " | " + error.line + "\n";
    if (end_line > start_line && end_line - start_line > 1) out += s + " | ...\n";
    out += right_aligned(end_line, width) + " | " + *error.continued_line + "\n";
  } else {
    out += digits(start_line) + " | " + error.line + "\n";
  }
  out += s + " | " + under + "\n";
  out += s + " |\n";
  out += s + " = " + message;
  return out;
}

}  // namespace velto::template_parser::grammar
