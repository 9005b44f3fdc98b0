/*
 * Tests load_compiled_artifact on the compiler's JSON artifact. The loader parses the JSON, checks
 * schema and compiler versions, the format registry and its revision, the artifact revision,
 * manifest locales and entries, and artifact locales, then builds one Fluent bundle per artifact
 * locale and checks the selected messages. The fixtures come in two forms: tamper edits the
 * written JSON directly, leaving stale revisions, while resealed edits a CompileResult and reseals
 * it, so later checks can be reached. The failure table is ordered so that each case shows which
 * check runs first. Every failure must carry only a code and a message, with no location.
 */
#include "i18n/catalog/catalog.hpp"

#include "fixture.hpp"
#include "fluent/parser.hpp"
#include "small_stack.hpp"

#include <algorithm>
#include <cctype>

#include <gtest/gtest.h>

namespace cat = velto::i18n::catalog;
using namespace velto::test::catalog;

namespace {

struct LoadCase {
  const char* name;
  std::string text;
  const char* code;
  std::string message;
};

// code is compared with EXPECT_STREQ because the diagnostic holds it as a C string; none of the
// location fields may be set.
void expect_failure(const LoadCase& c) {
  auto loaded = cat::load_compiled_artifact(c.text);
  ASSERT_FALSE(loaded.ok()) << c.name;
  const auto& d = loaded.error();
  EXPECT_STREQ(d.code, c.code) << c.name;
  EXPECT_EQ(d.message, c.message) << c.name;
  EXPECT_FALSE(d.path || d.start || d.end || d.line || d.column || d.message_id) << c.name;
}

c::ManifestEntry& hello(CompileResult& r) { return r.manifest["en"]["hello"]; }

// Replaces the English compiled text and reseals, so the revision checks pass and the bundle
// checks are reached.
std::string with_text(const std::string& en) {
  return resealed([&](CompileResult& r) { r.artifacts["en"] = en; });
}

TEST(ArtifactLoading, LoadsTheCompilersArtifact) {
  std::string text = sample_text();
  auto loaded = cat::load_compiled_artifact(text);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  CompileResult expected = sample_result();
  EXPECT_EQ(loaded->revision, expected.revision);
  EXPECT_EQ(loaded->formats_revision, expected.formats_revision);
  // compiled_text joins the English and French texts with a single newline between them.
  EXPECT_EQ(loaded->compiled_text, std::string(kEnglishText) + "\n" + std::string(kFrenchText));
  EXPECT_EQ(loaded->manifest, expected.manifest);
  EXPECT_EQ(loaded->artifacts, expected.artifacts);
  EXPECT_EQ(loaded->formats, expected.formats);
  ASSERT_EQ(loaded->bundles.size(), 2u);
  EXPECT_EQ(loaded->bundles.at("fr").locale().to_string(), "fr");
  EXPECT_FALSE(loaded->bundles.at("fr").use_isolating());
  EXPECT_NE(loaded->bundles.at("en").get_message("velto-count"), nullptr);
  EXPECT_TRUE(loaded->artifact_json.empty());
}

TEST(ArtifactLoading, EmptyArtifactLoads) {
  CompileResult r;
  seal(r);
  auto loaded = cat::load_compiled_artifact(write_text(r));
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->bundles.empty());
  EXPECT_TRUE(loaded->compiled_text.empty());
}

// Reordering top-level members, changing stats and adding surrounding whitespace leave the
// revision unchanged, so stats are not part of it. Changing a diagnostic, by contrast, fails
// below.
TEST(ArtifactLoading, RevisionsComeFromTheValuesNotTheText) {
  std::string text = sample_text();
  std::string spaced = tamper(text, [](json::Value& doc) {
    std::reverse(doc.members.begin(), doc.members.end());
    member(doc, "stats").members.front().value = number_value("12");
  });
  auto loaded = cat::load_compiled_artifact("  " + spaced + "\n");
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->revision, sample_result().revision);
}

