#pragma once
// The compile driver's own stages: the request checks (schema, active locales, catalog
// identities), the locale declarations with the fallback graph, the format registry and the
// catalog intake against the compile cache. The program, output and link-unit stages are the
// operations of stages.hpp.
//
// Contract
// - Each stage returns its value or the first diagnostic; none of the checks before intake
//   touches the cache. Messages have no location; caller values are quoted.
// - check_request_header: "I18N_SCHEMA_VERSION" "expected schema_version 1, got {n}";
//   "I18N_NO_ACTIVE_LOCALES" "active_locales must not be empty".
// - check_catalog_identities (the request's authored catalogs, in request order):
//   "I18N_CATALOG_KEY_NUL" "catalog {path} contains NUL in its {path|package|layer}" (fields
//   checked in that order); "I18N_DUPLICATE_CATALOG" "catalog {path} is given more than once
//   for package {package}, layer {layer}, precedence {n}, locale {locale}" at the second
//   catalog with an equal cache key.
// - check_locale_declarations: the active locales ("active_locales"; "I18N_ACTIVE_LOCALE_
//   DUPLICATE" "active locale {} is declared more than once"), each package's source locale
//   ("package {name} source_locale"), each catalog's locale, authored then linked
//   ("catalog {path} locale"), then the fallback keys in byte order ("fallback locale";
//   "I18N_FALLBACK_UNKNOWN_LOCALE" "fallback graph names undeclared locale {}") and their
//   targets in list order ("fallbacks[{key}]"; undeclared as above; "I18N_FALLBACK_DUPLICATE"
//   "fallback {target} is repeated for {key}"). Cycles pass here.
// - intake_catalogs: evicts cache entries whose key no request catalog has, then walks the
//   catalogs sorted stably by (package, locale, signed precedence, layer, path): an entry with
//   an equal digest is reused, otherwise the catalog is parsed and stored (a replaced entry
//   counts as invalidated). A parse failure ends the stage; what was done stays done.

#include "i18n/compiler/stages.hpp"
#include "i18n/compiler/state.hpp"
#include "i18n/format/registry.hpp"

#include <vector>

namespace velto::i18n::compiler {

using format::CheckedFormatRegistry;
using format::FormatRegistrySpec;
using format::I18nResult;
using format::Unit;

I18nResult<Unit> check_request_header(const CompileRequest& request);
I18nResult<Unit> check_catalog_identities(const std::vector<CatalogSpec>& catalogs);
I18nResult<Unit> check_locale_declarations(const CompileRequest& request, const std::vector<CatalogEntry>& linked);
// A checked copy of the request's registry with its revision.
I18nResult<CheckedFormatRegistry> check_request_formats(const FormatRegistrySpec& formats);

struct IntakeResult {
  std::vector<CatalogEntry> entries;  // linked entries first, then authored ones in processing order
  CompileStats stats;                 // parsed, reused, invalidated, evicted (linked_outputs 0)
};

I18nResult<IntakeResult> intake_catalogs(const std::vector<CatalogSpec>& catalogs, std::vector<CatalogEntry> linked,
                                         CatalogCache& cache);

// The processing order of intake.
bool catalog_spec_less(const CatalogSpec& a, const CatalogSpec& b);

}  // namespace velto::i18n::compiler
