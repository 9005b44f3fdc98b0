/*
 * Turns JavaScript source text into tokens on demand, one call to next() at a time, after skipping
 * whitespace and comments and noting whether a line terminator was crossed. A '/' is always
 * returned as a punctuator and a '}' as a brace; when a regular expression or a template
 * continuation belongs there, the caller hands that token back to rescan_regex or
 * rescan_template_continuation, which move pos_ accordingly. Token values are views of the source
 * unless escapes changed the text, in which case the decoded form is built in the shared buf_ and
 * copied into the arena. Recoverable problems are appended to the caller's error vector, while
 * fatal ones are appended and then thrown as FatalError, ending the scan.
 */
#include "jssyntax/lexer.hpp"

#include <unicode/uchar.h>

#include <cmath>
#include <cstdlib>

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace velto::jssyntax {

bool is_id_start(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '$' || c == '_';
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_START);
}

bool is_id_continue(char32_t c) {
  if (c < 0x80)
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '$' || c == '_';
  // ZWNJ and ZWJ are accepted here whatever ICU answers for them.
  if (c == 0x200C || c == 0x200D) return true;
  return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ID_CONTINUE);
}

bool is_line_terminator(char32_t c) { return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029; }

static bool is_js_space(char32_t c) {
  // Tab, vertical tab, form feed, space, no-break space and the byte order mark, plus any other
  // code point in ICU's space-separator category.
  if (c == '\t' || c == 0x0B || c == 0x0C || c == ' ' || c == 0xA0 || c == 0xFEFF) return true;
  if (c < 0x80) return false;
  return u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

Kw keyword_of(std::string_view s) {
  struct Entry { std::string_view name; Kw kw; };
  static const Entry kTable[] = {
      {"await", Kw::Await}, {"break", Kw::Break}, {"case", Kw::Case}, {"catch", Kw::Catch},
      {"class", Kw::Class}, {"const", Kw::Const}, {"continue", Kw::Continue},
      {"debugger", Kw::Debugger}, {"default", Kw::Default}, {"delete", Kw::Delete},
      {"do", Kw::Do}, {"else", Kw::Else}, {"enum", Kw::Enum}, {"export", Kw::Export},
      {"extends", Kw::Extends}, {"false", Kw::False}, {"finally", Kw::Finally},
      {"for", Kw::For}, {"function", Kw::Function}, {"if", Kw::If}, {"import", Kw::Import},
      {"in", Kw::In}, {"instanceof", Kw::Instanceof}, {"new", Kw::New}, {"null", Kw::Null},
      {"return", Kw::Return}, {"super", Kw::Super}, {"switch", Kw::Switch},
      {"this", Kw::This}, {"throw", Kw::Throw}, {"true", Kw::True}, {"try", Kw::Try},
      {"typeof", Kw::Typeof}, {"var", Kw::Var}, {"void", Kw::Void}, {"while", Kw::While},
      {"with", Kw::With}, {"yield", Kw::Yield}, {"implements", Kw::Implements},
      {"interface", Kw::Interface}, {"let", Kw::Let}, {"package", Kw::Package},
      {"private", Kw::Private}, {"protected", Kw::Protected}, {"public", Kw::Public},
      {"static", Kw::Static}, {"as", Kw::As}, {"async", Kw::Async}, {"from", Kw::From},
      {"get", Kw::Get}, {"meta", Kw::Meta}, {"of", Kw::Of}, {"set", Kw::Set},
      {"target", Kw::Target}, {"eval", Kw::Eval}, {"arguments", Kw::Arguments},
      {"constructor", Kw::Constructor}, {"prototype", Kw::Prototype},
  };
  // Every table entry is 2 to 11 lowercase ASCII letters long, so anything else returns None
  // before any comparison.
  if (s.size() < 2 || s.size() > 11 || s[0] < 'a' || s[0] > 'z') return Kw::None;
  // Entries grouped by first letter, built once: a name is compared with a handful at most.
  struct ByLetter {
    std::vector<Entry> groups[26];
    ByLetter() {
      for (const auto& e : kTable) groups[e.name[0] - 'a'].push_back(e);
    }
  };
  // A function-local static, so the groups are built on the first call and shared by later ones.
  static const ByLetter index;
  for (const auto& e : index.groups[s[0] - 'a'])
    if (e.name == s) return e.kw;
  return Kw::None;
}

Lexer::Lexer(std::string_view src, Arena& arena, std::vector<SyntaxError>& errors)
    : src_(src), arena_(arena), errors_(errors) {
  // A hashbang comment is allowed only at the very start of the text.
  if (src_.size() >= 2 && src_[0] == '#' && src_[1] == '!') {
    // Skips "#!" and the rest of its line but leaves the line terminator, so skip_space still
    // reports the newline before the first token.
    pos_ = 2;
    while (pos_ < src_.size()) {
      size_t len;
      char32_t c = peek_cp(pos_, len);
      if (is_line_terminator(c)) break;
      pos_ += static_cast<uint32_t>(len);
    }
  }
}

void Lexer::error(uint32_t start, uint32_t end, std::string msg) {
  errors_.push_back(SyntaxError{start, end, std::move(msg)});
}

void Lexer::fatal(uint32_t start, uint32_t end, std::string msg) {
  error(start, end, std::move(msg));
  // Never returns: callers rely on the throw to stop scanning, e.g. next() has no return after its
  // last fatal call.
  throw FatalError{};
}

char32_t Lexer::peek_cp(size_t at, size_t& len) const {
  if (at >= src_.size()) {
    len = 0;
    return 0xFFFFFFFF;
  }
  unsigned char b = static_cast<unsigned char>(src_[at]);
  if (b < 0x80) {
    len = 1;
    return b;
  }
  size_t p = at;
  char32_t c = support::decode_utf8(src_, p);
  len = p - at;
  // A real U+FFFD takes three bytes, so a one-byte U+FFFD can only mean the decoder rejected the
  // byte; that case gets its own marker.
  if (c == 0xFFFD && len == 1) return 0xFFFFFFFE;  // malformed byte
  return c;
}

bool Lexer::skip_space() {
  // Becomes true when any line terminator is crossed, including one inside a block comment, and
  // ends up as the next token's newline_before.
  bool nl = false;
  const size_t n = src_.size();
  while (pos_ < n) {
    unsigned char b = static_cast<unsigned char>(src_[pos_]);
    if (b == ' ' || b == '\t' || b == 0x0B || b == 0x0C) {
      ++pos_;
    } else if (b == '\n' || b == '\r') {
      ++pos_;
      nl = true;
    } else if (b == '/' && pos_ + 1 < n && src_[pos_ + 1] == '/') {
      pos_ += 2;
      // Stops before the terminator so the next pass through the loop records the newline.
      while (pos_ < n) {
        size_t len;
        char32_t c = peek_cp(pos_, len);
        if (is_line_terminator(c)) break;
        pos_ += static_cast<uint32_t>(len);
      }
    } else if (b == '/' && pos_ + 1 < n && src_[pos_ + 1] == '*') {
      uint32_t start = pos_;
      pos_ += 2;
      bool closed = false;
      while (pos_ < n) {
        if (src_[pos_] == '*' && pos_ + 1 < n && src_[pos_ + 1] == '/') {
          pos_ += 2;
          closed = true;
          break;
        }
        size_t len;
        char32_t c = peek_cp(pos_, len);
        // A block comment spanning lines counts as a newline before the following token.
        if (is_line_terminator(c)) nl = true;
        pos_ += static_cast<uint32_t>(len);
      }
      if (!closed) fatal(start, pos_, "Unterminated comment");
    } else if (b >= 0x80) {
      size_t len;
      char32_t c = peek_cp(pos_, len);
      if (c == 0x2028 || c == 0x2029) {
        nl = true;
      } else if (!is_js_space(c)) {
        break;
      }
      pos_ += static_cast<uint32_t>(len);
    } else {
      break;
    }
  }
  return nl;
}

Token Lexer::punct(Tok t, uint32_t start, uint32_t len) {
  Token tok;
  tok.type = t;
  tok.start = start;
  tok.end = start + len;
  // Moves past the punctuator so the next call starts after it.
  pos_ = tok.end;
  return tok;
}

Token Lexer::next() {
  bool nl = skip_space();
  Token t = [&]() -> Token {
    const uint32_t s = pos_;
    // At the end of the text a default Token with an empty span at the end is returned, and
    // further calls keep returning it.
    if (pos_ >= src_.size()) {
      Token e;
      e.start = e.end = s;
      return e;
    }
    const char c = src_[pos_];
    auto at = [&](size_t k) -> char { return pos_ + k < src_.size() ? src_[pos_ + k] : '\0'; };
    switch (c) {
      case '(': return punct(Tok::LParen, s, 1);
      case ')': return punct(Tok::RParen, s, 1);
      case '{': return punct(Tok::LBrace, s, 1);
      // A closing brace is always a punctuator here; rescan_template_continuation turns it into a
      // template piece when it ends a substitution.
      case '}': return punct(Tok::RBrace, s, 1);
      case '[': return punct(Tok::LBracket, s, 1);
      case ']': return punct(Tok::RBracket, s, 1);
      case ';': return punct(Tok::Semi, s, 1);
      case ',': return punct(Tok::Comma, s, 1);
      case ':': return punct(Tok::Colon, s, 1);
      case '~': return punct(Tok::Tilde, s, 1);
      case '.':
        // A dot before a digit starts a number such as .5.
        if (at(1) >= '0' && at(1) <= '9') return scan_number(s);
        if (at(1) == '.' && at(2) == '.') return punct(Tok::Ellipsis, s, 3);
        return punct(Tok::Dot, s, 1);
      case '?':
        if (at(1) == '?') return at(2) == '=' ? punct(Tok::QuestionQuestionAssign, s, 3)
                                              : punct(Tok::QuestionQuestion, s, 2);
        // "?." followed by a digit is a conditional operator and then a number, as in a?.5:b.
        if (at(1) == '.' && !(at(2) >= '0' && at(2) <= '9')) return punct(Tok::QuestionDot, s, 2);
        return punct(Tok::Question, s, 1);
      case '<':
        if (at(1) == '<') return at(2) == '=' ? punct(Tok::ShlAssign, s, 3) : punct(Tok::Shl, s, 2);
        return at(1) == '=' ? punct(Tok::LtEq, s, 2) : punct(Tok::Lt, s, 1);
      case '>':
        if (at(1) == '>') {
          if (at(2) == '>') return at(3) == '=' ? punct(Tok::ShrAssign, s, 4) : punct(Tok::Shr, s, 3);
          return at(2) == '=' ? punct(Tok::SarAssign, s, 3) : punct(Tok::Sar, s, 2);
        }
        return at(1) == '=' ? punct(Tok::GtEq, s, 2) : punct(Tok::Gt, s, 1);
      case '=':
        if (at(1) == '>') return punct(Tok::Arrow, s, 2);
        if (at(1) == '=') return at(2) == '=' ? punct(Tok::StrictEq, s, 3) : punct(Tok::Eq, s, 2);
        return punct(Tok::Assign, s, 1);
      case '!':
        if (at(1) == '=') return at(2) == '=' ? punct(Tok::StrictNotEq, s, 3) : punct(Tok::NotEq, s, 2);
        return punct(Tok::Bang, s, 1);
      case '+':
        if (at(1) == '+') return punct(Tok::PlusPlus, s, 2);
        return at(1) == '=' ? punct(Tok::PlusAssign, s, 2) : punct(Tok::Plus, s, 1);
      case '-':
        if (at(1) == '-') return punct(Tok::MinusMinus, s, 2);
        return at(1) == '=' ? punct(Tok::MinusAssign, s, 2) : punct(Tok::Minus, s, 1);
      case '*':
        if (at(1) == '*') return at(2) == '=' ? punct(Tok::StarStarAssign, s, 3) : punct(Tok::StarStar, s, 2);
        return at(1) == '=' ? punct(Tok::StarAssign, s, 2) : punct(Tok::Star, s, 1);
      // A slash is always an operator here; a caller expecting an expression rescans it with
      // rescan_regex.
      case '/': return at(1) == '=' ? punct(Tok::SlashAssign, s, 2) : punct(Tok::Slash, s, 1);
      case '%': return at(1) == '=' ? punct(Tok::PercentAssign, s, 2) : punct(Tok::Percent, s, 1);
      case '&':
        if (at(1) == '&') return at(2) == '=' ? punct(Tok::AmpAmpAssign, s, 3) : punct(Tok::AmpAmp, s, 2);
        return at(1) == '=' ? punct(Tok::AmpAssign, s, 2) : punct(Tok::Amp, s, 1);
      case '|':
        if (at(1) == '|') return at(2) == '=' ? punct(Tok::PipePipeAssign, s, 3) : punct(Tok::PipePipe, s, 2);
        return at(1) == '=' ? punct(Tok::PipeAssign, s, 2) : punct(Tok::Pipe, s, 1);
      case '^': return at(1) == '=' ? punct(Tok::CaretAssign, s, 2) : punct(Tok::Caret, s, 1);
      case '"':
      case '\'': return scan_string(s, c);
      case '`': return scan_template(s);
      case '#': {
        // The name is read from after the '#', while the token still starts at the '#'.
        pos_ = s + 1;
        size_t len;
        char32_t cp = peek_cp(pos_, len);
        if (is_id_start(cp) || cp == '\\') return scan_name(s, true);
        fatal(s, s + 1, "Unexpected character '#'");
      }
      default: break;
    }
    if (c >= '0' && c <= '9') return scan_number(s);
    size_t len;
    char32_t cp = peek_cp(pos_, len);
    if (is_id_start(cp) || cp == '\\') return scan_name(s, false);
    if (cp == 0xFFFFFFFE) fatal(s, s + 1, "Invalid UTF-8 byte in source text");
    fatal(s, s + static_cast<uint32_t>(len), "Unexpected character");
  }();
  // Set after the lambda so every token kind carries the flag.
  t.newline_before = nl;
  return t;
}

int Lexer::hex_value(size_t at) const {
  if (at >= src_.size()) return -1;
  return support::hex_digit_value(static_cast<unsigned char>(src_[at]));
}

// Reads the part after "\u" at pos_: XXXX or {X...}. Sets ok false (without consuming more
// than the valid prefix) when the escape is malformed.
char32_t Lexer::read_code_point_escape(uint32_t esc_start, bool& ok) {
  ok = true;
  if (pos_ < src_.size() && src_[pos_] == '{') {
    ++pos_;
    uint32_t value = 0;
    int digits = 0;
    while (true) {
      int h = hex_value(pos_);
      if (h < 0) break;
      value = value * 16 + static_cast<uint32_t>(h);
      ++digits;
      ++pos_;
      if (value > 0x10FFFF) {
        ok = false;
        return 0;
      }
    }
    if (digits == 0 || pos_ >= src_.size() || src_[pos_] != '}') {
      ok = false;
      return 0;
    }
    ++pos_;
    return value;
  }
  uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    int h = hex_value(pos_);
    if (h < 0) {
      ok = false;
      return 0;
    }
    value = value * 16 + static_cast<uint32_t>(h);
    ++pos_;
  }
  return value;
}

