#pragma once
// The marking splitter: one left-to-right pass that splices empty attributes into root-level
// start tags and cuts the text around placeholder <template> elements, copying everything
// else byte for byte. Malformed markup is text or a best-effort tag; it never fails.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html_transform/error.hpp"
#include "html_transform/output.hpp"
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
support::Result<MarkResult, HtmlTransformError> mark_html(
    std::string_view html, std::span<const std::string_view> root_attributes,
    std::string_view placeholder_attr);

// The same marking written into storage that the caller provides (mark_first_size() gives a
// size to start it with): the marked text in one piece, and where each placeholder's HTML lies
// in it (the segments are the text between them).
struct PlaceholderCut {
  size_t begin = 0;       // the placeholder's HTML in the written text
  size_t end = 0;
  std::string_view id;    // into `html`
  bool root = false;      // the root names were added to it
};

struct MarkWritten {
  size_t size = 0;  // bytes written
  std::vector<PlaceholderCut> placeholders;
};

// A size to start the storage with: enough for the marking of most inputs (the names are not
// checked here).
size_t mark_first_size(std::string_view html, std::span<const std::string_view> root_attributes);

// Writes into `out`, growing it when the marked text outgrows it (std::bad_alloc when memory
// runs out).
support::Result<MarkWritten, HtmlTransformError> mark_html_into(
    std::string_view html, std::span<const std::string_view> root_attributes,
    std::string_view placeholder_attr, OutputStorage& out);

}  // namespace velto::html_transform
