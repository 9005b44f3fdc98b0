// Link units: the round trip of records and trees, the revision, the layout mask, the
// validation of hostile trees and the bidi check of linked catalogs.
#include "entry_fixture.hpp"
#include "i18n/compiler/link_records.hpp"
#include "i18n/compiler/state.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;

namespace {

// One catalog holding a variable, a function call with a named string argument, a number literal,
// an attribute, a term, a select with a default variant, a two-line pattern, a non-ASCII text, and
// an entry whose value starts with "[". HostileTrees edits these nodes.
const char* kSource =
    "hello = Hi { $name } and { NUMBER($n, profile: \"p\") } { 42 }\n    .title = T\n"
    "-brand = B\n"
    "sel = { $s ->\n    [a] A\n   *[b] B\n}\n"
    "multi = one\n    two\n"
    "acc = caf\xc3\xa9\n"
    "inline = [not a key] *x .y\n";

// Parses kSource and retains the tree in a cache under its catalog cache key. It then builds the
// link catalog from that cache, which is where build_link_catalog looks the tree up, as
// MissingCatalogInCache shows.
c::LinkUnit make_unit(const std::string& source = kSource) {
  c::CatalogSpec spec;
  spec.path = "app/en.ftl";
  spec.package = "app";
  spec.layer = "base";
  spec.locale = "en";
  spec.source = source;
  auto parsed = c::parse_catalog(spec);
  EXPECT_TRUE(parsed.ok()) << (parsed.ok() ? "" : parsed.error().message);
  std::map<std::string, c::SharedParsedCatalog> cache;
  cache[c::catalog_cache_key(spec)] = std::make_shared<const c::ParsedCatalog>(std::move(parsed).value());
  auto catalog = c::build_link_catalog(spec, cache);
  EXPECT_TRUE(catalog.ok());
  c::LinkUnit unit;
  unit.packages = {{"app", "en", {"hello"}}};
  unit.catalogs.push_back(std::move(catalog).value());
  return unit;
}

// Writes a unit as JSON, or records a failure and gives an empty string.
std::string unit_json(const c::LinkUnit& unit) {
  auto written = c::write_link_unit_json(unit);
  EXPECT_TRUE(written.ok());
  return written.ok() ? *written : "";
}

TEST(LinkUnit, RoundTrip) {
  c::LinkUnit unit = make_unit();
  const std::string text = unit_json(unit);
  // The text starts with the schema version, the compiler version and the revision, in that order.
  EXPECT_EQ(text.rfind("{\"schema_version\":1,\"compiler_version\":\"0.1.0\",\"revision\":\"", 0), 0u);
  auto read = c::read_link_unit_json(text);
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  // The stored revision equals one recomputed from the written packages and catalogs, and also one
  // recomputed from those read back.
  EXPECT_EQ(read->revision, c::link_unit_revision(unit.packages, unit.catalogs).value());
  EXPECT_EQ(c::link_unit_revision(read->packages, read->catalogs).value(), read->revision);
  EXPECT_EQ(read->packages, unit.packages);
  ASSERT_EQ(read->catalogs.size(), 1u);
  const c::LinkCatalog& catalog = read->catalogs[0];
  EXPECT_EQ(catalog.path, "app/en.ftl");
  EXPECT_EQ(catalog.source_digest, unit.catalogs[0].parsed->digest);
  EXPECT_EQ(catalog.parsed->messages.size(), 5u);  // "inline" starts with "[" on its entry line: kept
  EXPECT_EQ(catalog.parsed->terms.count("brand"), 1u);
  EXPECT_EQ(unit_json(*read), text);  // written again byte for byte

  // The revision covers list order.
  c::LinkUnit two = unit;
  // Adds a second copy of the catalog under another path; swapping the two must change the
  // revision.
  two.catalogs.push_back(unit.catalogs[0]);
  two.catalogs[1].path = "other.ftl";
  c::LinkUnit swapped = two;
  std::swap(swapped.catalogs[0], swapped.catalogs[1]);
  EXPECT_NE(c::link_unit_revision(two.packages, two.catalogs).value(),
            c::link_unit_revision(swapped.packages, swapped.catalogs).value());
}

TEST(LinkUnit, LayoutMask) {
  // Letters, digits and symbols such as = $ ! become spaces, while parentheses, quotes,
  // backslashes and CR LF stay. Each multi-byte character becomes a fixed character of the same
  // byte length, so every offset and the line layout carry over while the authored text, bidi
  // control included, is dropped.
  EXPECT_EQ(c::mask_source_layout("a = NUMBER($n) \"q\\\"\"\r\n\xc3\xa0\xe2\x80\x8f\xf0\x9f\x98\x80!"),
            "          (  ) \" \\\"\"\r\n\xc3\xa9\xe2\x82\xac\xf0\x90\x80\x80 ");
  const std::string masked = c::mask_source_layout("x(y)");
  EXPECT_EQ(masked, " ( )");
}

TEST(LinkUnit, MissingCatalogInCache) {
  c::CatalogSpec spec;
  spec.path = "gone\n.ftl";
  // With an empty cache the lookup fails, and the path is quoted with its newline escaped.
  auto built = c::build_link_catalog(spec, {});
  ASSERT_FALSE(built.ok());
  EXPECT_STREQ(built.error().code, "I18N_LINK_UNIT_CACHE");
  EXPECT_EQ(built.error().message, "checked catalog \"gone\\n.ftl\" was not retained");
}

// Replaces the first match only. A missing match fails the test and leaves the text unchanged.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(LinkUnit, HostileTrees) {
  struct Case {
    const char* name;
    std::string from;
    std::string to;
    const char* error;
  };
  // Each case edits one [text, start, end] triple or one flag in the written JSON. The JSON stays
  // well formed, so the reader's tree validation must be the check that refuses it.
  const Case cases[] = {
      {"message id", "[\"hello\",", "[\"he lo\",", "invalid compiled Fluent identifier"},
      {"variable name", "[\"name\",", "[\"na}e\",", "invalid compiled Fluent identifier"},
      {"function name", "[\"NUMBER\",", "[\"NUM=ER\",", "invalid compiled Fluent identifier"},
      {"attribute", "[\"title\",", "[\"tit\\ne\",", "invalid compiled Fluent identifier"},
      {"number literal", "[\"42\",", "[\"4x\",", "invalid compiled Fluent number literal"},
      {"string literal quote", "[\"p\",", "[\"\\\"\",", "invalid compiled Fluent string literal"},
      {"string literal escape", "[\"p\",", "[\"\\\\\",", "invalid compiled Fluent string literal"},
      {"text brace", "[\"Hi \",", "[\"H{ \",", "invalid compiled Fluent text element"},
      {"text line break", "[\"Hi \",", "[\"H\\n \",", "invalid compiled Fluent text element"},
      {"no default variant", "\"default\":true", "\"default\":false", "invalid compiled Fluent pattern"},
  };
  const std::string good = unit_json(make_unit());
  ASSERT_TRUE(c::read_link_unit_json(good).ok());
  for (const Case& test : cases) {
    auto read = c::read_link_unit_json(replaced(good, test.from, test.to));
    ASSERT_FALSE(read.ok()) << test.name;
    const std::string message = c::link_unit_json_diagnostic(read.error()).message;
    EXPECT_EQ(message.rfind(std::string("invalid compiled link unit: ") + test.error + " at line 1 column ", 0), 0u)
        << test.name << ": " << message;
  }
  // A line that starts with "[", "*" or "." is no threat: the compiler writes that character
  // as a literal wherever a compiled line starts.
  for (const char* start : {"[\".wo\",", "[\"[wo\",", "[\"*wo\","}) {
    // "two" begins the second line of multi, so the new text begins a compiled line.
    EXPECT_TRUE(c::read_link_unit_json(replaced(good, "[\"two\",", start)).ok()) << start;
  }
}

