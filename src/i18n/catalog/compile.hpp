#pragma once
// CatalogCompiler.compile's core: a compile request to a loaded catalog, through the compile
// driver under the compiler state's lock.
//
// Contract, in order: the request read ("I18N_REQUEST_JSON"), before any lock; the lock
// ("I18N_COMPILER_POISONED"); the driver, whose diagnostic is returned unchanged (what its
// intake did to the cache stays); the result written as the artifact text
// ("I18N_INTERNAL_JSON"), still under the lock; the result dropped and the lock released;
// then the text loaded (load_compiled_artifact's diagnostics unchanged) and kept as the
// catalog's artifact_json. Warnings travel only inside the artifact's `diagnostics`.

#include "i18n/catalog/catalog.hpp"
#include "i18n/compiler/state.hpp"

#include <string_view>

namespace velto::i18n::catalog {

using format::I18nResult;

I18nResult<LoadedCatalog> compile_catalog(compiler::CompilerState& state, std::string_view request_json);

}  // namespace velto::i18n::catalog
