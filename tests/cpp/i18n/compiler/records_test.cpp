/*
 * Tests the JSON reading and writing of compiler records (manifest entries and maps, source map
 * entries, parameter metadata and compiler diagnostics) and the artifact content text whose
 * SHA-256 is used as its revision. The write, read_ok and read_error helpers run any writer or
 * reader function against a json::Writer or json::Reader, so each test checks a round trip, the
 * exact object form, the positional array form and the message for bad input. The last two tests
 * show which changes move the revision hash.
 */
#include "i18n/compiler/records.hpp"

#include "../manifest_fixture.hpp"

#include "i18n/format/registry.hpp"
#include "support/sha256.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;
namespace json = velto::support::json;

namespace {

template <class T, class F>
std::string write(const T& value, F writer) {
  // The writer appends into out; w.ok() is checked so a failed write flags the test even when the
  // caller only compares the text.
  std::string out;
  json::Writer w(out);
  writer(value, w);
  EXPECT_TRUE(w.ok());
  return out;
}

template <class T, class F>
T read_ok(std::string_view text, F reader) {
  json::Reader r(text);
  T value{};
  // finish() must also succeed, so text left after the value fails the read; && skips finish when
  // the reader already failed.
  bool ok = reader(r, value) && r.finish();
  EXPECT_TRUE(ok) << text << ": " << (ok ? "" : r.error().to_string());
  // On failure the value-initialised T comes back, so the caller's equality check fails as well.
  return value;
}

template <class T, class F>
std::string read_error(std::string_view text, F reader) {
  json::Reader r(text);
  T value{};
  bool ok = reader(r, value) && r.finish();
  EXPECT_FALSE(ok) << text;
  // A read that succeeds yields an empty string, which matches none of the expected messages.
  return ok ? "" : r.error().message;
}

c::ManifestEntry sample_entry() {
  c::ParameterMetadata meta{"int", true, {{"app/en.ftl", 2, 20, 1, 3, std::nullopt, true}}};
  // {3, 8, 2, 1} become definition_start, definition_end, definition_line and definition_column in
  // the written entry.
  return velto::test::app_manifest_entry("en", "velto-0123456789abcdef0123", {{"n", "int"}}, {{"n", meta}},
                                         {3, 8, 2, 1}, "app/en.ftl");
}

c::SourceMapEntry sample_map() {
  // Values follow the written field order: output, internal_id, authored path, start, end, line
  // and column, generated locale, start, end, line and column, kind, then detail.
  return {"hello", "velto-x", "app/en.ftl", 10, 20, 1, 11, "en", 30, 40, 1, 31, "number", "money"};
}

}  // namespace

TEST(Records, ManifestJson) {
  c::ManifestMap manifest;
  manifest["fr"]["hello"] = sample_entry();
  manifest["de"]["hello"] = sample_entry();
  std::string text = write(manifest, c::write_manifest_map);
  // "fr" was inserted first, yet the text starts with "de": locales are written in key order.
  EXPECT_EQ(text.rfind("{\"de\":", 0), 0u);
  std::string entry = write(sample_entry(), c::write_manifest_entry);
  EXPECT_EQ(entry,
            R"({"owner":"app","owner_source_locale":"en","definition_path":"app/en.ftl","definition_start":3,)"
            R"("definition_end":8,"definition_line":2,"definition_column":1,"bundle_locale":"en",)"
            R"("internal_id":"velto-0123456789abcdef0123","contract":{"n":"int"},"interface":{"n":{"type_name":"int",)"
            R"("direct":true,"declarations":[{"path":"app/en.ftl","start":2,"end":20,"line":1,"column":3,)"
            R"("description":null,"annotated":true}]}},"selected_layer":"base","selected_path":"app/en.ftl"})");
  // Reading the map text back yields an equal map, both locales included.
  EXPECT_EQ(read_ok<c::ManifestMap>(text, c::read_manifest_map), manifest);
  EXPECT_EQ(write(c::ManifestMap{}, c::write_manifest_map), "{}");
  c::ManifestEntry empty;
  std::string e = write(empty, c::write_manifest_entry);
  // A default entry still writes contract and interface, as empty objects.
  EXPECT_NE(e.find(R"("contract":{},"interface":{})"), std::string::npos);
}

TEST(Records, ManifestArrayForm) {
  // Positional form: the 13 values in the object form's field order, with interface values and
  // their declarations nested as arrays too.
  std::string arr =
      R"(["app","en","a.ftl",0,1,1,1,"en","velto-x",{},{"n":["int",false,[["a.ftl",0,9,1,1,"d",false]]]},"base","a.ftl"])";
  auto e = read_ok<c::ManifestEntry>(arr, c::read_manifest_entry);
  EXPECT_EQ(e.interface.at("n").declarations.at(0).description, "d");
  EXPECT_EQ(read_error<c::ManifestEntry>(R"(["app"])", c::read_manifest_entry),
            "invalid length 1, expected struct ManifestEntry with 13 elements");
}