TEST(ArtifactLoading, BundleLocalesNeedNotBeCanonicalAndKeepExtensionsForTheFunctions) {
  std::string text = resealed([](CompileResult& r) {
    // Artifact keys may be non-canonical ("EN") and keep their extension, while manifest locales
    // must stay canonical ("en").
    r.artifacts = {{"EN", "m = { NUMBER($n, profile: \"decimal\") }\n"}, {"ar-u-nu-arab", "m = x\n"}};
    r.manifest = {};
    r.manifest["en"]["m"] = manifest_entry("EN", "m", {{"n", "Decimal"}});
  });
  auto loaded = cat::load_compiled_artifact(text);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->bundles.at("EN").locale().to_string(), "en");
  const auto& arabic = loaded->bundles.at("ar-u-nu-arab");
  EXPECT_EQ(arabic.locale().to_string(), "ar");
  // The number function sees the extension: Arabic-Indic digits.
  auto parsed = velto::fluent::parse("x = { NUMBER(\"12\", profile: \"decimal\") }\n");
  std::vector<velto::fluent::ResolverError> errors;
  EXPECT_EQ(arabic.format_pattern(*std::get<velto::fluent::Message>(parsed.resource.body[0]).value, nullptr, errors),
            "\xE2\x81\xA8\xD9\xA1\xD9\xA2\xE2\x81\xA9");
  EXPECT_TRUE(errors.empty());
}

