/*
 * Tests read_compile_request, which parses compile request JSON into a CompileRequest, and
 * request_json_diagnostic, which turns a read error into an I18N_REQUEST_JSON diagnostic whose
 * message ends with the line and column. The cases pin which fields are required or optional, the
 * positional array forms of the request and of its nested catalogs, packages and link units,
 * integer ranges, duplicate and unknown fields, trailing text and string escapes. error_of and
 * read_ok each fail the test when the read goes the other way.
 */
#include "i18n/compiler/request.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;

namespace {

std::string error_of(std::string_view text) {
  auto r = c::read_compile_request(text);
  EXPECT_FALSE(r.ok()) << text;
  if (r.ok()) return "";
  // The message is the reader error with "invalid compile request: " in front.
  return c::request_json_diagnostic(r.error()).message;
}

c::CompileRequest read_ok(std::string_view text) {
  auto r = c::read_compile_request(text);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().to_string());
  // On failure a default request comes back, so later field checks fail instead of touching an
  // error result.
  return r.ok() ? std::move(r).value() : c::CompileRequest{};
}

// The four fields every request must have; fallbacks, link_units and formats may be left out, as
// Minimal shows.
const char* kMinimal = R"({"schema_version":1,"active_locales":["en"],"packages":[],"catalogs":[]})";

}  // namespace

TEST(Request, Minimal) {
  auto r = read_ok(kMinimal);
  EXPECT_EQ(r.schema_version, 1u);
  EXPECT_EQ(r.active_locales, std::vector<std::string>{"en"});
  EXPECT_TRUE(r.fallbacks.empty());
  EXPECT_TRUE(r.link_units.empty());
  EXPECT_EQ(r.formats, velto::i18n::format::FormatRegistrySpec{});
}

TEST(Request, Full) {
  // Whitespace around the document is allowed.
  auto r = read_ok(R"( {"schema_version":1,"active_locales":["en","de"],"fallbacks":{"de":["en"]},
    "packages":[{"name":"app","source_locale":"en","exports":["hello"]},{"name":"lib","source_locale":"en"}],
    "catalogs":[{"path":"app/en.ftl","package":"app","layer":"base","precedence":-5,"locale":"en",
                 "source":"hello = Hi\n"},
                ["p","app","l",3,"de","x = y","error"]],
    "link_units":[{"artifact_json":"{}","layer":"vendor","precedence":7}],
    "formats":{"number":{"n":{}}}} )");
  ASSERT_EQ(r.packages.size(), 2u);
  EXPECT_EQ(r.packages[0].exports, std::vector<std::string>{"hello"});
  EXPECT_TRUE(r.packages[1].exports.empty());
  ASSERT_EQ(r.catalogs.size(), 2u);
  EXPECT_EQ(r.catalogs[0].precedence, -5);
  // An object-form catalog without missing_param_type gets Warning, and its positions default to
  // empty.
  EXPECT_EQ(r.catalogs[0].missing_param_type, c::MissingParamType::Warning);
  EXPECT_TRUE(r.catalogs[0].positions.empty());
  // The array-form catalog gives seven values in order: path, package, layer, precedence, locale,
  // source and the missing_param_type word.
  EXPECT_EQ(r.catalogs[1].path, "p");
  EXPECT_EQ(r.catalogs[1].precedence, 3);
  EXPECT_EQ(r.catalogs[1].missing_param_type, c::MissingParamType::Error);
  ASSERT_EQ(r.link_units.size(), 1u);
  EXPECT_EQ(r.link_units[0].artifact_json, "{}");
  EXPECT_EQ(r.link_units[0].precedence, 7);
  EXPECT_EQ(r.fallbacks.at("de"), std::vector<std::string>{"en"});
  EXPECT_EQ(r.formats.number.size(), 1u);
}

