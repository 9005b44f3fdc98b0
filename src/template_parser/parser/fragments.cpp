/*
 * Holds two small classifiers. is_void_element matches a tag name against the HTML void element
 * names, ignoring ASCII case. template_fragment_body finds the body of a value written as
 * `<>`...`</>`, together with its byte range in the untrimmed value.
 */
#include "template_parser/parser/fragments.hpp"

#include "support/ascii.hpp"
#include "support/white_space.hpp"

namespace velto::template_parser::parser {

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

std::optional<FragmentBody> template_fragment_body(std::string_view value) {
  const std::string_view trimmed = support::trim_white_space(value);
  // lead counts the white space trimmed from the front, so offsets refer to the value as it was
  // passed in.
  const size_t lead = static_cast<size_t>(trimmed.data() - value.data());
  // Five bytes is the shortest accepted form: `<></>`, with an empty body.
  if (trimmed.size() < 5 || trimmed.substr(0, 2) != "<>" ||
      trimmed.substr(trimmed.size() - 3) != "</>") {
    return std::nullopt;
  }
  FragmentBody body;
  body.body = trimmed.substr(2, trimmed.size() - 5);
  // For example, the value `  <>ab</>` has lead 2, so start is 4 and end is 6.
  body.start = static_cast<uint32_t>(lead + 2);
  body.end = static_cast<uint32_t>(body.start + body.body.size());
  return body;
}

}  // namespace velto::template_parser::parser
