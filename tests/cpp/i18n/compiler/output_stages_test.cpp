/*
 * Tests the output stages, which run in order. store_emitted_line gathers one line per locale and
 * internal ID. assemble_artifact_texts joins each locale's lines sorted by ID and records where
 * each line starts. convert_source_operations then uses those starts to turn operation ranges into
 * generated and authored positions. It hands operations to a check callback, fetches catalog
 * entries by index and reports unemitted IDs through a missing-entry callback;
 * assemble_compile_result hashes the result content into a revision.
 */
#include "i18n/compiler/output_stages.hpp"

#include "i18n/compiler/source.hpp"
#include "i18n/format/registry.hpp"
#include "support/sha256.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;

namespace {

// "velto-" plus 20 hex digits, the shape of a message internal ID.
const std::string kId = "velto-0123456789abcdef0123";  // 26 bytes

// An entry with only its path and source set.
c::CatalogEntry entry(std::string path, std::string source) {
  c::CatalogEntry e;
  e.spec.path = std::move(path);
  e.spec.source = std::move(source);
  return e;
}

// rs..re is a range relative to the start of the emitted value after "<id> = ", and as..ae is an
// authored range in entry 0's source. The detail is always p.
c::SourceOperation op(std::string id, std::string locale, uint32_t rs, uint32_t re, uint32_t as = 0, uint32_t ae = 1,
                      std::string kind = "number") {
  return c::SourceOperation{"out", std::move(id), 0, std::move(locale), {std::move(kind), "p", as, ae, rs, re}};
}

// A check that accepts every operation.
c::OperationCheck pass() {
  return [](const c::PatternOperation&) -> velto::i18n::format::I18nResult<velto::i18n::format::Unit> { return velto::i18n::format::Unit{}; };
}

// Looks entries up by index. The callback holds a reference, so the vector must outlive it, and a
// bad index throws.
c::EntryAt at(const std::vector<c::CatalogEntry>& entries) {
  return [&entries](uint32_t i) -> const c::CatalogEntry& { return entries.at(i); };
}

// Reports a missing ID with the ID itself as the message.
c::MissingEntry missing() {
  return [](std::string_view id) { return velto::i18n::format::plain_diagnostic("I18N_INTERNAL_SOURCE_MAP", std::string(id)); };
}

}  // namespace

TEST(OutputStages, EmittedLines) {
  c::EmittedTexts emitted;
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", "velto-b", "velto-b = B\n", false).ok());
  // Storing identical text a second time is accepted.
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", "velto-b", "velto-b = B\n", false).ok());
  // Different text for the same locale and ID is a collision.
  auto r = c::store_emitted_line(emitted, "en", "velto-b", "velto-b = C\n", false);
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, "I18N_INTERNAL_ID_COLLISION");
  EXPECT_EQ(r.error().message, "internal ID \"velto-b\" identifies different messages");
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", "velto-term-a", "velto-term-a = T\n", true).ok());
  // For terms the same collision is worded for terms.
  EXPECT_EQ(c::store_emitted_line(emitted, "en", "velto-term-a", "velto-term-a = U\n", true).error().message,
            "internal term ID \"velto-term-a\" identifies different terms");
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", "velto-a", "velto-a = A\n", false).ok());
  // The same ID in another locale is a separate line.
  ASSERT_TRUE(c::store_emitted_line(emitted, "de", "velto-a", "velto-a = A\n", false).ok());
  auto assembled = c::assemble_artifact_texts(std::move(emitted));
  // Lines are joined in ID order: velto-a, velto-b, velto-term-a.
  EXPECT_EQ(assembled.texts.at("en"), "velto-a = A\nvelto-b = B\nvelto-term-a = T\n");
  // velto-b starts after the 12 bytes of "velto-a = A\n".
  EXPECT_EQ(assembled.line_starts.at({"en", "velto-b"}), 12u);
  EXPECT_EQ(assembled.line_starts.at({"de", "velto-a"}), 0u);
}

TEST(OutputStages, GeneratedRangeOfFirstLine) {
  c::EmittedTexts emitted;
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", kId, kId + " = { NUMBER($n) } x\n", false).ok());
  auto assembled = c::assemble_artifact_texts(std::move(emitted));
  std::vector<c::CatalogEntry> entries{entry("a.ftl", "m = { NUMBER($n) }\n")};
  // The generated range is 6..14 inside the value, and the authored range is 6..16 in the source.
  auto maps = c::convert_source_operations({op(kId, "en", 6, 14, 6, 16)}, at(entries), assembled, pass(), missing());
  ASSERT_TRUE(maps.ok()) << maps.error().message;
  ASSERT_EQ(maps->size(), 1u);
  const auto& m = maps->front();
  // 35 = 26 bytes of ID + 3 for " = " + 6, and the end is 29 + 14 = 43.
  EXPECT_EQ(m.generated_start, 35u);
  EXPECT_EQ(m.generated_end, 43u);
  EXPECT_EQ(m.generated_line, 1u);
  EXPECT_EQ(m.generated_column, 36u);
  EXPECT_EQ(m.authored_line, 1u);
  EXPECT_EQ(m.authored_column, 7u);
  EXPECT_EQ(m.kind, "number");
  EXPECT_EQ(m.detail, "p");
}

