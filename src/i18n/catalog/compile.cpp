#include "i18n/catalog/compile.hpp"

#include "i18n/catalog/artifact.hpp"
#include "i18n/compiler/driver.hpp"
#include "i18n/compiler/source.hpp"

#include <string>
#include <utility>

namespace velto::i18n::catalog {

using format::internal_json_diagnostic;

namespace {

I18nResult<LoadedCatalog> compile_and_load(compiler::CompilerState& state, std::string_view request_json) {
  auto request = compiler::read_compile_request(request_json);
  if (!request) return support::make_err(compiler::request_json_diagnostic(std::move(request).error()));
  std::string text;
  {
    auto guard = compiler::lock_compiler_state(state);
    if (!guard) return support::make_err(std::move(guard).error());
    auto result = compiler::compile_catalogs(std::move(request).value(), guard->cache());
    if (!result) {
      if (result.error().broken_invariant) guard->poison();
      return support::make_err(std::move(result).error());
    }
    auto written = catalog::write_compile_result_json(*result);
    if (!written) return support::make_err(internal_json_diagnostic(std::move(written).error()));
    text = std::move(written).value();
  }  // the result is dropped, then the lock released: loading runs without it
  auto loaded = load_compiled_artifact(text);
  if (!loaded) return support::make_err(std::move(loaded).error());
  loaded->artifact_json = std::move(text);
  return loaded;
}

}  // namespace

// The lock is taken and released inside: a broken invariant poisons the state on its way out.
I18nResult<LoadedCatalog> compile_catalog(compiler::CompilerState& state, std::string_view request_json) {
  return compiler::without_invariant_failures([&] { return compile_and_load(state, request_json); });
}

}  // namespace velto::i18n::catalog
