#pragma once
// Catalog names and orders, the queries over the entry list that ownership needs, the
// fallback cycle check and the internal ids of compiled messages and terms.
//
// Contract
// - Text comparisons are byte-wise on the UTF-8 bytes (unsigned), a prefix sorting first.
// - catalog_key_less orders by catalog_cache_key (state.hpp), so precedences compare as
//   text ("10" < "9", "-1" < "0"); the intake order is catalog_spec_less (driver_stages.hpp).
// - Definition order: precedence (signed), then layer, then path, the greatest winning; on a
//   full tie the later entry of the list wins.
// - Internal ids: "velto-" / "velto-term-" and the first 20 hex digits of a SHA-256 over
//   NUL-joined pieces; they cannot fail.

#include "i18n/compiler/request.hpp"
#include "i18n/compiler/stages.hpp"
#include "i18n/format/diagnostic.hpp"

#include <map>
#include <optional>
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

// The greatest entry by the definition order among those of `package` and `locale` whose
// messages hold `message_id` (terms are not searched).
std::optional<uint32_t> select_defining_catalog(const std::vector<CatalogEntry>& entries, std::string_view message_id,
                                                std::string_view package, std::string_view locale);

// Every message id of every entry of `package` and `locale`, entry by entry, each entry's
// ids in byte order (repeats kept).
std::vector<std::string> package_locale_message_ids(const std::vector<CatalogEntry>& entries, std::string_view package,
                                                    std::string_view locale);

using FallbackGraph = std::map<std::string, std::vector<std::string>>;

// The whole check: every key in byte order, a done set shared across keys.
// "I18N_FALLBACK_CYCLE" "fallback graph contains a cycle through {quoted locale}" names the
// first locale met twice on one search path.
I18nResult<Unit> check_fallback_cycles(const FallbackGraph& fallbacks);

}  // namespace velto::i18n::compiler
