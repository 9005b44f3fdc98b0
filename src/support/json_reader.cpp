// The pull reader. Its error texts and positions follow serde_json's (see json.hpp): each
// routine notes where the deserializer it mirrors puts the position.

#include "support/json.hpp"
#include "support/ascii.hpp"
#include "support/line_index.hpp"
#include "support/quoted.hpp"
#include "support/utf8.hpp"

#include <charconv>
#include <cstring>

namespace velto::support::json {

namespace {

// JSON whitespace is exactly these four bytes, so a form feed or vertical tab before a value ends
// up reported as "expected value" or "trailing characters".
inline bool is_ws(unsigned char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// True when none of the 8 bytes needs attention inside a string: no byte below 0x20, no
// quote, no backslash, no non-ASCII byte.
inline bool plain8(const char* p) {
  // memcpy loads the 8 bytes without an alignment requirement; the caller makes sure that 8 bytes
  // remain.
  uint64_t x;
  std::memcpy(&x, p, 8);
  constexpr uint64_t k01 = 0x0101010101010101ULL, k80 = 0x8080808080808080ULL;
  // XOR with a repeated byte turns each quote (or backslash) byte into zero, so the zero-byte test
  // below also finds those characters.
  uint64_t q = x ^ (k01 * '"'), b = x ^ (k01 * '\\');
  // The high bit of a byte is set when it is non-ASCII (`x`), below 0x20 (`(x - 0x20..) & ~x`), or
  // zero after the XOR. For example, a quote gives 0x22 ^ 0x22 = 0, and 0 - 1 borrows to 0xFF,
  // which sets the bit. A borrow can mark a byte above a real hit, but never one when there is no
  // hit, so the any-hit answer is exact.
  uint64_t hits = (x | ((x - k01 * 0x20) & ~x) | ((q - k01) & ~q) | ((b - k01) & ~b)) & k80;
  return hits == 0;
}

// Gives the byte length of a well-formed UTF-8 sequence at `p`, or 0 when it is truncated or
// malformed. Lead bytes below 0xC2 (ASCII, continuation bytes, overlong C0/C1) get 0.
size_t utf8_length_at(const unsigned char* p, size_t avail) {
  unsigned char b0 = p[0];
  if (b0 >= 0xC2 && b0 <= 0xDF) return avail >= 2 && is_utf8_continuation(p[1]) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3 || !is_utf8_continuation(p[1]) || !is_utf8_continuation(p[2])) return 0;
    // This rejects overlong three-byte forms (E0 80 80 would encode U+0000) and the surrogates
    // U+D800–U+DFFF (ED A0..BF).
    if ((b0 == 0xE0 && p[1] < 0xA0) || (b0 == 0xED && p[1] >= 0xA0)) return 0;
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4 || !is_utf8_continuation(p[1]) || !is_utf8_continuation(p[2]) ||
        !is_utf8_continuation(p[3]))
      return 0;
    // This rejects overlong four-byte forms (F0 80..8F) and anything above U+10FFFF (F4 90 and
    // up).
    if ((b0 == 0xF0 && p[1] < 0x90) || (b0 == 0xF4 && p[1] >= 0x90)) return 0;
    return 4;
  }
  return 0;
}

// For example, a shape named Span with 3 fields gives "struct Span with 3 elements", and one with
// 1 field gives "... 1 element".
std::string length_text(const RecordShape& shape) {
  std::string out = "struct ";
  out.append(shape.name);
  out += " with " + std::to_string(shape.fields.size()) + " element";
  if (shape.fields.size() != 1) out += 's';
  return out;
}

std::string struct_text(const RecordShape& shape) {
  std::string out = "struct ";
  out.append(shape.name);
  return out;
}

// An integer literal as the value it stands for ("-0" is 0).
std::string integer_display(std::string_view literal) {
  // Only the exact text "-0" needs this, because `number` never accepts a leading zero followed by
  // more digits.
  if (literal == "-0") return "0";
  return std::string(literal);
}

}  // namespace

Reader::Reader(std::string_view text) : text_(text) {
  if (!fits_offsets(text)) {
    failed_ = true;
    error_ = Error{"JSON text is too long: " + std::to_string(text.size()) +
                       " bytes (at most 4294967295 are accepted)",
                   0, 0};
    text_ = {};
  }
}

