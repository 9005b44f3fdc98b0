#pragma once
// GrammarError: a failed grammar run, or a positioned message that the template parser attaches
// to a place in its source. Both render to the same multi-line display text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/byte_range.hpp"
#include "template_parser/grammar/grammar_rule.hpp"

namespace velto::template_parser::grammar {

// The rules expected and found unexpectedly at the failing position, each sorted by rule
// number without duplicates.
struct RuleFailure {
  std::vector<GrammarRule> expected;
  std::vector<GrammarRule> unexpected;
  bool operator==(const RuleFailure&) const = default;
};

struct CustomMessage {
  std::string message;
  bool operator==(const CustomMessage&) const = default;
};

using GrammarErrorVariant = std::variant<RuleFailure, CustomMessage>;

// 1-based; columns count code points.
struct LineCol {
  uint32_t line = 1;
  uint32_t column = 1;
  bool operator==(const LineCol&) const = default;
};

// A byte offset (position form, end == start) or a byte span (span form).
struct GrammarLocation : support::ByteRange {
  bool is_span = false;
  bool operator==(const GrammarLocation&) const = default;
};

// Start pair, and for the span form the end pair (equal to start in the position form).
struct GrammarLineCol {
  LineCol start;
  LineCol end;
  bool operator==(const GrammarLineCol&) const = default;
};

struct GrammarError {
  GrammarErrorVariant variant;
  GrammarLocation location;
  GrammarLineCol line_col;
  std::string line;                           // the source line shown in the display text
  std::optional<std::string> continued_line;  // span form touching several lines only
  bool operator==(const GrammarError&) const = default;
};

// 1-based (line, column) of a byte offset: "\n" and "\r\n" break lines, a lone "\r" does not.
LineCol position_line_col(std::string_view text, uint32_t offset);

// Position form of an error with any variant at `offset` (clamped to the text).
GrammarError grammar_error_at(std::string_view text, uint32_t offset, GrammarErrorVariant variant);

// Position form of a custom message.
GrammarError grammar_error_at_position(std::string_view text, uint32_t offset, std::string message);

// Span form of a custom message, `start` <= `end` (both clamped to the text).
GrammarError grammar_error_at_span(std::string_view text, uint32_t start, uint32_t end,
                                   std::string message);

// Whether `line_col` is what grammar_error_at or grammar_error_at_span gives a location
// [start, end) in some text: 1-based pairs, the start's pair first, and the end's pair as the
// span form shows it (never at column 1: an end right after a line break is shown one column
// past that break, so an empty span at a line's start ends on the line before).
bool line_col_fits_location(uint32_t start, uint32_t end, const GrammarLineCol& line_col);

// The text of the variant alone, without position or source lines.
std::string grammar_error_message(const GrammarError& error);

// The full display text: location, source line(s), underline and message, no final line feed.
std::string render_grammar_error(const GrammarError& error);

}  // namespace velto::template_parser::grammar
