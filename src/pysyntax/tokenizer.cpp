/*
 * Splits Python source into a flat vector of tokens, each a kind and a byte range, and names the
 * kinds as Python's token module does. tokenize first checks the whole text: offsets must fit,
 * there may be no NUL byte, and the UTF-8 must be valid with no encoded surrogates. It then runs a
 * Tokenizer. Tokenizer::run calls next_token for ordinary code and scan_fstring_middle whenever
 * the innermost frame is f-string or t-string text or a format spec. Two stacks carry the state
 * between them: frames_ holds the nesting of literals, fields and specs, and brackets_ holds the
 * offsets of open brackets, including a field's "{", so a field ends when its own brace closes.
 */
#include "pysyntax/tokenizer.hpp"

#include <unicode/uchar.h>

#include <cstdio>
#include <cstring>
#include <algorithm>
#include <string>

#include "pysyntax/ast.hpp"
#include "pysyntax/string_decode.hpp"
#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace velto::pysyntax {

using support::Err;
using support::Result;

std::string_view token_type_name(Tok kind) {
  switch (kind) {
    case Tok::EndMarker: return "ENDMARKER";
    case Tok::Name: return "NAME";
    case Tok::Number: return "NUMBER";
    case Tok::String: return "STRING";
    case Tok::Newline: return "NEWLINE";
    case Tok::NonLogicalNewline: return "NL";
    case Tok::Comment: return "COMMENT";
    case Tok::FStringStart: return "FSTRING_START";
    case Tok::FStringMiddle: return "FSTRING_MIDDLE";
    case Tok::FStringEnd: return "FSTRING_END";
    case Tok::TStringStart: return "TSTRING_START";
    case Tok::TStringMiddle: return "TSTRING_MIDDLE";
    case Tok::TStringEnd: return "TSTRING_END";
    // Keywords report NAME; every remaining kind, the operators, reports OP.
    default: return is_keyword(kind) ? "NAME" : "OP";
  }
}

std::string_view token_exact_type_name(Tok kind) {
  static constexpr std::string_view kOperators[] = {
      "LPAR", "RPAR", "LSQB", "RSQB", "LBRACE", "RBRACE", "COLON", "COMMA", "SEMI", "PLUS",
      "MINUS", "STAR", "SLASH", "VBAR", "AMPER", "LESS", "GREATER", "EQUAL", "DOT", "PERCENT",
      "EQEQUAL", "NOTEQUAL", "LESSEQUAL", "GREATEREQUAL", "TILDE", "CIRCUMFLEX", "LEFTSHIFT",
      "RIGHTSHIFT", "DOUBLESTAR", "PLUSEQUAL", "MINEQUAL", "STAREQUAL", "SLASHEQUAL",
      "PERCENTEQUAL", "AMPEREQUAL", "VBAREQUAL", "CIRCUMFLEXEQUAL", "LEFTSHIFTEQUAL",
      "RIGHTSHIFTEQUAL", "DOUBLESTAREQUAL", "DOUBLESLASH", "DOUBLESLASHEQUAL", "AT", "ATEQUAL",
      "RARROW", "ELLIPSIS", "COLONEQUAL", "EXCLAMATION"};
  // The format spec colon is a kind of its own but is named COLON.
  if (kind == Tok::FormatSpecColon) return "COLON";
  if (kind >= Tok::LPar && kind <= Tok::Exclamation) {
    // The table must list the operators in the enum's order from LPar to Exclamation, since the
    // kind's distance from LPar indexes it.
    return kOperators[static_cast<size_t>(kind) - static_cast<size_t>(Tok::LPar)];
  }
  return token_type_name(kind);
}

// Every keyword kind lies at or after False in the enum, and no other kind does.
bool is_keyword(Tok kind) { return kind >= Tok::False; }

bool is_identifier_start(char32_t cp) {
  if (cp < 0x80) return support::is_ascii_letter(cp) || cp == '_';
  // Non-ASCII code points are judged by ICU's XID_Start property; ASCII is decided above without
  // ICU.
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_XID_START);
}

bool is_identifier_continue(char32_t cp) {
  if (cp < 0x80) {
    return support::is_ascii_letter(cp) || cp == '_' || support::is_ascii_digit(cp);
  }
  return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_XID_CONTINUE);
}

