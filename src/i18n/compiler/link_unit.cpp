/*
 * Builds a package link unit from one compile request. The request is read and refused if it
 * already names link units; then the compiler state is locked and the full compile runs so the
 * cache holds every catalog. Each requested catalog, in cache-key order, is then turned into a
 * LinkCatalog from that cache, and the unit's revision and JSON text are produced last. The guard
 * is local, so the lock is released on every return path.
 */
#include "i18n/compiler/link_unit.hpp"

#include "i18n/compiler/driver.hpp"
#include "i18n/compiler/source.hpp"

namespace velto::i18n::compiler {

using format::plain_diagnostic;

namespace {

I18nResult<std::string> link_unit_json(CompilerState& state, std::string_view request_json) {
  auto request = read_compile_request(request_json);
  if (!request) return support::make_err(request_json_diagnostic(std::move(request).error()));
  if (!request->link_units.empty()) {
    return support::make_err(plain_diagnostic("I18N_LINK_UNIT_NESTED",
                                              "a package link unit must be compiled directly from authored catalogs"));
  }
  auto guard = lock_compiler_state(state);
  if (!guard) return support::make_err(std::move(guard).error());
  // Packages and catalogs are copied here because the request is moved into compile_catalogs on
  // the next line and the unit still needs both.
  std::vector<PackageSpec> packages = request->packages;
  std::vector<CatalogSpec> catalogs = request->catalogs;
  // Only failure matters here: the compiled result is discarded and the link catalogs are read
  // back from the cache this call filled.
  auto compiled = compile_catalogs(std::move(request).value(), guard->cache());
  if (!compiled) {
    // Only a broken invariant poisons the state; an ordinary compile error leaves it usable.
    if (compiled.error().broken_invariant) guard->poison();
    return support::make_err(std::move(compiled).error());
  }
  // Sorting by cache key makes the unit's catalog order, and so its revision, independent of the
  // order the request listed them.
  sort_catalogs_by_cache_key(catalogs);
  LinkUnit unit;
  unit.packages = std::move(packages);
  for (const auto& catalog : catalogs) {
    auto link = build_link_catalog(catalog, guard->cache());
    if (!link) return support::make_err(std::move(link).error());
    unit.catalogs.push_back(std::move(link).value());
  }
  auto revision = link_unit_revision(unit.packages, unit.catalogs);
  if (!revision) return support::make_err(std::move(revision).error());
  unit.revision = std::move(revision).value();
  auto text = write_link_unit_json(unit);
  if (!text) return support::make_err(link_unit_json_diagnostic(std::move(text).error()));
  return std::move(text).value();
}

}  // namespace

// The lock is taken and released inside: a broken invariant poisons the state on its way out.
I18nResult<std::string> compile_link_unit_json(CompilerState& state, std::string_view request_json) {
  return without_invariant_failures([&] { return link_unit_json(state, request_json); });
}

}  // namespace velto::i18n::compiler