TEST(Records, SourceMapJson) {
  auto m = sample_map();
  std::string text = write(m, c::write_source_map_entry);
  EXPECT_EQ(text,
            R"({"output":"hello","internal_id":"velto-x","authored_path":"app/en.ftl","authored_start":10,)"
            R"("authored_end":20,"authored_line":1,"authored_column":11,"generated_locale":"en","generated_start":30,)"
            R"("generated_end":40,"generated_line":1,"generated_column":31,"kind":"number","detail":"money"})");
  EXPECT_EQ(read_ok<c::SourceMapEntry>(text, c::read_source_map_entry), m);
  // An unknown key is skipped.
  std::string extra = text;
  // The unknown key's value is a whole array, which the reader passes over without storing it
  // anywhere.
  extra.insert(1, R"("note":[1,2],)");
  EXPECT_EQ(read_ok<c::SourceMapEntry>(extra, c::read_source_map_entry), m);
  // detail may be left out or null in the object form.
  m.detail.reset();
  std::string no_detail = write(m, c::write_source_map_entry);
  // A missing detail is written as null rather than left out.
  EXPECT_NE(no_detail.find(R"("detail":null)"), std::string::npos);
  EXPECT_EQ(read_ok<c::SourceMapEntry>(no_detail, c::read_source_map_entry), m);
  std::string left_out = no_detail.substr(0, no_detail.find(R"(,"detail")")) + "}";
  EXPECT_EQ(read_ok<c::SourceMapEntry>(left_out, c::read_source_map_entry), m);
  // Array form: every element is needed, the optional ones too.
  std::string arr = R"(["hello","velto-x","app/en.ftl",10,20,1,11,"en",30,40,1,31,"number",null])";
  // The trailing null stands for the reset detail, so this equals m.
  EXPECT_EQ(read_ok<c::SourceMapEntry>(arr, c::read_source_map_entry), m);
  std::string short_arr = R"(["hello","velto-x","app/en.ftl",10,20,1,11,"en",30,40,1,31,"number"])";
  EXPECT_EQ(read_error<c::SourceMapEntry>(short_arr, c::read_source_map_entry),
            "invalid length 13, expected struct SourceMapEntry with 14 elements");
  std::string long_arr = R"(["hello","velto-x","app/en.ftl",10,20,1,11,"en",30,40,1,31,"number",null,1])";
  // One element too many is refused as well; only the presence of a message is checked.
  EXPECT_FALSE(read_error<c::SourceMapEntry>(long_arr, c::read_source_map_entry).empty());
  std::vector<c::SourceMapEntry> list{sample_map(), m};
  // A list writes and reads back with its entries in the same order.
  EXPECT_EQ(read_ok<std::vector<c::SourceMapEntry>>(write(list, c::write_source_map_list), c::read_source_map_list), list);
}

TEST(Records, DeclarationAndMetadata) {
  auto d = read_ok<c::ParameterDeclarationMetadata>(
      R"({"path":"a.ftl","start":0,"end":9,"line":1,"column":1,"annotated":true})", c::read_parameter_declaration);
  // In the object form a left-out description reads as empty, while the array form in
  // ManifestArrayForm must give all seven values.
  EXPECT_FALSE(d.description);
  EXPECT_TRUE(d.annotated);
  EXPECT_EQ(read_error<c::ParameterMetadata>(R"({"type_name":"int","direct":true})", c::read_parameter_metadata),
            "missing field `declarations`");
  EXPECT_EQ(read_error<c::ParameterMetadata>(R"(["int", true])", c::read_parameter_metadata),
            "invalid length 2, expected struct ParameterMetadata with 3 elements");
  read_ok<c::ParameterMetadata>(R"(["int", true, []])", c::read_parameter_metadata);
  EXPECT_EQ(read_error<c::ParameterMetadata>(R"({"type_name":"int","type_name":"str"})", c::read_parameter_metadata),
            "duplicate field `type_name`");
  EXPECT_EQ(read_error<c::ParameterMetadata>(R"(5)", c::read_parameter_metadata),
            "invalid type: integer `5`, expected struct ParameterMetadata");
  EXPECT_EQ(read_error<c::ParameterDeclarationMetadata>(R"(["a",0,9,1,1,"d"])", c::read_parameter_declaration),
            "invalid length 6, expected struct ParameterDeclarationMetadata with 7 elements");
  EXPECT_EQ(read_error<c::ParameterMetadata>(R"({"type_name":"int","direct":1,"declarations":[]})",
                                             c::read_parameter_metadata),
            "invalid type: integer `1`, expected a boolean");
  // A repeated interface key keeps the later value.
  auto i = read_ok<c::ParameterInterface>(R"({"n":["int",true,[]],"n":["str",false,[]]})", c::read_parameter_interface);
  EXPECT_EQ(i.at("n").type_name, "str");
}

