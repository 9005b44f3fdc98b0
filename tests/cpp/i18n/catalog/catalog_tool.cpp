// Driver for the browser differential test (tests/python/test_i18n_browser_artifact.py):
// compiles (or seals) and loads one catalog, writes the browser artifact of every requested
// locale with all of its messages, and resolves the given cases with our own resolver.
//
// stdin: {"request": compile request} or, for texts written by hand,
//        {"artifacts": {bundle locale: compiled text},
//         "manifest": {locale: {output key: [bundle locale, internal id, {name: type}]}},
//         "formats": registry},
//        plus "cases": [[locale, message_id, attribute|null, args_json], ...] and
//        "numbers": [[locale, profile, value], ...]
// stdout: {"artifacts": {locale: artifact JSON text}, "singles": {locale: {output key: artifact
//          JSON text of that output alone}}, "results": [[ok, text or code], ...],
//          "numbers": [text or code, ...]}
// A failure before the cases exits with status 1 and the diagnostic on stderr.

#include "../manifest_fixture.hpp"
#include "i18n/catalog/artifact.hpp"
#include "i18n/catalog/browser_artifact.hpp"
#include "i18n/catalog/catalog.hpp"
#include "i18n/catalog/resolve.hpp"
#include "i18n/compiler/driver.hpp"
#include "i18n/format/numbers.hpp"

#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace cat = velto::i18n::catalog;
namespace c = velto::i18n::compiler;
namespace json = velto::support::json;

namespace {

// Writes the diagnostic to stderr and returns 1, so main can exit with status 1 in a single
// `return die(...)`. Every output goes into a buffer that is printed only at the end, so any call
// here leaves stdout empty.
int die(const std::string& message) {
  std::cerr << message << "\n";
  return 1;
}

// Searches the members in order and returns the first whose key matches, or null when there is
// none. With duplicate keys, the earliest one wins.
const json::Value* member(const json::Value& object, std::string_view key) {
  for (const json::Member& m : object.members)
    if (m.key == key) return &m.value;
  return nullptr;
}

// Falls back to a shared static empty vector when the member is absent, so input without "cases"
// or "numbers" simply runs those loops zero times.
const std::vector<json::Value>& items(const json::Value& object, std::string_view key) {
  static const std::vector<json::Value> none;
  const json::Value* v = member(object, key);
  return v ? v->items : none;
}

// Serializes a parsed value back into compact JSON text, because the compile request reader and
// the format registry reader both take text rather than a tree.
std::string text_of(const json::Value& value) {
  std::string out;
  json::Writer w(out);
  json::write_value(w, value);
  return out;
}

// Reads a [bundle locale, internal id, {name: type}] triple. Each type goes into the contract and
// also into the interface, with the flag true and no locations. `.at` throws std::out_of_range on
// a shorter triple, and nothing here catches it. The selected path is built from the bundle
// locale, so "fr" gives "app/fr.ftl".
c::ManifestEntry manifest_entry(const json::Value& spec) {
  const std::string& bundle_locale = spec.items.at(0).text;
  c::StringMap contract;
  c::ParameterInterface interface;
  for (const json::Member& m : spec.items.at(2).members) {
    contract[m.key] = m.value.text;
    interface[m.key] = c::ParameterMetadata{m.value.text, true, {}};
  }
  return velto::test::app_manifest_entry(bundle_locale, spec.items.at(1).text, std::move(contract),
                                         std::move(interface), {0, 1, 1, 1}, "app/" + bundle_locale + ".ftl");
}

// Parses the request text, compiles it with a fresh cache, writes the result as JSON and loads
// that text again. This way a compiled catalog reaches the resolver through the same loader as one
// assembled by hand. A bad request becomes I18N_REQUEST_JSON.
velto::i18n::format::I18nResult<cat::LoadedCatalog> compiled_catalog(const json::Value& request_value) {
  auto request = c::read_compile_request(text_of(request_value));
  if (!request)
    return velto::support::make_err(
        velto::i18n::format::json_error_diagnostic("I18N_REQUEST_JSON", "invalid compile request: ", request.error()));
  c::CatalogCache cache;
  auto result = c::compile_catalogs(std::move(*request), cache);
  if (!result) return velto::support::make_err(std::move(result.error()));
  return cat::load_compiled_artifact(cat::write_compile_result_json(*result).value());
}

velto::i18n::format::I18nResult<cat::LoadedCatalog> sealed_catalog(const json::Value& doc) {
  // A "request" member takes precedence, and the hand-written members are then ignored.
  if (const json::Value* request = member(doc, "request")) return compiled_catalog(*request);
  cat::CompileResult r;
  if (const json::Value* artifacts = member(doc, "artifacts"))
    for (const json::Member& m : artifacts->members) r.artifacts[m.key] = m.value.text;
  if (const json::Value* manifest = member(doc, "manifest"))
    for (const json::Member& locale : manifest->members) {
      auto& entries = r.manifest[locale.key];
      for (const json::Member& key : locale.value.members) entries[key.key] = manifest_entry(key.value);
    }
  // Without "formats" the record keeps its default registry, and that registry is still validated
  // below.
  if (const json::Value* formats = member(doc, "formats")) {
    auto registry = velto::i18n::format::read_format_registry_json(text_of(*formats));
    if (!registry) return velto::support::make_err(velto::i18n::format::format_registry_json_error(registry.error()));
    r.formats = std::move(*registry);
  }
  // Validates a clone so that r keeps its own registry. The registry revision is stored before the
  // artifact revision is computed over the whole record, in the same order the fixture's seal
  // uses.
  auto checked = velto::i18n::format::validate_format_registry(velto::i18n::format::clone_format_registry(r.formats));
  if (!checked) return velto::support::make_err(std::move(checked.error()));
  r.formats_revision = checked->revision;
  r.revision = cat::artifact_revision(r).value();
  return cat::load_compiled_artifact(cat::write_compile_result_json(r).value());
}

}  // namespace