Tok keyword_kind(std::string_view s) {
  // Every name of an expression comes here: the first byte picks the few candidates.
  if (s.size() < 2 || s.size() > 8) return Tok::Name;
  // No keyword is shorter than 2 or longer than 8 bytes. Each branch narrows the candidates by
  // first byte and length and then compares the whole text, so Falsy or cat stay names.
  auto is = [&](std::string_view k, Tok t) { return s == k ? t : Tok::Name; };
  switch (s[0]) {
    case 'F': return is("False", Tok::False);
    case 'N': return is("None", Tok::None);
    case 'T': return is("True", Tok::True);
    case 'a':
      switch (s.size()) {
        case 2: return is("as", Tok::As);
        case 3: return is("and", Tok::And);
        case 5: return s == "async" ? Tok::Async : is("await", Tok::Await);
        case 6: return is("assert", Tok::Assert);
        default: return Tok::Name;
      }
    case 'b': return is("break", Tok::Break);
    case 'c': return s.size() == 5 ? is("class", Tok::Class) : is("continue", Tok::Continue);
    case 'd': return s.size() == 3 ? (s == "def" ? Tok::Def : is("del", Tok::Del)) : Tok::Name;
    case 'e':
      if (s.size() == 4) return s == "elif" ? Tok::Elif : is("else", Tok::Else);
      return is("except", Tok::Except);
    case 'f':
      switch (s.size()) {
        case 3: return is("for", Tok::For);
        case 4: return is("from", Tok::From);
        case 7: return is("finally", Tok::Finally);
        default: return Tok::Name;
      }
    case 'g': return is("global", Tok::Global);
    case 'i':
      switch (s.size()) {
        // Two-letter names starting with i are decided by the second byte alone: if, in or is.
        case 2: return s[1] == 'f' ? Tok::If : s[1] == 'n' ? Tok::In : s[1] == 's' ? Tok::Is : Tok::Name;
        case 6: return is("import", Tok::Import);
        default: return Tok::Name;
      }
    case 'l': return is("lambda", Tok::Lambda);
    case 'n': return s.size() == 3 ? is("not", Tok::Not) : is("nonlocal", Tok::Nonlocal);
    case 'o': return is("or", Tok::Or);
    case 'p': return is("pass", Tok::Pass);
    case 'r': return s.size() == 5 ? is("raise", Tok::Raise) : is("return", Tok::Return);
    case 't': return is("try", Tok::Try);
    case 'w': return s.size() == 5 ? is("while", Tok::While) : is("with", Tok::With);
    case 'y': return is("yield", Tok::Yield);
    default: return Tok::Name;
  }
}

namespace {

std::string code_point_text(char32_t cp) {
  char buf[16];
  // At least four upper-case hex digits: 0x20AC gives U+20AC, and 0x1F600 gives U+1F600.
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(cp));
  return buf;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Bytes that continue an ASCII identifier: letters, digits and "_".
struct IdentTable {
  bool continues[256] = {};
  // Built at compile time, so each name byte costs one table lookup.
  constexpr IdentTable() {
    for (int c = 0; c < 256; ++c) {
      continues[c] = support::is_ascii_letter(static_cast<char32_t>(c)) || c == '_' ||
                     support::is_ascii_digit(static_cast<char32_t>(c));
    }
  }
};
constexpr IdentTable kIdent;

// A stack whose first N entries live in place: the brackets and f-string frames of a short
// expression cost no allocation. Holds trivially copyable entries; never moved.
template <class T, size_t N>
class SmallStack {
 public:
  SmallStack() = default;
  // Copies are deleted because data_ points into this object's own in_place_ array.
  SmallStack(const SmallStack&) = delete;
  SmallStack& operator=(const SmallStack&) = delete;
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  // back, front and pop_back expect a non-empty stack; callers check empty first.
  T& back() { return data_[size_ - 1]; }
  const T& back() const { return data_[size_ - 1]; }
  T& front() { return data_[0]; }
  T& operator[](size_t i) { return data_[i]; }
  void push_back(const T& v) {
    // Capacity doubles: 4 entries in place, then 8, 16 and so on, on the heap.
    if (size_ == capacity_) spill();
    data_[size_++] = v;
  }
  void pop_back() { --size_; }

 private:
  void spill() {
    const bool in_place = data_ == in_place_;
    heap_.resize(capacity_ * 2);
    // Only the first spill copies from in_place_; later ones rely on vector::resize keeping the
    // elements.
    if (in_place) std::copy(in_place_, in_place_ + size_, heap_.begin());
    data_ = heap_.data();
    capacity_ = heap_.size();
  }
  T in_place_[N];
  std::vector<T> heap_;
  T* data_ = in_place_;
  size_t size_ = 0;
  size_t capacity_ = N;
};

// One level of the f-string machinery: the literal text of an f-string, a replacement field
// (ordinary tokens until its closing brace), or a format spec.
struct Frame {
  // Literal and Spec text is scanned by scan_fstring_middle; a Field is scanned as ordinary
  // tokens.
  enum Kind { Literal, Field, Spec } kind;
  char quote;
  bool triple;
  bool raw;
  bool tstring;
  uint32_t start;        // offset of the f-string's prefix
  size_t bracket_level;  // Field: number of open brackets including its "{"
};

class Tokenizer {
 public:
  Tokenizer(std::string_view src, std::vector<Token>&& storage)
      : s_(src), n_(src.size()), out_(std::move(storage)) {}

