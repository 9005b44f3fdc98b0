// Shared pieces of the JSON reader and writer: message texts, the float display form and
// string escaping.

#include "support/json.hpp"
#include "support/utf8.hpp"

#include <charconv>
#include <cstring>

namespace velto::support::json {

std::string Error::to_string() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Builds the "expected" part of a message: one name as `a`, two as `a` or `b`, three or more as
// one of `a`, `b`, `c`; an empty span gives an empty string.
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  auto quote = [&](std::string_view name) {
    out += '`';
    out.append(name);
    out += '`';
  };
  if (names.size() == 1) {
    quote(names[0]);
  } else if (names.size() == 2) {
    quote(names[0]);
    out += " or ";
    quote(names[1]);
  } else if (!names.empty()) {
    out += "one of ";
    for (size_t i = 0; i < names.size(); ++i) {
      if (i) out += ", ";
      quote(names[i]);
    }
  }
  return out;
}

std::string unknown_field_message(std::string_view key, std::span<const std::string_view> fields) {
  std::string out = "unknown field `";
  out.append(key);
  // The empty case gets its own wording because one_of returns an empty string for no names, which
  // would leave a bare "expected".
  out += fields.empty() ? "`, there are no fields" : "`, expected " + one_of(fields);
  return out;
}

std::string unknown_variant_message(std::string_view word,
                                    std::span<const std::string_view> words) {
  std::string out = "unknown variant `";
  out.append(word);
  out += words.empty() ? "`, there are no variants" : "`, expected " + one_of(words);
  return out;
}

std::string invalid_length_message(size_t length, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(length) + ", expected ";
  out.append(expected);
  return out;
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  std::string out = "invalid type: ";
  out.append(found);
  out += ", expected ";
  out.append(expected);
  return out;
}

// Takes the shortest round-trip digits that to_chars gives in scientific form and rewrites them
// positionally, always with a decimal point, so a whole number still reads as a float.
std::string float_text(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  if (sci == "inf" || sci == "-inf" || sci == "nan" || sci == "-nan")
    return sci == "inf" ? "inf" : sci == "-inf" ? "-inf" : "NaN";
  std::string out;
  if (sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = 0;
  // from_chars does not accept a leading '+', so a '+' after the 'e' is skipped before the
  // exponent is parsed.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  // digits d0 d1 d2 ... stand for d0.d1d2... x 10^exponent
  int point = exponent + 1;  // digits before the decimal point
  // A value below 1 gets leading zeros, e.g. 1.5e-3: digits "15", exponent -3, point -2, giving
  // "0.0015".
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (static_cast<size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point), std::string::npos);
  }
  return out;
}

