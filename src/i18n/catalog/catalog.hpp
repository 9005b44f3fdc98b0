#pragma once
// The loaded, checked and immutable form of a compiled artifact.
//
// Contract
// - load_compiled_artifact checks, in this order, and reports the first failure only: the
//   text reads as a CompileResult ("I18N_ARTIFACT_JSON"); schema 1 ("I18N_ARTIFACT_VERSION");
//   compiler version "0.1.0" byte for byte ("I18N_COMPILER_VERSION"); the registry's checks
//   and its revision ("I18N_FORMAT_REVISION"); the semantic revision recomputed from the
//   values read ("I18N_ARTIFACT_REVISION"); every requested locale canonical, then per entry
//   its bundle, contract and ownership ("I18N_LOCALE_*", "I18N_ARTIFACT_MANIFEST",
//   "I18N_ARTIFACT_INTERFACE"); one bundle per artifact locale ("I18N_ARTIFACT_LOCALE",
//   "I18N_PLURAL_DATA", "I18N_ARTIFACT_SOURCE", "I18N_ARTIFACT_CONFLICT"); and last that
//   every entry's internal id is a message with a value ("I18N_ARTIFACT_MANIFEST").
// - Its own diagnostics carry a code and a message only; caller values in them are quoted.
// - Nothing survives a failure. The caller sets `artifact_json` on the catalog it gets.
// - A catalog never changes after loading: every reader takes it by const reference, and
//   any number of threads may read one catalog at once.

#include "fluent/resolver.hpp"
#include "i18n/compiler/records.hpp"
#include "i18n/format/diagnostic.hpp"
#include "i18n/format/registry.hpp"

#include <map>
#include <string>
#include <string_view>

namespace velto::i18n::catalog {

using format::FormatRegistrySpec;
using format::I18nResult;

struct LoadedCatalog {
  std::string artifact_json;  // the text exactly as loaded (set by the caller)
  std::string revision;
  std::string compiled_text;  // the artifact texts in key order, joined by "\n"
  std::string formats_revision;
  FormatRegistrySpec formats;
  compiler::ManifestMap manifest;
  compiler::StringMap artifacts;
  std::map<std::string, fluent::Bundle, std::less<>> bundles;  // under the keys of `artifacts`
};

I18nResult<LoadedCatalog> load_compiled_artifact(std::string_view text);

}  // namespace velto::i18n::catalog
