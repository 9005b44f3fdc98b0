/*
 * Tests for a JSON reader, writer and value parser. Most reader tests go through read_request,
 * which reads a request-shaped record by nesting read_record, read_seq, read_map and read_enum
 * callbacks, each keyed by a RecordShape whose mask marks the required fields. run_request and
 * run_value turn each outcome into "ok", the rewritten text, or the error string with its line and
 * column, so the tables can compare plain strings. Other tests call Reader and Writer directly for
 * integer limits, escapes, nesting depth, checkpoints, caller-raised errors and writer refusals.
 */
#include <gtest/gtest.h>

#include "small_stack.hpp"
#include "support/json.hpp"

#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace velto::support::json;

namespace {

// A request-shaped record family, to check record reading the way the formats use it.
struct Package {
  std::string name, source_locale;
  std::vector<std::string> exports;
};
struct Catalog {
  std::string path;
  int32_t precedence = 0;
  // Index into kMissingWords; read_enum overwrites it only when `missing_param_type` is present.
  size_t missing = 1;  // "warning"
};
struct Request {
  uint32_t schema_version = 0;
  std::vector<std::string> active_locales;
  std::map<std::string, std::vector<std::string>> fallbacks;
  std::vector<Package> packages;
  std::vector<Catalog> catalogs;
  std::optional<int32_t> year;
};

// Field order fixes both the index passed to the record callback and the position of each field
// when a record is given as an array.
constexpr std::string_view kRequestFields[] = {"schema_version", "active_locales", "fallbacks",
                                               "packages",       "catalogs",       "link_units",
                                               "formats"};
// The mask sets bit i for each required field i: 0b11011 requires schema_version, active_locales,
// packages and catalogs. That is why kMinimal, which leaves out fallbacks, link_units and formats,
// still reads.
constexpr RecordShape kRequest{"CompileRequest", kRequestFields, 0b11011};
constexpr std::string_view kPackageFields[] = {"name", "source_locale", "exports"};
// Only name and source_locale are required, so the array form ["app","en"] reads and leaves
// exports empty.
constexpr RecordShape kPackage{"PackageSpec", kPackageFields, 0b011};
constexpr std::string_view kCatalogFields[] = {"path", "precedence", "missing_param_type"};
constexpr RecordShape kCatalog{"CatalogSpec", kCatalogFields, 0b011};
constexpr std::string_view kStatsFields[] = {"parsed", "reused"};
// With Skip, a key outside the two fields is read past instead of failing. The tests show the
// skipped value is still syntax-checked and still counts toward the nesting limit.
constexpr RecordShape kStats{"CompileStats", kStatsFields, 0b11, UnknownKeys::Skip};
constexpr std::string_view kMissingWords[] = {"ignore", "warning", "error"};
constexpr std::string_view kYearFields[] = {"mode", "two_digit_year_start"};
// Only `mode` is required, so a one-element array [null] is a complete DateInputProfile.
constexpr RecordShape kYear{"DateInputProfile", kYearFields, 0b01};

// Each element is appended first and then read in place, so the vector grows by one per element.
// Earlier contents of `out` are kept.
bool read_strings(Reader& r, std::vector<std::string>& out) {
  return r.read_seq("a sequence", [&](Reader& r, size_t) {
    out.emplace_back();
    return r.read_string(out.back());
  });
}

// The callback receives the index of each field as it appears in kRequest. Cases 0 to 5 cover the
// first six fields; the default case covers index 6, `formats`.
bool read_request(Reader& r, Request& q) {
  return r.read_record(kRequest, [&](Reader& r, size_t field) {
    switch (field) {
      case 0: return r.read_u32(q.schema_version);
      case 1: return read_strings(r, q.active_locales);
      case 2:
        // The key view is copied before read_strings advances the reader, so the map owns its key
        // text. insert_or_assign lets a repeated key replace the earlier list, as
        // RecordValuesAndDefaults checks with "de".
        return r.read_map("a map", [&](Reader& r, std::string_view key) {
          std::vector<std::string> list;
          std::string k(key);
          if (!read_strings(r, list)) return false;
          q.fallbacks.insert_or_assign(std::move(k), std::move(list));
          return true;
        });
      case 3:
        return r.read_seq("a sequence", [&](Reader& r, size_t) {
          Package& p = q.packages.emplace_back();
          // kPackage has three fields, so any f other than 0 or 1 is 2, `exports`.
          return r.read_record(kPackage, [&](Reader& r, size_t f) {
            if (f == 0) return r.read_string(p.name);
            if (f == 1) return r.read_string(p.source_locale);
            return read_strings(r, p.exports);
          });
        });
      case 4:
        return r.read_seq("a sequence", [&](Reader& r, size_t) {
          Catalog& c = q.catalogs.emplace_back();
          // The third field is read as an enumeration, so "ignore", "warning" and "error" store 0,
          // 1 and 2.
          return r.read_record(kCatalog, [&](Reader& r, size_t f) {
            if (f == 0) return r.read_string(c.path);
            if (f == 1) return r.read_i32(c.precedence);
            return r.read_enum(kMissingWords, c.missing);
          });
        });
      case 5: {
        // A record whose unknown keys are skipped, and an optional i32.
        uint32_t a = 0, b = 0;
        // f is 0 or 1 here, because the Skip shape never reports unknown keys. The two counts are
        // read and then discarded.
        return r.read_record(kStats, [&](Reader& r, size_t f) { return r.read_u32(f ? b : a); });
      }
      default:
        return r.read_record(kYear, [&](Reader& r, size_t f) {
          // `mode` must be null here. Any other value fails inside read_null.
          if (f == 0) return r.read_null();
          // A null year leaves q.year empty; any other value must fit an i32.
          if (r.peek() == Token::Null) return r.read_null();
          int32_t v = 0;
          if (!r.read_i32(v)) return false;
          q.year = v;
          return true;
        });
    }
  });
}

// finish() is what rejects trailing characters after the record. `out` is assigned only on
// success, and then the whole Request is replaced, so earlier contents of a reused Request do not
// survive.
std::string run_request(std::string_view text, Request* out = nullptr) {
  Reader r(text);
  Request q;
  if (!read_request(r, q) || !r.finish()) return r.error().to_string();
  if (out) *out = std::move(q);
  return "ok";
}

// Parses any value and writes it back with the Writer. For compact input the result equals the
// input, so a table can expect either the same text or an error message.
std::string run_value(std::string_view text) {
  auto v = parse(text);
  if (!v) return v.error().to_string();
  std::string out;
  Writer w(out);
  write_value(w, *v);
  return w.ok() ? out : w.error().to_string();
}

// Holds just the four required fields. It is 72 bytes long, so a byte appended after it is column
// 73 and a byte after a space is column 74.
const std::string kMinimal = R"({"schema_version":1,"active_locales":["en"],"packages":[],"catalogs":[]})";

// Adds `members` after a 58-byte prefix and before the closing brace. The caller must supply
// `catalogs`, because the prefix lacks it. In the cases, "catalogs":[{"path":"a","precedence":
// ends at byte 95, so a value starts at column 96.
std::string with(std::string_view members) {
  return R"({"schema_version":1,"active_locales":["en"],"packages":[],)" + std::string(members) +
         "}";
}

// For example, nested(2) gives "[[]]".
std::string nested(size_t levels, char open = '[', char close = ']') {
  return std::string(levels, open) + std::string(levels, close);
}

}  // namespace

