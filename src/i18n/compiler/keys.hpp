#pragma once
// Catalog names and orders, the fallback cycle check and the internal ids of compiled
// messages and terms.
//
// Contract
// - Text comparisons are byte-wise on the UTF-8 bytes (unsigned), a prefix sorting first.
// - catalog_key_less orders by catalog_cache_key (state.hpp), so precedences compare as
//   text ("10" < "9", "-1" < "0"); the intake order is catalog_spec_less (driver_stages.hpp).
// - Definition order: precedence (signed), then layer, then path, the greatest winning; on a
//   full tie the later entry of the list wins (the entry index of program.hpp applies it).
// - Internal ids: "velto-" / "velto-term-" and the first 20 hex digits of a SHA-256 over
//   NUL-joined pieces; they cannot fail.

#include "i18n/compiler/request.hpp"
#include "i18n/compiler/stages.hpp"
#include "i18n/format/diagnostic.hpp"

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::compiler {

using format::I18nResult;
using format::Unit;

bool catalog_key_less(const CatalogSpec& a, const CatalogSpec& b);

// True when `a` loses to `b` by the definition order (precedence, layer, path); equal
// specs compare false both ways, and the caller lets the later entry win.
bool definition_less(const CatalogSpec& a, const CatalogSpec& b);

using FallbackGraph = std::map<std::string, std::vector<std::string>>;

// The whole check: every key in byte order, a done set shared across keys.
// "I18N_FALLBACK_CYCLE" "fallback graph contains a cycle through {quoted locale}" names the
// first locale met twice on one search path.
I18nResult<Unit> check_fallback_cycles(const FallbackGraph& fallbacks);

}  // namespace velto::i18n::compiler
