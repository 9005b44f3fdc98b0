#include "html_transform/markup_lexer.hpp"

#include <array>
#include <cstring>

namespace velto::html_transform {

namespace {

template <size_t N>
bool in_set(std::string_view name, const std::array<std::string_view, N>& set) {
  for (std::string_view candidate : set) {
    if (support::ascii_iequals(name, candidate)) return true;
  }
  return false;
}

}  // namespace

bool is_void_element(std::string_view name) {
  static constexpr std::array<std::string_view, 14> kVoid = {
      "area", "base", "br",   "col",   "embed",  "hr",    "img",
      "input", "link", "meta", "param", "source", "track", "wbr"};
  return name.size() >= 2 && name.size() <= 6 && in_set(name, kVoid);
}

bool is_raw_text_element(std::string_view name) {
  static constexpr std::array<std::string_view, 4> kRawText = {"script", "style", "textarea",
                                                               "title"};
  return name.size() >= 5 && name.size() <= 8 && in_set(name, kRawText);
}

StartTagScan scan_start_tag(std::string_view text, uint32_t lt,
                            std::vector<AttributeSpan>& attributes) {
  attributes.clear();
  const size_t n = text.size();
  auto at = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  StartTagScan scan;
  size_t i = lt + 1;
  while (i < n && !is_markup_space(at(i)) && at(i) != '/' && at(i) != '>') ++i;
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
    while (i < n && !is_markup_space(at(i)) && at(i) != '/' && at(i) != '=' && at(i) != '>') ++i;
    attr.name_end = static_cast<uint32_t>(i);
    attr.end = attr.name_end;
    size_t j = i;
    while (j < n && is_markup_space(at(j))) ++j;
    if (j < n && at(j) == '=') {
      ++j;
      while (j < n && is_markup_space(at(j))) ++j;
      attr.has_value = true;
      if (j < n && (at(j) == '"' || at(j) == '\'')) {
        const void* close = std::memchr(text.data() + j + 1, at(j), n - j - 1);
        attr.value_begin = static_cast<uint32_t>(j + 1);
        if (close) {
          size_t k = static_cast<const char*>(close) - text.data();
          attr.value_end = static_cast<uint32_t>(k);
          attr.end = static_cast<uint32_t>(k + 1);
          attr.quoted = true;
        } else {
          attr.value_end = attr.end = static_cast<uint32_t>(n);
        }
      } else {
        attr.value_begin = static_cast<uint32_t>(j);
        while (j < n && !is_markup_space(at(j)) && at(j) != '>') ++j;
        attr.value_end = attr.end = static_cast<uint32_t>(j);
      }
      i = attr.end;
    }
    scan.splice = attr.end;
    attributes.push_back(attr);
  }
}

uint32_t find_raw_text_end(std::string_view text, uint32_t from, std::string_view name) {
  const size_t n = text.size();
  size_t i = from;
  while (i < n) {
    size_t lt = text.find("</", i);
    if (lt == std::string_view::npos) break;
    size_t after = lt + 2 + name.size();
    if (after <= n && support::ascii_iequals(text.substr(lt + 2, name.size()), name) &&
        (after == n || is_markup_space(static_cast<unsigned char>(text[after])) ||
         text[after] == '/' || text[after] == '>'))
      return static_cast<uint32_t>(lt);
    i = lt + 1;
  }
  return static_cast<uint32_t>(n);
}

}  // namespace velto::html_transform
