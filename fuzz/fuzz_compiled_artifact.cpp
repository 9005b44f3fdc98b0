// The compiled-artifact loader. The first byte picks the input: 0 takes the rest as a whole
// artifact text (reader and checks); any other value takes it as the compiled Fluent text of
// one bundle inside an artifact whose revisions are sealed, so that bundle building and the
// message checks run, and then resolves every message of the bundle.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "i18n/catalog/artifact.hpp"
#include "i18n/catalog/catalog.hpp"
#include "fluent/parser.hpp"

namespace cat = velto::i18n::catalog;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto text = velto::fuzz::text_input(data + 1, size - 1);
  if (!text) return 0;
  if (data[0] == 0) {
    auto loaded = cat::load_compiled_artifact(*text);
    if (velto::fuzz::no_broken_invariant(loaded).ok() && loaded->bundles.size() != loaded->artifacts.size()) std::abort();
    return 0;
  }
  cat::CompileResult result;
  result.artifacts["en"] = std::string(*text);
  result.formats.number["decimal"] = {};
  auto checked = velto::i18n::format::validate_format_registry(result.formats);
  if (!checked.ok()) std::abort();
  result.formats_revision = checked->revision;
  auto revision = cat::artifact_revision(result);
  if (!revision.ok()) return 0;
  result.revision = *revision;
  auto written = cat::write_compile_result_json(result);
  if (!written.ok()) return 0;
  auto loaded = cat::load_compiled_artifact(*written);
  if (!velto::fuzz::no_broken_invariant(loaded).ok()) return 0;
  // The sealed document always gets past the revision checks.
  if (loaded->revision != result.revision) std::abort();
  const velto::fluent::Bundle& bundle = loaded->bundles.begin()->second;
  velto::fluent::FluentArgs args;
  for (const char* name : {"n", "name", "x"}) args.set(name, velto::fluent::FluentValue::string("1"));
  auto reparsed = velto::fluent::parse(*text);
  for (const auto& entry : reparsed.resource.body) {
    if (const auto* m = std::get_if<velto::fluent::Message>(&entry)) {
      const velto::fluent::Message* held = bundle.get_message(m->id.name.view());
      if (!held) std::abort();
      std::vector<velto::fluent::ResolverError> errors;
      if (held->value) (void)bundle.format_pattern(*held->value, &args, errors);
    }
  }
  return 0;
}
