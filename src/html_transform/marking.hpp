#pragma once
// The marking splitter: one left-to-right pass that splices empty attributes into root-level
// start tags and cuts the text around placeholder <template> elements, copying everything
// else byte for byte. Malformed markup is text or a best-effort tag; it never fails.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/result.hpp"

namespace velto::html_transform {

struct MarkedPlaceholder {
  std::string id;                             // the placeholder attribute's value
  std::string placeholder_html;               // from its '<' to the '>' of its end tag
  std::vector<std::string> added_attributes;  // the root names when at root level, else empty
};

struct MarkResult {
  // Always one entry more than placeholders; joined alternately with the placeholders' HTML
  // they give the whole marked text.
  std::vector<std::string> segments;
  std::vector<MarkedPlaceholder> placeholders;
};

// Fails only for a name in `root_attributes` that no attribute may have, or an input too long
// for 32-bit offsets.
support::Result<MarkResult, std::string> mark_html(std::string_view html,
                                                   std::span<const std::string_view> root_attributes,
                                                   std::string_view placeholder_attr);

}  // namespace velto::html_transform