// Only the first error is kept. Later calls return false and leave `error_` as it is, so a caller
// that carries on after a failure cannot overwrite the real cause.
bool Reader::fail_at(size_t index, std::string message) {
  if (failed_) return false;
  failed_ = true;
  if (index > text_.size()) index = text_.size();
  // The column counts bytes, not characters: it is the distance from the line's start.
  const LineIndex lines(text_, LineBreaks::LfOnly);
  const auto offset = static_cast<uint32_t>(index);
  const uint32_t line = lines.line_col(offset).first;
  // The column is the byte distance from the start of the line that holds `index`.
  error_ = Error{std::move(message), line, offset - lines.line_start(line)};
  return false;
}

bool Reader::fail_peek(const char* message) {
  // The error is placed after the byte being looked at, as if it had been read. In `[1 2]` with
  // the byte `2` at index 3, the error lands at index 4. At end of text it lands at the end.
  return fail_at(pos_ < text_.size() ? pos_ + 1 : text_.size(), message);
}

bool Reader::fail(std::string message) { return fail_at(pos_, std::move(message)); }

// Used for record-level faults (unknown, duplicate or missing fields). When the next byte closes
// the container, it is stepped over so the position points past it.
bool Reader::fail_in_container(std::string message) {
  if (failed_) return false;
  skip_ws();
  if (pos_ < text_.size() && (text_[pos_] == '}' || text_[pos_] == ']')) ++pos_;
  return fail_at(pos_, std::move(message));
}

void Reader::skip_ws() {
  while (pos_ < text_.size() && is_ws(static_cast<unsigned char>(text_[pos_]))) ++pos_;
}

bool Reader::eat_colon() {
  // The flag is cleared first, so a failure here is not retried by a later `value_start`.
  colon_pending_ = false;
  skip_ws();
  if (pos_ < text_.size() && text_[pos_] == ':') {
    ++pos_;
    return true;
  }
  return fail_peek(pos_ < text_.size() ? "expected `:`" : "EOF while parsing an object");
}

