// The browser parser artifact for any locale text, over a registry with number and percent
// profiles of both input settings.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "i18n/catalog/parser_artifact.hpp"

namespace cat = velto::i18n::catalog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto locale = velto::fuzz::text_input(data, size);
  if (!locale) return 0;
  static const cat::LoadedCatalog catalog = [] {
    cat::LoadedCatalog c;
    c.formats.number["d"] = {};
    c.formats.number["s"].input.notation = velto::i18n::format::NumberNotation::DecimalOrScientific;
    c.formats.percent["p"] = {};
    c.formats.percent["o"].input.affix = velto::i18n::format::PercentAffix::Omit;
    c.formats_revision = velto::i18n::format::validate_format_registry(c.formats).value().revision;
    return c;
  }();
  auto artifact = cat::build_browser_parser_artifact(catalog, *locale);
  if (artifact.ok() && artifact->find("\"schema_version\":1}") == std::string::npos) std::abort();
  return 0;
}
