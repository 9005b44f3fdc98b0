// Locale identifiers on arbitrary bytes: the strict parse, canonicalisation and direction
// never crash; a canonical form parses again, is its own canonical form, and passes the
// catalog locale check.

#include "i18n/format/locale.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace velto::i18n;
using namespace velto::i18n::format;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto strict = parse_locale_strict(text);
  (void)locale_direction(text);
  auto canonical = canonicalize_locale(text);
  if (canonical) {
    if (!strict) std::abort();
    auto again = canonicalize_locale(*canonical);
    if (!again || *again != *canonical) std::abort();
    if (!validate_catalog_locale(*canonical, "fuzz").ok()) std::abort();
  }
  return 0;
}
