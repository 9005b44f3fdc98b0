// transform_html and mark_html on the same text, with attribute lists and options that the
// first byte picks.

#include <array>
#include <string_view>

#include "fuzz_input.hpp"
#include "html_transform/marking.hpp"
#include "html_transform/transform.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte is a bit set: bit 0 adds the root list, bit 1 the all list, bit 2 checks end
  // names, bit 3 tracks an attribute (bit 4 picks data-y over id), bit 5 names mark_html's
  // placeholder; 25 sets bits 0, 3 and 4.
  const uint8_t flags = data[0];
  auto text = velto::fuzz::text_input(data + 1, size - 1);
  if (!text) return 0;
  static constexpr std::array<std::string_view, 2> kRoot = {"data-root", "data-y"};
  static constexpr std::array<std::string_view, 1> kAll = {"data-all"};
  velto::html_transform::TransformOptions options;
  if (flags & 1) options.root_attributes = kRoot;
  if (flags & 2) options.all_attributes = kAll;
  options.check_end_names = (flags & 4) != 0;
  if (flags & 8) options.tracked_attribute = (flags & 16) ? "data-y" : "id";
  auto transformed = velto::html_transform::transform_html(*text, options);
  (void)transformed;
  // Both results are dropped, so only a crash fails the target; mark_html gets the same root list
  // that bit 0 chose.
  auto marked = velto::html_transform::mark_html(*text, options.root_attributes,
                                                  (flags & 32) ? "data-y" : "y-placeholder");
  (void)marked;
  return 0;
}