bool Lexer::read_identifier_escape(std::string& out, bool start) {
  uint32_t esc = pos_;
  if (pos_ + 1 >= src_.size() || src_[pos_ + 1] != 'u') {
    fatal(esc, esc + 1, "Expecting Unicode escape sequence \\uXXXX");
  }
  pos_ += 2;
  bool ok;
  char32_t cp = read_code_point_escape(esc, ok);
  if (!ok) fatal(esc, pos_, "Bad character escape sequence");
  if (!(start ? is_id_start(cp) : is_id_continue(cp))) fatal(esc, pos_, "Invalid Unicode escape");
  support::append_utf8(out, cp);
  return true;
}

Token Lexer::scan_name(uint32_t start, bool is_private) {
  Token t;
  t.type = is_private ? Tok::PrivateName : Tok::Name;
  t.start = start;
  uint32_t name_start = pos_;
  bool escaped = false;
  bool first = true;
  // buf_ is used only once an escape appears; until then the name stays a view of the source.
  buf_.clear();
  while (pos_ < src_.size()) {
    unsigned char b = static_cast<unsigned char>(src_[pos_]);
    if (b < 0x80 && ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || b == '$' || b == '_' ||
                     (!first && b >= '0' && b <= '9'))) {
      if (escaped) buf_.push_back(static_cast<char>(b));
      ++pos_;
    } else if (b == '\\') {
      if (!escaped) {
        // On the first escape the plain prefix read so far is copied, so buf_ then holds the whole
        // decoded name.
        buf_.assign(src_.substr(name_start, pos_ - name_start));
        escaped = true;
      }
      read_identifier_escape(buf_, first);
    } else if (b >= 0x80) {
      size_t len;
      char32_t cp = peek_cp(pos_, len);
      if (!(first ? is_id_start(cp) : is_id_continue(cp))) break;
      if (escaped) buf_.append(src_.substr(pos_, len));
      pos_ += static_cast<uint32_t>(len);
    } else {
      break;
    }
    // Cleared after every character, escapes included, so digits and ID_Continue code points are
    // accepted from the second one on.
    first = false;
  }
  t.end = pos_;
  t.escaped = escaped;
  // Escaped names go into the arena because buf_ is reused by the next token.
  t.value = escaped ? arena_.copy_text(buf_) : src_.substr(name_start, pos_ - name_start);
  if (!is_private) t.kw = keyword_of(t.value);
  return t;
}

