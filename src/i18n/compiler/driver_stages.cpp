/*
 * Implements the driver's request checks and the catalog intake. Each check returns the first
 * diagnostic it meets, and the checks before intake only read the request. intake_catalogs is the
 * one step that changes the cache: it evicts keys the request no longer has, then reuses or
 * reparses each catalog by digest in a fixed order and counts what it did in the stats.
 */
#include "i18n/compiler/driver_stages.hpp"

#include "i18n/format/locale.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/quoted.hpp"

#include <algorithm>
#include <set>

namespace velto::i18n::compiler {

using format::clone_format_registry;
using format::plain_diagnostic;
using format::sha256_hex;
using format::validate_catalog_locale;
using format::validate_format_registry;

using support::make_err;
using support::quoted;

I18nResult<Unit> check_request_header(const CompileRequest& request) {
  if (request.schema_version != 1) {
    return make_err(plain_diagnostic("I18N_SCHEMA_VERSION",
                                     "expected schema_version 1, got " + std::to_string(request.schema_version)));
  }
  if (request.active_locales.empty()) {
    return make_err(plain_diagnostic("I18N_NO_ACTIVE_LOCALES", "active_locales must not be empty"));
  }
  return Unit{};
}

// Per catalog, the NUL check of path, package and layer runs before its cache key is compared with
// earlier ones.
I18nResult<Unit> check_catalog_identities(const std::vector<CatalogSpec>& catalogs) {
  std::set<std::string> keys;
  for (const auto& c : catalogs) {
    const std::pair<const std::string*, const char*> fields[] = {{&c.path, "path"}, {&c.package, "package"},
                                                                 {&c.layer, "layer"}};
    for (const auto& [value, name] : fields) {
      if (value->find('\0') != std::string::npos) {
        return make_err(plain_diagnostic("I18N_CATALOG_KEY_NUL",
                                         "catalog " + quoted(c.path) + " contains NUL in its " + name));
      }
    }
    // Two catalogs clash when their cache keys are equal; the second one is reported.
    if (!keys.insert(catalog_cache_key(c)).second) {
      return make_err(plain_diagnostic(
          "I18N_DUPLICATE_CATALOG", "catalog " + quoted(c.path) + " is given more than once for package " +
                                        quoted(c.package) + ", layer " + quoted(c.layer) + ", precedence " +
                                        std::to_string(c.precedence) + ", locale " + quoted(c.locale)));
    }
  }
  return Unit{};
}

// `declared` grows from active locales, package source locales and catalog locales, and every
// fallback key and target must be in it. With active en and package source de, a fallback fr ->
// [en] fails on fr.
I18nResult<Unit> check_locale_declarations(const CompileRequest& request, const std::vector<CatalogEntry>& linked) {
  std::set<std::string> declared;
  for (const auto& locale : request.active_locales) {
    auto v = validate_catalog_locale(locale, "active_locales");
    if (!v) return v;
    // Only active locales must be unique; a package or catalog locale that repeats one is simply
    // already declared.
    if (!declared.insert(locale).second) {
      return make_err(plain_diagnostic("I18N_ACTIVE_LOCALE_DUPLICATE",
                                       "active locale " + quoted(locale) + " is declared more than once"));
    }
  }
  for (const auto& package : request.packages) {
    auto v = validate_catalog_locale(package.source_locale, "package " + quoted(package.name) + " source_locale");
    if (!v) return v;
    declared.insert(package.source_locale);
  }
  auto catalog_locale = [&](const CatalogSpec& c) -> I18nResult<Unit> {
    auto v = validate_catalog_locale(c.locale, "catalog " + quoted(c.path) + " locale");
    if (!v) return v;
    declared.insert(c.locale);
    return Unit{};
  };
  for (const auto& c : request.catalogs) {
    auto v = catalog_locale(c);
    if (!v) return v;
  }
  for (const auto& e : linked) {
    auto v = catalog_locale(e.spec);
    if (!v) return v;
  }
  auto undeclared = [](const std::string& locale) {
    return make_err(plain_diagnostic("I18N_FALLBACK_UNKNOWN_LOCALE",
                                     "fallback graph names undeclared locale " + quoted(locale)));
  };
  for (const auto& [key, targets] : request.fallbacks) {
    auto v = validate_catalog_locale(key, "fallback locale");
    if (!v) return v;
    if (!declared.count(key)) return undeclared(key);
    // Repeats are checked per fallback key, so one target may appear under several keys.
    std::set<std::string> seen;
    for (const auto& target : targets) {
      auto t = validate_catalog_locale(target, "fallbacks[" + quoted(key) + "]");
      if (!t) return t;
      if (!declared.count(target)) return undeclared(target);
      if (!seen.insert(target).second) {
        return make_err(plain_diagnostic("I18N_FALLBACK_DUPLICATE",
                                         "fallback " + quoted(target) + " is repeated for " + quoted(key)));
      }
    }
  }
  return Unit{};
}

I18nResult<CheckedFormatRegistry> check_request_formats(const FormatRegistrySpec& formats) {
  // The registry is cloned so the request's own copy stays intact for the result.
  return validate_format_registry(clone_format_registry(formats));
}

bool catalog_spec_less(const CatalogSpec& a, const CatalogSpec& b) {
  if (a.package != b.package) return a.package < b.package;
  if (a.locale != b.locale) return a.locale < b.locale;
  if (a.precedence != b.precedence) return a.precedence < b.precedence;
  if (a.layer != b.layer) return a.layer < b.layer;
  return a.path < b.path;
}

I18nResult<IntakeResult> intake_catalogs(const std::vector<CatalogSpec>& catalogs, std::vector<CatalogEntry> linked,
                                         CatalogCache& cache) {
  IntakeResult out;
  out.entries = std::move(linked);
  std::set<std::string> request_keys;
  for (const auto& c : catalogs) request_keys.insert(catalog_cache_key(c));
  // Eviction comes first, so a cache entry survives only if some catalog of this request has its
  // key.
  for (auto it = cache.begin(); it != cache.end();) {
    if (request_keys.count(it->first)) {
      ++it;
    } else {
      it = cache.erase(it);
      ++out.stats.evicted_catalogs;
    }
  }
  std::vector<const CatalogSpec*> order;
  order.reserve(catalogs.size());
  for (const auto& c : catalogs) order.push_back(&c);
  // Stable sort over pointers leaves the specs in place; ties keep request order.
  std::stable_sort(order.begin(), order.end(), [](const CatalogSpec* a, const CatalogSpec* b) {
    return catalog_spec_less(*a, *b);
  });
  for (const CatalogSpec* spec : order) {
    std::string digest = sha256_hex(spec->source);
    std::string key = catalog_cache_key(*spec);
    auto found = cache.find(key);
    SharedParsedCatalog parsed;
    // A cached entry is reused only when its digest equals the hash of this spec's source.
    if (found != cache.end() && found->second->digest == digest) {
      parsed = found->second;
      ++out.stats.reused_catalogs;
    } else {
      // A replaced entry counts both as invalidated and, below, as parsed.
      if (found != cache.end()) ++out.stats.invalidated_catalogs;
      auto fresh = parse_catalog(*spec);
      // An early return leaves the evictions and any entries already stored in the cache.
      if (!fresh) return make_err(std::move(fresh).error());
      parsed = std::make_shared<const ParsedCatalog>(std::move(fresh).value());
      ++out.stats.parsed_catalogs;
      cache[key] = parsed;
    }
    CatalogEntry entry{*spec, parsed, false};
    // Positions given in the spec are kept; only an empty set is rebuilt from the parsed messages.
    if (entry.spec.positions.empty()) entry.spec.positions = build_message_positions(parsed->messages);
    out.entries.push_back(std::move(entry));
  }
  return out;
}

}  // namespace velto::i18n::compiler