int main() {
  // Reads all of stdin up to EOF as one JSON document.
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto doc = json::parse(input);
  if (!doc) return die(doc.error().to_string());
  auto catalog = sealed_catalog(*doc);
  if (!catalog) return die(std::string(catalog.error().code) + ": " + catalog.error().message);

  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("artifacts");
  w.begin_object();
  // Builds one browser artifact per manifest locale, requesting every message id that the locale's
  // output keys refer to.
  for (const auto& [locale, entries] : catalog->manifest) {
    std::string request_json;
    json::Writer r(request_json);
    r.begin_object();
    r.key("messages");
    r.begin_array();
    std::set<std::string> ids;
    // Cuts each output key at its first dot. "welcome" and "welcome.title" both give "welcome",
    // and the set keeps one sorted copy. A key without a dot stays whole, because substr(0, npos)
    // takes the full string.
    for (const auto& [key, entry] : entries) ids.insert(key.substr(0, key.find('.')));
    for (const std::string& id : ids) r.string(id);
    r.end_array();
    r.end_object();
    auto artifact = cat::build_browser_artifact(*catalog, locale, request_json);
    if (!artifact) return die(std::string(artifact.error().code) + ": " + artifact.error().message);
    w.key(locale);
    w.string(*artifact);
  }
  w.end_object();
  // One artifact per output key, so that each reduced text must carry its own closure.
  w.key("singles");
  w.begin_object();
  for (const auto& [locale, entries] : catalog->manifest) {
    w.key(locale);
    w.begin_object();
    for (const auto& [key, entry] : entries) {
      // Builds the request text by hand: key "welcome.title" gives {"outputs":["welcome.title"]},
      // with the key quoted by append_string.
      std::string request_json = "{\"outputs\":[";
      json::append_string(request_json, key);
      request_json += "]}";
      auto artifact = cat::build_browser_artifact(*catalog, locale, request_json);
      if (!artifact) return die(std::string(artifact.error().code) + ": " + artifact.error().message);
      w.key(key);
      w.string(*artifact);
    }
    w.end_object();
  }
  w.end_object();
  w.key("results");
  w.begin_array();
  for (const json::Value& item : items(*doc, "cases")) {
    // A malformed case stops the tool, whereas a case that only fails to resolve is reported as
    // [false, "code: message"] and the loop goes on.
    if (item.items.size() != 4) return die("a case has four elements");
    std::optional<std::string_view> attribute;
    // Null, or any value that is not a string, means no attribute.
    if (item.items[2].kind == json::Value::Kind::String) attribute = item.items[2].text;
    // The fourth element is passed as its text, so args_json arrives as a string that holds the
    // JSON arguments.
    auto resolved =
        cat::resolve_catalog_message(*catalog, item.items[0].text, item.items[1].text, item.items[3].text, attribute);
    w.begin_array();
    w.boolean(resolved.ok());
    w.string(resolved.ok() ? resolved->text : std::string(resolved.error().code) + ": " + resolved.error().message);
    w.end_array();
  }
  w.end_array();
  w.key("numbers");
  w.begin_array();
  for (const json::Value& item : items(*doc, "numbers")) {
    if (item.items.size() != 3) return die("a number has three elements");
    // Formats against the number profiles of the loaded catalog's registry. On failure only the
    // error code is written, not the message.
    auto text = velto::i18n::format::format_number_value(catalog->formats.number, item.items[0].text, item.items[1].text,
                                                 item.items[2].text);
    w.string(text.ok() ? *text : std::string(text.error().code));
  }
  w.end_array();
  w.end_object();
  // Writer errors are checked once, after the whole document has been written.
  if (!w.ok()) return die(w.error().to_string());
  std::cout << out << "\n";
  return 0;
}
