/*
 * Lexes HTML start tags into attribute offsets and finds where raw-text and script content end.
 * scan_start_tag walks from the tag name through each attribute, testing bytes against the
 * kDelimiters role table, and fills a caller-owned vector with spans. find_raw_text_end looks for
 * "</" and then checks the name with tag_name_at. It hands script content to find_script_end, a
 * small state machine that uses find_dash_or_less_than to skip escaped content quickly.
 */
#include "html/tokenizer.hpp"

#include <bit>

#include "support/ascii.hpp"
#include "support/white_space.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velto::html {

namespace {

inline bool is_markup_space(unsigned char c) { return support::is_html_space(c); }

}  // namespace

StartTagScan scan_start_tag(std::string_view text, uint32_t lt,
                            std::vector<AttributeSpan>& attributes) {
  using namespace tag_bytes;
  attributes.clear();
  const size_t n = text.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  auto is = [&](size_t k, uint8_t roles) { return (kDelimiters[at(k)] & roles) != 0; };
  StartTagScan scan;
  // The name runs to white space, '/' or '>'. splice starts at name_end, so a tag with no
  // attributes takes spliced text right after its name.
  size_t i = tag_name_end(text, lt + 1);
  scan.name_end = static_cast<uint32_t>(i);
  scan.splice = scan.name_end;
  for (;;) {
    // A '/' that does not close the tag is dropped, as between attributes in HTML.
    while (i < n && (is_markup_space(at(i)) || (at(i) == '/' && (i + 1 >= n || at(i + 1) != '>'))))
      ++i;
    // The text ran out before any '>': end is the text's end and closed stays false.
    if (i >= n) {
      scan.end = static_cast<uint32_t>(n);
      return scan;
    }
    // A '/' can only reach here followed by '>', because the loop above skips every other '/'. For
    // "<br/>" at 0: name_end 3, i 3, end 5, self_closing true.
    if (at(i) == '/' || at(i) == '>') {
      scan.self_closing = at(i) == '/';
      scan.end = static_cast<uint32_t>(i + (scan.self_closing ? 2 : 1));
      scan.closed = true;
      return scan;
    }
    AttributeSpan attr;
    attr.name_begin = static_cast<uint32_t>(i);
    ++i;  // the first byte always belongs to the name, even '=' or a quote
    while (i < n && !is(i, kSpace | kSlash | kEquals | kClose)) ++i;
    attr.name_end = static_cast<uint32_t>(i);
    attr.end = attr.name_end;
    // The look-ahead for '=' uses j so that "a = b" is one attribute. Without '=', i stays at the
    // name's end and the spaces are skipped on the next pass.
    size_t j = i;
    while (j < n && is_markup_space(at(j))) ++j;
    if (j < n && at(j) == '=') {
      ++j;
      while (j < n && is_markup_space(at(j))) ++j;
      attr.has_value = true;
      if (j < n && (at(j) == '"' || at(j) == '\'')) {
        // With no matching quote, the value runs to the text's end and quoted stays false. The
        // next pass then finds i == n and returns an unclosed tag.
        const size_t k = find_byte(text, j + 1, text[j]);
        attr.value_begin = static_cast<uint32_t>(j + 1);
        if (k < n) {
          attr.value_end = static_cast<uint32_t>(k);
          attr.end = static_cast<uint32_t>(k + 1);
          attr.quoted = true;
        } else {
          attr.value_end = attr.end = static_cast<uint32_t>(n);
        }
      } else {
        attr.value_begin = static_cast<uint32_t>(j);
        while (j < n && !is(j, kSpace | kClose)) ++j;
        attr.value_end = attr.end = static_cast<uint32_t>(j);
      }
      i = attr.end;
    }
    scan.splice = attr.end;
    attributes.push_back(attr);
  }
}

bool tag_name_at(std::string_view text, size_t at, std::string_view name, bool at_text_end) {
  const size_t n = text.size();
  // The check at > n comes first, so substr is never called past the end.
  if (at > n || n - at < name.size() || !support::ascii_iequals(text.substr(at, name.size()), name))
    return false;
  // The name touches the end of the text: the caller decides whether that ends it.
  if (at + name.size() == n) return at_text_end;
  const unsigned char c = static_cast<unsigned char>(text[at + name.size()]);
  return is_markup_space(c) || c == '/' || c == '>';
}