TEST(OutputStages, EntryFoundByRecordedOffsetNotBySearch) {
  // An earlier line whose text holds "<id> =" does not move the entry.
  std::string later = "velto-ffffffffffffffffffff";
  std::string earlier = "velto-00000000000000000000";
  c::EmittedTexts emitted;
  // This line sorts first and contains "<later> = " inside its own text.
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", earlier, earlier + " = " + later + " = trick\n", false).ok());
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", later, later + " = { NUMBER($n) }\n", false).ok());
  auto assembled = c::assemble_artifact_texts(std::move(emitted));
  std::vector<c::CatalogEntry> entries{entry("a.ftl", "m = x\n")};
  auto maps = c::convert_source_operations({op(later, "en", 2, 8)}, at(entries), assembled, pass(), missing());
  ASSERT_TRUE(maps.ok());
  uint32_t line_start = assembled.line_starts.at({"en", later});
  // The recorded line start plus 26 + 3 + 2 lands on NUMBER in the later line.
  EXPECT_EQ(maps->front().generated_start, line_start + 26 + 3 + 2);
  EXPECT_EQ(maps->front().generated_line, 2u);
  EXPECT_EQ(assembled.texts.at("en").substr(maps->front().generated_start, 6), "NUMBER");
}

TEST(OutputStages, MergeCheckOrderAndSort) {
  c::EmittedTexts emitted;
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", "velto-b", "velto-b = 0123456789\n", false).ok());
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", "velto-a", "velto-a = 0123456789\n", false).ok());
  ASSERT_TRUE(c::store_emitted_line(emitted, "de", "velto-b", "velto-b = 0123456789\n", false).ok());
  auto assembled = c::assemble_artifact_texts(std::move(emitted));
  std::vector<c::CatalogEntry> entries{entry("a.ftl", "0123456789")};
  std::vector<c::SourceOperation> ops{op("velto-b", "en", 0, 1), op("velto-a", "en", 0, 1), op("velto-b", "en", 0, 1),
                                      op("velto-b", "de", 2, 3)};
  auto maps = c::convert_source_operations(ops, at(entries), assembled, pass(), missing());
  ASSERT_TRUE(maps.ok());
  ASSERT_EQ(maps->size(), 3u);  // the repeat is merged
  // Results are sorted by locale, then by ID.
  EXPECT_EQ((*maps)[0].generated_locale, "de");
  EXPECT_EQ((*maps)[1].internal_id, "velto-a");
  EXPECT_EQ((*maps)[2].internal_id, "velto-b");
  // The check runs first for every operation, repeats included.
  int checks = 0;
  c::OperationCheck counting = [&](const c::PatternOperation& o) -> velto::i18n::format::I18nResult<velto::i18n::format::Unit> {
    ++checks;
    if (o.kind == "datetime") return velto::support::make_err(velto::i18n::format::plain_diagnostic("I18N_FORMAT_UNRATIFIED", "x"));
    return velto::i18n::format::Unit{};
  };
  // This operation's kind fails the check before its unknown ID is looked up.
  ops.push_back(op("velto-missing", "en", 0, 1, 0, 1, "datetime"));
  auto failed = c::convert_source_operations(ops, at(entries), assembled, counting, missing());
  ASSERT_FALSE(failed.ok());
  EXPECT_STREQ(failed.error().code, "I18N_FORMAT_UNRATIFIED");
  // Four operations including the repeat, plus the failing one, make five checks.
  EXPECT_EQ(checks, 5);
}

TEST(OutputStages, InternalFailures) {
  c::EmittedTexts emitted;
  // "velto-a = " is 10 bytes, and the é after it takes bytes 10 and 11.
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", "velto-a", "velto-a = \u00e9\n", false).ok());
  auto assembled = c::assemble_artifact_texts(std::move(emitted));
  std::vector<c::CatalogEntry> entries{entry("a.ftl", "x")};
  // Value range 1..2 becomes 11..12, which cuts through é.
  auto r = c::convert_source_operations({op("velto-a", "en", 1, 2)}, at(entries), assembled, pass(), missing());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message, "generated operation range 11..12 is invalid");
  // Value range 0..9 becomes 10..19, which runs past the 13-byte line.
  r = c::convert_source_operations({op("velto-a", "en", 0, 9)}, at(entries), assembled, pass(), missing());
  EXPECT_EQ(r.error().message, "generated operation range 10..19 is invalid");
  // An ID with no emitted line goes to the missing-entry callback, whose message is the ID.
  r = c::convert_source_operations({op("velto-z", "en", 0, 1)}, at(entries), assembled, pass(), missing());
  EXPECT_EQ(r.error().message, "velto-z");
}

TEST(OutputStages, ResultRevision) {
  velto::i18n::format::FormatRegistrySpec formats;
  auto checked = velto::i18n::format::validate_format_registry(formats);
  ASSERT_TRUE(checked.ok());
  c::EmittedTexts emitted;
  ASSERT_TRUE(c::store_emitted_line(emitted, "en", "velto-a", "velto-a = A\n", false).ok());
  auto make = [&](c::CompileStats stats) {
    // The two calls differ only in their stats.
    auto r = c::assemble_compile_result(c::assemble_artifact_texts(emitted), {}, {}, stats, formats, checked->revision, {});
    EXPECT_TRUE(r.ok());
    return std::move(r).value();
  };
  auto first = make({1, 0, 0, 0, 1});
  auto second = make({0, 1, 0, 0, 1});
  // Stats do not enter the revision.
  EXPECT_EQ(first.revision, second.revision);
  auto registry = velto::i18n::format::format_registry_json(formats);
  // The revision is the SHA-256 of a JSON array holding the compiler version, the artifact texts,
  // three empty values, the format registry JSON and the registry's revision.
  std::string content = R"(["0.1.0",{"en":"velto-a = A\n"},{},[],[],)" + *registry + ",\"" + checked->revision + "\"]";
  EXPECT_EQ(first.revision, velto::support::sha256_hex(content));
  EXPECT_EQ(first.artifacts.at("en"), "velto-a = A\n");
  EXPECT_EQ(first.formats_revision, checked->revision);
}
