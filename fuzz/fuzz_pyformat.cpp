// Fuzz target of the Python expression formatter: the input, wrapped as the template
// formatter wraps expressions, is formatted at a width taken from its first byte. A result
// must parse again, keep the comparable form, and format to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "pyformat/pyformat.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  using namespace velto::pyformat;
  uint32_t width = 2 + data[0] % 120;
  std::string expr(reinterpret_cast<const char*>(data + 1), size - 1);
  std::string module = "x((\n" + expr + "\n))\n";
  auto first = format_module(module, width, Newline::Lf);
  if (!first) return 0;
  auto before = parse_alone(module);
  auto after = parse_alone(first.value());
  if (!before || !after) std::abort();
  auto a = comparable_text(before.value());
  auto b = comparable_text(after.value());
  if (a && b && a.value() != b.value()) std::abort();
  auto again = format_module(first.value(), width, Newline::Lf);
  if (!again || again.value() != first.value()) std::abort();
  (void)comment_records(after.value());
  return 0;
}
