// The catalog compiler end to end. The first byte picks the catalog's missing-type mode and
// whether the text also serves as a translation; the rest is the source-locale catalog. A
// compile that succeeds must give an artifact that loads, whose every output resolves or
// fails with a diagnostic, and a link unit that links into another compile whose outputs
// resolve exactly as the direct compile's do (writing and reading a unit are inverses).

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "i18n/catalog/artifact.hpp"
#include "i18n/catalog/catalog.hpp"
#include "i18n/catalog/resolve.hpp"
#include "i18n/compiler/driver.hpp"
#include "i18n/compiler/link_unit.hpp"
#include "support/json.hpp"

namespace c = velto::i18n::compiler;
namespace cat = velto::i18n::catalog;

namespace {

c::CatalogSpec catalog(const char* path, const char* locale, std::string_view source, c::MissingParamType mode) {
  c::CatalogSpec spec;
  spec.path = path;
  spec.package = "lib";
  spec.layer = "base";
  spec.locale = locale;
  spec.source = std::string(source);
  spec.missing_param_type = mode;
  return spec;
}

std::string quote(std::string_view text) {
  std::string out;
  velto::support::json::append_string(out, text);
  return out;
}

// One output resolved with no arguments: its text, or the failure's code.
std::string resolve(const cat::LoadedCatalog& catalog, const std::string& locale, const std::string& key) {
  const size_t dot = key.find('.');
  std::optional<std::string_view> attribute;
  if (dot != std::string::npos) attribute = std::string_view(key).substr(dot + 1);
  auto r = cat::resolve_catalog_message(catalog, locale, std::string_view(key).substr(0, dot), "{}", attribute);
  if (!r.ok()) return std::string("error ") + r.error().code;
  return "text " + r->text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto text = velto::fuzz::text_input(data + 1, size - 1);
  if (!text) return 0;
  const auto mode = static_cast<c::MissingParamType>(data[0] % 3);
  c::CompileRequest request;
  request.schema_version = 1;
  request.active_locales = {"de", "en"};
  request.packages.push_back({"lib", "en", {}});
  request.catalogs.push_back(catalog("en.ftl", "en", *text, mode));
  if (data[0] & 4) request.catalogs.push_back(catalog("de.ftl", "de", *text, mode));
  request.formats.number["decimal"] = {};
  c::CatalogCache cache;
  auto result = c::compile_catalogs(request, cache);
  if (!velto::fuzz::no_broken_invariant(result).ok()) return 0;
  auto written = cat::write_compile_result_json(*result);
  if (!written.ok()) std::abort();
  auto loaded = cat::load_compiled_artifact(*written);
  if (!loaded.ok()) std::abort();
  for (const auto& [locale, outputs] : loaded->manifest) {
    for (const auto& [key, entry] : outputs) (void)resolve(*loaded, locale, key);
  }
  // The same request as a link unit, linked by a package of its own.
  std::string json = R"({"schema_version":1,"active_locales":["de","en"],"packages":[{"name":"lib","source_locale":"en"}],"catalogs":[)";
  for (size_t i = 0; i < request.catalogs.size(); ++i) {
    const c::CatalogSpec& spec = request.catalogs[i];
    json += std::string(i ? "," : "") + R"({"path":)" + quote(spec.path) + R"(,"package":"lib","layer":"base","precedence":0,"locale":)" +
            quote(spec.locale) + R"(,"source":)" + quote(spec.source) + R"(,"missing_param_type":)" +
            quote(c::word(mode)) + "}";
  }
  json += R"(],"formats":{"number":{"decimal":{}}}})";
  c::CompilerState state;
  auto unit = c::compile_link_unit_json(state, json);
  if (!velto::fuzz::no_broken_invariant(unit).ok()) return 0;
  c::CompileRequest linking;
  linking.schema_version = 1;
  linking.active_locales = {"de", "en"};
  linking.packages.push_back({"app", "en", {}});
  linking.link_units.push_back({*unit, "lib", 0});
  linking.formats.number["decimal"] = {};
  c::CatalogCache other;
  auto linked = c::compile_catalogs(linking, other);
  if (!linked.ok()) std::abort();
  auto linked_written = cat::write_compile_result_json(*linked);
  if (!linked_written.ok()) std::abort();
  auto linked_loaded = cat::load_compiled_artifact(*linked_written);
  if (!linked_loaded.ok()) std::abort();
  // The linked compile has the direct one's outputs, and each resolves to the same text (or
  // fails the same way). Internal ids and source maps may differ; the outputs may not.
  for (const auto& [locale, outputs] : loaded->manifest) {
    auto other_outputs = linked_loaded->manifest.find(locale);
    if (other_outputs == linked_loaded->manifest.end() || other_outputs->second.size() != outputs.size()) std::abort();
    for (const auto& [key, entry] : outputs) {
      if (!other_outputs->second.count(key)) std::abort();
      if (resolve(*loaded, locale, key) != resolve(*linked_loaded, locale, key)) std::abort();
    }
  }
  return 0;
}