TEST(Records, CompilerDiagnosticJson) {
  // Fields in order: code, severity, message, path, start, end, line, column and message_id.
  c::CompilerDiagnostic d{"velto.i18n.missing-param-type", "warning", "Message \"m\" uses $n without an @param type declaration.",
                          "a.ftl", 0, 1, 1, 1, "m"};
  std::string text = write(d, c::write_compiler_diagnostic);
  EXPECT_EQ(text, R"({"code":"velto.i18n.missing-param-type","severity":"warning","message":"Message \"m\" uses $n without an @param type declaration.","path":"a.ftl","start":0,"end":1,"line":1,"column":1,"message_id":"m"})");
  EXPECT_EQ(read_ok<c::CompilerDiagnostic>(text, c::read_compiler_diagnostic), d);
  std::string no_id = text.substr(0, text.find(R"(,"message_id")")) + "}";
  // message_id must be present and, as the next check shows, a string: null is refused here,
  // unlike detail in a source map entry.
  EXPECT_EQ(read_error<c::CompilerDiagnostic>(no_id, c::read_compiler_diagnostic), "missing field `message_id`");
  std::string null_id = no_id.substr(0, no_id.size() - 1) + R"(,"message_id":null})";
  EXPECT_EQ(read_error<c::CompilerDiagnostic>(null_id, c::read_compiler_diagnostic),
            "invalid type: null, expected a string");
  std::string negative = text;
  // Nine bytes, "start":0, are replaced by "start":-1.
  negative.replace(negative.find(R"("start":0)"), 9, R"("start":-1)");
  EXPECT_EQ(read_error<c::CompilerDiagnostic>(negative, c::read_compiler_diagnostic),
            "invalid value: integer `-1`, expected u32");
  std::string other_severity = text;
  other_severity.replace(other_severity.find("\"warning\""), 9, "\"note\"");
  // Severity is read as any string, not checked against a fixed set of words.
  EXPECT_EQ(read_ok<c::CompilerDiagnostic>(other_severity, c::read_compiler_diagnostic).severity, "note");
}

TEST(Records, EmptyArtifactRevision) {
  velto::i18n::format::FormatRegistrySpec formats;
  // An empty registry spec is serialised, and its SHA-256 hex is passed in as the formats
  // revision.
  auto registry = velto::i18n::format::format_registry_json(formats);
  ASSERT_TRUE(registry.ok());
  std::string formats_revision = velto::support::sha256_hex(*registry);
  // Empty artifacts, manifest, source maps and diagnostics.
  auto text = c::write_artifact_content_json("0.1.0", {}, {}, {}, {}, formats, formats_revision);
  ASSERT_TRUE(text.ok());
  std::string expected =
      R"(["0.1.0",{},{},[],[],{"number":{},"percent":{},"currency":{},"date":{},"time":{},"datetime":{},"relative_time":{},"list":{},"unit":{}},")" +
      formats_revision + "\"]";
  EXPECT_EQ(*text, expected);
  // Equal text gives an equal hash, which lets the next test compare revisions by hash alone.
  EXPECT_EQ(velto::support::sha256_hex(*text), velto::support::sha256_hex(expected));
}

TEST(Records, RevisionSensitivity) {
  velto::i18n::format::FormatRegistrySpec formats;
  c::StringMap artifacts{{"en", "velto-a = x\n    y\n"}};
  c::ManifestMap manifest;
  manifest["en"]["m"] = sample_entry();
  std::vector<c::SourceMapEntry> maps{sample_map(), sample_map()};
  maps[1].internal_id = "velto-y";
  std::vector<c::CompilerDiagnostic> diags{{"velto.i18n.missing-param-type", "warning", "x", "a", 0, 1, 1, 1, "m"}};
  // rev rebuilds the content from the current state of the locals and hashes it, so each change
  // below is compared against base.
  auto rev = [&] {
    auto t = c::write_artifact_content_json("0.1.0", artifacts, manifest, maps, diags, formats, "r");
    EXPECT_TRUE(t.ok());
    return velto::support::sha256_hex(*t);
  };
  std::string base = rev();
  auto text = *c::write_artifact_content_json("0.1.0", artifacts, manifest, maps, diags, formats, "r");
  // The artifact's newlines are written as \n escapes inside a JSON string.
  EXPECT_NE(text.find(R"("velto-a = x\n    y\n")"), std::string::npos);
  // back() swaps the final newline for a space; putting it back restores base, so the hash follows
  // the current content only.
  artifacts["en"].back() = ' ';
  EXPECT_NE(rev(), base);
  artifacts["en"].back() = '\n';
  EXPECT_EQ(rev(), base);
  // Source maps are hashed in list order, so swapping two entries changes the revision.
  std::swap(maps[0], maps[1]);
  EXPECT_NE(rev(), base);
  std::swap(maps[0], maps[1]);
  // A change of one in a single numeric field of one entry is enough to move the hash.
  maps[0].generated_column += 1;
  EXPECT_NE(rev(), base);
  maps[0].generated_column -= 1;
  diags[0].message = "y";
  EXPECT_NE(rev(), base);
  diags[0].message = "x";
  // Maps are written in key order whatever the insertion order.
  c::StringMap reordered;
  reordered.emplace("en", artifacts["en"]);
  artifacts = reordered;
  EXPECT_EQ(rev(), base);
}
