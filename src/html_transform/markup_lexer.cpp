#include "html_transform/markup_lexer.hpp"

#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velto::html_transform {

bool is_breakout_start_tag(std::string_view text, std::string_view name,
                           std::span<const AttributeSpan> attributes) {
  if (html::is_breakout_element(name)) return true;
  if (name.size() != 4 || !support::ascii_iequals(name, "font")) return false;
  for (const AttributeSpan& attr : attributes)
    if (html::is_breakout_font_attribute(text.substr(attr.name_begin, attr.name_end - attr.name_begin)))
      return true;
  return false;
}

bool ForeignContent::start_inside(std::string_view text, std::string_view name, uint32_t traits,
                                  bool self_closing, std::span<const AttributeSpan> attributes) {
  foreign_element_ = read_as_foreign(text, name, attributes);
  if (foreign_element_) {
    if (self_closing) return false;
    if (is_raw_text_element(traits)) return true;  // its content is copied unseen: not followed
    push_foreign(text, name, attributes);
    return false;
  }
  if (is_raw_text_element(traits)) return true;
  if (self_closing && (support::ascii_iequals(name, "svg") || support::ascii_iequals(name, "math"))) return false;
  if (open_root(name) || open_.empty()) return false;  // emptied by a breakout: outside again
  // HTML ignores "/>" on an element that is not void.
  if (!html::has_trait(name, html::kVoidElement)) open_.push_back({name, html::Namespace::Html, Kind::Html});
  return false;
}

bool ForeignContent::read_as_foreign(std::string_view text, std::string_view name,
                                     std::span<const AttributeSpan> attributes) {
  const Open& top = open_.back();
  if (top.kind == Kind::HtmlPoint || top.kind == Kind::Html) return false;
  if (top.kind == Kind::TextPoint && !html::stays_mathml_in_text_integration_point(name)) return false;
  if (top.kind == Kind::Annotation && support::ascii_iequals(name, "svg")) return false;
  if (!is_breakout_start_tag(text, name, attributes)) return true;
  break_out();
  return false;
}

bool ForeignContent::end(std::string_view name) {
  if (open_.empty()) return false;
  if (open_.back().kind == Kind::Html) {
    // Read as HTML: only the innermost element's own end tag is followed.
    if (support::ascii_iequals(open_.back().name, name)) open_.pop_back();
    return false;
  }
  if (html::is_breakout_end_tag(name)) {
    break_out();
    return false;
  }
  // The innermost foreign element of that name, above any HTML one.
  for (size_t k = open_.size(); k-- > 0 && open_[k].kind != Kind::Html;)
    if (support::ascii_iequals(open_[k].name, name)) {
      open_.resize(k);
      return true;
    }
  return false;
}

void ForeignContent::push_foreign(std::string_view text, std::string_view name,
                                  std::span<const AttributeSpan> attributes) {
  const html::Namespace ns = open_.back().ns;
  Kind kind = Kind::Plain;
  if (html::is_mathml_text_integration_point(ns, name)) {
    kind = Kind::TextPoint;
  } else if (ns == html::Namespace::Svg) {
    if (html::is_html_integration_point(ns, name, {})) kind = Kind::HtmlPoint;
  } else if (support::ascii_iequals(name, "annotation-xml")) {
    // Browsers keep the first of attributes that share a name.
    std::string_view encoding;
    for (const AttributeSpan& attr : attributes)
      if (support::ascii_iequals(text.substr(attr.name_begin, attr.name_end - attr.name_begin), "encoding")) {
        if (attr.has_value) encoding = text.substr(attr.value_begin, attr.value_end - attr.value_begin);
        break;
      }
    kind = html::is_html_integration_point(ns, name, encoding) ? Kind::HtmlPoint : Kind::Annotation;
  }
  open_.push_back({name, ns, kind});
}

bool holds_breakout_tag(std::string_view content, std::vector<AttributeSpan>& attributes) {
  const size_t n = content.size();
  size_t i = find_byte(content, 0, '<');
  while (i + 1 < n) {
    const unsigned char next = static_cast<unsigned char>(content[i + 1]);
    if (next == '/') {
      const size_t name_end = tag_name_end(content, i + 2);
      if (html::is_breakout_end_tag(content.substr(i + 2, name_end - i - 2))) return true;
      i = name_end;
    } else if (support::is_ascii_letter(next)) {
      // The scan goes on after the tag, so a value that holds "<br>" is no tag, and each
      // byte is read once.
      const StartTagScan tag = scan_start_tag(content, static_cast<uint32_t>(i), attributes);
      if (is_breakout_start_tag(content, content.substr(i + 1, tag.name_end - i - 1), attributes))
        return true;
      i = tag.end;
    } else {
      ++i;
    }
    i = find_byte(content, i, '<');
  }
  return false;
}

