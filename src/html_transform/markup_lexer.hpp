#pragma once
// Byte-level helpers shared by the marking splitter and the transform tokenizer: markup white
// space, the element name sets, start-tag attribute lexing, whether svg or math is open, and
// the search for the end of a raw-text element. Every delimiter is ASCII, so UTF-8 passes
// through.

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "support/ascii.hpp"
#include "support/white_space.hpp"

namespace velto::html_transform {

// HTML white space: tab, line feed, form feed, carriage return and space.
inline bool is_markup_space(unsigned char c) { return support::is_html_space(c); }

bool is_void_element(std::string_view name);
// script, style, textarea, title, and the elements browsers also read as raw text (xmp,
// iframe, noembed, noframes, plaintext): their content is opaque up to the matching end tag,
// and that of plaintext to the end of the text.
bool is_raw_text_element(std::string_view name);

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

// How many bytes of `text` equal `byte`.
size_t count_byte(std::string_view text, char byte);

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

// Lexes the start tag whose '<' is at `lt` (followed by an ASCII letter). The attributes are
// stored in `attributes` (cleared first) so that a caller can reuse one buffer for every tag.
// An unquoted value runs up to white space or '>', so the '/' in `href=x/>` is part of it.
StartTagScan scan_start_tag(std::string_view text, uint32_t lt,
                            std::vector<AttributeSpan>& attributes);

// Whether the start tag named `name`, with `attributes` as offsets into `text`, ends svg and
// math content, as those of b, big, blockquote, body, br, center, code, dd, div, dl, dt, em,
// embed, h1-h6, head, hr, i, img, li, listing, menu, meta, nobr, ol, p, pre, ruby, s, small,
// span, strong, strike, sub, sup, table, tt, u, ul and var do, and a font's with a color,
// face or size attribute.
bool is_breakout_start_tag(std::string_view text, std::string_view name,
                           std::span<const AttributeSpan> attributes);

// Whether an end tag named `name` ends svg and math content, as </br> and </p> do.
inline bool is_breakout_end_tag(std::string_view name) {
  return (name.size() == 1 && support::ascii_lower(name[0]) == 'p') ||
         (name.size() == 2 && support::ascii_iequals(name, "br"));
}

// Whether `content`, read as markup, holds a tag that ends svg and math content: inside them
// browsers read what follows a raw-text name as markup (which both entries still copy
// unseen). A tag in a comment or a CDATA section counts too: in doubt foreign content is
// left, so that a later raw-text "/>" hides markup rather than adds names to text.
bool holds_breakout_tag(std::string_view content, std::vector<AttributeSpan>& attributes);

// Whether an svg or a math element is open, as far as the tags seen so far tell. There
// browsers honour the "/>" of every element, raw-text names included; elsewhere they ignore it
// on a raw-text element, whose content then follows as usual. A breakout tag ends them all at
// once, as browsers pop every open foreign element at it. Integration points (foreignObject,
// mi, ...) are not told apart: everything below an svg or a math counts as foreign.
class ForeignContent {
 public:
  bool inside() const { return svg_ > 0 || math_ > 0; }

  // Called for every start tag, with its attributes as offsets into `text`; a self-closing
  // one opens nothing.
  void start(std::string_view text, std::string_view name, bool self_closing,
             std::span<const AttributeSpan> attributes) {
    if (inside() && is_breakout_start_tag(text, name, attributes)) return leave();
    if (self_closing) return;
    // The length is looked at first: most names are neither.
    if (name.size() == 3 && support::ascii_iequals(name, "svg")) ++svg_;
    else if (name.size() == 4 && support::ascii_iequals(name, "math")) ++math_;
  }
  void end(std::string_view name) {
    if (!inside()) return;
    if (is_breakout_end_tag(name)) return leave();
    if (svg_ > 0 && support::ascii_iequals(name, "svg")) --svg_;
    else if (math_ > 0 && support::ascii_iequals(name, "math")) --math_;
  }
  // The content of a raw-text element that `opens_raw_text` opened.
  void raw_text(std::string_view content) {
    if (inside() && holds_breakout_tag(content, scratch_)) leave();
  }
  // Whether a start tag named `name` opens raw-text content.
  bool opens_raw_text(std::string_view name, bool self_closing) const {
    return is_raw_text_element(name) && !(self_closing && inside());
  }

 private:
  void leave() { svg_ = math_ = 0; }

  size_t svg_ = 0;
  size_t math_ = 0;
  std::vector<AttributeSpan> scratch_;  // the attributes of the tags in raw-text content
};

// Position of the '<' of the end tag that closes a raw-text element named `name`, searching
// from `from`: "</" and the name (case-insensitively) followed by white space, '/', '>' or the
// end of the text. Returns text.size() when there is none, and always for plaintext. A script
// ends as browsers end it: after "<!--" a "<script" opens a double escape, in which the next
// "</script" only closes that escape; "-->" leaves both.
uint32_t find_raw_text_end(std::string_view text, uint32_t from, std::string_view name);

}  // namespace velto::html_transform
