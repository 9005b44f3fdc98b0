#include "template_parser/parser/fragments.hpp"

#include "support/ascii.hpp"
#include "support/utf8.hpp"

namespace velto::template_parser::parser {

namespace {

// Length in bytes of the white space at the start of `text`.
size_t leading_whitespace(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    char32_t c = support::decode_utf8(text, next);
    if (!support::is_white_space(c)) break;
    pos = next;
  }
  return pos;
}

// Offset where the white space at the end of `text` begins.
size_t trailing_whitespace_start(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    size_t start = end - 1;
    while (start > 0 && support::is_utf8_continuation(static_cast<unsigned char>(text[start])))
      --start;
    size_t probe = start;
    char32_t c = support::decode_utf8(text, probe);
    if (probe != end || !support::is_white_space(c)) break;
    end = start;
  }
  return end;
}

}  // namespace

bool is_void_element(std::string_view name) {
  static constexpr std::string_view kVoid[] = {"area", "base",  "br",   "col",    "embed",
                                               "hr",   "img",   "input", "link",  "meta",
                                               "param", "source", "track", "wbr"};
  // The names are 2 to 6 bytes long.
  if (name.size() < 2 || name.size() > 6) return false;
  for (std::string_view v : kVoid) {
    if (v.size() == name.size() && support::ascii_iequals(name, v)) return true;
  }
  return false;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  size_t lead = leading_whitespace(text);
  text.remove_prefix(lead);
  return text.substr(0, trailing_whitespace_start(text));
}

std::optional<FragmentBody> template_fragment_body(std::string_view value) {
  const size_t lead = leading_whitespace(value);
  std::string_view trimmed = value.substr(lead);
  trimmed = trimmed.substr(0, trailing_whitespace_start(trimmed));
  if (trimmed.size() < 5 || trimmed.substr(0, 2) != "<>" ||
      trimmed.substr(trimmed.size() - 3) != "</>") {
    return std::nullopt;
  }
  FragmentBody body;
  body.body = trimmed.substr(2, trimmed.size() - 5);
  body.start = static_cast<uint32_t>(lead + 2);
  body.end = static_cast<uint32_t>(body.start + body.body.size());
  return body;
}

}  // namespace velto::template_parser::parser
