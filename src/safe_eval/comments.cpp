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
  const size_t n = text.size();
  size_t i = 0;
  char quote = 0;        // the open string's quote byte, 0 outside a string
  size_t quote_count = 0;  // 1 or 3
  while (i < n) {
    const char c = text[i];
    if (quote == 0) {
      if (c == '"' || c == '\'') {
        quote = c;
        if (i + 2 < n && text[i + 1] == c && text[i + 2] == c) {
          quote_count = 3;
          i += 3;
        } else {
          quote_count = 1;
          i += 1;
        }
      } else if (c == '#') {
        size_t q = i + 1;
        while (q < n && text[q] != '\n' && text[q] != '\r') ++q;
        std::string_view body = text.substr(i + 1, q - i - 1);
        Comment comment;
        comment.value = make_token(text, i + 1, q, std::string(body), lines);
        comment.token = make_token(text, i, q, "#" + std::string(body), lines);
        out.push_back(std::move(comment));
        i = q;
      } else {
        ++i;
      }
    } else if (c == '\\' && i + 1 < n) {
      i += 2;
    } else if (c == quote) {
      size_t run = 0;
      while (run < quote_count && i + run < n && text[i + run] == quote) ++run;
      if (run == quote_count) {
        i += run;
        quote = 0;
      } else {
        ++i;
      }
    } else {
      ++i;
    }
  }
  return out;
}

}  // namespace velto::safe_eval
