#include "safe_eval/plain_expression.hpp"

#include <cstddef>
#include <cstdint>

#include "pysyntax/tokens.hpp"

namespace velto::safe_eval {

namespace {

using pysyntax::Tok;

// Short texts only, nested few levels deep (brackets, prefix operators, conditionals): far
// below every nesting and height limit of the parser and the walk, so the shape alone
// decides the outcome.
constexpr size_t kMaxLength = 256;
constexpr int kMaxLevels = 24;

bool starts_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool continues_name(char c) { return starts_name(c) || is_digit(c); }

// A recursive descent over the bytes, by Python's rules for the constructs it knows; it
// gives up (false) at anything else. The walk records every name read here, and names are
// read in text order, so the records are the names as the scan meets them.
class PlainScanner {
 public:
  PlainScanner(std::string_view s, std::vector<TextRecord>& used) : s_(s), used_(used) {}

  bool run() {
    if (!items('\0')) return false;
    return i_ == s_.size();
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  int levels_ = 0;  // open levels: brackets, prefix operators, conditionals
  std::vector<TextRecord>& used_;

  char peek(size_t k = 0) const { return i_ + k < s_.size() ? s_[i_ + k] : '\0'; }
  void blanks() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t')) ++i_;
  }
  // Opens `count` levels, which `close_levels` closes once their operand is read.
  bool open_levels(int count) {
    levels_ += count;
    return levels_ <= kMaxLevels;
  }
  bool close_levels(int count, bool ok) {
    levels_ -= count;
    return ok;
  }

  // The keyword (or Tok::Name) of the word at the current byte, without taking it; `end`
  // gets the byte after it. Tok::EndMarker when no word starts here.
  Tok word(size_t& end) const {
    if (!starts_name(peek())) return Tok::EndMarker;
    end = i_;
    while (end < s_.size() && continues_name(s_[end])) ++end;
    return pysyntax::keyword_kind(s_.substr(i_, end - i_));
  }
  // Takes the keyword `k` when it stands here.
  bool keyword(Tok k) {
    size_t end = 0;
    if (word(end) != k) return false;
    i_ = end;
    blanks();
    return true;
  }

  // test (',' test)* [','] up to `close` ('\0': the end of the text), which is taken.
  // Empty only between brackets.
  bool items(char close) {
    blanks();
    if (close != '\0' && peek() == close) {
      ++i_;
      blanks();
      return true;
    }
    while (true) {
      if (!test()) return false;
      if (peek() == close) break;
      if (peek() != ',') return false;
      ++i_;
      blanks();
      if (peek() == close) break;
    }
    if (close != '\0') ++i_;
    blanks();
    return true;
  }

  // disjunction ['if' disjunction 'else' test]
  bool test() {
    if (!disjunction()) return false;
    if (!keyword(Tok::If)) return true;
    if (!disjunction() || !keyword(Tok::Else) || !open_levels(1)) return false;
    return close_levels(1, test());
  }

  bool disjunction() {
    do {
      do {
        if (!inversion()) return false;
      } while (keyword(Tok::And));
    } while (keyword(Tok::Or));
    return true;
  }

  bool inversion() {
    int nots = 0;
    while (keyword(Tok::Not)) ++nots;
    if (!open_levels(nots) || !close_levels(nots, arithmetic())) return false;
    // Comparisons.
    while (true) {
      size_t end = 0;
      const Tok w = word(end);
      if (w == Tok::In || w == Tok::Is) {
        i_ = end;
        blanks();
        if (w == Tok::Is) keyword(Tok::Not);
      } else if (w == Tok::Not) {
        i_ = end;
        blanks();
        if (!keyword(Tok::In)) return false;
      } else if (!comparison_operator()) {
        return true;
      }
      if (!arithmetic()) return false;
    }
  }

  // Takes `len` bytes of operator; an "=" right after it would make another token
  // (`+=`, `<<=`, `===`), which no expression holds.
  bool take_operator(size_t len) {
    i_ += len;
    if (peek() == '=') return false;
    blanks();
    return true;
  }

  bool comparison_operator() {
    const char c = peek(), d = peek(1);
    if ((c == '=' || c == '!') && d == '=') return take_operator(2);
    if ((c == '<' || c == '>') && d != c) return take_operator(d == '=' ? 2 : 1);
    return false;
  }