TEST(JsonReader, RecordMessagesAndPositions) {
  // An error column is the count of bytes consumed on the line. For example, 2147483648 occupies
  // bytes 96 to 105, so the error reports column 105. A missing field is reported at its record's
  // closing brace, as with column 58 for the request without catalogs and column 82 for
  // {"path":"a"}.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {kMinimal, "ok"},
      {R"({"schema_version":1,"active_locales":["en"],"packages":[]})",
       "missing field `catalogs` at line 1 column 58"},
      {R"({"locale")",
       "unknown field `locale`, expected one of `schema_version`, `active_locales`, `fallbacks`, "
       "`packages`, `catalogs`, `link_units`, `formats` at line 1 column 9"},
      // whitespace after the key is passed before the position is taken; lines count LFs
      {"{\n  \"locale\"  : 1}", "unknown field `locale`, expected one of `schema_version`, "
                               "`active_locales`, `fallbacks`, `packages`, `catalogs`, "
                               "`link_units`, `formats` at line 2 column 12"},
      {R"({"schema_version":1,"schema_version":null})", "duplicate field `schema_version` at line 1 column 36"},
      {R"([1, ["en"], {}, [], []])", "ok"},
      {R"([1, ["en"]])", "invalid length 3, expected struct CompileRequest with 7 elements at line 1 column 11"},
      {R"([1, ["en"], {}, [], [], {"parsed":1,"reused":2}, [null], 5])", "trailing characters at line 1 column 58"},
      {R"([])", "invalid length 0, expected struct CompileRequest with 7 elements at line 1 column 2"},
      {"null", "invalid type: null, expected struct CompileRequest at line 1 column 4"},
      {"\"x\\ty\"", "invalid type: string \"x\\ty\", expected struct CompileRequest at line 1 column 6"},
      {"5", "invalid type: integer `5`, expected struct CompileRequest at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected struct CompileRequest at line 1 column 4"},
      {with(R"("catalogs":[{"path":"a","precedence":-2147483648}])"), "ok"},
      {with(R"("catalogs":[{"path":"a","precedence":2147483648}])"),
       "invalid value: integer `2147483648`, expected i32 at line 1 column 105"},
      {with(R"("catalogs":[{"path":"a","precedence":-2147483649}])"),
       "invalid value: integer `-2147483649`, expected i32 at line 1 column 106"},
      {with(R"("catalogs":[{"path":"a","precedence":1.5}])"),
       "invalid type: floating point `1.5`, expected i32 at line 1 column 98"},
      {with(R"("catalogs":[{"path":"a","precedence":1e400}])"), "number out of range at line 1 column 100"},
      {with(R"("catalogs":[{"path":"a","precedence":"1"}])"),
       "invalid type: string \"1\", expected i32 at line 1 column 98"},
      {with(R"("catalogs":[{"path":"a","precedence":[1]}])"),
       "invalid type: sequence, expected i32 at line 1 column 95"},
      {with(R"("catalogs":[{"path":"a"}])"), "missing field `precedence` at line 1 column 82"},
      {with(R"("catalogs":[{"precedence":1}])"), "missing field `path` at line 1 column 86"},
      {with(R"("catalogs":[{"path":"a","precedence":1,"missing_param_type":{"ignore":null}}])"), "ok"},
      {with(R"("catalogs":[{"path":"a","precedence":1,"missing_param_type":"Ignore"}])"),
       "unknown variant `Ignore`, expected one of `ignore`, `warning`, `error` at line 1 column 126"},
      {with(R"("catalogs":[{"path":"a","precedence":1,"missing_param_type":{"ignore":null,"x":1}}])"),
       "expected value at line 1 column 132"},
      {with(R"("catalogs":[{"path":"a","precedence":1,"missing_param_type":{"ignore":1}}])"),
       "invalid type: integer `1`, expected unit at line 1 column 129"},
      {with(R"("catalogs":[{"path":"a","precedence":1,"missing_param_type":5}])"),
       "expected value at line 1 column 119"},
      {with(R"("catalogs":[["a"]])"), "invalid length 1, expected struct CatalogSpec with 3 elements at line 1 column 75"},
      {R"({"schema_version":4294967295,"active_locales":[],"packages":[],"catalogs":[]})", "ok"},
      {R"({"schema_version":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 28"},
      {R"({"schema_version":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 20"},
      {R"({"schema_version":18446744073709551616})",
       "invalid value: integer `18446744073709551616`, expected u32 at line 1 column 38"},
      {R"({"schema_version":-0,"active_locales":[],"packages":[],"catalogs":[]})", "ok"},
      {R"({"packages":[["app","en"]],"packages":1})", "duplicate field `packages` at line 1 column 37"},
      {R"({"packages":[["app"]]})", "invalid length 1, expected struct PackageSpec with 3 elements at line 1 column 20"},
      {R"({"packages":[{"name":"app","source_locale":"en","description":""}]})",
       "unknown field `description`, expected one of `name`, `source_locale`, `exports` at line 1 column 61"},
      // skipped unknown keys are still checked
      {with(R"("catalogs":[],"link_units":{"parsed":1,"reused":2,"extra":{"a":[1,2,{"b":null}]}})"), "ok"},
      {with(R"("catalogs":[],"link_units":{"parsed":1,"reused":2,"extra":[1,]})"), "trailing comma at line 1 column 120"},
      {with(R"("catalogs":[],"formats":{"mode":null,"two_digit_year_start":null})"), "ok"},
      {with(R"("catalogs":[],"formats":[null])"), "ok"},
      {with(R"("catalogs":[],"formats":{"two_digit_year_start":7})"), "missing field `mode` at line 1 column 108"},
      {with(R"("catalogs":[],"fallbacks":null)"), "invalid type: null, expected a map at line 1 column 88"},
      {kMinimal + " \n\t ", "ok"},
      {kMinimal + " x", "trailing characters at line 1 column 74"},
      {kMinimal + "}", "trailing characters at line 1 column 73"},
  };
  // Streaming the input into the failure message shows which case failed.
  for (const Case& c : cases) EXPECT_EQ(run_request(c.text), c.expected) << c.text;
}

