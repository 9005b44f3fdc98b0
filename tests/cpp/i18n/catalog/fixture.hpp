/*
 * Assembles one sealed CompileResult: an en bundle with five messages, a fr bundle with one, and a
 * fr manifest whose "count" falls back to the en bundle, plus a source map, a warning, stats and a
 * "decimal" number profile. Tests read it as text through sample_text. They can edit the parsed
 * JSON tree with tamper, which leaves the stored revisions as they were. Or they can edit the
 * record and seal it again with resealed, which keeps the revisions consistent.
 */
#pragma once
// A compiled artifact as the compiler writes it for a small two-locale catalog, and helpers
// that tamper with its text while keeping (or deliberately breaking) its revisions.

#include "../manifest_fixture.hpp"
#include "i18n/catalog/artifact.hpp"
#include "i18n/format/registry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

namespace velto::test::catalog {

namespace c = velto::i18n::compiler;
namespace json = velto::support::json;
using velto::i18n::catalog::CompileResult;

// Every parameter gets metadata with the flag true and one location in app/en.ftl, even for the fr
// bundle. The selected path is app/fr.ftl only when the bundle is "fr"; any other bundle gets
// app/en.ftl.
inline c::ManifestEntry manifest_entry(std::string bundle, std::string id, c::StringMap contract) {
  c::ParameterInterface interface;
  for (const auto& [name, type] : contract)
    interface[name] = c::ParameterMetadata{type, true, {{"app/en.ftl", 6, 20, 2, 1, std::nullopt, true}}};
  std::string selected_path = bundle == "fr" ? "app/fr.ftl" : "app/en.ftl";
  return app_manifest_entry(std::move(bundle), std::move(id), std::move(contract), std::move(interface), {0, 5, 1, 1},
                            std::move(selected_path));
}

// The en messages call VELTO_TEXT, a VELTO_PLURAL selector with an exact case, NUMBER with profile
// "decimal" and SLOT. The registry below must therefore define "decimal".
inline constexpr std::string_view kEnglishText =
    "velto-hello = Hello, { VELTO_TEXT($name) }!\n"
    "velto-count = { VELTO_PLURAL($n, exact: \"0:k0\") ->\n"
    "    [k0] no items\n"
    "    [one] { NUMBER($n, profile: \"decimal\") } item\n"
    "   *[other] { NUMBER($n, profile: \"decimal\") } items\n"
    "}\n"
    "velto-welcome = Welcome\n"
    "velto-welcome-title = Welcome, { VELTO_TEXT($name) }\n"
    "velto-rich = Read { SLOT($link) } and { SLOT($more) }.\n";
inline constexpr std::string_view kFrenchText = "velto-fr-hello = Bonjour, { VELTO_TEXT($name) } !\n";

// Fills the two revisions from the values.
inline void seal(CompileResult& r) {
  // A failed ASSERT returns only from seal and leaves the revisions unset, while the calling test
  // keeps running.
  auto checked = velto::i18n::format::validate_format_registry(r.formats);
  ASSERT_TRUE(checked.ok());
  r.formats_revision = checked->revision;
  auto revision = velto::i18n::catalog::artifact_revision(r);
  ASSERT_TRUE(revision.ok());
  r.revision = *revision;
}

inline CompileResult sample_result() {
  CompileResult r;
  r.artifacts = {{"en", std::string(kEnglishText)}, {"fr", std::string(kFrenchText)}};
  c::ManifestMap& m = r.manifest;
  m["en"]["hello"] = manifest_entry("en", "velto-hello", {{"name", "str"}});
  m["en"]["count"] = manifest_entry("en", "velto-count", {{"n", "int"}});
  m["en"]["welcome"] = manifest_entry("en", "velto-welcome", {});
  // A dotted output key has its own internal id. catalog_tool groups this key under the message id
  // "welcome".
  m["en"]["welcome.title"] = manifest_entry("en", "velto-welcome-title", {{"name", "str"}});
  m["en"]["rich"] = manifest_entry("en", "velto-rich", {{"link", "Slot"}, {"more", "Slot"}});
  m["fr"]["hello"] = manifest_entry("fr", "velto-fr-hello", {{"name", "str"}});
  // The fr locale's "count" is served from the en bundle and its internal id.
  m["fr"]["count"] = manifest_entry("en", "velto-count", {{"n", "int"}});
  r.source_maps.push_back({"count", "velto-count", "app/en.ftl", 30, 60, 3, 5, "en", 80, 110, 4, 9, "number",
                           std::string("decimal")});
  r.diagnostics.push_back({"velto.i18n.missing-param-type", "warning",
                           "Message \"hello\" uses $name without an @param type declaration.", "app/en.ftl", 8, 13, 1,
                           9, "hello"});
  r.stats = {2, 0, 0, 0, 7};
  r.formats.number["decimal"] = {};
  // Seals after every field has been set, so the computed revisions see the final record.
  seal(r);
  return r;
}

inline std::string write_text(const CompileResult& r) {
  auto text = velto::i18n::catalog::write_compile_result_json(r);
  EXPECT_TRUE(text.ok());
  // A write failure is recorded as a non-fatal failure and yields an empty string.
  return text.ok() ? *text : std::string();
}

inline std::string sample_text() { return write_text(sample_result()); }

// The member `key` of an object value (added when absent).
inline json::Value& member(json::Value& object, std::string_view key) {
  for (json::Member& m : object.members)
    if (m.key == key) return m.value;
  object.members.push_back({std::string(key), {}});
  return object.members.back().value;
}

inline json::Value string_value(std::string text) {
  json::Value v;
  v.kind = json::Value::Kind::String;
  v.text = std::move(text);
  return v;
}

// Keeps the number as its literal text rather than as a converted value.
inline json::Value number_value(std::string literal) {
  json::Value v;
  v.kind = json::Value::Kind::Number;
  v.text = std::move(literal);
  return v;
}

// Edits the document tree of `text` and writes it back compactly.
inline std::string tamper(std::string_view text, const std::function<void(json::Value&)>& edit) {
  // If the text does not parse, the edit is never called and the result is empty. The revisions
  // stored in the text are never recomputed, so edits to sealed fields leave them stale.
  auto doc = json::parse(text);
  EXPECT_TRUE(doc.ok());
  if (!doc.ok()) return {};
  edit(*doc);
  std::string out;
  json::Writer w(out);
  json::write_value(w, *doc);
  EXPECT_TRUE(w.ok());
  return out;
}

// Edits the record values and seals them again, so that only the edited condition fails.
inline std::string resealed(const std::function<void(CompileResult&)>& edit) {
  CompileResult r = sample_result();
  edit(r);
  // Seals again after the edit, so only the edited condition can make a check fail.
  seal(r);
  return write_text(r);
}

}  // namespace velto::test::catalog