TEST(ArtifactLoading, FailuresInStepOrder) {
  std::string text = sample_text();
  // tamper leaves the stored revisions stale, so these edits show which check fires first.
  auto set = [&](std::function<void(json::Value&)> edit) { return tamper(text, edit); };
  const LoadCase cases[] = {
      {"empty text", "", "I18N_ARTIFACT_JSON", "invalid compiled artifact: EOF while parsing a value at line 1 column 0"},
      {"formats null", set([](json::Value& d) { member(d, "formats") = json::Value{}; }), "I18N_ARTIFACT_JSON",
       "invalid compiled artifact: invalid type: null, expected struct FormatRegistrySpec at line 1 column " +
           std::to_string(text.find("\"formats\":") + 14)},
      {"schema 2", set([](json::Value& d) { member(d, "schema_version") = number_value("2"); }),
       "I18N_ARTIFACT_VERSION", "expected compiled schema 1, got 2"},
      {"schema before compiler version",
       set([](json::Value& d) {
         // Schema 0 is reported even though the compiler version is also wrong, so the schema is
         // checked first.
         member(d, "schema_version") = number_value("0");
         member(d, "compiler_version") = string_value("9");
       }),
       "I18N_ARTIFACT_VERSION", "expected compiled schema 1, got 0"},
      {"compiler version with a space", set([](json::Value& d) { member(d, "compiler_version") = string_value("0.1.0 "); }),
       "I18N_COMPILER_VERSION", "artifact compiler version \"0.1.0 \" does not match runtime version \"0.1.0\""},
      {"registry name", set([](json::Value& d) { member(member(d, "formats"), "number").members[0].key = "a b"; }),
       "I18N_FORMAT_PROFILE_NAME", "number format profile name \"a b\" must use only ASCII letters, digits, '-' and '_'"},
      {"registry changed", set([](json::Value& d) { member(member(d, "formats"), "number").members[0].key = "b"; }),
       "I18N_FORMAT_REVISION", "compiled format registry revision does not match its contents"},
      {"format revision before revision",
       set([](json::Value& d) {
         // Both revisions are wrong, yet the format registry revision is reported, so it is
         // checked first. Upper-casing alone is enough to break it, so comparison is
         // case-sensitive.
         auto& fr = member(d, "formats_revision").text;
         for (char& ch : fr) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         member(d, "revision") = string_value("0");
       }),
       "I18N_FORMAT_REVISION", "compiled format registry revision does not match its contents"},
      {"upper-case revision",
       set([](json::Value& d) {
         auto& rev = member(d, "revision").text;
         for (char& ch : rev) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
       }),
       "I18N_ARTIFACT_REVISION", "compiled artifact revision does not match its semantic contents"},
      {"one character of compiled text",
       set([](json::Value& d) { member(member(d, "artifacts"), "fr").text.back() = ' '; }), "I18N_ARTIFACT_REVISION",
       "compiled artifact revision does not match its semantic contents"},
      {"a diagnostic", set([](json::Value& d) { member(member(d, "diagnostics").items[0], "line") = number_value("3"); }),
       "I18N_ARTIFACT_REVISION", "compiled artifact revision does not match its semantic contents"},
      {"non-canonical manifest locale first",
       resealed([](CompileResult& r) {
         // The non-canonical "EN" key is reported before the missing "de" bundle.
         r.manifest["EN"]["x"] = manifest_entry("de", "x", {});
         r.manifest["en"]["hello"].bundle_locale = "de";
       }),
       "I18N_LOCALE_NONCANONICAL", "artifact manifest locale must use canonical locale \"en\", got \"EN\""},
      {"invalid manifest locale", resealed([](CompileResult& r) { r.manifest["en_US"] = {}; }), "I18N_LOCALE_INVALID",
       "artifact manifest locale contains invalid locale \"en_US\": The given language subtag is invalid"},
      {"missing bundle", resealed([](CompileResult& r) { hello(r).bundle_locale = "de"; }), "I18N_ARTIFACT_MANIFEST",
       "manifest output \"hello\" selects missing bundle \"de\""},
      {"bundle before contract",
       resealed([](CompileResult& r) {
         // Both the bundle and the contract are wrong; the missing bundle is reported first.
         hello(r).bundle_locale = "En";
         hello(r).contract["extra"] = "str";
       }),
       "I18N_ARTIFACT_MANIFEST", "manifest output \"hello\" selects missing bundle \"En\""},
      {"contract lists more", resealed([](CompileResult& r) { hello(r).contract["extra"] = "str"; }),
       "I18N_ARTIFACT_INTERFACE", "manifest output \"hello\" has conflicting contract metadata"},
      {"contract type differs", resealed([](CompileResult& r) { hello(r).contract["name"] = "int"; }),
       "I18N_ARTIFACT_INTERFACE", "manifest output \"hello\" has conflicting contract metadata"},
      {"interface lists more",
       resealed([](CompileResult& r) { hello(r).interface["z"] = hello(r).interface["name"]; }),
       "I18N_ARTIFACT_INTERFACE", "manifest output \"hello\" has conflicting contract metadata"},
      {"contract before ownership",
       resealed([](CompileResult& r) {
         // With contract and owner both cleared, the contract conflict is reported rather than the
         // missing ownership data.
         hello(r).contract.clear();
         hello(r).owner.clear();
       }),
       "I18N_ARTIFACT_INTERFACE", "manifest output \"hello\" has conflicting contract metadata"},
      {"empty definition range", resealed([](CompileResult& r) { hello(r).definition_start = 5; }),
       "I18N_ARTIFACT_MANIFEST", "manifest output \"hello\" has incomplete ownership metadata"},
      {"empty selected path", resealed([](CompileResult& r) { hello(r).selected_path.clear(); }),
       "I18N_ARTIFACT_MANIFEST", "manifest output \"hello\" has incomplete ownership metadata"},
      {"empty owner source locale", resealed([](CompileResult& r) { hello(r).owner_source_locale.clear(); }),
       "I18N_ARTIFACT_MANIFEST", "manifest output \"hello\" has incomplete ownership metadata"},
      {"empty internal id", resealed([](CompileResult& r) { hello(r).internal_id.clear(); }),
       "I18N_ARTIFACT_MANIFEST", "manifest output \"hello\" has incomplete ownership metadata"},
      {"invalid artifact locale", resealed([](CompileResult& r) { r.artifacts["en_US"] = ""; }), "I18N_ARTIFACT_LOCALE",
       "invalid artifact locale \"en_US\": The given language subtag is invalid"},
      {"invalid artifact extension", resealed([](CompileResult& r) { r.artifacts["en-a"] = ""; }), "I18N_ARTIFACT_LOCALE",
       "invalid artifact locale \"en-a\": Invalid extension"},
      {"syntax error", with_text(std::string(kEnglishText) + "bad\n"), "I18N_ARTIFACT_SOURCE",
       "invalid linked artifact: [Expected a token starting with \"=\"]"},
      {"two syntax errors", with_text("bad\n" + std::string(kEnglishText) + "m = {\n"), "I18N_ARTIFACT_SOURCE",
       "invalid linked artifact: [Expected a token starting with \"=\", Expected an inline expression]"},
      {"duplicate id", with_text(std::string(kEnglishText) + "velto-hello = again\n-t = a\n-t = b\n"),
       "I18N_ARTIFACT_CONFLICT",
       "artifact resource conflict: [Attempt to override an existing message: velto-hello, Attempt to override an "
       "existing term: -t]"},
      {"unknown internal id",
       resealed([](CompileResult& r) { r.manifest["fr"]["hello"].internal_id = "velto-nothing"; }),
       "I18N_ARTIFACT_MANIFEST",
       "manifest output \"hello\" for \"fr\" selects missing internal message \"velto-nothing\""},
      {"message without value",
       resealed([](CompileResult& r) {
         // A message with attributes but no value does not count as a selectable internal message.
         r.artifacts["en"] += "velto-attrs =\n    .title = T\n";
         r.manifest["en"]["welcome"].internal_id = "velto-attrs";
       }),
       "I18N_ARTIFACT_MANIFEST",
       "manifest output \"welcome\" for \"en\" selects missing internal message \"velto-attrs\""},
      {"term id",
       resealed([](CompileResult& r) {
         // A term's id, minus its dash, does not match a manifest internal id.
         r.artifacts["en"] += "-velto-term = T\n";
         r.manifest["en"]["welcome"].internal_id = "velto-term";
       }),
       "I18N_ARTIFACT_MANIFEST",
       "manifest output \"welcome\" for \"en\" selects missing internal message \"velto-term\""},
      {"bundles are all built before messages are checked",
       resealed([](CompileResult& r) {
         // The French syntax error is reported over the English unknown id, so every bundle is
         // built before any internal id is checked.
         r.manifest["en"]["welcome"].internal_id = "velto-nothing";
         r.artifacts["fr"] += "}\n";
       }),
       "I18N_ARTIFACT_SOURCE", "invalid linked artifact: [Expected one of \"a-zA-Z\"]"},
  };
  for (const LoadCase& c : cases) expect_failure(c);
}

