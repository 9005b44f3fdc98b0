// CatalogCompiler.analyze_source: one FTL source through the parse stage, the @param reader,
// the unused-parameter check and the reference walk. A success is compact JSON whose records
// lie inside the source.

#include <cstdint>
#include <cstdlib>

#include "fuzz_input.hpp"
#include "i18n/compiler/analysis.hpp"
#include "support/json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = velto::fuzz::text_input(data, size);
  if (!text) return 0;
  auto result = velto::i18n::compiler::analyze_source("fuzz.ftl", *text);
  if (!result.ok()) {
    if (std::string_view(result.error().code).substr(0, 5) != "I18N_") std::abort();
    return 0;
  }
  auto doc = velto::support::json::parse(*result);
  if (!doc.ok()) std::abort();
  for (const auto& list : doc->members) {
    for (const auto& record : list.value.items) {
      for (const auto& field : record.members) {
        if ((field.key == "start" || field.key == "end") && std::stoull(field.value.text) > text->size()) std::abort();
      }
    }
  }
  return 0;
}
