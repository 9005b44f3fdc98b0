// A compiled catalog's messages formatted with arbitrary arguments' JSON. The first byte picks
// the message, the rest is the JSON. The one-pass reading of the usual form must agree with
// the full reader in every case: the same text, or the same failure (code and message), as
// the arguments read by read_tagged_args and resolved from there; and the text alone
// (format_catalog_message) must be the resolution's text.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_input.hpp"
#include "i18n/catalog/artifact.hpp"
#include "i18n/catalog/catalog.hpp"
#include "i18n/catalog/resolve.hpp"
#include "i18n/compiler/driver.hpp"
#include "i18n/format/diagnostic.hpp"

namespace c = velto::i18n::compiler;
namespace cat = velto::i18n::catalog;

namespace {

constexpr const char kSource[] = R"(hello = Hello, world!
# @param {int} $n
count = { $n ->
    [0] no items
    [one] one item
   *[other] { NUMBER($n, profile: "n") } items
}
# @param {str} $a
# @param {str} $b
# @param {str} $c
three = { $a }, { $b } and { $c }
# @param {Slot} $link
# @param {str} $name
cta = { $name }, read { $link } now
loose = { $x } or { $y }
# @param {Decimal} $d
price = { NUMBER($d, profile: "n") }
)";

constexpr const char* kKeys[] = {"hello", "count", "three", "cta", "loose", "price"};

const cat::LoadedCatalog& loaded() {
  static const cat::LoadedCatalog catalog = [] {
    c::CompileRequest request;
    request.schema_version = 1;
    request.active_locales = {"en"};
    request.packages.push_back({"app", "en", {"hello", "count", "three", "cta", "loose", "price"}});
    c::CatalogSpec spec;
    spec.path = "app/en.ftl";
    spec.package = "app";
    spec.layer = "base";
    spec.locale = "en";
    spec.source = kSource;
    request.catalogs.push_back(spec);
    request.formats.number["n"] = {};
    c::CatalogCache cache;
    auto result = c::compile_catalogs(request, cache);
    if (!result.ok()) std::abort();
    auto written = cat::write_compile_result_json(*result);
    if (!written.ok()) std::abort();
    auto catalog = cat::load_compiled_artifact(*written);
    if (!catalog.ok()) std::abort();
    return std::move(*catalog);
  }();
  return catalog;
}

// A resolution's outcome as one text: the text, or the failure's code and message.
template <class R>
std::string outcome(const R& r, std::string_view text) {
  if (!r.ok()) return std::string("error ") + r.error().code + " " + r.error().message;
  return "text " + std::string(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto args_json = velto::fuzz::text_input(data + 1, size - 1);
  if (!args_json) return 0;
  const cat::LoadedCatalog& catalog = loaded();
  const std::string key = kKeys[data[0] % std::size(kKeys)];
  auto direct = velto::fuzz::no_broken_invariant(cat::resolve_catalog_message(catalog, "en", key, *args_json, std::nullopt));
  const std::string got = outcome(direct, direct.ok() ? std::string_view(direct->text) : std::string_view());

  std::string want;
  auto args = cat::read_tagged_args(*args_json);
  if (!args.ok()) {
    want = std::string("error I18N_ARGUMENT_JSON ") +
           velto::i18n::format::json_error_diagnostic("I18N_ARGUMENT_JSON", "invalid message args: ", args.error()).message;
  } else {
    auto output = cat::find_output(catalog, "en", key);
    if (!output.ok()) std::abort();
    auto full = cat::resolve_output_message(catalog, "en", **output, key, *args);
    want = outcome(full, full.ok() ? std::string_view(full->text) : std::string_view());
  }
  if (got != want) std::abort();

  std::string text = "left over";
  auto formatted = cat::format_catalog_message(catalog, "en", key, *args_json, std::nullopt, text);
  if (outcome(formatted, text) != got) std::abort();
  return 0;
}