size_t count_byte(std::string_view text, char byte) {
  size_t count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
#if defined(__SSE2__)
  // Sixteen bytes at a time: each equal byte subtracts 1 (an all-ones compare) from its lane
  // of `sums`, for up to 255 blocks, before the lanes are added up.
  const __m128i pattern = _mm_set1_epi8(byte);
  while (end - p >= 16) {
    __m128i sums = _mm_setzero_si128();
    for (int blocks = 0; blocks < 255 && end - p >= 16; ++blocks, p += 16) {
      __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      sums = _mm_sub_epi8(sums, _mm_cmpeq_epi8(block, pattern));
    }
    __m128i halves = _mm_sad_epu8(sums, _mm_setzero_si128());
    count += static_cast<size_t>(_mm_cvtsi128_si32(halves)) +
             static_cast<size_t>(_mm_cvtsi128_si32(_mm_srli_si128(halves, 8)));
  }
#endif
  for (; p < end; ++p) count += *p == byte;
  return count;
}

StartTagScan scan_start_tag(std::string_view text, uint32_t lt,
                            std::vector<AttributeSpan>& attributes) {
  using namespace tag_bytes;
  attributes.clear();
  const size_t n = text.size();
  auto at = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  auto is = [&](size_t k, uint8_t roles) { return (kDelimiters[at(k)] & roles) != 0; };
  StartTagScan scan;
  size_t i = tag_name_end(text, lt + 1);
  scan.name_end = static_cast<uint32_t>(i);
  scan.splice = scan.name_end;
  for (;;) {
    // A '/' that does not close the tag is dropped, as between attributes in HTML.
    while (i < n && (is_markup_space(at(i)) || (at(i) == '/' && (i + 1 >= n || at(i + 1) != '>'))))
      ++i;
    if (i >= n) {
      scan.end = static_cast<uint32_t>(n);
      return scan;
    }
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
    size_t j = i;
    while (j < n && is_markup_space(at(j))) ++j;
    if (j < n && at(j) == '=') {
      ++j;
      while (j < n && is_markup_space(at(j))) ++j;
      attr.has_value = true;
      if (j < n && (at(j) == '"' || at(j) == '\'')) {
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

namespace {

// `name` (case-insensitively) at `at`, followed by white space, '/' or '>', or by the end of
// the text when `at_end_too`.
bool tag_name_at(std::string_view text, size_t at, std::string_view name, bool at_end_too) {
  const size_t n = text.size();
  if (at > n || n - at < name.size() || !support::ascii_iequals(text.substr(at, name.size()), name))
    return false;
  if (at + name.size() == n) return at_end_too;
  const unsigned char c = static_cast<unsigned char>(text[at + name.size()]);
  return is_markup_space(c) || c == '/' || c == '>';
}

// Position of the first '-' or '<' at or after `from`, or text.size().
size_t find_dash_or_less_than(std::string_view text, size_t from) {
  const size_t n = text.size();
  size_t i = from;
#if defined(__SSE2__)
  const __m128i dash = _mm_set1_epi8('-');
  const __m128i less_than = _mm_set1_epi8('<');
  for (; i + 16 <= n; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_cmpeq_epi8(block, dash), _mm_cmpeq_epi8(block, less_than))));
    if (mask != 0) return i + static_cast<size_t>(std::countr_zero(mask));
  }
#endif
  for (; i < n; ++i)
    if (text[i] == '-' || text[i] == '<') return i;
  return n;
}

// Position of the '<' of the end tag that closes a script, as browsers find it: after "<!--"
// the content is escaped, and there a "<script" opens a double escape in which "</script"
// only ends the double escape; "-->" goes back to plain script content from either. Every
// byte is looked at once (plus a fixed look-ahead at names), so the search stays linear.
uint32_t find_script_end(std::string_view text, uint32_t from) {
  enum class State : uint8_t { Data, Escaped, DoubleEscaped };
  const size_t n = text.size();
  State state = State::Data;
  unsigned dashes = 0;  // '-' read just before, up to 2, in the escaped states
  size_t i = from;
  while (i < n) {
    if (state == State::Data) {
      // Plain script content runs long between '<'s: a library search pays here.
      const size_t lt = text.find('<', i);
      if (lt == std::string_view::npos || lt + 1 >= n) break;
      if (text[lt + 1] == '/' && tag_name_at(text, lt + 2, "script", true))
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
    dashes = 0;
    if (c != '<') {
      i = find_dash_or_less_than(text, i + 1);
      continue;
    }
    if (state == State::Escaped) {
      if (i + 1 < n && text[i + 1] == '/') {
        if (tag_name_at(text, i + 2, "script", true)) return static_cast<uint32_t>(i);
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

}  // namespace

uint32_t find_raw_text_end(std::string_view text, uint32_t from, std::string_view name) {
  const size_t n = text.size();
  // Browsers end plaintext at nothing, not even its own end tag.
  if (support::ascii_iequals(name, "plaintext")) return static_cast<uint32_t>(n);
  if (support::ascii_iequals(name, "script")) return find_script_end(text, from);
  size_t i = from;
  while (i < n) {
    size_t lt = text.find("</", i);
    if (lt == std::string_view::npos) break;
    if (tag_name_at(text, lt + 2, name, true)) return static_cast<uint32_t>(lt);
    i = lt + 1;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace velto::html_transform
