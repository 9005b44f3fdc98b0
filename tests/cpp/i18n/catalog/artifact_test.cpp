/*
 * Checks reading and writing of a CompileResult as JSON text. The writer gives a compact object
 * with keys in a fixed order; the reader also takes an array of ten fields in that order, any key
 * order, surrounding white space and unknown keys, and reports errors with a line and column.
 * artifact_revision is a SHA-256 over a content array that leaves out the schema version, the
 * revision itself and stats. Samples and edits come from fixture.hpp: tamper edits the parsed
 * sample and writes it back, and reread reads text and writes it again.
 */
#include "i18n/catalog/artifact.hpp"

#include "fixture.hpp"
#include "support/sha256.hpp"

#include <algorithm>

#include <gtest/gtest.h>

namespace cat = velto::i18n::catalog;
using namespace velto::test::catalog;

namespace {

// The text read back and written again (the canonical form of what was read).
std::string reread(std::string_view text) {
  // Returns the written form of what was read, so equality with another text means both read to
  // the same result.
  auto r = cat::read_compile_result_json(text);
  EXPECT_TRUE(r.ok()) << text << "\n" << (r.ok() ? "" : r.error().to_string());
  return r.ok() ? write_text(*r) : std::string();
}

std::string read_error(std::string_view text) {
  auto r = cat::read_compile_result_json(text);
  EXPECT_FALSE(r.ok()) << text;
  return r.ok() ? std::string() : r.error().to_string();
}

// Reads the text and recomputes its revision rather than trusting the stored one; either failure
// returns an empty string.
std::string revision_of(std::string_view text) {
  auto r = cat::read_compile_result_json(text);
  EXPECT_TRUE(r.ok());
  if (!r.ok()) return {};
  auto rev = cat::artifact_revision(*r);
  EXPECT_TRUE(rev.ok());
  return rev.ok() ? *rev : std::string();
}

TEST(CompiledArtifact, WritesTheCompactFormInDeclaredOrder) {
  CompileResult r;
  r.artifacts = {{"en", "m = a/b\x01\xE2\x80\xA8\"\\\t\n"}};
  r.stats = {1, 2, 3, 4, 5};
  seal(r);
  std::string text = write_text(r);
  std::string registry;
  json::Writer w(registry);
  velto::i18n::format::write_format_registry(r.formats, w);
  EXPECT_EQ(text, "{\"schema_version\":1,\"compiler_version\":\"0.1.0\",\"revision\":\"" + r.revision +
                      "\",\"artifacts\":{\"en\":\"m = a/b\\u0001\xE2\x80\xA8\\\"\\\\\\t\\n\"},\"manifest\":{},"
                      "\"source_maps\":[],\"stats\":{\"parsed_catalogs\":1,\"reused_catalogs\":2,"
                      "\"invalidated_catalogs\":3,\"evicted_catalogs\":4,\"linked_outputs\":5},\"formats\":" +
                      registry + ",\"formats_revision\":\"" + r.formats_revision + "\",\"diagnostics\":[]}");
  // The revision hashes the content array, not the document.
  std::string content = "[\"0.1.0\",{\"en\":\"m = a/b\\u0001\xE2\x80\xA8\\\"\\\\\\t\\n\"},{},[],[]," + registry +
                        ",\"" + r.formats_revision + "\"]";
  // Hashing this exact array proves the revision covers the compiler version, artifacts, manifest,
  // the two lists, the registry and formats_revision, in that order.
  EXPECT_EQ(r.revision, velto::support::sha256_hex(content));
}

TEST(CompiledArtifact, RoundTripsEveryRecord) {
  std::string text = sample_text();
  EXPECT_EQ(reread(text), text);
}

// Key order, whitespace and unknown keys at any level must change neither the written form nor the
// revision.
TEST(CompiledArtifact, KeyOrderWhitespaceAndUnknownKeysDoNotMatter) {
  std::string text = sample_text();
  // Reversed members at every level, unknown keys added to the records, whitespace around.
  std::string reordered = tamper(text, [](json::Value& doc) {
    std::function<void(json::Value&)> reverse = [&](json::Value& v) {
      std::reverse(v.members.begin(), v.members.end());
      for (auto& m : v.members) reverse(m.value);
      for (auto& i : v.items) reverse(i);
    };
    reverse(doc);
    member(doc, "extra") = string_value("ignored");
    member(member(doc, "stats"), "extra") = number_value("-1.5");
    member(member(member(doc, "manifest"), "en"), "hello").members.push_back({"kind", number_value("1")});
    // After the reversal the first member is diagnostics, the last key in written order.
    member(doc.members.front().value.items.front(), "x") = string_value("y");  // a diagnostic
    // source_maps is found by key because the reversal moved it.
    for (auto& m : doc.members)
      if (m.key == "source_maps") member(m.value.items.front(), "unknown") = json::Value{};
  });
  EXPECT_NE(reordered, text);
  // Writing again restores declared order and drops every unknown key, so the result equals the
  // original.
  EXPECT_EQ(reread("\n " + reordered + " \t\r\n"), text);
  EXPECT_EQ(revision_of(reordered), sample_result().revision);
}

// Only stats is left out of the revision: changing artifact text, a source-map detail, a
// diagnostic column or formats_revision each changes it.
TEST(CompiledArtifact, RevisionCoversTheContentButNotStats) {
  CompileResult base = sample_result();
  CompileResult stats = base;
  stats.stats.parsed_catalogs = 99;
  EXPECT_EQ(*cat::artifact_revision(stats), base.revision);
  CompileResult text = base;
  text.artifacts["en"].back() = ' ';
  EXPECT_NE(*cat::artifact_revision(text), base.revision);
  CompileResult detail = base;
  detail.source_maps[0].detail.reset();
  EXPECT_NE(*cat::artifact_revision(detail), base.revision);
  CompileResult diag = base;
  diag.diagnostics[0].column = 10;
  EXPECT_NE(*cat::artifact_revision(diag), base.revision);
  CompileResult fr = base;
  // Picks a letter different from the current one, so the edit always changes the value.
  fr.formats_revision[0] = fr.formats_revision[0] == 'a' ? 'b' : 'a';
  EXPECT_NE(*cat::artifact_revision(fr), base.revision);
}

// A missing detail reads as an empty optional. The expected result changes only detail, so a
// missing description reads the same as what the sample held.
TEST(CompiledArtifact, OptionalTextsMayBeOmittedOrNull) {
  std::string text = sample_text();
  std::string without = tamper(text, [](json::Value& doc) {
    auto& entry = member(doc, "source_maps").items.front();
    std::erase_if(entry.members, [](const json::Member& m) { return m.key == "detail"; });
    auto& decl = member(member(member(member(member(member(doc, "manifest"), "en"), "hello"), "interface"), "name"),
                        "declarations").items.front();
    std::erase_if(decl.members, [](const json::Member& m) { return m.key == "description"; });
  });
  CompileResult expected = sample_result();
  expected.source_maps[0].detail.reset();
  EXPECT_EQ(reread(without), write_text(expected));
}

// The array form lists fields by position, with stats as five numbers in counter order, and reads
// to the same result as the object form.
TEST(CompiledArtifact, ArrayFormReads) {
  CompileResult r;
  seal(r);
  std::string registry;
  json::Writer w(registry);
  velto::i18n::format::write_format_registry(r.formats, w);
  std::string array = "[1,\"0.1.0\",\"" + r.revision + "\",{},{},[],[0,0,0,0,0]," + registry + ",\"" +
                      r.formats_revision + "\",[]]";
  EXPECT_EQ(reread(array), write_text(r));
  // A short array reports how many elements it had and the ten it expected.
  EXPECT_EQ(read_error("[1,\"0.1.0\",\"x\"]"), "invalid length 3, expected struct CompileResult with 10 elements at line 1 column 15");
  // An eleventh element is refused as trailing characters after the ten fields.
  EXPECT_EQ(read_error(array.substr(0, array.size() - 1) + ",5]").rfind("trailing characters", 0), 0u);
}

struct ReadCase {
  const char* name;
  std::function<void(json::Value&)> edit;
  const char* message;  // the reader's message, position left off
};

TEST(CompiledArtifact, ReadingFailures) {
  const ReadCase cases[] = {
      {"formats null", [](json::Value& d) { member(d, "formats") = json::Value{}; },
       "invalid type: null, expected struct FormatRegistrySpec"},
      {"missing stats", [](json::Value& d) { std::erase_if(d.members, [](auto& m) { return m.key == "stats"; }); },
       "missing field `stats`"},
      {"missing source map field",
       [](json::Value& d) {
         std::erase_if(member(d, "source_maps").items.front().members, [](auto& m) { return m.key == "kind"; });
       },
       "missing field `kind`"},
      {"missing stats counter",
       [](json::Value& d) {
         std::erase_if(member(d, "stats").members, [](auto& m) { return m.key == "linked_outputs"; });
       },
       "missing field `linked_outputs`"},
      {"duplicate key", [](json::Value& d) { d.members.push_back({"revision", string_value("x")}); },
       "duplicate field `revision`"},
      {"negative offset",
       [](json::Value& d) {
         member(member(member(member(d, "manifest"), "en"), "hello"), "definition_start") = number_value("-1");
       },
       "invalid value: integer `-1`, expected u32"},
      {"offset past u32",
       [](json::Value& d) {
         // 4294967296 is one past the largest u32, so the range is checked, not just the sign.
         member(member(member(member(d, "manifest"), "en"), "hello"), "definition_start") = number_value("4294967296");
       },
       "invalid value: integer `4294967296`, expected u32"},
      {"null kind", [](json::Value& d) { member(member(d, "source_maps").items.front(), "kind") = json::Value{}; },
       "invalid type: null, expected a string"},
      {"null diagnostic path",
       [](json::Value& d) { member(member(d, "diagnostics").items.front(), "path") = json::Value{}; },
       "invalid type: null, expected a string"},
      {"schema as float", [](json::Value& d) { member(d, "schema_version") = number_value("1.0"); },
       "invalid type: floating point `1.0`, expected u32"},
  };
  std::string text = sample_text();
  for (const ReadCase& c : cases) {
    std::string error = read_error(tamper(text, c.edit));
    EXPECT_EQ(error.substr(0, error.find(" at line ")), c.message) << c.name;
    EXPECT_NE(error.find(" at line 1 column "), std::string::npos) << c.name;
  }
}

TEST(CompiledArtifact, HostileTexts) {
  EXPECT_EQ(read_error(""), "EOF while parsing a value at line 1 column 0");
  EXPECT_EQ(read_error("null"), "invalid type: null, expected struct CompileResult at line 1 column 4");
  std::string text = sample_text();
  EXPECT_EQ(read_error(text + "x").rfind("trailing characters", 0), 0u);
  // Nesting: the document is level 1, so 127 arrays inside it reach the 128th level.
  std::string deep = text.substr(0, text.size() - 1) + ",\"deep\":" + std::string(127, '[') + std::string(127, ']') + "}";
  EXPECT_EQ(read_error(deep).rfind("recursion limit exceeded", 0), 0u);
  std::string fits = text.substr(0, text.size() - 1) + ",\"deep\":" + std::string(126, '[') + std::string(126, ']') + "}";
  EXPECT_EQ(reread(fits), text);
  // Cutting every 97 bytes checks that each prefix fails through read_error's expectation instead
  // of reading.
  for (size_t cut = 0; cut < text.size(); cut += 97) read_error(text.substr(0, cut));
}

}  // namespace
