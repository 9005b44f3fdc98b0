/*
 * Turns a compact Request description into the JSON the compiler reads, runs a full compile with a
 * fresh cache, then writes and reloads the result as an artifact so tests can resolve messages as
 * the runtime does. Defaults give one package "app" with source locale "en", active locale "en",
 * no fallbacks or link units, and a single "decimal" number profile. failure() and resolve() fold
 * errors into "code: message" strings, so one EXPECT_EQ covers success and failure alike.
 */
#pragma once
// Whole compiles from small request descriptions, and the compiled artifact loaded and resolved
// as the runtime does.

#include "i18n/catalog/artifact.hpp"
#include "i18n/catalog/catalog.hpp"
#include "i18n/catalog/resolve.hpp"
#include "i18n/compiler/driver.hpp"
#include "support/json.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "concat.hpp"

namespace velto::test::compile {

namespace c = velto::i18n::compiler;
namespace cat = velto::i18n::catalog;

// One catalog of the request. missing is sent as missing_param_type, and the tests use "warning",
// "error" and "ignore".
struct Cat {
  std::string path;
  std::string locale;
  std::string source;
  std::string package = "app";
  std::string layer = "base";
  int precedence = 0;
  std::string missing = "warning";
};

struct Pkg {
  std::string name;
  std::string source_locale;
  std::vector<std::string> exports = {};
};

// fallbacks, formats and link_units are raw JSON pasted in verbatim. The default formats register
// the "decimal" number profile that the tests' NUMBER calls name.
struct Request {
  std::vector<Pkg> packages = {{"app", "en"}};
  std::vector<Cat> catalogs;
  std::vector<std::string> active = {"en"};
  std::string fallbacks = "{}";
  std::string formats = R"({"number":{"decimal":{}}})";
  std::string link_units = "[]";
};

inline std::string quote(const std::string& text) {
  std::string out;
  velto::support::json::append_string(out, text);
  return out;
}

// out.size() > 1 becomes true once an item follows the opening bracket, so commas go only between
// items.
inline std::string list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (const auto& item : items) out.append(out.size() > 1 ? "," : "").append(quote(item));
  return out + "]";
}

// Every text field goes through quote, so tabs, quotes and other special characters are
// JSON-escaped before the reader sees them.
inline std::string request_json(const Request& r) {
  std::string out = R"({"schema_version":1,"active_locales":)" + list(r.active) + R"(,"packages":[)";
  for (size_t i = 0; i < r.packages.size(); ++i) {
    const Pkg& p = r.packages[i];
    out += velto::testing::concat(i ? "," : "", R"({"name":)", quote(p.name), R"(,"source_locale":)", quote(p.source_locale),
                  R"(,"exports":)", list(p.exports), "}");
  }
  out += R"(],"catalogs":[)";
  for (size_t i = 0; i < r.catalogs.size(); ++i) {
    const Cat& k = r.catalogs[i];
    out += velto::testing::concat(i ? "," : "", R"({"path":)", quote(k.path), R"(,"package":)", quote(k.package), R"(,"layer":)",
                  quote(k.layer), R"(,"precedence":)", std::to_string(k.precedence), R"(,"locale":)",
                  quote(k.locale), R"(,"source":)", quote(k.source), R"(,"missing_param_type":)",
                  quote(k.missing), "}");
  }
  return out + R"(],"fallbacks":)" + r.fallbacks + R"(,"formats":)" + r.formats + R"(,"link_units":)" +
         r.link_units + "}";
}

// A fresh cache per call means every compile parses all of its catalogs. A request that the reader
// refuses is marked as a test failure and returned as a TEST diagnostic.
inline velto::i18n::format::I18nResult<c::CompileResult> compile(const Request& r) {
  auto request = c::read_compile_request(request_json(r));
  EXPECT_TRUE(request.ok()) << (request.ok() ? "" : request.error().to_string());
  if (!request.ok()) return velto::support::make_err(velto::i18n::format::plain_diagnostic("TEST", "bad request"));
  c::CatalogCache cache;
  return c::compile_catalogs(std::move(request).value(), cache);
}

// The failure's code and message, or "ok".
inline std::string failure(const Request& r) {
  auto result = compile(r);
  if (result.ok()) return "ok";
  return std::string(result.error().code) + ": " + result.error().message;
}

// Round-trips the result through the JSON artifact writer and the loader, so resolve sees what the
// runtime would. On failure the test is marked failed and an empty catalog is returned.
inline cat::LoadedCatalog load(const c::CompileResult& result) {
  auto text = cat::write_compile_result_json(result);
  EXPECT_TRUE(text.ok());
  auto loaded = cat::load_compiled_artifact(text.ok() ? *text : std::string());
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : std::string(loaded.error().code) + " " + loaded.error().message);
  return loaded.ok() ? std::move(*loaded) : cat::LoadedCatalog{};
}

// Returns the resolved text, or "code: message" when resolution fails, so tests can assert texts
// and errors the same way.
inline std::string resolve(const cat::LoadedCatalog& catalog, const std::string& locale, const std::string& id,
                           const std::string& args = "{}", std::optional<std::string_view> attribute = std::nullopt) {
  auto r = cat::resolve_catalog_message(catalog, locale, id, args, attribute);
  if (!r.ok()) return std::string(r.error().code) + ": " + r.error().message;
  return r->text;
}

// Builds the argument object for one str parameter: str_arg("name", "Ann") gives
// {"name":{"type":"str","value":"Ann"}}.
inline std::string str_arg(const std::string& name, const std::string& value) {
  return "{" + quote(name) + R"(:{"type":"str","value":)" + quote(value) + "}}";
}

// Removes the isolation marks that VELTO_TEXT and NUMBER put around values.
inline std::string plain(std::string text) {
  // Each mark is three bytes long, hence erase(at, 3); every occurrence of both marks is removed.
  for (const char* mark : {"\xE2\x81\xA8", "\xE2\x81\xA9"}) {
    for (size_t at; (at = text.find(mark)) != std::string::npos;) text.erase(at, 3);
  }
  return text;
}

}  // namespace velto::test::compile
