/*
 * Rewrites the byte ranges in a parser message so they point into the caller's text rather than
 * into the wrapped text that was parsed. An ICU regular expression finds each "byte range A..B" in
 * the message after it is converted to UTF-16. read_offset reads both numbers, and replacement
 * shifts them by the prefix length and may quote the slice. The text between matches is copied
 * back as UTF-8, and matcher failures come back as error strings.
 */
#include "safe_eval/parse_error_ranges.hpp"

#include <memory>
#include <optional>

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include "support/utf8.hpp"

namespace velto::safe_eval {

namespace {

// The pattern's \d also matches non-ASCII digits; those, and values past 32 bits, read as 0.
uint32_t read_offset(const icu::UnicodeString& digits) {
  uint64_t value = 0;
  if (digits.isEmpty()) return 0;
  for (int32_t i = 0; i < digits.length(); ++i) {
    char16_t c = digits.charAt(i);
    if (c < u'0' || c > u'9') return 0;
    value = value * 10 + static_cast<uint64_t>(c - u'0');
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<uint32_t>(value);
}

// An offset at or past the end counts as a boundary, so a range that ends at the text's end can
// still be quoted.
bool on_char_boundary(std::string_view text, uint32_t offset) {
  return offset >= text.size() ||
         !support::is_utf8_continuation(static_cast<unsigned char>(text[offset]));
}

void append_utf8_of(std::string& out, const icu::UnicodeString& text, int32_t start,
                    int32_t end) {
  icu::UnicodeString part = text.tempSubStringBetween(start, end);
  part.toUTF8String(out);
}

std::string replacement(uint32_t a, uint32_t b, std::string_view source_text,
                        uint32_t prefix_len) {
  // Offsets that fall inside the prefix become 0: with prefix_len 10, range 12..15 becomes 2..5
  // and range 4..15 becomes 0..5.
  const uint32_t s = a > prefix_len ? a - prefix_len : 0;
  const uint32_t e = b > prefix_len ? b - prefix_len : 0;
  std::string out = "byte range " + std::to_string(s) + ".." + std::to_string(e);
  // The slice is quoted only when it is a whole run of characters of the caller's text.
  if (s < e && e <= source_text.size() && on_char_boundary(source_text, s) &&
      on_char_boundary(source_text, e)) {
    out += ": '";
    out += source_text.substr(s, e - s);
    out += "'";
  }
  return out;
}

}  // namespace

support::Result<std::string, std::string> rewrite_byte_ranges(std::string_view message,
                                                               std::string_view source_text,
                                                               uint32_t prefix_len) {
  UErrorCode status = U_ZERO_ERROR;
  // Compiled per call: it is only needed when a parse fails.
  std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(
      icu::UnicodeString(u"byte range (\\d+)\\.\\.(\\d+)"), 0, status));
  if (U_FAILURE(status) || !pattern) {
    return support::make_err(std::string("internal error: cannot compile the byte-range pattern: ") +
                             u_errorName(status));
  }
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(message.data(), static_cast<int32_t>(message.size())));
  std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(text, status));
  if (U_FAILURE(status) || !matcher) {
    return support::make_err(std::string("internal error: cannot match the byte-range pattern: ") +
                             u_errorName(status));
  }
  std::string out;
  out.reserve(message.size() + 16);
  // The UTF-16 index into text where the previous match ended, from which the next unmatched
  // stretch is copied.
  int32_t last = 0;
  while (matcher->find(status) && U_SUCCESS(status)) {
    const int32_t start = matcher->start(status);
    const int32_t end = matcher->end(status);
    const uint32_t a = read_offset(matcher->group(1, status));
    const uint32_t b = read_offset(matcher->group(2, status));
    // A failing status from start, end or group stops the loop before anything partial is
    // appended, and it is reported below.
    if (U_FAILURE(status)) break;
    append_utf8_of(out, text, last, start);
    out += replacement(a, b, source_text, prefix_len);
    last = end;
  }
  if (U_FAILURE(status)) {
    return support::make_err(std::string("internal error: byte-range matching failed: ") +
                             u_errorName(status));
  }
  // Copies the tail after the last match, or the whole message when nothing matched.
  append_utf8_of(out, text, last, text.length());
  return out;
}

}  // namespace velto::safe_eval
