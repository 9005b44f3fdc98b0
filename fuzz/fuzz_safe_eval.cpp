// safe_eval: the rewriting of one expression. A rewritten text must parse again as Python
// unless only its depth is refused (the sandbox calls nest deeper than the input).

#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "pysyntax/parser.hpp"
#include "safe_eval/safe_expression.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = velto::fuzz::text_input(data, size);
  if (!text) return 0;
  auto rewritten = velto::safe_eval::safe_eval_source(*text);
  if (!rewritten.ok()) return 0;
  velto::pysyntax::ParseOptions generous;
  generous.max_depth = 100000;
  generous.max_height = 100000;
  auto reparsed = velto::pysyntax::parse_expression(*rewritten, generous);
  if (!reparsed.ok()) {
    const std::string& message = reparsed.error().message;
    if (message.find("nested") == std::string::npos) std::abort();
  }
  return 0;
}
