#include "safe_eval/plain_expression.hpp"

#include <cstddef>
#include <cstdint>

#include "pysyntax/tokens.hpp"

namespace velto::safe_eval {

namespace {

// Short texts only: far below every nesting and height limit of the parser and the walk,
// so the shape alone decides the outcome.
constexpr size_t kMaxLength = 256;
constexpr int kMaxNesting = 16;

bool starts_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool continues_name(char c) { return starts_name(c) || is_digit(c); }

class PlainScanner {
 public:
  PlainScanner(std::string_view s, std::vector<TextRecord>& used) : s_(s), used_(used) {}

  bool run() {
    if (!expression(0)) return false;
    blanks();
    return i_ == s_.size();
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  std::vector<TextRecord>& used_;

  char peek() const { return i_ < s_.size() ? s_[i_] : '\0'; }
  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }

  // An ASCII identifier that is no keyword, at the current byte.
  bool name(size_t& start) {
    start = i_;
    if (!starts_name(peek())) return false;
    while (i_ < s_.size() && continues_name(s_[i_])) ++i_;
    return pysyntax::keyword_kind(s_.substr(start, i_ - start)) == pysyntax::Tok::Name;
  }

  // A name with its trailers, or a decimal integer standing alone.
  bool expression(int nesting) {
    if (nesting > kMaxNesting) return false;
    blanks();
    if (is_digit(peek())) {
      const size_t start = i_;
      while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
      // No leading zeros, no float, imaginary or prefixed forms, nothing glued on.
      if (s_[start] == '0' && i_ - start > 1) return false;
      if (continues_name(peek()) || peek() == '.') return false;
      blanks();
      // A trailer on a number reads differently (`1 .real`): the parser's business.
      return peek() != '.' && peek() != '(' && peek() != '[';
    }
    size_t start = 0;
    if (!name(start)) return false;
    used_.push_back(TextRecord{s_.substr(start, i_ - start), static_cast<uint32_t>(start),
                               static_cast<uint32_t>(i_), {1, static_cast<uint32_t>(start + 1)}});
    while (true) {
      blanks();
      switch (peek()) {
        case '.': {
          ++i_;
          blanks();
          size_t attr = 0;
          if (!name(attr)) return false;
          break;
        }
        case '(':
          ++i_;
          if (!items(')', true, nesting)) return false;
          break;
        case '[':
          ++i_;
          if (!items(']', false, nesting)) return false;
          break;
        default:
          return true;
      }
    }
  }

  // Expressions separated by commas, a trailing one allowed, through `close`.
  bool items(char close, bool may_be_empty, int nesting) {
    blanks();
    if (peek() == close) {
      ++i_;
      return may_be_empty;
    }
    while (true) {
      if (!expression(nesting + 1)) return false;
      blanks();
      if (peek() == close) {
        ++i_;
        return true;
      }
      if (peek() != ',') return false;
      ++i_;
      blanks();
      if (peek() == close) {
        ++i_;
        return true;
      }
    }
  }
};

}  // namespace

bool plain_expression_records(std::string_view source, std::vector<TextRecord>& used) {
  used.clear();
  if (source.size() > kMaxLength) return false;
  return PlainScanner(source, used).run();
}

}  // namespace velto::safe_eval
