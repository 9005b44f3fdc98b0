// CatalogCompiler.compile end to end: request, driver, artifact writing and loading, then
// resolution. The first byte picks the input: 0 takes the rest as a whole compile request;
// any other value takes it as the English catalog of a two-locale request that exports every
// message of it (the French catalog is the same text without its comment lines, since only the
// source may declare @param types), and then resolves every output of the
// loaded catalog, plainly and richly, with arguments that fit its contract.

#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "fluent/parser.hpp"
#include "fuzz_input.hpp"
#include "i18n/catalog/compile.hpp"
#include "i18n/catalog/resolve.hpp"
#include "i18n/catalog/rich.hpp"
#include "support/json.hpp"

namespace cat = velto::i18n::catalog;
namespace json = velto::support::json;

namespace {

void write_catalog(json::Writer& w, const char* path, const char* locale, std::string_view source) {
  w.begin_object();
  for (auto [k, v] : {std::pair{"path", path}, {"package", "app"}, {"layer", "base"}}) {
    w.key(k);
    w.string(v);
  }
  w.key("precedence");
  w.i64(0);
  w.key("locale");
  w.string(locale);
  w.key("source");
  w.string(source);
  w.end_object();
}

std::string without_comment_lines(std::string_view source) {
  std::string out;
  while (!source.empty()) {
    size_t end = source.find('\n');
    std::string_view line = source.substr(0, end == std::string_view::npos ? source.size() : end + 1);
    if (line.substr(0, 1) != "#") out += line;
    source.remove_prefix(line.size());
  }
  return out;
}

std::string request_for(std::string_view source) {
  auto parsed = velto::fluent::parse(source);
  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("schema_version");
  w.u64(1);
  w.key("active_locales");
  w.begin_array();
  w.string("en");
  w.string("fr");
  w.end_array();
  w.key("packages");
  w.begin_array();
  w.begin_object();
  w.key("name");
  w.string("app");
  w.key("source_locale");
  w.string("en");
  w.key("exports");
  w.begin_array();
  for (const auto& entry : parsed.resource.body)
    if (const auto* m = std::get_if<velto::fluent::Message>(&entry)) w.string(m->id.name.view());
  w.end_array();
  w.end_object();
  w.end_array();
  w.key("catalogs");
  w.begin_array();
  write_catalog(w, "app/en.ftl", "en", source);
  write_catalog(w, "app/fr.ftl", "fr", without_comment_lines(source));
  w.end_array();
  w.key("formats");
  w.begin_object();
  w.key("number");
  w.begin_object();
  w.key("decimal");
  w.begin_object();
  w.end_object();
  w.end_object();
  w.end_object();
  w.end_object();
  return out;
}

const char* wire_value(const std::string& type) {
  if (type == "int") return "12";
  if (type == "Decimal") return "1.5";
  if (type == "datetime") return "2024-05-01T10:00:00Z";
  if (type == "Slot") return "__VELTO_SLOT_x__";
  return "text";
}

const char* wire_tag(const std::string& type) {
  if (type == "Decimal") return "decimal";
  if (type == "Slot") return "slot";
  if (type == "scalar") return "str";
  return type.c_str();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  auto text = velto::fuzz::text_input(data + 1, size - 1);
  if (!text) return 0;
  velto::i18n::compiler::CompilerState state;
  std::string request = data[0] == 0 ? std::string(*text) : request_for(*text);
  auto loaded = cat::compile_catalog(state, request);
  if (!velto::fuzz::no_broken_invariant(loaded).ok()) return 0;
  // A second compile of the same request reuses the cache and gives the same revision.
  auto again = cat::compile_catalog(state, request);
  if (!again.ok() || again->revision != loaded->revision) std::abort();
  if (data[0] == 0) return 0;
  for (const auto& [locale, outputs] : loaded->manifest) {
    for (const auto& [key, entry] : outputs) {
      cat::TaggedArgs args;
      std::string slots = "[";
      for (const auto& [name, type] : entry.contract) {
        if (type == "Slot") {
          slots += (slots.size() > 1 ? ",\"" : "\"") + name + "\"";
        }
        args[name] = cat::TaggedArg{wire_tag(type), wire_value(type)};
      }
      slots += "]";
      auto args_json = cat::write_tagged_args(args);
      if (!args_json.ok()) std::abort();
      size_t dot = key.find('.');
      std::string id = key.substr(0, dot);
      std::optional<std::string_view> attribute;
      if (dot != std::string::npos) attribute = std::string_view(key).substr(dot + 1);
      (void)cat::resolve_catalog_message(*loaded, locale, id, *args_json, attribute);
      cat::TaggedArgs scalars;
      for (const auto& [name, value] : args)
        if (value.type != "slot") scalars[name] = value;
      auto scalar_json = cat::write_tagged_args(scalars);
      if (!scalar_json.ok()) std::abort();
      (void)cat::resolve_rich_message(*loaded, locale, id, *scalar_json, slots, attribute);
    }
  }
  return 0;
}