namespace {

// Position of the first '-' or '<' at or after `from`, or text.size().
size_t find_dash_or_less_than(std::string_view text, size_t from) {
  const size_t n = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i dash = _mm_set1_epi8('-');
  const __m128i less_than = _mm_set1_epi8('<');
  // Each block sets one mask bit per byte that is '-' or '<'. countr_zero gives the first of them,
  // e.g. mask 0b100 means i + 2.
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, dash), _mm_cmpeq_epi8(block, less_than))));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  // This handles the tail shorter than 16 bytes, or the whole text without SSE2.
  for (; i < n; ++i)
    if (text[i] == '-' || text[i] == '<') return i;
  return n;
}

}  // namespace

uint32_t find_script_end(std::string_view text, uint32_t from, bool at_text_end) {
  enum class State : uint8_t { Data, Escaped, DoubleEscaped };
  const size_t n = text.size();
  State state = State::Data;
  unsigned dashes = 0;  // '-' read just before, up to 2, in the escaped states
  size_t i = from;
  while (i < n) {
    if (state == State::Data) {
      // Plain script content runs long between '<'s: a library search pays here.
      const size_t lt = text.find('<', i);
      // No '<', or a '<' as the last byte, cannot start an end tag, so the content runs to the
      // text's end.
      if (lt == std::string_view::npos || lt + 1 >= n) break;
      if (text[lt + 1] == '/' && tag_name_at(text, lt + 2, "script", at_text_end))
        return static_cast<uint32_t>(lt);
      if (text.substr(lt + 1, 3) == "!--") {
        // The two dashes of "<!--" count: "<!-->" is escaped and ended at once.
        state = State::Escaped;
        dashes = 2;
        i = lt + 4;
      } else {
        i = lt + 1;
      }
      continue;
    }
    // Escaped content: only '-' and '<' matter, and a '>' right after "--".
    const char c = text[i];
    // Dashes are capped at 2, so "--->" still counts as "-->".
    if (c == '-') {
      if (dashes < 2) ++dashes;
      ++i;
      continue;
    }
    if (c == '>' && dashes == 2) {
      state = State::Data;
      dashes = 0;
      ++i;
      continue;
    }
    // Any other byte breaks a run of dashes, so a later '>' no longer ends the escape.
    dashes = 0;
    if (c != '<') {
      // Only '-' or '<' can change state here. A '>' skipped now has no dashes before it.
      i = find_dash_or_less_than(text, i + 1);
      continue;
    }
    // In the escaped state, "</script" plus its delimiter ends the script. Any other "</" is
    // stepped over. "<script" opens a double escape only when a byte follows the name.
    if (state == State::Escaped) {
      if (i + 1 < n && text[i + 1] == '/') {
        if (tag_name_at(text, i + 2, "script", at_text_end)) return static_cast<uint32_t>(i);
        i += 2;
      } else if (tag_name_at(text, i + 1, "script", false)) {
        state = State::DoubleEscaped;
        i += 8;  // the name and the byte that ends it
      } else {
        ++i;
      }
    } else if (i + 1 < n && text[i + 1] == '/' && tag_name_at(text, i + 2, "script", false)) {
      state = State::Escaped;
      i += 9;
    } else {
      ++i;
    }
  }
  return static_cast<uint32_t>(n);
}

uint32_t find_raw_text_end(std::string_view text, uint32_t from, std::string_view name, bool at_text_end) {
  const size_t n = text.size();
  // Browsers end plaintext at nothing, not even its own end tag.
  if (support::ascii_iequals(name, "plaintext")) return static_cast<uint32_t>(n);
  if (support::ascii_iequals(name, "script")) return find_script_end(text, from, at_text_end);
  size_t i = from;
  while (i < n) {
    // After a "</" whose name does not match, the search goes on one byte later.
    size_t lt = text.find("</", i);
    if (lt == std::string_view::npos) break;
    if (tag_name_at(text, lt + 2, name, at_text_end)) return static_cast<uint32_t>(lt);
    i = lt + 1;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace velto::html