  Result<std::vector<Token>, ParseError> run() {
    out_.clear();
    // Reserves about one token per three bytes of source, plus four.
    out_.reserve(n_ / 3 + 4);
    while (true) {
      // Literal and spec text is scanned even at the end of input, where scan_fstring_middle fails
      // with an unterminated literal, so the loop cannot spin.
      if (!frames_.empty() && frames_.back().kind != Frame::Field) {
        if (!scan_fstring_middle()) return Err<ParseError>{std::move(error_)};
        continue;
      }
      if (pos_ >= n_) break;
      if (!next_token()) return Err<ParseError>{std::move(error_)};
    }
    if (!frames_.empty()) {
      // The loop only stops with frames left when a field is still open; the error covers the text
      // from the outermost literal's prefix to the end.
      const Frame& f = frames_.front();
      return fail_at(f.tstring ? "unterminated t-string literal" : "unterminated f-string literal",
                     f.start, static_cast<uint32_t>(n_));
    }
    if (!brackets_.empty()) {
      // The innermost open bracket is reported: for "((x" it is the second "(".
      uint32_t at = brackets_.back();
      std::string msg = "'";
      msg += s_[at];
      msg += "' was never closed";
      return fail_at(msg, at, at + 1);
    }
    const uint32_t end = static_cast<uint32_t>(n_);
    // A last line without a line break still gets its Newline; both final tokens are empty ranges
    // at the end.
    if (line_has_tokens_) push(Tok::Newline, end, end);
    push(Tok::EndMarker, end, end);
    return std::move(out_);
  }

 private:
  std::string_view s_;
  size_t n_;
  size_t pos_ = 0;
  std::vector<Token> out_;
  SmallStack<Frame, 4> frames_;
  SmallStack<uint32_t, 16> brackets_;  // offsets of open brackets
  bool line_has_tokens_ = false;
  ParseError error_;

  // Past the end it gives '\0', so lookahead needs no bound check; tokenize has already refused
  // real NUL bytes.
  char at(size_t i) const { return i < n_ ? s_[i] : '\0'; }

  [[gnu::always_inline]] void push(Tok k, size_t a, size_t b) {
    out_.push_back(Token{k, TextRange{static_cast<uint32_t>(a), static_cast<uint32_t>(b)}});
    // Comments and line breaks do not count as content, so a line holding only a comment ends with
    // NL.
    if (k != Tok::Comment && k != Tok::NonLogicalNewline && k != Tok::Newline) line_has_tokens_ = true;
  }

  // Clamps the range into the text: b is at most n_, and a is at most b.
  bool fail(std::string msg, size_t a, size_t b) {
    if (b > n_) b = n_;
    if (a > b) a = b;
    error_ = ParseError{std::move(msg), TextRange{static_cast<uint32_t>(a), static_cast<uint32_t>(b)}};
    return false;
  }
  Result<std::vector<Token>, ParseError> fail_at(std::string msg, uint32_t a, uint32_t b) {
    return Err<ParseError>{ParseError{std::move(msg), TextRange{a, b}}};
  }

  // True only while no bracket opened inside the field is still open: in f"{a[1:2]}" the colon
  // sits inside "[" and stays a slice colon.
  bool in_field_top() const {
    return !frames_.empty() && frames_.back().kind == Frame::Field &&
           frames_.back().bracket_level == brackets_.size();
  }

  size_t line_break_length(size_t i) const {
    if (at(i) == '\n') return 1;
    if (at(i) == '\r') return at(i + 1) == '\n' ? 2 : 1;
    return 0;
  }

