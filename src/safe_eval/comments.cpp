/*
 * Turns each span reported by for_each_comment into a Comment record, copying its text into owned
 * strings and placing it through the line index.
 */
#include "safe_eval/comments.hpp"

#include "support/line_index.hpp"

namespace velto::safe_eval {

namespace {

Token make_token(std::string_view text, size_t start, size_t end, std::string content,
                 const support::LineIndex& lines) {
  Token t;
  t.content = std::move(content);
  t.start_index = static_cast<uint32_t>(start);
  t.end_index = static_cast<uint32_t>(end);
  t.line_col = lines.line_col(static_cast<uint32_t>(start));
  return t;
}

}  // namespace

std::vector<Comment> scan_comments(std::string_view text, const support::LineIndex& lines) {
  std::vector<Comment> out;
  for_each_comment(text, [&](size_t p, size_t q) {
    std::string_view body = text.substr(p + 1, q - p - 1);
    Comment comment;
    // The value starts one byte past the '#': for "#ab" at byte 4 with q = 7, value covers 5..7
    // ("ab") and token covers 4..7.
    comment.value = make_token(text, p + 1, q, std::string(body), lines);
    comment.token = make_token(text, p, q, std::string(text.substr(p, q - p)), lines);
    out.push_back(std::move(comment));
  });
  return out;
}

}  // namespace velto::safe_eval
