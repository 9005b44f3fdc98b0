#include "safe_eval/plain_expression.hpp"

#include <charconv>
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

// Bytes of ASCII identifiers: 1 starts one, 2 only continues one (digits).
struct NameBytes {
  uint8_t kind[256] = {};
  constexpr NameBytes() {
    for (int c = 'a'; c <= 'z'; ++c) kind[c] = 1;
    for (int c = 'A'; c <= 'Z'; ++c) kind[c] = 1;
    kind[static_cast<int>('_')] = 1;
    for (int c = '0'; c <= '9'; ++c) kind[c] = 2;
  }
};
constexpr NameBytes kNameBytes;

bool starts_name(char c) { return kNameBytes.kind[static_cast<unsigned char>(c)] == 1; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool continues_name(char c) { return kNameBytes.kind[static_cast<unsigned char>(c)] != 0; }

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

  // `target in disjunction ('if' disjunction)*`, the target one name.
  bool loop_header(TextRecord& target, size_t& iterable_names, bool& filtered) {
    blanks();
    size_t end = 0;
    if (word(end) != Tok::Name) return false;
    target = record(i_, end);
    i_ = end;
    blanks();
    if (!keyword(Tok::In) || !disjunction()) return false;
    iterable_names = used_.size();
    filtered = false;
    while (keyword(Tok::If)) {
      filtered = true;
      if (!disjunction()) return false;
    }
    return i_ == s_.size();
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
  int levels_ = 0;  // open levels: brackets, prefix operators, conditionals
  size_t word_at_ = static_cast<size_t>(-1);  // where the last word() answer starts
  size_t word_end_ = 0;
  Tok word_kind_ = Tok::Name;
  std::vector<TextRecord>& used_;

  TextRecord record(size_t start, size_t end) const {
    return TextRecord{s_.substr(start, end - start), static_cast<uint32_t>(start),
                      static_cast<uint32_t>(end), {1, static_cast<uint32_t>(start + 1)}};
  }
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
  // gets the byte after it. Tok::EndMarker when no word starts here. Each level asks for
  // its keywords in turn, so the last answer is kept.
  Tok word(size_t& end) {
    if (word_at_ != i_) {
      if (!starts_name(peek())) return Tok::EndMarker;
      size_t e = i_;
      while (e < s_.size() && continues_name(s_[e])) ++e;
      word_at_ = i_;
      word_end_ = e;
      word_kind_ = pysyntax::keyword_kind(s_.substr(i_, e - i_));
    }
    end = word_end_;
    return word_kind_;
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
    used_.push_back(record(i_, end));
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

// The sandbox text of a name with trailers, written the way the direct printer writes it:
// every trailer a call whose first arguments are `context`, `source` and the node's byte
// range, the outermost first. The text is scanned once to check its shape, then each level
// again as it is written (levels are few and short).
class ChainPrinter {
 public:
  ChainPrinter(std::string_view s, std::string& out) : s_(s), out_(out) {}

  bool check() {
    size_t i = 0;
    return operand(i, 0, nullptr) && blanks(i) == s_.size();
  }
  void print() { print_operand(0); }

 private:
  // Per chain, kept on the stack for each level being written: a longer chain takes the
  // parser's road.
  static constexpr size_t kMaxTrailers = 32;
  struct Trailer {
    char open;     // '.', '(' or '['
    uint32_t end;  // the byte after the trailer: the end of the node it makes
    uint32_t name_start, name_end;  // an attribute's name
  };
  struct Chain {
    uint32_t atom_start, atom_end;
    bool number;
    size_t count;
    Trailer trailers[kMaxTrailers];  // the first `count` made

    void start(size_t a, size_t b, bool is_number) {
      atom_start = static_cast<uint32_t>(a);
      atom_end = static_cast<uint32_t>(b);
      number = is_number;
      count = 0;
    }
  };

  std::string_view s_;
  std::string& out_;

  char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
  size_t blanks(size_t i) const {
    while (i < s_.size() && (s_[i] == ' ' || s_[i] == '\t')) ++i;
    return i;
  }
  // An identifier that is no keyword at `i`: its end, or 0.
  size_t name_end(size_t i) const {
    if (!starts_name(at(i))) return 0;
    size_t e = i;
    while (e < s_.size() && continues_name(s_[e])) ++e;
    return pysyntax::keyword_kind(s_.substr(i, e - i)) == Tok::Name ? e : 0;
  }

  // A name with its trailers, or a decimal integer, from `i` (blanks before it allowed),
  // nested `depth` levels; `i` ends after it. `chain`, when given, gets its trailers.
  bool operand(size_t& i, int depth, Chain* chain) {
    if (depth > kMaxLevels) return false;
    i = blanks(i);
    const size_t start = i;
    if (is_digit(at(i))) {
      while (is_digit(at(i))) ++i;
      if (s_[start] == '0' && i - start > 1) return false;
      if (continues_name(at(i)) || at(i) == '.') return false;
      const size_t next = blanks(i);
      if (at(next) == '.' || at(next) == '(' || at(next) == '[') return false;
      if (chain) chain->start(start, i, true);
      return true;
    }
    const size_t end = name_end(i);
    if (end == 0) return false;
    if (chain) chain->start(start, end, false);
    i = end;
    size_t count = 0;
    while (true) {
      const size_t t = blanks(i);
      const char open = at(t);
      Trailer trailer{open, 0, 0, 0};
      if (open == '.') {
        const size_t a = blanks(t + 1);
        const size_t e = name_end(a);
        if (e == 0) return false;
        trailer.name_start = static_cast<uint32_t>(a);
        trailer.name_end = static_cast<uint32_t>(e);
        i = e;
      } else if (open == '(') {
        i = blanks(t + 1);
        while (at(i) != ')') {
          if (!operand(i, depth + 1, nullptr)) return false;
          i = blanks(i);
          if (at(i) == ',') {
            i = blanks(i + 1);
          } else if (at(i) != ')') {
            return false;
          }
        }
        ++i;
      } else if (open == '[') {
        i = t + 1;
        if (!operand(i, depth + 1, nullptr)) return false;
        i = blanks(i);
        if (at(i) != ']') return false;
        ++i;
      } else {
        return true;
      }
      if (++count > kMaxTrailers) return false;
      if (chain) {
        trailer.end = static_cast<uint32_t>(i);
        chain->trailers[chain->count++] = trailer;
      }
    }
  }

  // "name(context, source, (start, end)"
  static constexpr size_t kMaxOffsetDigits = 10;  // of a 32-bit offset
  void head(std::string_view name, uint32_t start, uint32_t end) {
    char buf[64];
    char* p = buf;
    p = std::to_chars(p, p + kMaxOffsetDigits, start).ptr;
    *p++ = ',';
    *p++ = ' ';
    p = std::to_chars(p, p + kMaxOffsetDigits, end).ptr;
    *p++ = ')';
    out_.append(name).append("(context, source, (").append(buf, static_cast<size_t>(p - buf));
  }
  // ", 'text')" of a name or attribute: ASCII identifiers print in single quotes as they are.
  void quoted_tail(uint32_t start, uint32_t end) {
    out_.append(", '").append(s_.substr(start, end - start)).append("')");
  }

  // Writes the operand at `i`; returns the byte after it.
  size_t print_operand(size_t i) {
    Chain chain;
    operand(i, 0, &chain);
    if (chain.number) {
      out_.append(s_.substr(chain.atom_start, chain.atom_end - chain.atom_start));
      return i;
    }
    for (size_t k = chain.count; k-- > 0;) {
      const Trailer& t = chain.trailers[k];
      head(t.open == '.' ? "attribute" : t.open == '(' ? "call" : "subscript", chain.atom_start,
           t.end);
      out_.append(", ");
    }
    head("variable", chain.atom_start, chain.atom_end);
    quoted_tail(chain.atom_start, chain.atom_end);
    size_t at_trailer = chain.atom_end;
    for (size_t k = 0; k < chain.count; ++k) {
      const Trailer& t = chain.trailers[k];
      if (t.open == '.') {
        quoted_tail(t.name_start, t.name_end);
      } else {
        // The arguments or the index, each after ", ".
        size_t j = blanks(at_trailer);
        j = blanks(j + 1);
        while (at(j) != ')' && at(j) != ']') {
          out_.append(", ");
          j = blanks(print_operand(j));
          if (at(j) == ',') j = blanks(j + 1);
        }
        out_.push_back(')');
      }
      at_trailer = t.end;
    }
    return i;
  }
};

}  // namespace

bool print_plain_expression(std::string_view source, std::string& out) {
  if (source.size() > kMaxLength) return false;
  ChainPrinter printer(source, out);
  if (!printer.check()) return false;
  out.clear();
  printer.print();
  return true;
}

bool plain_loop_header(std::string_view each, PlainLoopHeader& out) {
  out.names.clear();
  if (each.size() > kMaxLength) return false;
  return PlainScanner(each, out.names).loop_header(out.target, out.iterable_names, out.filtered);
}

bool plain_expression_records(std::string_view source, std::vector<TextRecord>& used) {
  used.clear();
  if (source.size() > kMaxLength) return false;
  return PlainScanner(source, used).run();
}

}  // namespace velto::safe_eval