TEST(LinkUnit, SlicesStayInsideTheLayout) {
  // "caf\xc3\xa9" is a text element at [ofs, ofs + 5); put a slice inside the character, or past the end.
  const std::string source = kSource;
  // This is the byte offset of the text element café, which is 5 bytes long because é takes two.
  const auto start = static_cast<uint32_t>(source.find("caf\xc3\xa9"));
  const std::string good = unit_json(make_unit());
  const std::string slice = "[\"caf\xc3\xa9\"," + std::to_string(start) + "," + std::to_string(start + 5) + "]";
  // start + 4 is the second byte of é. The length matches the text x, so only the layout check can
  // refuse it.
  const std::string into = "[\"x\"," + std::to_string(start + 4) + "," + std::to_string(start + 5) + "]";
  // This range is past the end of the source, again with a matching length of 5.
  const std::string past = "[\"caf\xc3\xa9\",5000,5005]";
  for (const std::string& bad : {into, past}) {
    auto read = c::read_link_unit_json(replaced(good, slice, bad));
    ASSERT_FALSE(read.ok()) << bad;
    EXPECT_EQ(read.error().message, "compiled Fluent source range outside the diagnostic layout") << bad;
  }
  // The reader's own range check: a triple whose length differs from its text.
  auto read = c::read_link_unit_json(replaced(good, slice, "[\"abc\",10,12]"));
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().message, "invalid compiled Fluent source range");
}

TEST(LinkUnit, BidiCheckOfLinkedCatalogs) {
  // The authored catalog stage refuses bidi controls; a unit can still carry one.
  const std::string good = unit_json(make_unit());
  const std::string source = kSource;
  // "-brand = " is 9 bytes, so this is the offset of B.
  const auto at = static_cast<uint32_t>(source.find("-brand = B") + 9);
  // B's one-byte triple becomes a three-byte bidi control, with its range widened to three bytes
  // to match.
  const std::string fixed = replaced(good, "[\"B\"," + std::to_string(at) + "," + std::to_string(at + 1) + "]",
                                     "[\"\xe2\x81\xa7\"," + std::to_string(at) + "," + std::to_string(at + 3) + "]");
  auto read = c::read_link_unit_json(fixed);
  // Reading does not refuse bidi controls; the separate check below does.
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  auto checked = c::check_link_catalog_bidi(read->catalogs[0]);
  ASSERT_FALSE(checked.ok());
  const auto& d = checked.error();
  EXPECT_STREQ(d.code, "I18N_BIDI_CONTROL_CATALOG");
  EXPECT_EQ(d.message, "compiled Fluent text contains a prohibited bidi-control character");
  EXPECT_EQ(d.message_id, "-brand");
  EXPECT_EQ(d.path, "app/en.ftl");
  EXPECT_EQ(d.start, at);
  EXPECT_EQ(d.line, 3u);
  EXPECT_EQ(d.column, 10u);
  // The unedited catalog passes.
  EXPECT_TRUE(c::check_link_catalog_bidi(make_unit().catalogs[0]).ok());
}

}  // namespace
