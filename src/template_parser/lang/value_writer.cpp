#include "template_parser/lang/value_writer.hpp"

#include <array>
#include <charconv>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velto::template_parser::lang {

namespace {

// For each byte: 0 when it stands for itself, 1 when it is escaped in every literal, 2 for
// the line feed, escaped only where the literal cannot hold a line break. A NUL byte would
// make the generated source uncompilable and a carriage return would be read back as a line
// break, so both are escapes; line feeds stay real inside triple quotes.
constexpr std::array<uint8_t, 256> kEscapeClass = [] {
  std::array<uint8_t, 256> t{};
  t[static_cast<unsigned char>('\\')] = 1;
  t[static_cast<unsigned char>('"')] = 1;
  t[static_cast<unsigned char>('\r')] = 1;
  t[0] = 1;
  t[static_cast<unsigned char>('\n')] = 2;
  return t;
}();

// The longest escape, "\x00".
constexpr size_t kLongestEscape = 4;

// Writes the escape of `c` at `p` and returns the end.
char* write_escape(char* p, char c) {
  const char* escape;
  switch (c) {
    case '\\': escape = "\\\\"; break;
    case '"': escape = "\\\""; break;
    case '\r': escape = "\\r"; break;
    case '\n': escape = "\\n"; break;
    default: escape = "\\x00"; break;
  }
  const size_t n = std::strlen(escape);
  std::memcpy(p, escape, n);
  return p + n;
}

}  // namespace

void ValueWriter::escaped(std::string_view text, bool line_feed) {
  // Room for the worst case up front, so the loop writes without checks.
  char* const start = out_.room(text.size() * kLongestEscape);
  char* out = start;
  unsigned high = 0;  // the OR of the bytes copied
  const char* p = text.data();
  const char* const end = p + text.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time while none of them needs an escape.
  const __m128i backslash = _mm_set1_epi8('\\');
  const __m128i quote = _mm_set1_epi8('"');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i nul = _mm_setzero_si128();
  const __m128i lf = _mm_set1_epi8(line_feed ? '\n' : '\\');
  __m128i seen = nul;  // the OR of the chunks read
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i hit = _mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(chunk, backslash), _mm_cmpeq_epi8(chunk, quote)),
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, cr), _mm_cmpeq_epi8(chunk, nul)),
                     _mm_cmpeq_epi8(chunk, lf)));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hit));
    seen = _mm_or_si128(seen, chunk);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chunk);
    if (mask == 0) {
      p += 16;
      out += 16;
      continue;
    }
    const unsigned first = static_cast<unsigned>(__builtin_ctz(mask));
    out = write_escape(out + first, p[first]);
    p += first + 1;
  }
  if (_mm_movemask_epi8(seen) != 0) high = 0x80;
#endif
  for (; p != end; ++p) {
    high |= static_cast<unsigned char>(*p);
    const uint8_t cls = kEscapeClass[static_cast<unsigned char>(*p)];
    if (cls == 0 || (cls == 2 && !line_feed))
      *out++ = *p;
    else
      out = write_escape(out, *p);
  }
  out_.advance(static_cast<size_t>(out - start), high);
}

void ValueWriter::close() {
  if (text_open_) {
    put("\"\"\"", 3);
    text_open_ = false;
  }
  const Container kind = open_.back();
  open_.pop_back();
  if (kind == Container::Call)
    put(")", 1);
  else if (!has_items_)
    put(kind == Container::Tuple ? ")" : "]", 1);
  else
    put(kind == Container::Tuple ? ",)" : ",]", 2);
  has_items_ = true;  // the container just closed is an item of its parent
}

void ValueWriter::integer(size_t value) {
  begin_item();
  char* p = out_.room(20);  // the digits of the largest 64-bit value
  out_.advance(static_cast<size_t>(std::to_chars(p, p + 20, value).ptr - p), 0);
}

}  // namespace velto::template_parser::lang
