// parse_template and compile_template: a template that parses (in any language the first
// byte picks) compiles or fails with an ordinary error, for Python. A parse failure's
// diagnostic has positions of a shape that unpickling accepts.

#include <optional>

#include "fuzz_input.hpp"
#include "template_parser/compiler/compile_template.hpp"
#include "template_parser/lang/backend.hpp"
#include "template_parser/parser/diagnostic.hpp"
#include "template_parser/parser/parse.hpp"
#include "template_parser/parser/parse_error.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // 0 to 4 are the languages; any other byte gives none (Python), so most inputs take Python.
  using velto::template_parser::lang::TemplateLanguage;
  std::optional<TemplateLanguage> language;
  if (data[0] < 5) language = static_cast<TemplateLanguage>(data[0]);
  auto text = velto::fuzz::text_input(data + 1, size - 1);
  if (!text) return 0;
  auto parsed = velto::template_parser::parser::parse_template_source(*text, language, nullptr);
  if (!parsed.ok()) {
    namespace parser = velto::template_parser::parser;
    if (!parser::diagnostic_positions_fit(parser::parse_error_to_diagnostic(parsed.error())))
      __builtin_trap();
    return 0;
  }
  if (language && *language != TemplateLanguage::Python) return 0;
  auto compiled = velto::template_parser::compiler::compile_template_source(
      std::move(parsed).value(), velto::template_parser::lang::python_backend());
  (void)compiled;
  return 0;
}