TEST(Request, PartExamples) {
  std::string missing = R"({"schema_version":1,"active_locales":["en"],"packages":[]})";
  // The text is 58 bytes, and the missing catalogs field is reported at column 58, its final "}".
  ASSERT_EQ(missing.size(), 58u);
  EXPECT_EQ(error_of(missing), "invalid compile request: missing field `catalogs` at line 1 column 58");
  // "{\"locale\"" is nine bytes, so the unknown field is reported at the end of its key.
  EXPECT_EQ(error_of(R"({"locale":1})"),
            "invalid compile request: unknown field `locale`, expected one of `schema_version`, `active_locales`, "
            "`fallbacks`, `packages`, `catalogs`, `link_units`, `formats` at line 1 column 9");
  auto d = c::request_json_diagnostic(c::read_compile_request("").error());
  EXPECT_STREQ(d.code, "I18N_REQUEST_JSON");
  EXPECT_EQ(d.message, "invalid compile request: EOF while parsing a value at line 1 column 0");
  // The diagnostic carries no path, offset, line or message id; the position lives only in the
  // message.
  EXPECT_FALSE(d.path || d.start || d.line || d.message_id);
  EXPECT_TRUE(d.related.empty());
  // Empty text reports column 0; three spaces report column 3.
  EXPECT_EQ(error_of("   "), "invalid compile request: EOF while parsing a value at line 1 column 3");
}

TEST(Request, FormatsNullRejected) {
  // An explicit null for formats is refused rather than taken as absent; column 82 is the last
  // byte of null.
  EXPECT_EQ(error_of(R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[],"formats":null})"),
            "invalid compile request: invalid type: null, expected struct FormatRegistrySpec at line 1 column 82");
}

TEST(Request, MissingParamTypeWords) {
  auto r = read_ok(R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[
      {"path":"a","package":"p","layer":"l","precedence":0,"locale":"en","source":"","missing_param_type":{"ignore":null}}]})");
  ASSERT_EQ(r.catalogs.size(), 1u);
  EXPECT_EQ(r.catalogs[0].missing_param_type, c::MissingParamType::Ignore);
  std::string bad = error_of(R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[
      {"path":"a","package":"p","layer":"l","precedence":0,"locale":"en","source":"","missing_param_type":"Ignore"}]})");
  // Words match case-sensitively, so "Ignore" fails, and the message lists the three accepted
  // words.
  EXPECT_EQ(bad.rfind("invalid compile request: unknown variant `Ignore`, expected one of `ignore`, `warning`, `error` at", 0), 0u) << bad;
  EXPECT_EQ(c::word(c::MissingParamType::Warning), "warning");
}

