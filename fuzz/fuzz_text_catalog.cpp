// TextCatalog construction and formatting: "locale\nsource". A catalog that is made
// formats every value and attribute it lists, without errors (it holds plain text only).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "i18n/catalog/text_catalog.hpp"

namespace cat = velto::i18n::catalog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto text = velto::fuzz::text_input(data, size);
  if (!text) return 0;
  size_t line = text->find('\n');
  std::string_view locale = text->substr(0, line);
  std::string_view source = line == std::string_view::npos ? std::string_view() : text->substr(line + 1);
  auto catalog = cat::TextCatalog::create(locale, source, "fuzz.ftl");
  if (!catalog.ok()) return 0;
  for (const auto& [id, entry] : catalog->entries()) {
    if (entry.has_value && !catalog->format(id, std::nullopt).ok()) std::abort();
    for (const std::string& attribute : entry.attributes)
      if (!catalog->format(id, attribute).ok()) std::abort();
  }
  return 0;
}