TEST(JsonReader, RecordValuesAndDefaults) {
  Request q;
  // The second "de" replaces the first. The non-null two_digit_year_start becomes q.year while
  // mode stays null.
  ASSERT_EQ(run_request(with(R"("catalogs":[],"fallbacks":{"de":["en"],"de":["fr"]},"formats":{"mode":null,"two_digit_year_start":-7})"), &q), "ok");
  EXPECT_EQ(q.fallbacks.size(), 1u);
  EXPECT_EQ(q.fallbacks["de"], std::vector<std::string>{"fr"});
  EXPECT_EQ(q.year, -7);
  // Reuses q. The array form gives fields by position, and the missing optional third element of
  // the package leaves exports empty.
  ASSERT_EQ(run_request(R"([1, ["en"], {}, [["app", "en"]], [["a", 3]]])", &q), "ok");
  ASSERT_EQ(q.packages.size(), 1u);
  EXPECT_EQ(q.packages[0].source_locale, "en");
  EXPECT_TRUE(q.packages[0].exports.empty());
  ASSERT_EQ(q.catalogs.size(), 1u);
  EXPECT_EQ(q.catalogs[0].precedence, 3);
  EXPECT_EQ(q.catalogs[0].missing, 1u);  // the default stays
}

TEST(JsonReader, ViewWithoutData) {
  // A default string_view has no data and length zero. It fails like empty text, at column 0.
  auto r = velto::support::json::parse(std::string_view());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().to_string(), "EOF while parsing a value at line 1 column 0");
}