// Returns -2 once failed, -1 at end of text, and otherwise the first byte of the value. It first
// consumes the `:` that `next_key` left pending, so a value read right after a key sees past the
// colon.
int Reader::value_start() {
  if (failed_) return -2;
  if (colon_pending_ && !eat_colon()) return -2;
  skip_ws();
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

// Nothing of the value itself is consumed. Only whitespace and a pending colon are.
Token Reader::peek() {
  int c = value_start();
  switch (c) {
    case -2: return Token::Error;
    case -1: return Token::End;
    case 'n': return Token::Null;
    case 't':
    case 'f': return Token::Bool;
    case '"': return Token::String;
    case '[': return Token::Array;
    case '{': return Token::Object;
    default: return c == '-' || is_digit(static_cast<unsigned char>(c)) ? Token::Number : Token::Other;
  }
}

bool Reader::finish() {
  if (failed_) return false;
  skip_ws();
  // After the top-level value, only whitespace may follow.
  if (pos_ < text_.size()) return fail_peek("trailing characters");
  return true;
}

// serde_json parse_ident: EOF is "EOF while parsing a value", a wrong byte "expected ident",
// both after the byte.
bool Reader::ident(std::string_view rest) {
  // The caller has already consumed the first letter. With `nul` at end of text the error is "EOF
  // while parsing a value"; with `nulx` it is "expected ident", placed after the `x`.
  for (char expected : rest) {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
    if (text_[pos_++] != expected) return fail_here("expected ident");
  }
  return true;
}

// Precondition: `pos_` is at `-` or a digit, because the first byte is read without a bounds
// check. The literal is a view into the input. `integral` turns false once a fraction or an
// exponent appears.
bool Reader::number(std::string_view& literal, bool& integral) {
  const size_t n = text_.size();
  const size_t start = pos_;
  integral = true;
  if (text_[pos_] == '-') ++pos_;
  if (pos_ >= n) return fail_here("invalid number");
  unsigned char c = static_cast<unsigned char>(text_[pos_++]);
  if (c == '0') {
    // A leading zero may not be followed by a digit: `01` fails after the `1`.
    if (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) return fail_peek("invalid number");
  } else if (c >= '1' && c <= '9') {
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  } else {
    return fail_here("invalid number");
  }
  if (pos_ < n && text_[pos_] == '.') {
    integral = false;
    ++pos_;
    // A fraction needs at least one digit: `1.` at end of text is an EOF error, and `1.e5` is
    // "invalid number".
    if (pos_ >= n) return fail_peek("EOF while parsing a value");
    if (!is_digit(static_cast<unsigned char>(text_[pos_]))) return fail_peek("invalid number");
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    integral = false;
    ++pos_;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    // An exponent needs at least one digit after its optional sign: `1e` and `1e+` both fail.
    if (pos_ >= n) return fail_here("invalid number");
    if (!is_digit(static_cast<unsigned char>(text_[pos_++]))) return fail_here("invalid number");
    while (pos_ < n && is_digit(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  literal = text_.substr(start, pos_ - start);
  return true;
}

// At the opening quote. A string without escapes is handed out as a view into the input;
// one with escapes is decoded into scratch_.
bool Reader::string_body(std::string_view& out) {
  // `run` marks the first input byte not yet copied into scratch_. For `"ab\ncd"`, the backslash
  // copies "ab" and `escape` appends a newline, so `run` moves to `c`; the closing quote then
  // appends "cd". A view into scratch_ is only good until the next string with escapes is decoded.
  const char* s = text_.data();
  const size_t n = text_.size();
  ++pos_;
  const size_t start = pos_;
  size_t run = pos_;
  bool copied = false;
  for (;;) {
    while (pos_ + 8 <= n && plain8(s + pos_)) pos_ += 8;
    unsigned char c = 0;
    while (pos_ < n) {
      c = static_cast<unsigned char>(s[pos_]);
      if (c < 0x20 || c == '"' || c == '\\' || c >= 0x80) break;
      ++pos_;
    }
    // An unterminated string is reported at the end of the text.
    if (pos_ >= n) return fail_at(n, "EOF while parsing a string");
    if (c == '"') {
      if (copied) {
        // Non-ASCII bytes that passed validation stay in the run, so they are copied here
        // unchanged.
        scratch_.append(s + run, pos_ - run);
        out = scratch_;
      } else {
        out = text_.substr(start, pos_ - start);
      }
      ++pos_;
      return true;
    }
    if (c == '\\') {
      if (!copied) {
        scratch_.assign(s + start, pos_ - start);
        copied = true;
      } else {
        scratch_.append(s + run, pos_ - run);
      }
      ++pos_;
      if (!escape(scratch_)) return false;
      run = pos_;
      continue;
    }
    // A raw control byte is reported after itself.
    if (c < 0x20) {
      ++pos_;
      return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
    // A multibyte character is checked as a whole and then skipped, so later bytes are never
    // mistaken for its continuation bytes.
    size_t len = utf8_length_at(reinterpret_cast<const unsigned char*>(s + pos_), n - pos_);
    if (!len) {
      ++pos_;
      return fail_here("invalid unicode code point");
    }
    pos_ += len;
  }
}

// After the backslash. serde_json parse_escape / parse_unicode_escape, validating.
bool Reader::escape(std::string& out) {
  const size_t n = text_.size();
  if (pos_ >= n) return fail_at(n, "EOF while parsing a string");
  char c = text_[pos_++];
  switch (c) {
    case '"': out += '"'; return true;
    case '\\': out += '\\'; return true;
    case '/': out += '/'; return true;
    case 'b': out += '\b'; return true;
    case 'f': out += '\f'; return true;
    case 'n': out += '\n'; return true;
    case 'r': out += '\r'; return true;
    case 't': out += '\t'; return true;
    case 'u': break;
    default: return fail_here("invalid escape");
  }
  // All four digits are consumed even if one is bad, so the error lands after the whole group. `d
  // & 15` keeps `v` defined when a digit is -1, and `ok` still records the fault. With fewer than
  // four bytes left, the position jumps to the end for the EOF error.
  auto hex4 = [&](uint32_t& v) {
    if (n - pos_ < 4) {
      pos_ = n;
      return fail_here("EOF while parsing a string");
    }
    v = 0;
    bool ok = true;
    for (int i = 0; i < 4; ++i) {
      int d = hex_digit_value(static_cast<unsigned char>(text_[pos_ + i]));
      ok &= d >= 0;
      v = (v << 4) | static_cast<uint32_t>(d & 15);
    }
    pos_ += 4;
    return ok ? true : fail_here("invalid escape");
  };
  uint32_t first;
  if (!hex4(first)) return false;
  // A code unit in DC00–DFFF cannot begin a pair.
  if (first >= 0xDC00 && first <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  // A code unit outside the surrogate range is a whole code point on its own.
  if (first < 0xD800 || first > 0xDBFF) {
    append_utf8(out, first);
    return true;
  }
  for (char expected : {'\\', 'u'}) {
    if (pos_ >= n) return fail_at(n, "EOF while parsing a string");
    if (text_[pos_++] != expected) return fail_here("unexpected end of hex escape");
  }
  uint32_t second;
  if (!hex4(second)) return false;
  if (second < 0xDC00 || second > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
  append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
  return true;
}

// The string is still validated in full, and any escapes are decoded into scratch_.
bool Reader::skip_string() {
  std::string_view ignored;
  return string_body(ignored);
}

// Always fails. It describes a fractional or exponent literal as a float for the type error,
// unless the literal is too large for a double.
bool Reader::float_error(std::string_view literal, std::string_view expected) {
  double v = 0;
  auto res = std::from_chars(literal.data(), literal.data() + literal.size(), v);
  if (res.ec == std::errc::result_out_of_range) {
    // Underflow reads as zero; overflow is refused as the deserializer refuses it.
    size_t e = literal.find_first_of("eE");
    // `number` guarantees a byte after `e`. A sign other than `-` there, or no exponent at all,
    // means overflow. For example, `1e400` is "number out of range", while `1e-400` is described
    // as a zero float with the literal's sign.
    bool huge = e != std::string_view::npos && literal[e + 1] != '-';
    if (e == std::string_view::npos) huge = true;
    if (huge) return fail_here("number out of range");
    v = literal.front() == '-' ? -0.0 : 0.0;
  }
  return fail_here(invalid_type_message("floating point `" + float_text(v) + "`", expected));
}

// serde_json peek_invalid_type: a scalar is consumed and described, the position is after
// it; `[` and `{` stay unread, the position is before them.
bool Reader::invalid_type(std::string_view expected) {
  // Always fails. A scalar is read through so its value can be named; containers are only named.
  int c = value_start();
  if (c == -2) return false;
  if (c == -1) return fail_peek("EOF while parsing a value");
  std::string found;
  switch (c) {
    case 'n':
      ++pos_;
      if (!ident("ull")) return false;
      found = "null";
      break;
    case 't':
      ++pos_;
      if (!ident("rue")) return false;
      found = "boolean `true`";
      break;
    case 'f':
      ++pos_;
      if (!ident("alse")) return false;
      found = "boolean `false`";
      break;
    case '"': {
      std::string_view s;
      if (!string_body(s)) return false;
      found = "string " + quoted(s);
      break;
    }
    case '[': found = "sequence"; break;
    case '{': found = "map"; break;
    default: {
      // Anything that cannot start a value fails after its first byte.
      if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail_peek("expected value");
      std::string_view literal;
      bool integral;
      if (!number(literal, integral)) return false;
      if (!integral) return float_error(literal, expected);
      found = "integer `" + integer_display(literal) + "`";
    }
  }
  return fail_here(invalid_type_message(found, expected));
}

bool Reader::read_null() {
  // "unit" is the expected-type text when the value is not `null`.
  if (value_start() != 'n') return invalid_type("unit");
  ++pos_;
  return ident("ull");
}

bool Reader::read_bool(bool& out, std::string_view expected) {
  int c = value_start();
  if (c == 't') {
    ++pos_;
    out = true;
    return ident("rue");
  }
  if (c == 'f') {
    ++pos_;
    out = false;
    return ident("alse");
  }
  return invalid_type(expected);
}

bool Reader::read_string_view(std::string_view& out, std::string_view expected) {
  // The view follows the rules of `string_body`: it points either into the input or into scratch_.
  if (value_start() != '"') return invalid_type(expected);
  return string_body(out);
}

bool Reader::read_string(std::string& out, std::string_view expected) {
  std::string_view view;
  if (!read_string_view(view, expected)) return false;
  // The copy outlives scratch_ being reused by the next escaped string.
  out.assign(view);
  return true;
}

bool Reader::read_number(std::string_view& literal, std::string_view expected) {
  int c = value_start();
  // `c >= 0` keeps -1 and -2 away from `is_digit`. Both go to `invalid_type`, which returns false
  // on -2 and reports EOF on -1.
  if (c != '-' && !(c >= 0 && is_digit(static_cast<unsigned char>(c)))) return invalid_type(expected);
  bool integral;
  // Fractions and exponents are accepted here, and the literal is returned unconverted.
  return number(literal, integral);
}

bool Reader::read_integer_text(std::string_view& out, std::string_view expected) {
  int c = value_start();
  if (c != '-' && !(c >= 0 && is_digit(static_cast<unsigned char>(c)))) return invalid_type(expected);
  bool integral;
  if (!number(out, integral)) return false;
  // A literal with a fraction or exponent becomes a float type error, even when its value is whole
  // (`1.0`).
  return integral ? true : float_error(out, expected);
}

// Range check of an integer literal against [min, max] (signed) or [0, umax] (unsigned).
bool Reader::integer_value(std::string_view literal, int64_t min, int64_t max, uint64_t umax,
                           std::string_view expected, int64_t* sout, uint64_t* uout) {
  bool negative = literal.front() == '-';
  std::string_view digits = negative ? literal.substr(1) : literal;
  uint64_t magnitude = 0;
  // The sign is stripped first, so the magnitude is parsed as uint64_t. Digits above 2^64-1 make
  // from_chars report out of range, which gives the invalid-value error.
  auto res = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude);
  bool in_range = res.ec == std::errc();
  if (in_range) {
    if (uout) {
      // For unsigned targets, `-0` is the only negative literal accepted.
      in_range = (!negative || magnitude == 0) && magnitude <= umax;
      if (in_range) *uout = magnitude;
    } else if (negative) {
      // Computing the bound as -(min + 1) + 1 avoids negating INT64_MIN; for INT64_MIN it gives
      // 2^63. The result is formed the same way: magnitude 2^63 gives -(2^63 - 1) - 1 = INT64_MIN.
      in_range = magnitude <= static_cast<uint64_t>(-(min + 1)) + 1;
      if (in_range) *sout = magnitude == 0 ? 0 : -static_cast<int64_t>(magnitude - 1) - 1;
    } else {
      in_range = magnitude <= static_cast<uint64_t>(max);
      if (in_range) *sout = static_cast<int64_t>(magnitude);
    }
  }
  if (in_range) return true;
  std::string message = "invalid value: integer `" + integer_display(literal) + "`, expected ";
  message.append(expected);
  return fail_here(std::move(message));
}

bool Reader::read_integer(int64_t& out, int64_t min, int64_t max, std::string_view expected) {
  std::string_view literal;
  if (!read_integer_text(literal, expected)) return false;
  return integer_value(literal, min, max, 0, expected, &out, nullptr);
}

bool Reader::read_unsigned(uint32_t& out, uint64_t max, std::string_view expected) {
  std::string_view literal;
  if (!read_integer_text(literal, expected)) return false;
  uint64_t v = 0;
  if (!integer_value(literal, 0, 0, max, expected, nullptr, &v)) return false;
  // Callers pass a `max` within uint32_t range, because the cast keeps only the low 32 bits.
  out = static_cast<uint32_t>(v);
  return true;
}

bool Reader::read_u64(uint64_t& out) {
  std::string_view literal;
  if (!read_integer_text(literal, "u64")) return false;
  return integer_value(literal, 0, 0, UINT64_MAX, "u64", nullptr, &out);
}

bool Reader::read_i32(int32_t& out) {
  int64_t v = 0;
  // The range check runs in 64 bits against the i32 bounds, so the narrowing cast is exact.
  if (!read_integer(v, INT32_MIN, INT32_MAX, "i32")) return false;
  out = static_cast<int32_t>(v);
  return true;
}

bool Reader::read_i64(int64_t& out) { return read_integer(out, INT64_MIN, INT64_MAX, "i64"); }

// serde_json check_recursion: the 128th level fails at its bracket.
bool Reader::enter() {
  // The depth check comes before the bracket is consumed, so `fail_peek` puts the error just after
  // the bracket that goes too deep.
  if (depth_ >= kMaxDepth) return fail_peek("recursion limit exceeded");
  ++pos_;
  ++depth_;
  // first_ holds one bit per depth, 64 depths per word. The bit set here means that no member has
  // been read yet at this level.
  first_[depth_ >> 6] |= uint64_t{1} << (depth_ & 63);
  return true;
}

bool Reader::begin_object(std::string_view expected) {
  int c = value_start();
  if (c != '{') return invalid_type(expected);
  return enter();
}

bool Reader::begin_array(std::string_view expected) {
  int c = value_start();
  if (c != '[') return invalid_type(expected);
  return enter();
}

// Returns the current level's "no member yet" bit and clears it, so only the first call per
// container returns true.
bool Reader::take_first() {
  uint64_t& word = first_[depth_ >> 6];
  uint64_t bit = uint64_t{1} << (depth_ & 63);
  bool first = word & bit;
  word &= ~bit;
  return first;
}

// Between the members of a container: false at the closing bracket (left unread) or on
// failure; true past the separating comma, with the next member's first byte in `c`.
// serde_json MapAccess::next_key_seed and SeqAccess::next_element_seed.
bool Reader::next_member(char close, const char* eof_message, const char* comma_message, char& c) {
  // Examples: in `[1,]` the comma is taken and then `]` gives "trailing comma"; in `[1 2]` a
  // second member without a comma gives `comma_message`. A leading `,` as the first member is
  // returned in `c` and fails in the caller.
  if (failed_) return false;
  const size_t n = text_.size();
  skip_ws();
  if (pos_ >= n) return fail_peek(eof_message);
  c = text_[pos_];
  if (c == close) return false;
  bool first = take_first();
  if (c == ',' && !first) {
    ++pos_;
    skip_ws();
    if (pos_ >= n) return fail_peek("EOF while parsing a value");
    c = text_[pos_];
  } else if (!first) {
    return fail_peek(comma_message);
  }
  if (c == close) return fail_peek("trailing comma");
  return true;
}

bool Reader::next_key(std::string_view& key) {
  // A value the caller never read after the previous key is skipped, so callbacks may ignore
  // fields.
  if (colon_pending_ && !skip_value()) return false;  // the caller left the value unread
  char c;
  if (!next_member('}', "EOF while parsing an object", "expected `,` or `}`", c)) return false;
  if (c != '"') return fail_peek("key must be a string");
  if (!string_body(key)) return false;
  // The colon is left for the next value read, which consumes it through `value_start`.
  colon_pending_ = true;
  return true;
}

// serde_json end_map.
bool Reader::end_object() {
  // Normally reached after `next_key` has stopped at `}`. Otherwise the error names what stands in
  // its place.
  if (failed_) return false;
  skip_ws();
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    --depth_;
    return true;
  }
  if (pos_ >= text_.size()) return fail_peek("EOF while parsing an object");
  return fail_peek(text_[pos_] == ',' ? "trailing comma" : "trailing characters");
}

bool Reader::next_element() {
  char c;
  return next_member(']', "EOF while parsing a list", "expected `,` or `]`", c);
}

// serde_json end_seq.
bool Reader::end_array() {
  if (failed_) return false;
  const size_t n = text_.size();
  skip_ws();
  if (pos_ < n && text_[pos_] == ']') {
    ++pos_;
    --depth_;
    return true;
  }
  if (pos_ >= n) return fail_peek("EOF while parsing a list");
  // A comma followed by `]` is reported as a trailing comma; anything else left over is "trailing
  // characters".
  if (text_[pos_] == ',') {
    ++pos_;
    skip_ws();
    if (pos_ < n && text_[pos_] == ']') return fail_peek("trailing comma");
  }
  return fail_peek("trailing characters");
}

// The skipped value is validated as fully as a read one. Nesting goes through `enter`, so the
// depth limit still applies.
bool Reader::skip_value() {
  int c = value_start();
  switch (c) {
    case -2: return false;
    case -1: return fail_peek("EOF while parsing a value");
    case 'n': ++pos_; return ident("ull");
    case 't': ++pos_; return ident("rue");
    case 'f': ++pos_; return ident("alse");
    case '"': return skip_string();
    case '[':
      if (!enter()) return false;
      while (next_element())
        if (!skip_value()) return false;
      return end_array();
    case '{': {
      if (!enter()) return false;
      std::string_view key;
      while (next_key(key))
        if (!skip_value()) return false;
      return end_object();
    }
    default: {
      if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail_peek("expected value");
      std::string_view literal;
      bool integral;
      return number(literal, integral);
    }
  }
}

// Accepts a variant either as a string or as a one-entry object whose value is null, and stores
// the index of the matching word in `out`.
bool Reader::read_enum(std::span<const std::string_view> words, size_t& out) {
  auto find = [&](std::string_view word) {
    for (size_t i = 0; i < words.size(); ++i)
      if (words[i] == word) {
        out = i;
        return true;
      }
    return fail_here(unknown_variant_message(word, words));
  };
  int c = value_start();
  if (c == '"') {
    std::string_view word;
    return string_body(word) && find(word);
  }
  if (c == '{') {
    std::string_view word;
    if (!enter() || !read_string_view(word, "variant identifier") || !find(word) ||
        !eat_colon() || !read_null())
      return false;
    skip_ws();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      --depth_;
      return true;
    }
    // After the null value, only `}` may close the object; a second entry fails here.
    return fail_here(pos_ < text_.size() ? "expected value" : "EOF while parsing an object");
  }
  if (c == -2) return false;
  return fail_peek(c == -1 ? "EOF while parsing a value" : "expected value");
}

bool Reader::read_record(const RecordShape& shape, FunctionRef<bool(Reader&, size_t)> field) {
  // Seen and required fields are tracked as bits of one uint64_t, which is why the limit is 64.
  if (shape.fields.size() > 64) return fail("record shape has more than 64 fields");
  int c = value_start();
  if (c == '{') {
    if (!enter()) return false;
    uint64_t seen = 0;
    std::string_view key;
    while (next_key(key)) {
      size_t index = shape.fields.size();
      for (size_t i = 0; i < shape.fields.size(); ++i)
        if (shape.fields[i] == key) {
          index = i;
          break;
        }
      if (index == shape.fields.size()) {
        // Unknown keys are either refused or have their values skipped, depending on the shape.
        if (shape.unknown == UnknownKeys::Reject)
          return fail_in_container(unknown_field_message(key, shape.fields));
        if (!skip_value()) return false;
        continue;
      }
      uint64_t bit = uint64_t{1} << index;
      if (seen & bit) return fail_in_container("duplicate field `" + std::string(key) + "`");
      seen |= bit;
      // The callback reads the value for field `index`. If it leaves the value unread, `next_key`
      // skips it.
      if (!field(*this, index)) return false;
    }
    // `next_key` returns false both at `}` and on failure, so the two are told apart here.
    if (failed_) return false;
    if (uint64_t missing = shape.required & ~seen) {
      // The lowest-numbered missing required field is the one reported.
      size_t index = static_cast<size_t>(__builtin_ctzll(missing));
      return fail_in_container("missing field `" + std::string(shape.fields[index]) + "`");
    }
    return end_object();
  }
  if (c == '[') {
    if (!enter()) return false;
    for (size_t i = 0; i < shape.fields.size(); ++i) {
      if (!next_element()) {
        if (failed_) return false;
        // This keeps only the required fields from position `i` onward. With required = 0b101 and
        // one element read (i = 1), missing = 0b100, so 2 is passed as the length. When nothing is
        // missing, optional trailing fields may be left out.
        uint64_t missing = i < 64 ? shape.required >> i << i : 0;
        if (missing)
          return fail_in_container(invalid_length_message(
              static_cast<size_t>(__builtin_ctzll(missing)), length_text(shape)));
        break;
      }
      if (!field(*this, i)) return false;
    }
    // Elements beyond the shape's fields fail here as trailing characters.
    return end_array();
  }
  // A value that is neither an object nor an array is a type error naming "struct <name>".
  return invalid_type(struct_text(shape));
}

bool Reader::read_map(std::string_view expected, FunctionRef<bool(Reader&, std::string_view)> entry) {
  if (!begin_object(expected)) return false;
  std::string_view key;
  while (next_key(key))
    if (!entry(*this, key)) return false;
  // `next_key` returning false may be a failure, so `end_object` is only tried when the reader is
  // still sound.
  return !failed_ && end_object();
}

bool Reader::read_seq(std::string_view expected, FunctionRef<bool(Reader&, size_t)> element) {
  if (!begin_array(expected)) return false;
  size_t index = 0;
  while (next_element())
    if (!element(*this, index++)) return false;
  return !failed_ && end_array();
}

// --- Document form --------------------------------------------------------------------------

bool read_value(Reader& reader, Value& out) {
  Token token = reader.peek();
  // The offset is taken after `peek` has skipped whitespace and any pending colon, so it refers to
  // the value's first byte.
  out.offset = static_cast<uint32_t>(reader.offset());
  switch (token) {
    case Token::Null:
      out.kind = Value::Kind::Null;
      return reader.read_null();
    case Token::Bool:
      out.kind = Value::Kind::Bool;
      return reader.read_bool(out.boolean);
    case Token::Number: {
      out.kind = Value::Kind::Number;
      std::string_view literal;
      if (!reader.read_number(literal)) return false;
      // Numbers keep their literal text, so no precision is lost and no range is imposed.
      out.text.assign(literal);
      return true;
    }
    case Token::String:
      out.kind = Value::Kind::String;
      return reader.read_string(out.text);
    case Token::Array:
      out.kind = Value::Kind::Array;
      if (!reader.begin_array("a sequence")) return false;
      while (reader.next_element()) {
        // The item is appended before it is read so that it is filled in place. On failure, a
        // partly filled item remains.
        out.items.emplace_back();
        if (!read_value(reader, out.items.back())) return false;
      }
      return !reader.failed() && reader.end_array();
    case Token::Object: {
      out.kind = Value::Kind::Object;
      if (!reader.begin_object("a map")) return false;
      std::string_view key;
      while (reader.next_key(key)) {
        // The key is copied because a view into scratch_ would be overwritten by an escaped string
        // in the value. Duplicate keys are all kept, in input order.
        out.members.push_back(Member{std::string(key), Value{}});
        if (!read_value(reader, out.members.back().value)) return false;
      }
      return !reader.failed() && reader.end_object();
    }
    default:
      // Covers end of text, a failed reader and bytes that cannot start a value. `skip_value`
      // produces the matching error, or returns false at once when already failed.
      return reader.skip_value();  // reports the fault
  }
}

Result<Value> parse(std::string_view text) {
  Reader reader(text);
  Value value;
  // A valid value followed by anything other than whitespace is an error.
  if (!read_value(reader, value) || !reader.finish()) return make_err(reader.take_error());
  return value;
}

void write_value(Writer& writer, const Value& value) {
  // Once the writer has failed, nothing more is written.
  if (!writer.ok()) return;
  switch (value.kind) {
    case Value::Kind::Null: writer.null(); return;
    case Value::Kind::Bool: writer.boolean(value.boolean); return;
    // The stored literal is written back verbatim, so `1.0` or `1e2` keeps its original spelling.
    case Value::Kind::Number: writer.number_literal(value.text); return;
    case Value::Kind::String: writer.string(value.text); return;
    case Value::Kind::Array:
      writer.begin_array();
      for (const Value& item : value.items) write_value(writer, item);
      writer.end_array();
      return;
    case Value::Kind::Object:
      writer.begin_object();
      for (const Member& member : value.members) {
        writer.key(member.key);
        write_value(writer, member.value);
      }
      writer.end_object();
      return;
  }
}

}  // namespace velto::support::json
