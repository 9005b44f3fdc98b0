#pragma once
// The attribute transform: re-serialises HTML through the event tokenizer, adding empty
// attributes to root-level elements and to every element, optionally recording what it added
// to each element that carries a given attribute. Malformed markup is an error message.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "html_transform/error.hpp"
#include "html_transform/output.hpp"
#include "support/result.hpp"

namespace velto::html_transform {

struct TransformOptions {
  std::span<const std::string_view> root_attributes;  // added to root-level elements
  std::span<const std::string_view> all_attributes;   // added to every element
  bool check_end_names = false;
  // Elements carrying this attribute (exact name) get an entry in TransformResult::tracked.
  std::optional<std::string_view> tracked_attribute;
};

struct TrackedElement {
  std::string value;               // the tracked attribute's value as written
  std::vector<std::string> added;  // the names added to that element
};

struct TransformResult {
  std::string html;
  // One entry per distinct tracked value, in order of first appearance; when several
  // elements share a value, the last one's names win.
  std::vector<TrackedElement> tracked;
};

support::Result<TransformResult, HtmlTransformError> transform_html(std::string_view html,
                                                                    const TransformOptions& options);

// The same transform written into storage that the caller provides (the binding: the str it
// returns; transform_first_size() gives a size to start it with). Tracked elements come as
// views, one per element carrying the tracked attribute, repeats included.
struct TrackedView {
  std::string_view value;  // into `html`
  bool root = false;       // added: the root names and the all names, else the all names only
};

struct TransformWritten {
  size_t size = 0;  // bytes written
  std::vector<TrackedView> tracked;
};

// A size to start the storage with: enough for the transform of most inputs (the names are
// not checked here).
size_t transform_first_size(std::string_view html, const TransformOptions& options);

// Writes into `out`, growing it when the text outgrows it (std::bad_alloc when memory runs out).
support::Result<TransformWritten, HtmlTransformError> transform_html_into(
    std::string_view html, const TransformOptions& options, OutputStorage& out);

}  // namespace velto::html_transform