static bool is_digit_of(char c, int radix) {
  if (radix == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  if (radix == 8) return c >= '0' && c <= '7';
  if (radix == 2) return c == '0' || c == '1';
  return c >= '0' && c <= '9';
}

// Value of digits in radix 2, 8 or 16, correctly rounded: the digits are rewritten as one
// hexadecimal literal for strtod, which rounds once (accumulating in a double would round at
// every step past 2^53).
static double power_of_two_radix_value(std::string_view digits, int radix) {
  const int bits = radix == 16 ? 4 : radix == 8 ? 3 : 1;
  std::string binary;
  for (char c : digits) {
    // Callers pass only digits valid for the radix; letters are read in either case.
    int d = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    for (int b = bits - 1; b >= 0; --b) binary.push_back(((d >> b) & 1) ? '1' : '0');
  }
  size_t first = binary.find('1');
  if (first == std::string::npos) return 0;
  binary.erase(0, first);
  // Left padding to a multiple of four bits regroups the bits into hex digits: octal "17" gives
  // "001111", trimmed to "1111", read as 0xf = 15; binary "101" becomes "0101", 0x5.
  binary.insert(0, (4 - binary.size() % 4) % 4, '0');
  std::string hex = "0x";
  for (size_t i = 0; i < binary.size(); i += 4) {
    int d = (binary[i] - '0') * 8 + (binary[i + 1] - '0') * 4 + (binary[i + 2] - '0') * 2 + (binary[i + 3] - '0');
    hex.push_back("0123456789abcdef"[d]);
  }
  return std::strtod(hex.c_str(), nullptr);
}

Token Lexer::scan_number(uint32_t start) {
  Token t;
  t.type = Tok::Number;
  t.start = start;
  const size_t n = src_.size();
  auto ch = [&](size_t i) -> char { return i < n ? src_[i] : '\0'; };
  // Reads digits of `radix` with separators; returns the digits without separators.
  auto digits = [&](int radix, bool allow_sep) {
    std::string out;
    size_t begin = pos_;
    while (pos_ < n) {
      char c = src_[pos_];
      // A separator is skipped in every case so scanning goes on; it is an error when not allowed,
      // first, doubled or not followed by a digit of the radix, e.g. both underscores in 1__2 and
      // the one in 1_.
      if (c == '_') {
        if (!allow_sep) {
          error(pos_, pos_ + 1, "Numeric separators are not allowed here");
        } else if (pos_ == begin || !is_digit_of(ch(pos_ + 1), radix) || ch(pos_ - 1) == '_') {
          error(pos_, pos_ + 1, "Invalid numeric separator");
        }
        ++pos_;
        continue;
      }
      if (!is_digit_of(c, radix)) break;
      out.push_back(c);
      ++pos_;
    }
    return out;
  };
  pos_ = start;
  bool is_bigint_ok = true;
  bool legacy = false;
  std::string text;
  int radix = 10;
  if (ch(pos_) == '0' && (ch(pos_ + 1) == 'x' || ch(pos_ + 1) == 'X' || ch(pos_ + 1) == 'o' ||
                          ch(pos_ + 1) == 'O' || ch(pos_ + 1) == 'b' || ch(pos_ + 1) == 'B')) {
    char k = static_cast<char>(ch(pos_ + 1) | 0x20);
    radix = k == 'x' ? 16 : k == 'o' ? 8 : 2;
    pos_ += 2;
    text = digits(radix, true);
    // A prefix with no digits, such as 0x alone, is fatal.
    if (text.empty()) fatal(start, pos_, "Expected number in radix " + std::to_string(radix));
    t.number = power_of_two_radix_value(text, radix);
  } else if (ch(pos_) == '0' && ch(pos_ + 1) >= '0' && ch(pos_ + 1) <= '9') {
    // Legacy octal (07) or a decimal with a leading zero (08): never allowed in strict code.
    legacy = true;
    is_bigint_ok = false;
    // Reported without stopping, so the value is still computed.
    error(start, start + 1, "Octal literals are not allowed in strict mode");
    uint32_t s = pos_;
    bool octal = true;
    while (pos_ < n && src_[pos_] >= '0' && src_[pos_] <= '9') {
      // Any 8 or 9 makes the whole literal decimal: 08 is eight, while 010 is octal eight.
      if (src_[pos_] >= '8') octal = false;
      ++pos_;
    }
    if (ch(pos_) == '_') error(pos_, pos_ + 1, "Numeric separators are not allowed here");
    std::string_view d = src_.substr(s, pos_ - s);
    if (octal) {
      t.number = power_of_two_radix_value(d, 8);
    } else {
      text.assign(d);
      // Only the decimal form takes a fraction, as in 08.5; an octal form leaves the dot for the
      // next token.
      if (ch(pos_) == '.') {
        ++pos_;
        text += '.';
        text += digits(10, true);
      }
      t.number = std::strtod(text.c_str(), nullptr);
    }
  } else {
    if (ch(pos_) == '0' && ch(pos_ + 1) == '_')
      error(pos_ + 1, pos_ + 2, "Numeric separator can not be used after leading 0");
    text = digits(10, true);
    // A fraction or an exponent rules out a BigInt suffix. A literal starting with '.' arrives
    // here with no integer digits, so .5 is read as ".5".
    if (ch(pos_) == '.') {
      is_bigint_ok = false;
      ++pos_;
      text += '.';
      if (ch(pos_) == '_') error(pos_, pos_ + 1, "Invalid numeric separator");
      text += digits(10, true);
    }
    if (ch(pos_) == 'e' || ch(pos_) == 'E') {
      is_bigint_ok = false;
      ++pos_;
      text += 'e';
      if (ch(pos_) == '+' || ch(pos_) == '-') text += src_[pos_++];
      if (ch(pos_) == '_') error(pos_, pos_ + 1, "Invalid numeric separator");
      std::string e = digits(10, true);
      // An exponent needs digits: 1e and 1e+ are fatal.
      if (e.empty()) fatal(start, pos_, "Invalid number");
      text += e;
    }
    t.number = std::strtod(text.c_str(), nullptr);
  }
  if (ch(pos_) == 'n') {
    if (!is_bigint_ok || legacy) fatal(start, pos_ + 1, "Invalid BigInt literal");
    ++pos_;
    t.type = Tok::BigInt;
    // The BigInt text keeps its prefix and separators but drops the n, e.g. 0x1_0n gives "0x1_0".
    t.value = src_.substr(start, pos_ - 1 - start);
  }
  size_t len;
  char32_t cp = peek_cp(pos_, len);
  // Nothing that could continue a name or a number may follow directly, e.g. 3in and 0b12 are
  // fatal; the end marker is excluded first.
  if (cp != 0xFFFFFFFF && (is_id_start(cp) || (cp >= '0' && cp <= '9') || cp == '\\'))
    fatal(pos_, pos_ + static_cast<uint32_t>(len), "Identifier directly after number");
  t.end = pos_;
  return t;
}

// Reads the escape after a backslash (pos_ at the character after it) into buf_. Digits
// other than a lone \0 are left unread for the caller (legacy octal in strings, invalid in
// templates).
Lexer::EscapeKind Lexer::read_escape(bool& lone_surrogate) {
  const size_t n = src_.size();
  // Callers check that pos_ is inside the text before calling.
  char c = src_[pos_];
  switch (c) {
    case 'n': buf_ += '\n'; ++pos_; return EscapeKind::Done;
    case 't': buf_ += '\t'; ++pos_; return EscapeKind::Done;
    case 'r': buf_ += '\r'; ++pos_; return EscapeKind::Done;
    case 'b': buf_ += '\b'; ++pos_; return EscapeKind::Done;
    case 'f': buf_ += '\f'; ++pos_; return EscapeKind::Done;
    case 'v': buf_ += '\v'; ++pos_; return EscapeKind::Done;
    case '\r':
      ++pos_;
      // A backslash before CR, LF or CRLF is a line continuation and adds nothing to the value.
      if (pos_ < n && src_[pos_] == '\n') ++pos_;
      return EscapeKind::Done;
    case '\n': ++pos_; return EscapeKind::Done;
    case 'x': {
      int h1 = hex_value(pos_ + 1), h2 = hex_value(pos_ + 2);
      if (h1 < 0 || h2 < 0) {
        // Only the 'x' is consumed; the caller decides what an invalid escape costs.
        ++pos_;
        return EscapeKind::Invalid;
      }
      support::append_utf8(buf_, static_cast<char32_t>(h1 * 16 + h2));
      pos_ += 3;
      return EscapeKind::Done;
    }
    case 'u': {
      ++pos_;
      bool ok;
      char32_t cp = read_code_point_escape(pos_, ok);
      if (!ok) return EscapeKind::Invalid;
      if (cp >= 0xD800 && cp <= 0xDBFF && pos_ + 6 <= n && src_[pos_] == '\\' && src_[pos_ + 1] == 'u') {
        // If the second escape is no low surrogate, pos_ goes back here so that escape is read on
        // its own.
        uint32_t save = pos_;
        pos_ += 2;
        bool ok2;
        char32_t lo = read_code_point_escape(pos_, ok2);
        if (ok2 && lo >= 0xDC00 && lo <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
        else pos_ = save;
      }
      // A surrogate left unpaired is flagged for the caller.
      if (cp >= 0xD800 && cp <= 0xDFFF) lone_surrogate = true;
      support::append_utf8(buf_, cp);
      return EscapeKind::Done;
    }
    default: break;
  }
  // \0 not followed by a digit is NUL; \00 and \01 fall through as digit escapes.
  if (c == '0' && !(pos_ + 1 < n && src_[pos_ + 1] >= '0' && src_[pos_ + 1] <= '9')) {
    buf_ += '\0';
    ++pos_;
    return EscapeKind::Done;
  }
  if (c >= '0' && c <= '9') return EscapeKind::Digit;
  size_t len;
  peek_cp(pos_, len);
  if (len == 0) len = 1;
  // Any other character escapes to itself, e.g. \q gives q; a multibyte character is copied whole.
  std::string_view cs = src_.substr(pos_, len);
  size_t p = 0;
  char32_t cp = support::decode_utf8(cs, p);
  if (cp != 0x2028 && cp != 0x2029) buf_.append(cs);  // an escaped LS or PS is a continuation
  pos_ += static_cast<uint32_t>(len);
  return EscapeKind::Done;
}

Token Lexer::scan_string(uint32_t start, char quote) {
  Token t;
  t.type = Tok::String;
  t.start = start;
  pos_ = start + 1;
  // chunk marks the start of the plain run not yet copied; runs are copied into buf_ only once an
  // escape is seen.
  uint32_t chunk = pos_;
  bool escaped = false;
  buf_.clear();
  const size_t n = src_.size();
  while (true) {
    if (pos_ >= n) fatal(start, pos_, "Unterminated string constant");
    unsigned char b = static_cast<unsigned char>(src_[pos_]);
    if (b == static_cast<unsigned char>(quote)) break;
    // A raw LF or CR is fatal; LS and PS pass through below as ordinary code points.
    if (b == '\n' || b == '\r') fatal(start, pos_, "Unterminated string constant");
    if (b == '\\') {
      buf_.append(src_.substr(chunk, pos_ - chunk));
      escaped = true;
      uint32_t esc = pos_;
      ++pos_;
      if (pos_ >= n) fatal(start, pos_, "Unterminated string constant");
      char c = src_[pos_];
      EscapeKind kind = read_escape(t.lone_surrogate);
      if (kind == EscapeKind::Invalid) {
        // Reported without stopping; the characters after the escape are read as plain text.
        error(esc, pos_, "Bad character escape sequence");
      } else if (kind == EscapeKind::Digit) {
        // Only the first legacy escape's position is kept, so a string gets at most one
        // strict-mode error, reported after scanning.
        if (t.octal_pos == UINT32_MAX) t.octal_pos = esc;
        if (c >= '0' && c <= '7') {
          int v = 0, k = 0;
          // A leading 0 to 3 allows three digits (up to \377, 255) and a leading 4 to 7 allows two
          // (up to \77, 63): \101 gives 65, and \08 gives NUL followed by 8.
          int maxlen = c <= '3' ? 3 : 2;
          while (k < maxlen && pos_ < n && src_[pos_] >= '0' && src_[pos_] <= '7') {
            v = v * 8 + (src_[pos_] - '0');
            ++pos_;
            ++k;
          }
          support::append_utf8(buf_, static_cast<char32_t>(v));
        } else {
          buf_ += c;  // \8 and \9 stand for themselves
          ++pos_;
        }
      }
      chunk = pos_;
      continue;
    }
    if (b >= 0x80) {
      size_t len;
      char32_t cp = peek_cp(pos_, len);
      // Invalid UTF-8 in a string is reported, and the byte stays in the value.
      if (cp == 0xFFFFFFFE) error(pos_, pos_ + 1, "Invalid UTF-8 byte in source text");
      pos_ += static_cast<uint32_t>(len);
      continue;
    }
    ++pos_;
  }
  if (escaped) {
    buf_.append(src_.substr(chunk, pos_ - chunk));
    t.value = arena_.copy_text(buf_);
  } else {
    t.value = src_.substr(start + 1, pos_ - start - 1);
  }
  t.escaped = escaped;
  ++pos_;
  t.end = pos_;
  if (t.octal_pos != UINT32_MAX)
    error(t.octal_pos, t.octal_pos + 2, "Octal escape sequences are not allowed in strict mode");
  return t;
}

// Scans a template piece starting after the backtick or the `}` at `start`.
Token Lexer::scan_template(uint32_t start) {
  Token t;
  t.type = Tok::Template;
  t.start = start;
  pos_ = start + 1;
  const size_t n = src_.size();
  buf_.clear();
  uint32_t raw_start = pos_;
  std::string raw;
  bool raw_changed = false;
  // Invalid escapes do not end the template: only the first position is kept, and the cooked value
  // is dropped at the end.
  auto invalid = [&](uint32_t at) {
    if (!t.invalid_escape) {
      t.invalid_escape = true;
      t.invalid_escape_pos = at;
    }
  };
  while (true) {
    if (pos_ >= n) fatal(start, pos_, "Unterminated template");
    char c = src_[pos_];
    if (c == '`') {
      t.tail = true;
      break;
    }
    if (c == '$' && pos_ + 1 < n && src_[pos_ + 1] == '{') break;
    if (c == '\r') {
      // Carriage returns are normalised to line feeds in both cooked and raw values.
      raw_changed = true;
      buf_ += '\n';
      ++pos_;
      if (pos_ < n && src_[pos_] == '\n') ++pos_;
      continue;
    }
    if (c == '\\') {
      uint32_t esc = pos_;
      ++pos_;
      if (pos_ >= n) fatal(start, pos_, "Unterminated template");
      // An escaped CR adds nothing to the cooked value, but the raw text must still be normalised.
      if (src_[pos_] == '\r') raw_changed = true;
      bool lone = false;
      EscapeKind kind = read_escape(lone);
      if (kind == EscapeKind::Invalid) {
        invalid(esc);
      } else if (kind == EscapeKind::Digit) {
        invalid(esc);
        // Skips the digit so it is not also copied as a plain character.
        ++pos_;
      }
      continue;
    }
    size_t len;
    peek_cp(pos_, len);
    buf_.append(src_.substr(pos_, len));
    pos_ += static_cast<uint32_t>(len);
  }
  // The raw value is the source between the delimiters, rewritten only when CR must become LF, so
  // CR LF between a and b gives "a", LF, "b".
  std::string_view raw_view = src_.substr(raw_start, pos_ - raw_start);
  if (raw_changed) {
    for (size_t i = 0; i < raw_view.size(); ++i) {
      if (raw_view[i] == '\r') {
        raw += '\n';
        if (i + 1 < raw_view.size() && raw_view[i + 1] == '\n') ++i;
      } else {
        raw += raw_view[i];
      }
    }
    t.raw = arena_.copy_text(raw);
  } else {
    t.raw = raw_view;
  }
  // With an invalid escape the cooked value is a default empty view; invalid_escape, not the
  // value, tells it apart from an empty template.
  t.value = t.invalid_escape ? std::string_view() : arena_.copy_text(buf_);
  // Consumes the closing backtick, or both characters of "${".
  pos_ += t.tail ? 1 : 2;
  t.end = pos_;
  return t;
}

Token Lexer::rescan_template_continuation(const Token& rbrace) {
  // Scanning starts at the brace, so the piece's text begins right after it, and the brace's
  // newline flag is kept.
  Token t = scan_template(rbrace.start);
  t.newline_before = rbrace.newline_before;
  return t;
}

Token Lexer::rescan_regex(const Token& slash) {
  Token t;
  t.type = Tok::Regex;
  t.start = slash.start;
  t.newline_before = slash.newline_before;
  // The body starts after the token's first character, so a token read as /= is rescanned with '='
  // as the body's first character.
  pos_ = slash.start + 1;
  const size_t n = src_.size();
  bool in_class = false;
  while (true) {
    if (pos_ >= n) fatal(t.start, pos_, "Unterminated regular expression");
    size_t len;
    char32_t c = peek_cp(pos_, len);
    if (is_line_terminator(c)) fatal(t.start, pos_, "Unterminated regular expression");
    // An escaped character never ends the body or opens or closes a class, as in /\// and /[\]]/.
    if (c == '\\') {
      pos_ += 1;
      if (pos_ >= n) fatal(t.start, pos_, "Unterminated regular expression");
      char32_t d = peek_cp(pos_, len);
      if (is_line_terminator(d)) fatal(t.start, pos_, "Unterminated regular expression");
      pos_ += static_cast<uint32_t>(len);
      continue;
    }
    // Inside a class a '/' does not end the body, so /[/]/ is one regular expression.
    if (c == '[') in_class = true;
    else if (c == ']') in_class = false;
    else if (c == '/' && !in_class) break;
    pos_ += static_cast<uint32_t>(len);
  }
  t.value = src_.substr(t.start + 1, pos_ - t.start - 1);
  ++pos_;
  uint32_t flags_start = pos_;
  while (pos_ < n) {
    size_t len;
    char32_t c = peek_cp(pos_, len);
    // Flags are taken as any run of identifier-continue characters with no check of which letters;
    // only an escape among them is fatal.
    if (c == '\\') fatal(pos_, pos_ + 1, "Invalid regular expression flags");
    if (!is_id_continue(c)) break;
    pos_ += static_cast<uint32_t>(len);
  }
  // value holds the body and raw the flags; pos_ stays after the flags so the next call to next()
  // continues there.
  t.raw = src_.substr(flags_start, pos_ - flags_start);
  t.end = pos_;
  return t;
}

}  // namespace velto::jssyntax