  // factor (binary_operator factor)*, every arithmetic and bitwise level at once: each
  // operator of them takes a factor on its right.
  bool arithmetic() {
    while (true) {
      if (!factor()) return false;
      const char c = peek(), d = peek(1);
      size_t len = 0;
      switch (c) {
        case '+': case '%': case '@': case '|': case '^': case '&': len = 1; break;
        case '-': len = d == '>' ? 0 : 1; break;
        case '*': case '/': len = d == c ? 2 : 1; break;
        case '<': case '>': len = d == c ? 2 : 0; break;
        default: break;
      }
      if (len == 0) return true;
      if (!take_operator(len)) return false;
    }
  }

  bool factor() {
    int prefixes = 0;
    while (peek() == '-' || peek() == '+' || peek() == '~') {
      if (peek(1) == '=' || (peek() == '-' && peek(1) == '>')) return false;
      ++i_;
      ++prefixes;
      blanks();
    }
    return open_levels(prefixes) && close_levels(prefixes, primary());
  }

  // An atom and its trailers.
  bool primary() {
    const char c = peek();
    if (is_digit(c)) return number();
    if (c == '\'' || c == '"') {
      while (peek() == '\'' || peek() == '"') {
        if (!string()) return false;
      }
      return trailers();
    }
    if (c == '(' || c == '[' || c == '{') {
      ++i_;
      if (!open_levels(1)) return false;
      const bool done = c == '(' ? items(')') : c == '[' ? items(']') : braces();
      return close_levels(1, done) && trailers();
    }
    size_t end = 0;
    const Tok w = word(end);
    if (w == Tok::True || w == Tok::False || w == Tok::None) {
      i_ = end;
      blanks();
      return peek() != '.' && peek() != '(' && peek() != '[';
    }
    if (w != Tok::Name) return false;
    used_.push_back(TextRecord{s_.substr(i_, end - i_), static_cast<uint32_t>(i_),
                               static_cast<uint32_t>(end), {1, static_cast<uint32_t>(i_ + 1)}});
    i_ = end;
    blanks();
    return trailers();
  }

  bool trailers() {
    while (true) {
      switch (peek()) {
        case '.': {
          ++i_;
          blanks();
          size_t end = 0;
          if (word(end) != Tok::Name) return false;
          i_ = end;
          blanks();
          break;
        }
        case '(':
          ++i_;
          if (!open_levels(1) || !close_levels(1, items(')'))) return false;
          break;
        case '[':
          ++i_;
          blanks();
          if (peek() == ']' || !open_levels(1) || !close_levels(1, items(']'))) return false;
          break;
        default:
          return true;
      }
    }
  }

  // A decimal integer, standing alone: no leading zeros, no other form, nothing glued on
  // and no trailer (`1 .real` reads differently).
  bool number() {
    const size_t start = i_;
    while (i_ < s_.size() && is_digit(s_[i_])) ++i_;
    if (s_[start] == '0' && i_ - start > 1) return false;
    if (continues_name(peek()) || peek() == '.') return false;
    blanks();
    return peek() != '.' && peek() != '(' && peek() != '[';
  }

  // A plain string of printable ASCII without escapes; "#" stays out, as it would start a
  // comment if a quote were misread, and a quote right after it (`'''`, `''""`) too.
  bool string() {
    const char quote = s_[i_++];
    while (true) {
      const char c = peek();
      if (c == quote) break;
      if (c < 0x20 || c > 0x7E || c == '\\' || c == '#') return false;
      ++i_;
    }
    ++i_;
    if (peek() == '\'' || peek() == '"') return false;
    blanks();
    return true;
  }

  // The inside of "{...}" through "}": a dict or a set display.
  bool braces() {
    blanks();
    if (peek() == '}') {
      ++i_;
      blanks();
      return true;
    }
    if (!test()) return false;
    if (peek() != ':') return items_after_first('}');
    while (true) {
      // At the ":" of a key.
      ++i_;
      if (peek() == '=') return false;
      blanks();
      if (!test()) return false;
      if (peek() == ',') {
        ++i_;
        blanks();
      } else if (peek() != '}') {
        return false;
      }
      if (peek() == '}') {
        ++i_;
        blanks();
        return true;
      }
      if (!test() || peek() != ':') return false;
    }
  }

  // The rest of a set display after its first element.
  bool items_after_first(char close) {
    if (peek() == close) {
      ++i_;
      blanks();
      return true;
    }
    if (peek() != ',') return false;
    ++i_;
    return items(close);
  }
};

}  // namespace

bool plain_expression_records(std::string_view source, std::vector<TextRecord>& used) {
  used.clear();
  if (source.size() > kMaxLength) return false;
  return PlainScanner(source, used).run();
}

}  // namespace velto::safe_eval