namespace {

// Length of the well-formed UTF-8 sequence at p (lead byte >= 0x80), or 0.
size_t utf8_sequence(const unsigned char* p, size_t avail) {
  unsigned char b0 = p[0];
  // Lead bytes below C2 could only begin overlong two-byte forms, so they are rejected.
  if (b0 >= 0xC2 && b0 <= 0xDF) return avail >= 2 && is_utf8_continuation(p[1]) ? 2 : 0;
  if (b0 >= 0xE0 && b0 <= 0xEF) {
    if (avail < 3 || !is_utf8_continuation(p[1]) || !is_utf8_continuation(p[2])) return 0;
    if (b0 == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (b0 == 0xED && p[1] >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (b0 >= 0xF0 && b0 <= 0xF4) {
    if (avail < 4 || !is_utf8_continuation(p[1]) || !is_utf8_continuation(p[2]) ||
        !is_utf8_continuation(p[3]))
      return 0;
    if (b0 == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (b0 == 0xF4 && p[1] >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  // Continuation bytes and lead bytes above F4 cannot start a sequence.
  return 0;
}

// 0: copied as is; 1: short escape in kShort; 2: \u00XX; 3: non-ASCII lead byte.
struct EscapeTable {
  uint8_t kind[256];
  char short_form[256];
  constexpr EscapeTable() : kind(), short_form() {
    for (int c = 0; c < 0x20; ++c) kind[c] = 2;
    // Non-ASCII bytes are not decided here: append_escaped checks the whole sequence that starts
    // at them.
    for (int c = 0x80; c < 0x100; ++c) kind[c] = 3;
    const char pairs[][2] = {{'"', '"'},  {'\\', '\\'}, {'\b', 'b'}, {'\t', 't'},
                             {'\n', 'n'}, {'\f', 'f'},  {'\r', 'r'}};
    for (const auto& p : pairs) {
      kind[static_cast<unsigned char>(p[0])] = 1;
      short_form[static_cast<unsigned char>(p[0])] = p[1];
    }
  }
};
// Built at compile time, so each input byte costs one table lookup.
constexpr EscapeTable kEscapes;

// Unescaped stretches are copied in one append: run is where the pending stretch starts, flushed
// before each escape and at the end. mark is out's size on entry, so a strict failure can undo
// everything this call appended.
bool append_escaped(std::string& out, std::string_view text, bool lossy) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const size_t mark = out.size();
  out += '"';
  size_t run = 0;
  for (size_t i = 0; i < n;) {
    uint8_t kind = kEscapes.kind[p[i]];
    if (kind == 0) {
      ++i;
      continue;
    }
    if (kind == 3) {
      size_t len = utf8_sequence(p + i, n - i);
      if (len) {
        i += len;
        continue;
      }
      if (!lossy) {
        // Strict mode removes the opening quote and every byte appended so far and reports
        // failure.
        out.resize(mark);
        return false;
      }
      // Lossy mode flushes the pending stretch, appends a fixed three-byte replacement and skips
      // only the one bad byte, so the next byte is examined afresh.
      out.append(text.data() + run, i - run);
      out += "\xEF\xBF\xBD";
      run = ++i;
      continue;
    }
    out.append(text.data() + run, i - run);
    if (kind == 1) {
      out += '\\';
      out += kEscapes.short_form[p[i]];
    } else {
      char u[6] = {'\\', 'u', '0', '0', kHex[p[i] >> 4], kHex[p[i] & 15]};
      out.append(u, 6);
    }
    run = ++i;
  }
  out.append(text.data() + run, n - run);
  out += '"';
  return true;
}

}  // namespace

bool append_string(std::string& out, std::string_view text) {
  return append_escaped(out, text, false);
}

void append_string_lossy(std::string& out, std::string_view text) {
  append_escaped(out, text, true);
}

// --- Writer -------------------------------------------------------------------------------

void Writer::fail(const char* message) {
  // Only the first failure is kept; later calls leave it untouched.
  if (failed_) return;
  failed_ = true;
  error_ = Error{message, 0, 0};
}

// Runs before every key and value and writes the separating comma. open sets one bit per depth in
// first_; the first element clears that bit and writes no comma, and each later element writes
// one. A value right after a key follows its ':' directly. Once the writer has failed it returns
// false, so every writer method stops adding output.
bool Writer::value_prefix() {
  if (failed_) return false;
  if (after_key_) {
    after_key_ = false;
    return true;
  }
  if (depth_ > 0) {
    // E.g. depth 70 uses word 1, bit 6.
    uint64_t& word = first_[depth_ >> 6];
    uint64_t bit = uint64_t{1} << (depth_ & 63);
    if (word & bit)
      word &= ~bit;
    else
      out_ += ',';
  }
  return true;
}

void Writer::open(char bracket) {
  if (!value_prefix()) return;
  if (depth_ >= kMaxDepth) return fail("recursion limit exceeded");
  out_ += bracket;
  ++depth_;
  // The bit is set after the increment, so it marks the new level as still empty.
  first_[depth_ >> 6] |= uint64_t{1} << (depth_ & 63);
}

void Writer::close(char bracket) {
  if (failed_ || depth_ == 0) return;
  out_ += bracket;
  --depth_;
}

void Writer::key(std::string_view name) {
  if (!value_prefix()) return;
  // value_prefix gives the key its comma; after_key_ makes the value that follows skip one.
  if (!append_string(out_, name)) return fail("string is not valid UTF-8");
  out_ += ':';
  after_key_ = true;
}

void Writer::string(std::string_view text) {
  if (!value_prefix()) return;
  if (!append_string(out_, text)) fail("string is not valid UTF-8");
}

void Writer::u64(uint64_t value) {
  if (!value_prefix()) return;
  // 24 bytes hold the 20 digits of the largest uint64 and the sign and 19 digits of the smallest
  // int64.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, static_cast<size_t>(res.ptr - buf));
}

void Writer::i64(int64_t value) {
  if (!value_prefix()) return;
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out_.append(buf, static_cast<size_t>(res.ptr - buf));
}

void Writer::boolean(bool value) {
  if (!value_prefix()) return;
  out_ += value ? "true" : "false";
}

void Writer::number_literal(std::string_view literal) {
  if (!value_prefix()) return;
  // The JSON number grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
  size_t i = 0, n = literal.size();
  auto digits = [&] {
    size_t start = i;
    while (i < n && literal[i] >= '0' && literal[i] <= '9') ++i;
    return i > start;
  };
  bool ok = true;
  if (i < n && literal[i] == '-') ++i;
  // A leading 0 stands alone, so "01" stops after the 0 and fails the end test; otherwise at least
  // one digit must follow, so "-" and "" fail.
  if (i < n && literal[i] == '0')
    ++i;
  else
    ok = i < n && literal[i] != '0' && digits();
  if (ok && i < n && literal[i] == '.') {
    ++i;
    ok = digits();
  }
  if (ok && i < n && (literal[i] == 'e' || literal[i] == 'E')) {
    ++i;
    if (i < n && (literal[i] == '+' || literal[i] == '-')) ++i;
    // An exponent needs a digit, so "1e" and "1e+" fail.
    ok = digits();
  }
  if (!ok || i != n) return fail("invalid number");
  out_.append(literal);
}

void Writer::null() {
  if (!value_prefix()) return;
  out_ += "null";
}

}  // namespace velto::support::json
