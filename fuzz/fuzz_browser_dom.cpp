// Fuzz target of the browser DOM check's bound: for any template, the count the page reader
// keeps of the tree builder's stack and list is never below the depth of the DOM the builder
// makes, and the check ends in a result or a FormatError.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "template_formatter/dom_check.hpp"
#include "template_parser/template_parser.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velto;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto tree = template_parser::parser::parse_template_source(text, std::nullopt, nullptr);
  if (!tree) return 0;
  if (const auto depths = template_formatter::browser_depths(text, *tree); depths && depths->counted < depths->built)
    std::abort();
  (void)template_formatter::compare_browser_doms(text, *tree, text, *tree);
  return 0;
}
