// Fuzz target of the template formatter: any input either is refused with a FormatError or
// formats to a text that formats to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "template_formatter/format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velto::template_formatter;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto first = format_and_verify(text);
  if (!first) {
    if (first.error().message.empty()) std::abort();
    return 0;
  }
  auto again = format_and_verify(first.value());
  if (!again || again.value() != first.value()) std::abort();
  return 0;
}