TEST(ArtifactLoading, BenignOddities) {
  // A definition line and column of 0, a contract and interface both empty, and an
  // artifact locale that no entry names all load.
  std::string text = resealed([](CompileResult& r) {
    // Line and column 0, an empty contract and an unused "de" bundle all pass; "de" adds a third
    // bundle.
    hello(r).definition_line = 0;
    hello(r).definition_column = 0;
    r.manifest["en"]["welcome"].contract.clear();
    r.artifacts["de"] = "";
  });
  auto loaded = cat::load_compiled_artifact(text);
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  EXPECT_EQ(loaded->bundles.size(), 3u);
}

TEST(ArtifactLoading, HostileTextsFailCleanly) {
  std::string text = sample_text();
  // A cut every 131 bytes, starting from the empty text, must give a JSON error each time.
  for (size_t cut = 0; cut < text.size(); cut += 131) {
    auto loaded = cat::load_compiled_artifact(text.substr(0, cut));
    ASSERT_FALSE(loaded.ok());
    EXPECT_STREQ(loaded.error().code, "I18N_ARTIFACT_JSON");
  }
  // Deeply nested compiled text parses as a syntax error, not a crash.
  std::string deep = "m = " + std::string(2000, '{') + "\n";
  std::string nested = with_text(deep);
  auto loaded = cat::load_compiled_artifact(nested);
  ASSERT_FALSE(loaded.ok());
  EXPECT_STREQ(loaded.error().code, "I18N_ARTIFACT_SOURCE");
}

TEST(ArtifactLoading, DeepInputOnASmallStack) {
  // The deepest JSON the reader admits and compiled text nested to the parser's limit.
  std::string text = sample_text();
  // The last character of the text is dropped and a "deep" member is added before the object
  // closes. This assumes the text ends with "}", and the 126 levels are nested inside that member.
  std::string deep_json = text.substr(0, text.size() - 1) + ",\"deep\":" + std::string(126, '[') + std::string(126, ']') + "}";
  // 126 brace pairs around a string literal are accepted by the parser and must load on a small
  // stack too.
  std::string deep_ftl = with_text(std::string(kEnglishText) + "m = " + std::string(126, '{') + "\"a\"" + std::string(126, '}') + "\n");
  velto::testing::run_on_small_stack([&] {
    EXPECT_TRUE(cat::load_compiled_artifact(deep_json).ok());
    auto loaded = cat::load_compiled_artifact(deep_ftl);
    EXPECT_TRUE(loaded.ok()) << loaded.error().message;
  });
}

}  // namespace