TEST(Request, IntegerRanges) {
  auto with_precedence = [](std::string p) {
    return R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[{"path":"a","package":"p","layer":"l","precedence":)" +
           p + R"(,"locale":"en","source":""}]})";
  };
  // precedence is signed 32-bit: INT32_MIN reads, while 2147483648 (INT32_MAX + 1) and any
  // fraction are refused.
  EXPECT_EQ(read_ok(with_precedence("-2147483648")).catalogs[0].precedence, INT32_MIN);
  std::string e = error_of(with_precedence("2147483648"));
  EXPECT_NE(e.find("invalid value: integer `2147483648`, expected i32"), std::string::npos) << e;
  e = error_of(with_precedence("1.5"));
  EXPECT_NE(e.find("invalid type: floating point `1.5`, expected i32"), std::string::npos) << e;
  e = error_of(R"({"schema_version":-1})");
  // "{\"schema_version\":-1" is 20 bytes, so the column points at the end of the bad number.
  EXPECT_EQ(e, "invalid compile request: invalid value: integer `-1`, expected u32 at line 1 column 20");
  // schema_version is unsigned 32-bit, so 4294967295 is the largest value accepted.
  EXPECT_EQ(read_ok(R"({"schema_version":4294967295,"active_locales":[],"packages":[],"catalogs":[]})").schema_version,
            4294967295u);
}

TEST(Request, ArrayForm) {
  // The array form gives fields in declared order; five values are enough, with link_units and
  // formats left at their defaults.
  auto r = read_ok(R"([1, ["en"], {}, [], []])");
  EXPECT_EQ(r.schema_version, 1u);
  EXPECT_EQ(r.active_locales, std::vector<std::string>{"en"});
  EXPECT_EQ(error_of(R"([1, ["en"]])"),
            "invalid compile request: invalid length 3, expected struct CompileRequest with 7 elements at line 1 column 11");
  EXPECT_EQ(error_of(R"([1])"),
            "invalid compile request: invalid length 1, expected struct CompileRequest with 7 elements at line 1 column 3");
}

TEST(Request, RepeatedFallbackKeepsLater) {
  auto r = read_ok(R"({"schema_version":1,"active_locales":[],"fallbacks":{"de":["en"],"de":["fr"]},"packages":[],"catalogs":[]})");
  // A repeated map key keeps the later value, while a repeated struct field, in the next test, is
  // an error.
  EXPECT_EQ(r.fallbacks.size(), 1u);
  EXPECT_EQ(r.fallbacks.at("de"), std::vector<std::string>{"fr"});
}

TEST(Request, RepeatedAndUnknownFields) {
  std::string e = error_of(R"({"schema_version":1,"schema_version":1})");
  // The second key ends at byte 36, where the duplicate is reported.
  EXPECT_EQ(e, "invalid compile request: duplicate field `schema_version` at line 1 column 36");
  e = error_of(R"({"schema_version":1,"active_locales":[],"packages":[{"name":"a","source_locale":"en","x":1}],"catalogs":[]})");
  // Nested objects refuse unknown fields too and list their own field names.
  EXPECT_NE(e.find("unknown field `x`, expected one of `name`, `source_locale`, `exports`"), std::string::npos) << e;
  e = error_of(R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[],"link_units":[{"artifact_json":""}]})");
  // A link unit object needs layer as well as artifact_json.
  EXPECT_NE(e.find("missing field `layer`"), std::string::npos) << e;
  e = error_of(R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[["a"]]})");
  // Each nested array form needs all its elements: seven for a catalog, three for a link unit or a
  // package.
  EXPECT_NE(e.find("invalid length 1, expected struct CatalogSpec with 7 elements"), std::string::npos) << e;
  e = error_of(R"({"schema_version":1,"active_locales":[],"packages":[],"catalogs":[],"link_units":[[""]]})");
  EXPECT_NE(e.find("invalid length 1, expected struct LinkUnitInput with 3 elements"), std::string::npos) << e;
  e = error_of(R"({"schema_version":1,"active_locales":[],"packages":[["a"]],"catalogs":[]})");
  EXPECT_NE(e.find("invalid length 1, expected struct PackageSpec with 3 elements"), std::string::npos) << e;
  e = error_of(R"(5)");
  // A top level that is neither object nor array is refused at column 1.
  EXPECT_EQ(e, "invalid compile request: invalid type: integer `5`, expected struct CompileRequest at line 1 column 1");
}

TEST(Request, TrailingCharacters) {
  std::string e = error_of(std::string(kMinimal) + " x");
  EXPECT_EQ(e.rfind("invalid compile request: trailing characters at line 1 column", 0), 0u) << e;
  // Trailing whitespace, newline, tab and carriage return included, is allowed.
  read_ok(std::string(kMinimal) + " \n\t\r");
}

TEST(Request, LoneSurrogateRefused) {
  std::string e = error_of(R"({"schema_version":1,"active_locales":["\ud800"],"packages":[],"catalogs":[]})");
  // A high surrogate escape with no low surrogate after it is refused, reported at column 46, the
  // quote right after the escape.
  EXPECT_EQ(e.rfind("invalid compile request: unexpected end of hex escape at line 1 column 46", 0), 0u) << e;
}

TEST(Request, PackageWriter) {
  std::string out;
  velto::support::json::Writer w(out);
  c::write_package_spec(w, {"app", "en", {"a", "b"}});
  // Fields are written as name, source_locale, then exports as an array.
  EXPECT_EQ(out, R"({"name":"app","source_locale":"en","exports":["a","b"]})");
}
