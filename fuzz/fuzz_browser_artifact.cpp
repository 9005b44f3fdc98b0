// The browser artifact. The first byte picks the input: 0 takes the rest as a request
// ("locale\nrequest JSON") against a fixed catalog with references, a cycle and a fallback
// bundle; any other value takes it as a bundle's compiled text and cuts it for the closure
// of its first message.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fluent/parser.hpp"
#include "fuzz_input.hpp"
#include "i18n/catalog/artifact.hpp"
#include "i18n/catalog/browser_artifact.hpp"

namespace cat = velto::i18n::catalog;
namespace c = velto::i18n::compiler;

namespace {

c::ManifestEntry entry(std::string bundle, std::string id) {
  c::ManifestEntry e;
  e.owner = "app";
  e.owner_source_locale = "en";
  e.definition_path = "en.ftl";
  e.definition_end = 1;
  e.bundle_locale = std::move(bundle);
  e.internal_id = std::move(id);
  e.selected_layer = "base";
  e.selected_path = "en.ftl";
  return e;
}

const cat::LoadedCatalog& fixed_catalog() {
  static const cat::LoadedCatalog catalog = [] {
    cat::CompileResult r;
    r.artifacts["en"] = "a = A { b }\nb = B { a } { c }\n\nc = C\nd = D\n";
    r.artifacts["fr"] = "fa = FA\n";
    r.manifest["en"]["a"] = entry("en", "a");
    r.manifest["en"]["a.t"] = entry("en", "d");
    r.manifest["en"]["ab"] = entry("en", "c");
    r.manifest["fr"]["a"] = entry("fr", "fa");
    r.manifest["fr"]["d"] = entry("en", "d");
    auto checked = velto::i18n::format::validate_format_registry(r.formats);
    if (!checked.ok()) std::abort();
    r.formats_revision = checked->revision;
    r.revision = cat::artifact_revision(r).value();
    auto loaded = cat::load_compiled_artifact(cat::write_compile_result_json(r).value());
    if (!loaded.ok()) std::abort();
    return std::move(*loaded);
  }();
  return catalog;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto text = velto::fuzz::text_input(data + 1, size - 1);
  if (!text) return 0;
  if (data[0] == 0) {
    size_t line = text->find('\n');
    std::string_view locale = text->substr(0, line);
    std::string_view request = line == std::string_view::npos ? std::string_view() : text->substr(line + 1);
    auto artifact = cat::build_browser_artifact(fixed_catalog(), locale, request);
    if (artifact.ok() && artifact->rfind("{\"schema_version\":1,", 0) != 0) std::abort();
    return 0;
  }
  auto parsed = velto::fluent::parse(*text);
  std::set<std::string, std::less<>> requested;
  for (const auto& e : parsed.resource.body)
    if (const auto* m = std::get_if<velto::fluent::Message>(&e)) {
      requested.emplace(m->id.name.view());
      break;
    }
  auto cut = cat::cut_browser_bundle(*text, requested);
  // The reduced text is a selection of the text's own chunks, and parses again.
  if (cut.ok() && (cut->size() > text->size() || !velto::fluent::parse(*cut).errors.empty())) std::abort();
  return 0;
}
