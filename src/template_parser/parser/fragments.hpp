#pragma once
// Small classifiers of tag names and attribute values, shared by the parser and the compiler.

#include <cstdint>
#include <optional>
#include <string_view>

#include "support/byte_range.hpp"

namespace velto::template_parser::parser {

// True when `name` is one of the 14 HTML void elements, ASCII letters compared without case.
bool is_void_element(std::string_view name);

struct FragmentBody : support::ByteRange {  // relative to the value as passed in
  std::string_view body;
};

// Recognises the `<>`...`</>` form of a template value (white space around it allowed).
std::optional<FragmentBody> template_fragment_body(std::string_view value);


}  // namespace velto::template_parser::parser
