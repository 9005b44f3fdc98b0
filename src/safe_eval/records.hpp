#pragma once
// Positioned records of the safe-expression transformer's result. They have the shape of the
// template syntax tree's Token and Comment, so the template parser can copy them field by
// field without this library depending on it.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::safe_eval {

// A piece of text with its place: UTF-8 byte offsets (end exclusive) and a 1-based
// (line, column) pair whose column counts characters.
struct Token {
  std::string content;
  uint32_t start_index = 0;
  uint32_t end_index = 0;
  std::pair<uint32_t, uint32_t> line_col{1, 1};

  bool operator==(const Token&) const = default;
};

// One `#` comment: `token` spans "#text", `value` spans the text after the `#`.
struct Comment {
  Token token;
  Token value;

  bool operator==(const Comment&) const = default;
};

// A Token whose text views storage the producer names (the caller's source, for the
// records of analyze_safe_expression_records).
struct TextRecord {
  std::string_view content;
  uint32_t start_index = 0;
  uint32_t end_index = 0;
  std::pair<uint32_t, uint32_t> line_col{1, 1};
};

struct CommentRecord {
  TextRecord token;
  TextRecord value;
};

}  // namespace velto::safe_eval