// Only LF ends a line (CR is white space); a column counts the bytes after the last LF, so
// each byte of a multi-byte character counts.
TEST(JsonReader, PositionsCountLinesAtLfAndColumnsInBytes) {
  const std::pair<std::string, std::string> cases[] = {
      {"[1\r2]", "expected `,` or `]` at line 1 column 4"},
      {"[1\n2]", "expected `,` or `]` at line 2 column 1"},
      {"[1\r\n2]", "expected `,` or `]` at line 2 column 1"},
      {"[\r\n\r\n1 2]", "expected `,` or `]` at line 3 column 3"},
      {"[\"\xC3\xA9\xE2\x82\xAC\" 2]", "expected `,` or `]` at line 1 column 10"},
      {"\n[\"\xC3\xA9\" x", "expected `,` or `]` at line 2 column 7"},
      {"[\n\"\xE2\x82\xAC\xE2\x82\xAC\"\n\xC3\xA9]", "expected `,` or `]` at line 3 column 1"},
      {"[1,\n", "EOF while parsing a value at line 2 column 0"},  // the end, after a LF
      {"[1,\r\n", "EOF while parsing a value at line 2 column 0"},
      {"\r\n", "EOF while parsing a value at line 2 column 0"},
      {"\xC3\xA9", "expected value at line 1 column 1"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(run_value(text), expected) << text;
}

TEST(JsonReader, SyntaxMessages) {
  // The cases show that a byte-order mark, comments, NaN, a leading + and leading zeros are
  // refused. An incomplete literal such as "nul" reports end of input rather than a bad ident.
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"\n\n", "EOF while parsing a value at line 3 column 0"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1", "EOF while parsing a list at line 1 column 2"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"x", "expected value at line 1 column 1"},
      {"[1] [2]", "trailing characters at line 1 column 5"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulL", "expected ident at line 1 column 4"},
      {"tru", "EOF while parsing a value at line 1 column 3"},
      {"01", "invalid number at line 1 column 2"},
      {"-", "invalid number at line 1 column 1"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e", "invalid number at line 1 column 2"},
      {"1e+x", "invalid number at line 1 column 4"},
      {"+1", "expected value at line 1 column 1"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"a\\x\"", "invalid escape at line 1 column 4"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud83d\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud83dx\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"\\ud83d\\n\"", "unexpected end of hex escape at line 1 column 9"},
      {"\"\\ud83d\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud83d\\ud83d\"", "lone leading surrogate in hex escape at line 1 column 13"},
      {"\"\\ud83d", "EOF while parsing a string at line 1 column 7"},
      {"\"\xC3\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xED\xA0\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xC0\xAF\"", "invalid unicode code point at line 1 column 2"},
      {"\"\xF4\x90\x80\x80\"", "invalid unicode code point at line 1 column 2"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"[1, // c\n2]", "expected value at line 1 column 5"},
      {"NaN", "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) EXPECT_EQ(run_value(c.text), c.expected) << c.text;
}

TEST(JsonReader, StringsAndEscapes) {
  struct Case {
    std::string text;
    std::string decoded;
  } cases[] = {
      {R"("")", ""},
      {R"("plain text that is longer than sixteen bytes")", "plain text that is longer than sixteen bytes"},
      {R"("\"\\\/\b\f\n\r\t")", "\"\\/\b\f\n\r\t"},
      {R"("\u00e9\u00E9")", "\xC3\xA9\xC3\xA9"},
      {R"("\u0000")", std::string(1, '\0')},
      {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
      {R"("\uD83D\uDE00 tail")", "\xF0\x9F\x98\x80 tail"},
      {R"("\uffff")", "\xEF\xBF\xBF"},
      {"\"h\xC3\xA9llo \xE2\x80\xA8 \xF0\x9F\x98\x80 \x7F\"", "h\xC3\xA9llo \xE2\x80\xA8 \xF0\x9F\x98\x80 \x7F"},
      {R"("escape after a long plain run of bytes\n")", "escape after a long plain run of bytes\n"},
  };
  for (const Case& c : cases) {
    Reader r(c.text);
    std::string s;
    // finish() confirms the string was the whole input. The error is streamed only to explain a
    // failure.
    EXPECT_TRUE(r.read_string(s) && r.finish()) << c.text << ": " << r.error().to_string();
    EXPECT_EQ(s, c.decoded) << c.text;
  }
}

TEST(JsonReader, NestingLimit) {
  // 127 levels read; the 128th fails at its bracket, in every reading path.
  EXPECT_EQ(run_value(nested(127)), nested(127));
  // The 128th bracket is byte 128, so the error falls there.
  EXPECT_EQ(run_value(nested(128)), "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(run_value(std::string(127, '[') + "{" ), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  // Each `{"a":` is 5 bytes, so the 128th object opens at byte 127 × 5 + 1 = 636.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(run_value(objects), "recursion limit exceeded at line 1 column 636");
  // a skipped value counts its levels as well, from the depth it starts at
  std::string deep_skip = with(R"("catalogs":[],"link_units":{"parsed":1,"reused":2,"x":)") ;
  // Drops the closing brace that with() adds, so the skipped value "x" can be appended before the
  // braces are closed again.
  deep_skip.pop_back();
  // The request object and link_units take two levels, so 125 more reach 127. With 126, the last
  // bracket is byte 238 and the depth would be 128.
  EXPECT_EQ(run_request(deep_skip + nested(125) + "}}"), "ok");
  EXPECT_EQ(run_request(deep_skip + nested(126) + "}}"), "recursion limit exceeded at line 1 column 238");
  // far past the limit, and the deepest allowed nesting, on a 256 KiB thread stack
  std::string hostile = std::string(1 << 20, '['), deepest = nested(127);
  std::string hostile_result, deepest_result;
  // Both inputs are read inside the small-stack thread. Their results are copied out and checked
  // on the test thread.
  velto::testing::run_on_small_stack([&] {
    hostile_result = run_value(hostile);
    deepest_result = run_value(deepest);
  });
  EXPECT_EQ(hostile_result, "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(deepest_result, deepest);
}

TEST(JsonReader, IntegersAtTheirEdges) {
  struct Case {
    std::string text;
    std::string u32, i32, u64, i64;
  } cases[] = {
      {"0", "0", "0", "0", "0"},
      {"-0", "0", "0", "0", "0"},
      {"4294967295", "4294967295", "invalid value: integer `4294967295`, expected i32", "4294967295", "4294967295"},
      {"2147483647", "2147483647", "2147483647", "2147483647", "2147483647"},
      {"-2147483648", "invalid value: integer `-2147483648`, expected u32", "-2147483648",
       "invalid value: integer `-2147483648`, expected u64", "-2147483648"},
      {"18446744073709551615", "invalid value: integer `18446744073709551615`, expected u32",
       "invalid value: integer `18446744073709551615`, expected i32", "18446744073709551615",
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u32",
       "invalid value: integer `-9223372036854775808`, expected i32",
       "invalid value: integer `-9223372036854775808`, expected u64", "-9223372036854775808"},
      {"-9223372036854775809", "invalid value: integer `-9223372036854775809`, expected u32",
       "invalid value: integer `-9223372036854775809`, expected i32",
       "invalid value: integer `-9223372036854775809`, expected u64",
       "invalid value: integer `-9223372036854775809`, expected i64"},
      {"1e2", "invalid type: floating point `100.0`, expected u32", "invalid type: floating point `100.0`, expected i32",
       "invalid type: floating point `100.0`, expected u64", "invalid type: floating point `100.0`, expected i64"},
      {"-0.0", "invalid type: floating point `-0.0`, expected u32", "invalid type: floating point `-0.0`, expected i32",
       "invalid type: floating point `-0.0`, expected u64", "invalid type: floating point `-0.0`, expected i64"},
  };
  // Removes the position suffix, so one expected message serves all four integer widths.
  auto strip = [](std::string s) {
    size_t at = s.find(" at line ");
    return at == std::string::npos ? s : s.substr(0, at);
  };
  // The method pointer selects the width. `value` is the lambda's own copy, which the read fills
  // and to_string prints on success.
  auto read = [&](const std::string& text, auto value, auto method) {
    Reader r(text);
    return (r.*method)(value) ? std::to_string(value) : strip(r.error().to_string());
  };
  for (const Case& c : cases) {
    // -0 reads as 0 in every width, while 1e2 and -0.0 are floats and are refused by every integer
    // read.
    EXPECT_EQ(read(c.text, uint32_t{}, &Reader::read_u32), c.u32) << c.text;
    EXPECT_EQ(read(c.text, int32_t{}, &Reader::read_i32), c.i32) << c.text;
    EXPECT_EQ(read(c.text, uint64_t{}, &Reader::read_u64), c.u64) << c.text;
    EXPECT_EQ(read(c.text, int64_t{}, &Reader::read_i64), c.i64) << c.text;
  }
}

TEST(JsonReader, FloatDescriptions) {
  struct Case {
    double value;
    std::string text;
  } cases[] = {{1.5, "1.5"},         {100.0, "100.0"},  {-0.0, "-0.0"},        {0.1, "0.1"},
               {1e-7, "0.0000001"}, {1e21, "1000000000000000000000.0"},   {-2.5e-3, "-0.0025"},
               {123456.789, "123456.789"}};
  // float_text writes plain decimal with no exponent, and adds ".0" to integral values.
  for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.text);
  // 1e300 comes out as a 1 followed by 300 zeros, so the expected string is 301 digits and then
  // ".0".
  std::string big(301, '0');
  big[0] = '1';
  EXPECT_EQ(float_text(1e300), big + ".0");
}

TEST(JsonReader, EnumerationsAndLookAhead) {
  constexpr std::string_view kWords[] = {"long", "short", "narrow"};
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"("short")", "1"},
      {R"({"narrow":null})", "2"},
      {R"( { "long" : null } )", "0"},
      {R"("Long")", "unknown variant `Long`, expected one of `long`, `short`, `narrow` at line 1 column 6"},
      {R"({"Long":null})", "unknown variant `Long`, expected one of `long`, `short`, `narrow` at line 1 column 7"},
      {R"({})", "expected value at line 1 column 2"},
      {R"({"long"})", "expected `:` at line 1 column 8"},
      {R"({"long":null)", "EOF while parsing an object at line 1 column 12"},
      {R"(["long"])", "expected value at line 1 column 1"},
      {"", "EOF while parsing a value at line 1 column 0"},
  };
  for (const Case& c : cases) {
    Reader r(c.text);
    // 99 is outside the three words, so a case that fails cannot pass by accident.
    size_t index = 99;
    // read_enum takes either a bare string or an object with one word key whose value is null. The
    // index is the word's position in kWords.
    EXPECT_EQ(r.read_enum(kWords, index) && r.finish() ? std::to_string(index) : r.error().to_string(),
              c.expected)
        << c.text;
  }
  constexpr std::string_view kOne[] = {"day"};
  Reader r(R"("week")");
  size_t index;
  EXPECT_FALSE(r.read_enum(kOne, index));
  // `message` holds the text without the position. With a single word, the wording becomes
  // "expected `day`" instead of a list.
  EXPECT_EQ(r.error().message, "unknown variant `week`, expected `day`");

  // A tagged union: find the tag, return, read the fields.
  Reader t(R"({"value":7,"type":"Number"})");
  // The checkpoint is taken before the object is opened, so restore rewinds to the start of the
  // whole value.
  Reader::Checkpoint start = t.save();
  std::string type;
  std::string_view key;
  ASSERT_TRUE(t.begin_object("a map"));
  while (t.next_key(key)) {
    if (key == "type") {
      ASSERT_TRUE(t.read_string(type));
      break;
    }
    // Keys before "type" have values that must be skipped to reach the next key.
    ASSERT_TRUE(t.skip_value());
  }
  EXPECT_EQ(type, "Number");
  // After the rewind, read_record reads the whole object again, including the key the scan already
  // passed.
  t.restore(start);
  uint32_t value = 0;
  constexpr std::string_view kNumberFields[] = {"type", "value"};
  // The tag was found in the scan, so the record skips the "type" field and reads only "value".
  ASSERT_TRUE(t.read_record({"Number", kNumberFields, 0b11}, [&](Reader& r, size_t f) {
    return f == 0 ? r.skip_value() : r.read_u32(value);
  }));
  EXPECT_TRUE(t.finish());
  EXPECT_EQ(value, 7u);
}

TEST(JsonReader, CallerErrorsAndTuples) {
  // A [text, start, end] triple with its own checks.
  auto triple = [](std::string_view text) {
    Reader r(text);
    std::string s;
    uint32_t start = 0, end = 0;
    size_t n = 0;
    // The description passed here appears in the type error. For {"a":1}, the error is "invalid
    // type: map" at column 0.
    if (!r.begin_array("a tuple of size 3")) return r.error().to_string();
    while (r.next_element()) {
      // A fourth element gives ok false without a reader failure. The next line turns that into a
      // trailing-characters error.
      bool ok = n == 0 ? r.read_string(s) : n == 1 ? r.read_u32(start) : n == 2 ? r.read_u32(end) : false;
      if (!ok && !r.failed()) r.fail_in_container("trailing characters");
      if (!ok) return r.error().to_string();
      ++n;
    }
    // next_element can end the loop by failing, for example on bad syntax between elements, so
    // failure is checked before the count.
    if (r.failed()) return r.error().to_string();
    if (n < 3) {
      // For ["ab",3], the loop ends at the closing bracket, byte 8, which is where the length
      // error is reported.
      r.fail_in_container(invalid_length_message(n, "a tuple of size 3"));
      return r.error().to_string();
    }
    // end < start is tested first, so the unsigned subtraction never wraps. For 3 and 4, 4 - 3 = 1
    // differs from the size 2 of "ab".
    if (end < start || end - start != s.size()) {
      // Closing the array first places the caller's error after the bracket, at column 10.
      r.end_array();
      r.fail("invalid compiled Fluent source range");
      return r.error().to_string();
    }
    return r.end_array() && r.finish() ? std::string("ok") : r.error().to_string();
  };
  EXPECT_EQ(triple(R"(["ab",3,5])"), "ok");
  EXPECT_EQ(triple(R"(["ab",3])"), "invalid length 2, expected a tuple of size 3 at line 1 column 8");
  EXPECT_EQ(triple(R"(["ab",3,4])"), "invalid compiled Fluent source range at line 1 column 10");
  EXPECT_EQ(triple(R"({"a":1})"), "invalid type: map, expected a tuple of size 3 at line 1 column 0");
}

TEST(JsonReader, RefusesHugeInput) {
  // The view's data is never meant to be read. The Reader refuses the input at construction from
  // its length alone.
  std::string_view huge(static_cast<const char*>(nullptr) + 1, size_t{1} << 33);
  // The size needs a 64-bit size_t. Elsewhere the test is skipped.
  if (sizeof(size_t) < 8) GTEST_SKIP();
  Reader r(huge);
  EXPECT_TRUE(r.failed());
  // 8589934592 is 2^33. The accepted maximum is 2^32 - 1 bytes.
  EXPECT_EQ(r.error().to_string(), "JSON text is too long: 8589934592 bytes (at most 4294967295 are accepted)");
  // A reader that failed on construction keeps failing on later reads.
  EXPECT_FALSE(r.skip_value());
}

TEST(JsonWriter, CompactFormAndEscaping) {
  std::string out;
  Writer w(out);
  w.begin_object();
  w.key("code");
  w.string("I18N_X");
  w.key("text");
  w.string("q\" b\\ \b\t\n\f\r \x01\x1f / \x7F \xE2\x80\xA8 \xE2\x80\x8F \xC3\xA9");
  w.key("n");
  w.null();
  w.key("list");
  w.begin_array();
  w.u64(0);
  w.i64(-42);
  w.u64(18446744073709551615ull);
  w.boolean(true);
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.end_array();
  w.end_object();
  ASSERT_TRUE(w.ok());
  EXPECT_EQ(out,
            "{\"code\":\"I18N_X\",\"text\":\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f / \x7F "
            "\xE2\x80\xA8 \xE2\x80\x8F \xC3\xA9\",\"n\":null,\"list\":[0,-42,18446744073709551615,"
            "true,{},[]]}");
  // what the writer writes, the reader reads back to the same bytes
  EXPECT_EQ(run_value(out), out);
}

TEST(JsonWriter, RefusesWhatTheReaderWouldRefuse) {
  {
    std::string out;
    Writer w(out);
    // The writer allows the same 127 levels as the reader; the 128th begin_array sets the error.
    for (int i = 0; i < 127; ++i) w.begin_array();
    EXPECT_TRUE(w.ok());
    w.begin_array();
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.error().to_string(), "recursion limit exceeded");
  }
  for (std::string_view bad : {std::string_view("\xC3"), std::string_view("\xED\xA0\x80"),
                               std::string_view("a\xFF")}) {
    std::string out;
    Writer w(out);
    w.string(bad);
    EXPECT_EQ(w.error().to_string(), "string is not valid UTF-8");
    std::string lossy;
    // The lossy variant accepts the same bad bytes that string() refuses, and the tests require
    // its output to parse.
    append_string_lossy(lossy, bad);
    EXPECT_TRUE(parse(lossy).ok()) << lossy;
  }
  std::string out;
  Writer w(out);
  // number_literal takes literal text and refuses "01", as the reader does.
  w.number_literal("01");
  EXPECT_EQ(w.error().message, "invalid number");
}

TEST(JsonValue, KeepsOrderDuplicatesAndLiterals) {
  // A parsed value keeps member order, duplicate keys and the literal spelling of numbers. Only
  // the whitespace between tokens is lost.
  EXPECT_EQ(run_value(R"( {"b":1, "a":[true,false,null,-0,1.50e+3], "b":{"":""}} )"),
            R"({"b":1,"a":[true,false,null,-0,1.50e+3],"b":{"":""}})");
  auto v = parse(R"({"k": "\u00e9"})");
  ASSERT_TRUE(v.ok());
  ASSERT_EQ(v->members.size(), 1u);
  EXPECT_EQ(v->members[0].value.text, "\xC3\xA9");
  // `text` holds the decoded string, while offset 6 is the zero-based byte of its opening quote in
  // the input.
  EXPECT_EQ(v->members[0].value.offset, 6u);
}