  bool next_token() {
    const char c = s_[pos_];
    switch (c) {
      // Blanks make no token.
      case ' ': case '\t': case '\f':
        do {
          ++pos_;
        } while (pos_ < n_ && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\f'));
        return true;
      case '\0':
        return fail("source code cannot contain null bytes", pos_, pos_ + 1);
      case '\\': {
        // A continuation needs a line break right after the backslash and more text after that; a
        // backslash and line break as the last bytes fail.
        size_t lb = line_break_length(pos_ + 1);
        if (lb == 0) {
          if (pos_ + 1 >= n_) return fail("unexpected end of input after line continuation character", pos_, pos_ + 1);
          return fail("unexpected character after line continuation character", pos_, pos_ + 1);
        }
        if (pos_ + 1 + lb >= n_) {
          return fail("unexpected end of input after line continuation character", pos_, pos_ + 1);
        }
        pos_ += 1 + lb;
        return true;
      }
      case '#': {
        size_t e = pos_;
        // A comment runs up to the line break, which is left for the next token.
        while (e < n_ && s_[e] != '\n' && s_[e] != '\r') {
          if (s_[e] == '\0') return fail("source code cannot contain null bytes", e, e + 1);
          ++e;
        }
        push(Tok::Comment, pos_, e);
        pos_ = e;
        return true;
      }
      case '\n': case '\r': {
        size_t lb = line_break_length(pos_);
        // Newline only ends a logical line that had content and lies outside brackets; blank
        // lines, comment-only lines and breaks inside brackets give NL.
        if (brackets_.empty() && line_has_tokens_) {
          push(Tok::Newline, pos_, pos_ + lb);
          line_has_tokens_ = false;
        } else {
          push(Tok::NonLogicalNewline, pos_, pos_ + lb);
        }
        pos_ += lb;
        return true;
      }
      case '\'': case '"':
        return scan_string(pos_, 0);
      // The most common operators, taken here without the general operator scan.
      case ',':
        push(Tok::Comma, pos_, pos_ + 1);
        ++pos_;
        return true;
      case '.':
        // A dot before a digit starts a number, and ".." goes to scan_operator, which tells the
        // ellipsis apart.
        if (is_digit(at(pos_ + 1)) || at(pos_ + 1) == '.') break;
        push(Tok::Dot, pos_, pos_ + 1);
        ++pos_;
        return true;
      // Fast paths for the common brackets; scan_operator handles them too.
      case '(': return open_bracket(Tok::LPar);
      case '[': return open_bracket(Tok::LSqb);
      case ')': return close_bracket(Tok::RPar, ')');
      case ']': return close_bracket(Tok::RSqb, ']');
      default:
        break;
    }
    if (is_digit(c) || (c == '.' && is_digit(at(pos_ + 1)))) return scan_number();
    const unsigned char uc = static_cast<unsigned char>(c);
    // A non-ASCII byte starts a name; scan_name_or_prefixed_string reports it if it is not a valid
    // identifier start.
    if (uc >= 0x80 || support::is_ascii_letter(c) || c == '_') {
      return scan_name_or_prefixed_string();
    }
    return scan_operator();
  }

  bool scan_name_or_prefixed_string() {
    const size_t start = pos_;
    // String prefixes: up to two ASCII letters directly before a quote.
    {
      size_t i = start;
      while (i < n_ && i - start < 2 && support::is_ascii_letter(s_[i])) ++i;
      // The longest run of letters is tried first. rb'x' is a bytes prefix; in bar' the letters
      // are not directly followed by a quote, so the text is read as a name.
      for (size_t len = i - start; len >= 1; --len) {
        char q = at(start + len);
        if ((q == '\'' || q == '"') && valid_prefix(s_.substr(start, len))) {
          return scan_string(start, static_cast<uint8_t>(len));
        }
        if (len == 1) break;
      }
    }
    size_t i = start;
    bool ascii = true;
    while (i < n_) {
      unsigned char b = static_cast<unsigned char>(s_[i]);
      // ASCII name bytes go through the table and any other ASCII byte ends the name. A non-ASCII
      // byte is decoded and checked against XID_Start for the first code point and XID_Continue
      // after it.
      if (kIdent.continues[b]) {
        ++i;
      } else if (b < 0x80) {
        break;
      } else {
        ascii = false;
        size_t p = i;
        char32_t cp = support::decode_utf8(s_, p);
        bool ok = (i == start) ? is_identifier_start(cp) : is_identifier_continue(cp);
        if (!ok) {
          return invalid_character(cp, i, p);
        }
        i = p;
      }
    }
    std::string_view text = s_.substr(start, i - start);
    // Only all-ASCII names can be keywords.
    Tok k = ascii ? keyword_kind(text) : Tok::Name;
    push(k, start, i);
    pos_ = i;
    return true;
  }

  bool invalid_character(char32_t cp, size_t a, size_t b) {
    // Characters that do not print, and white space such as U+00A0, get the non-printable wording.
    if (!u_isprint(static_cast<UChar32>(cp)) || u_isUWhiteSpace(static_cast<UChar32>(cp))) {
      return fail("invalid non-printable character " + code_point_text(cp), a, b);
    }
    return fail("invalid character " + code_point_text(cp), a, b);
  }

  static bool valid_prefix(std::string_view p) {
    // Prefixes ignore case, and either order of each pair is accepted: Rb and bR pass, while ub or
    // bf do not.
    const std::string l = support::ascii_lowercase(p);
    static const std::string_view kPrefixes[] = {"r", "u", "b", "f", "t", "br", "rb",
                                                 "fr", "rf", "tr", "rt"};
    for (auto k : kPrefixes) {
      if (k == l) return true;
    }
    return false;
  }

  bool scan_string(size_t start, uint8_t prefix_len) {
    bool raw = false, fstr = false, tstr = false;
    for (size_t i = start; i < start + prefix_len; ++i) {
      // |0x20 lowers an ASCII letter; valid_prefix has already limited the prefix to r, u, b, f
      // and t.
      char c = static_cast<char>(s_[i] | 0x20);
      if (c == 'r') raw = true;
      if (c == 'f') fstr = true;
      if (c == 't') tstr = true;
    }
    size_t q = start + prefix_len;
    const char quote = s_[q];
    // Three equal quotes open a triple-quoted string, so two quotes followed by a third read as
    // the start of '''.
    const bool triple = at(q + 1) == quote && at(q + 2) == quote;
    const size_t body = q + (triple ? 3 : 1);
    // An f-string or t-string emits only its start token here and pushes a Literal frame; run then
    // scans its text through scan_fstring_middle.
    if (fstr || tstr) {
      push(tstr ? Tok::TStringStart : Tok::FStringStart, start, body);
      frames_.push_back(Frame{Frame::Literal, quote, triple, raw, tstr, static_cast<uint32_t>(start), 0});
      pos_ = body;
      return true;
    }
    size_t i = body;
    while (true) {
      if (i >= n_) {
        if (!frames_.empty() && frames_.back().kind == Frame::Field) {
          // Most likely the closing quote of the enclosing f-string, reached before its "}".
          return fail(std::string(frames_.back().tstring ? "t-string" : "f-string") + ": expecting '}'", start, start + 1);
        }
        return fail(triple ? "unterminated triple-quoted string literal" : "unterminated string literal",
                    start, n_);
      }
      char c = s_[i];
      if (c == '\0') return fail("source code cannot contain null bytes", i, i + 1);
      if (c == '\\') {
        size_t lb = line_break_length(i + 1);
        // A backslash skips the next byte, so an escaped quote never closes the string; before
        // \r\n it skips both bytes of the break.
        i += lb ? 1 + lb : 2;
        continue;
      }
      if (c == quote) {
        if (!triple) { ++i; break; }
        // In a triple-quoted string a single quote of the same kind is content.
        if (at(i + 1) == quote && at(i + 2) == quote) { i += 3; break; }
        ++i;
        continue;
      }
      // An unescaped line break ends a single-quoted string as unterminated, with a range from its
      // start to the break.
      if ((c == '\n' || c == '\r') && !triple) return fail("unterminated string literal", start, i);
      ++i;
    }
    if (i > n_) i = n_;
    push(Tok::String, start, i);
    pos_ = i;
    return true;
  }

  // Literal text of an f-string (or of a format spec) up to the next field, the end of
  // that format spec, or the closing quote.
  bool scan_fstring_middle() {
    // f stays valid because every path that pushes or pops frames_ returns right after.
    Frame& f = frames_.back();
    const bool spec = f.kind == Frame::Spec;
    const Tok middle = f.tstring ? Tok::TStringMiddle : Tok::FStringMiddle;
    const char* what = f.tstring ? "t-string" : "f-string";
    size_t i = pos_;
    // Emits a MIDDLE token only for non-empty text, and moves pos_ past the text either way.
    auto flush = [&](size_t end) {
      if (end > pos_) push(middle, pos_, end);
      pos_ = end;
    };
    while (true) {
      if (i >= n_) {
        return fail(std::string("unterminated ") + what + " literal", f.start, n_);
      }
      char c = s_[i];
      if (c == '\0') return fail("source code cannot contain null bytes", i, i + 1);
      // A closing quote ends the literal; inside a spec it means the field's "}" is missing.
      if (c == f.quote && (!f.triple || (at(i + 1) == f.quote && at(i + 2) == f.quote))) {
        if (spec) return fail(std::string(what) + ": expecting '}'", i, i + 1);
        flush(i);
        size_t e = i + (f.triple ? 3 : 1);
        push(f.tstring ? Tok::TStringEnd : Tok::FStringEnd, i, e);
        pos_ = e;
        frames_.pop_back();
        return true;
      }
      // Single-quoted f-strings cannot hold a raw line break in their text or their specs.
      if ((c == '\n' || c == '\r') && !f.triple) {
        if (spec) {
          return fail(std::string(what) + ": newlines are not allowed in format specifiers for single quoted " + what + "s", i, i + 1);
        }
        return fail(std::string("unterminated ") + what + " literal", f.start, i);
      }
      if (c == '\\') {
        char d = at(i + 1);
        // A backslash before a brace skips only the backslash, so the brace is still read as a
        // field start or a doubled brace.
        if (d == '{' || d == '}') { ++i; continue; }
        if (!f.raw && d == 'N' && at(i + 2) == '{') {
          // Character names are short; a bounded scan keeps "\N{\N{\N{..." linear.
          size_t j = i + 3;
          const size_t limit = std::min(n_, i + 3 + kMaxCharacterNameLength);
          while (j < limit && s_[j] != '}' && s_[j] != f.quote && s_[j] != '\n' && s_[j] != '\r') ++j;
          // If a "}" closes the name within the limit, before any quote or line break, the whole
          // \N{...} is skipped so its braces open no field. Otherwise only "\N" is skipped, and
          // the "{" starts a field.
          i = (j < n_ && s_[j] == '}') ? j + 1 : i + 2;
          continue;
        }
        size_t lb = line_break_length(i + 1);
        i += lb ? 1 + lb : 2;
        if (i > n_) i = n_;
        continue;
      }
      if (c == '{') {
        // "{{" is text in literal text, but inside a spec each "{" opens a nested field.
        if (!spec && at(i + 1) == '{') { i += 2; continue; }
        flush(i);
        size_t specs = 0;
        // Counts the Spec frames above the nearest Literal frame, that is, how many format specs
        // of this string the new field sits in.
        for (size_t k = frames_.size(); k-- > 0;) {
          if (frames_[k].kind == Frame::Literal) break;
          if (frames_[k].kind == Frame::Spec) ++specs;
        }
        // Python refuses a fourth level of fields nested in format specs.
        if (specs >= 3) return fail(std::string(what) + ": expressions nested too deeply", i, i + 1);
        // The field's "{" goes on brackets_ like any bracket, so close_bracket matches it with "}"
        // and an unclosed field is caught at the end.
        push(Tok::LBrace, i, i + 1);
        brackets_.push_back(static_cast<uint32_t>(i));
        // The Field frame copies the quote, prefix flags and start from the frame it opens in, and
        // records the bracket depth that marks its top level.
        Frame field = frames_.back();
        field.kind = Frame::Field;
        field.bracket_level = brackets_.size();
        frames_.push_back(field);
        pos_ = i + 1;
        return true;
      }
      if (c == '}') {
        // A "}" in a spec ends the spec and is left unread. With the Field frame on top again,
        // next_token passes it through scan_operator to close_bracket, which closes the field.
        if (spec) {
          flush(i);
          frames_.pop_back();
          return true;
        }
        // "}}" is literal text; a single "}" is refused.
        if (at(i + 1) == '}') { i += 2; continue; }
        return fail(std::string(what) + ": single '}' is not allowed", i, i + 1);
      }
      ++i;
    }
  }

  bool number_end(size_t start, size_t i, const char* what) {
    // A name directly after a number is an error, except the keywords Python lets through
    // (`1if x else y`).
    unsigned char c = static_cast<unsigned char>(at(i));
    // A letter, "_" or non-ASCII byte right after a number is refused unless the text there starts
    // with one of the listed keywords: in 1if x else y, the rest begins with if.
    bool ident = c >= 0x80 || support::is_ascii_letter(c) || c == '_';
    if (ident) {
      std::string_view rest = s_.substr(i);
      static const std::string_view kAllowed[] = {"and", "else", "for", "if", "in", "is", "not", "or"};
      bool ok = false;
      for (auto k : kAllowed) {
        if (rest.substr(0, k.size()) == k) ok = true;
      }
      // The range runs from the number's start through the first offending byte.
      if (!ok) return fail(std::string("invalid ") + what + " literal", start, i + 1);
    }
    push(Tok::Number, start, i);
    pos_ = i;
    return true;
  }

  // Digits with single underscores between them. Returns false (error set) on a bad
  // underscore; `count` gets the number of digits read.
  template <class Pred>
  bool read_digits(size_t start, size_t& i, Pred pred, const char* what, size_t& count) {
    count = 0;
    while (i < n_) {
      // An underscore is consumed only between two digits. 1_000 reads; 1__0 and 1_ fail at the
      // underscore; an underscore before the first digit ends the run.
      if (pred(s_[i])) { ++i; ++count; continue; }
      if (s_[i] == '_' && count > 0) {
        if (i + 1 < n_ && pred(s_[i + 1])) { ++i; continue; }
        return fail(std::string("invalid ") + what + " literal", start, i + 1);
      }
      break;
    }
    return true;
  }

  bool scan_number() {
    const size_t start = pos_;
    size_t i = pos_;
    size_t count = 0;
    // |0x20 accepts both 0x and 0X.
    if (s_[i] == '0' && (at(i + 1) | 0x20) == 'x') {
      i += 2;
      // One underscore may follow the prefix directly, as in 0x_ff.
      if (at(i) == '_') ++i;
      if (!read_digits(start, i, is_hex, "hexadecimal", count)) return false;
      // A prefix without digits, as in 0x or 0x_, is refused.
      if (count == 0) return fail("invalid hexadecimal literal", start, i + 1);
      return number_end(start, i, "hexadecimal");
    }
    if (s_[i] == '0' && ((at(i + 1) | 0x20) == 'o' || (at(i + 1) | 0x20) == 'b')) {
      const bool octal = (at(i + 1) | 0x20) == 'o';
      const char* what = octal ? "octal" : "binary";
      auto pred = [octal](char c) { return octal ? (c >= '0' && c <= '7') : (c == '0' || c == '1'); };
      i += 2;
      if (at(i) == '_') ++i;
      if (!read_digits(start, i, pred, what, count)) return false;
      // A decimal digit that the base cannot take is reported on its own: 0o8 or 0b12 points at
      // the 8 or the 2.
      if (is_digit(at(i))) return fail(std::string("invalid digit in ") + what + " literal", i, i + 1);
      if (count == 0) return fail(std::string("invalid ") + what + " literal", start, i + 1);
      return number_end(start, i, what);
    }
    bool is_float = false;
    bool leading_zero_error = false;
    if (s_[i] != '.') {
      const bool zero = s_[i] == '0';
      if (!read_digits(start, i, is_digit, "decimal", count)) return false;
      if (zero) {
        // A decimal integer starting with 0 may hold only zeros and underscores: 00 and 0_0 pass,
        // while 012 fails unless a fraction or exponent makes it a float.
        for (size_t k = start; k < i; ++k) {
          if (s_[k] != '0' && s_[k] != '_') leading_zero_error = true;
        }
      }
    }
    if (at(i) == '.') {
      is_float = true;
      ++i;
      // 1. is a float with no fraction digits.
      if (is_digit(at(i)) && !read_digits(start, i, is_digit, "decimal", count)) return false;
    }
    if ((at(i) | 0x20) == 'e') {
      size_t j = i + 1;
      if (at(j) == '+' || at(j) == '-') ++j;
      // An e followed by digits, with or without a sign, makes an exponent.
      if (is_digit(at(j))) {
        i = j;
        if (!read_digits(start, i, is_digit, "decimal", count)) return false;
        is_float = true;
      } else if (!is_identifier_start(static_cast<unsigned char>(at(j))) || at(j) == '\0' ||
                 (at(i + 1) == '+' || at(i + 1) == '-')) {
        // Without digits, an e stays only when it starts a name and no sign follows. So 1else
        // reaches number_end as 1 followed by else, while 1e and 1e+ fail.
        return fail("invalid decimal literal", start, j);
      }
    }
    if ((at(i) | 0x20) == 'j') {
      // The j suffix is checked before the leading-zero rule, so 012j passes.
      ++i;
      return number_end(start, i, "imaginary");
    }
    if (leading_zero_error && !is_float) {
      return fail("leading zeros in decimal integer literals are not permitted; use an 0o prefix for octal integers",
                  start, i);
    }
    return number_end(start, i, "decimal");
  }

  bool open_bracket(Tok k) {
    // At most 200 brackets may be open at once.
    if (brackets_.size() >= 200) return fail("too many nested parentheses", pos_, pos_ + 1);
    brackets_.push_back(static_cast<uint32_t>(pos_));
    push(k, pos_, pos_ + 1);
    ++pos_;
    return true;
  }

  bool close_bracket(Tok k, char close) {
    if (brackets_.empty()) {
      return fail(std::string("unmatched '") + close + "'", pos_, pos_ + 1);
    }
    // Inside a replacement field the field's own "{" must not be closed by ")" or "]".
    if (!frames_.empty() && frames_.back().kind == Frame::Field &&
        frames_.back().bracket_level == brackets_.size() && close != '}') {
      return fail(std::string(frames_.back().tstring ? "t-string" : "f-string") + ": unmatched '" + close + "'",
                  pos_, pos_ + 1);
    }
    // The opener's own character decides which closer it takes.
    char open = s_[brackets_.back()];
    char want = open == '(' ? ')' : open == '[' ? ']' : '}';
    if (want != close) {
      return fail(std::string("closing parenthesis '") + close + "' does not match opening parenthesis '" + open + "'",
                  pos_, pos_ + 1);
    }
    // Read before the pop: a "}" that closes the field's own "{" also ends the field, and popping
    // its frame makes run return to the string's text.
    const bool ends_field = in_field_top();
    brackets_.pop_back();
    push(k, pos_, pos_ + 1);
    ++pos_;
    if (ends_field) frames_.pop_back();
    return true;
  }

  bool scan_operator() {
    const char c = s_[pos_];
    const char d = at(pos_ + 1);
    const char e = at(pos_ + 2);
    auto op = [&](Tok k, size_t len) {
      push(k, pos_, pos_ + len);
      pos_ += len;
      return true;
    };
    switch (c) {
      case '(': return open_bracket(Tok::LPar);
      case '[': return open_bracket(Tok::LSqb);
      // A "{" reaching here is outside literal text and opens a bracket, like ( and [.
      case '{': return open_bracket(Tok::LBrace);
      case ')': return close_bracket(Tok::RPar, ')');
      case ']': return close_bracket(Tok::RSqb, ']');
      case '}': return close_bracket(Tok::RBrace, '}');
      case ':':
        // At the field's top level a colon starts the format spec, even as part of :=, so
        // f"{x:=5}" has the spec =5.
        if (in_field_top()) {
          // A colon at the top of a replacement field starts its format spec.
          push(Tok::FormatSpecColon, pos_, pos_ + 1);
          ++pos_;
          // The Spec frame is a copy of the Field frame placed on top of it, so the Field is on
          // top again once the spec ends.
          Frame spec = frames_.back();
          spec.kind = Frame::Spec;
          frames_.push_back(spec);
          return true;
        }
        return d == '=' ? op(Tok::ColonEqual, 2) : op(Tok::Colon, 1);
      case ',': return op(Tok::Comma, 1);
      case ';': return op(Tok::Semi, 1);
      case '+': return d == '=' ? op(Tok::PlusEqual, 2) : op(Tok::Plus, 1);
      case '-':
        if (d == '>') return op(Tok::RArrow, 2);
        return d == '=' ? op(Tok::MinEqual, 2) : op(Tok::Minus, 1);
      case '*':
        if (d == '*') return e == '=' ? op(Tok::DoubleStarEqual, 3) : op(Tok::DoubleStar, 2);
        return d == '=' ? op(Tok::StarEqual, 2) : op(Tok::Star, 1);
      case '/':
        if (d == '/') return e == '=' ? op(Tok::DoubleSlashEqual, 3) : op(Tok::DoubleSlash, 2);
        return d == '=' ? op(Tok::SlashEqual, 2) : op(Tok::Slash, 1);
      case '|': return d == '=' ? op(Tok::VBarEqual, 2) : op(Tok::VBar, 1);
      case '&': return d == '=' ? op(Tok::AmperEqual, 2) : op(Tok::Amper, 1);
      case '^': return d == '=' ? op(Tok::CircumflexEqual, 2) : op(Tok::CircumFlex, 1);
      case '%': return d == '=' ? op(Tok::PercentEqual, 2) : op(Tok::Percent, 1);
      case '@': return d == '=' ? op(Tok::AtEqual, 2) : op(Tok::At, 1);
      case '~': return op(Tok::Tilde, 1);
      case '=': return d == '=' ? op(Tok::EqEqual, 2) : op(Tok::Equal, 1);
      // A lone ! is a token of its own, as used before a conversion in a field.
      case '!': return d == '=' ? op(Tok::NotEqual, 2) : op(Tok::Exclamation, 1);
      case '<':
        if (d == '<') return e == '=' ? op(Tok::LeftShiftEqual, 3) : op(Tok::LeftShift, 2);
        return d == '=' ? op(Tok::LessEqual, 2) : op(Tok::Less, 1);
      case '>':
        if (d == '>') return e == '=' ? op(Tok::RightShiftEqual, 3) : op(Tok::RightShift, 2);
        return d == '=' ? op(Tok::GreaterEqual, 2) : op(Tok::Greater, 1);
      case '.':
        // Two dots make two Dot tokens; only three make an Ellipsis.
        if (d == '.' && e == '.') return op(Tok::Ellipsis, 3);
        return op(Tok::Dot, 1);
      default:
        break;
    }
    unsigned char uc = static_cast<unsigned char>(c);
    if (uc < 0x80) {
      // ASCII control bytes get the non-printable wording; other bytes with no meaning, such as $
      // or ?, are invalid characters.
      if (uc < 0x20 || uc == 0x7F) return fail("invalid non-printable character " + code_point_text(uc), pos_, pos_ + 1);
      return fail("invalid character " + code_point_text(uc), pos_, pos_ + 1);
    }
    size_t p = pos_;
    char32_t cp = support::decode_utf8(s_, p);
    return invalid_character(cp, pos_, p);
  }
};

}  // namespace

Result<std::vector<Token>, ParseError> tokenize(std::string_view source) {
  return tokenize(source, std::vector<Token>());
}

Result<std::vector<Token>, ParseError> tokenize(std::string_view source,
                                                std::vector<Token>&& storage) {
  // Token ranges store uint32_t offsets, so longer text is refused before any scanning.
  if (!support::fits_offsets(source)) {
    return Err<ParseError>{ParseError{"source text is too long", TextRange{0, 0}}};
  }
  // A NUL anywhere is refused once here, with the offset of the first one.
  if (size_t nul = source.find('\0'); nul != std::string_view::npos) {
    const auto at = static_cast<uint32_t>(nul);
    return Err<ParseError>{ParseError{"source code cannot contain null bytes", TextRange{at, at + 1}}};
  }
  // All-ASCII text skips UTF-8 validation; invalid text is decoded again only to find the first
  // bad position.
  if (!support::is_ascii_text(source) && !support::is_valid_utf8(source)) {
    size_t pos = 0;
    while (pos < source.size()) {
      size_t before = pos;
      char32_t cp = support::decode_utf8(source, pos);
      // A genuine U+FFFD takes three bytes, so any other length means decode_utf8 returned it for
      // bad bytes. Encoded surrogates are refused too.
      bool real_fffd = pos - before == 3;
      if ((cp == 0xFFFD && !real_fffd) || (cp >= 0xD800 && cp <= 0xDFFF)) {
        const auto at = static_cast<uint32_t>(before);
        return Err<ParseError>{ParseError{"invalid UTF-8 in source", TextRange{at, at + 1}}};
      }
    }
  }
  // Storage without capacity is replaced by a buffer from take_spare_tokens.
  if (storage.capacity() == 0) storage = take_spare_tokens();
  return Tokenizer(source, std::move(storage)).run();
}

}  // namespace velto::pysyntax
