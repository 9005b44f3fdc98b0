// The JavaScript layer: module parsing, then scope analysis of what parsed.

#include "fuzz_input.hpp"
#include "jssyntax/jssyntax.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = velto::fuzz::text_input(data, size);
  if (!text) return 0;
  auto tree = velto::jssyntax::parse_module(*text);
  if (!tree.ok() || !tree->ok()) return 0;
  velto::jssyntax::Semantic semantic = velto::jssyntax::analyze(*tree);
  (void)semantic;
  return 0;
}
