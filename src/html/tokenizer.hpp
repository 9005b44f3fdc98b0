#pragma once
// The states of HTML's tokenizer that both HTML readers share: html_transform's lexer (under
// transform_html and mark_html) and the formatter's page reader. A start tag's name and
// attributes, as offsets into the text (no copies: the lexer reads them at every tag), and the
// end of raw text and script data. Every delimiter is ASCII, so UTF-8 passes through.

#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace velto::html {

namespace tag_bytes {

// The bytes that end the parts of a tag, one bit per role, so that each step of a scan tests
// one table entry instead of comparing with every delimiter.
enum : uint8_t { kSpace = 1, kSlash = 2, kClose = 4, kEquals = 8 };

inline constexpr std::array<uint8_t, 256> kDelimiters = [] {
  std::array<uint8_t, 256> t{};
  for (unsigned char c : {' ', '\t', '\n', '\f', '\r'}) t[c] = kSpace;
  t['/'] = kSlash;
  t['>'] = kClose;
  t['='] = kEquals;
  return t;
}();

}  // namespace tag_bytes

// End of the tag name that starts at `from`: the first white space, '/' or '>' (as browsers
// read names, of start and end tags alike), or the end of the text.
inline size_t tag_name_end(std::string_view text, size_t from) {
  using namespace tag_bytes;
  size_t i = from;
  while (i < text.size() &&
         !(kDelimiters[static_cast<unsigned char>(text[i])] & (kSpace | kSlash | kClose)))
    ++i;
  return i;
}

// Position of the first `byte` at or after `from`, or text.size(). The distances in markup
// are mostly a few bytes (to the end of a name, a value, a short text), shorter than a
// library search takes to start, so the first bytes are looked at here.
inline size_t find_byte(std::string_view text, size_t from, char byte) {
  const size_t n = text.size();
  const size_t near = from + 16 < n ? from + 16 : n;
  for (size_t i = from; i < near; ++i)
    if (text[i] == byte) return i;
  if (near == n) return n;
  const void* found = std::memchr(text.data() + near, byte, n - near);
  return found ? static_cast<size_t>(static_cast<const char*>(found) - text.data()) : n;
}

// One attribute of a start tag, as byte offsets into the scanned text.
struct AttributeSpan {
  uint32_t name_begin = 0;
  uint32_t name_end = 0;
  uint32_t value_begin = 0;  // value offsets are meaningful only when has_value
  uint32_t value_end = 0;
  uint32_t end = 0;          // just after the attribute (after a closing quote)
  bool has_value = false;
  bool quoted = false;       // the value stands between a matching pair of quotes

  // `name=` with no value: browsers would read whatever is written next as its value.
  bool dangling() const { return has_value && !quoted && value_begin == value_end; }
};

struct StartTagScan {
  uint32_t name_end = 0;   // the name runs from just after '<' to here
  uint32_t splice = 0;     // end of the last attribute, or name_end when there is none
  uint32_t end = 0;        // just after the closing '>', or the end of the text
  bool closed = false;     // ended by '>' (else by the end of the text)
  bool self_closing = false;  // ended by "/>" where the '/' belongs to no unquoted value
};

// Lexes the start tag whose '<' is at `lt` (followed by an ASCII letter; for an end tag, whose
// attributes browsers read and drop, `lt` is at its '/'). The attributes are stored in
// `attributes` (cleared first) so that a caller can reuse one buffer for every tag. An
// unquoted value runs up to white space or '>', so the '/' in `href=x/>` is part of it.
StartTagScan scan_start_tag(std::string_view text, uint32_t lt,
                            std::vector<AttributeSpan>& attributes);

// `name` (case-insensitively) at `at`, followed by white space, '/' or '>', or by the end of
// the text when `at_text_end`: where an end tag of that name ends raw text.
bool tag_name_at(std::string_view text, size_t at, std::string_view name, bool at_text_end);

// Position of the '<' of the end tag that closes a raw-text element named `name`, searching
// from `from`: "</" and the name (case-insensitively) followed by white space, '/', '>' or,
// when `at_text_end`, the end of the text (which browsers read as text; html_transform ends
// the element there, and then finds its end tag cut off). Returns text.size() when there is
// none, and always for plaintext. A script ends as find_script_end finds it.
uint32_t find_raw_text_end(std::string_view text, uint32_t from, std::string_view name, bool at_text_end);

// Position of the '<' of the end tag that closes a script (its content from `from`), as
// browsers find it: after "<!--" the content is escaped, and there a "<script" opens a double
// escape in which "</script" only ends the double escape; "-->" goes back to plain script
// content from either. `at_text_end` as above. Every byte is looked at once (plus a fixed
// look-ahead at names), so the search stays linear.
uint32_t find_script_end(std::string_view text, uint32_t from, bool at_text_end);

}  // namespace velto::html
