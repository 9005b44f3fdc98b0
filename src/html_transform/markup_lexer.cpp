#include "html_transform/markup_lexer.hpp"

#include <array>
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

bool ForeignContent::end_inside(std::string_view name) {
  // An end tag is mostly spelled as its start tag: each byte is compared before its letter.
  const auto names = [&](std::string_view open) {
    if (open.size() != name.size()) return false;
    for (size_t i = 0; i < name.size(); ++i)
      if (open[i] != name[i] && support::ascii_lower(open[i]) != support::ascii_lower(name[i])) return false;
    return true;
  };
  if (open_.back().kind == Kind::Html) {
    // Read as HTML: only the innermost element's own end tag is followed.
    if (names(open_.back().name)) open_.pop_back();
    return false;
  }
  if (html::is_breakout_end_tag(name)) {
    break_out();
    return false;
  }
  // The innermost foreign element of that name, above any HTML one.
  for (size_t k = open_.size(); k-- > 0 && open_[k].kind != Kind::Html;)
    if (names(open_[k].name)) {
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

}  // namespace velto::html_transform
