/*
 * Tests the format registry from JSON text to revision. `read_format_registry_json` parses text
 * into a FormatRegistrySpec. It takes each profile as an object or a positional array and fills in
 * omitted optional parts. `format_registry_json` writes the spec back in one canonical form, so
 * different spellings of the same registry give the same text. `validate_format_registry` checks
 * profile names and year ranges and returns the registry with a revision; for the empty registry
 * that revision is the SHA-256 hex of the canonical JSON. The helpers turn output or error into
 * one string so table rows compare directly.
 */
#include <gtest/gtest.h>

#include "i18n/format/registry.hpp"
#include "support/sha256.hpp"

#include <string>

using namespace velto::i18n::format;

namespace {

// The canonical empty registry: nine kind maps in a fixed order, all empty, with no whitespace.
// The canonical-JSON test checks it is 113 bytes.
constexpr const char kEmptyJson[] =
    R"({"number":{},"percent":{},"currency":{},"date":{},"time":{},"datetime":{},"relative_time":{},"list":{},"unit":{}})";

// "ok: <canonical JSON>" or the reader's error text.
std::string read(std::string_view text) {
  // Reader errors end with " at line L column C"; Reading cuts that off with `strip_position`, and
  // ReadingPositions keeps it.
  auto r = read_format_registry_json(text);
  if (!r) return r.error().to_string();
  // Writing can fail too, so its error is rendered the same way as a read error.
  auto json = format_registry_json(*r);
  return json ? "ok: " + *json : json.error().to_string();
}

std::string strip_position(std::string s) {
  size_t at = s.find(" at line ");
  // A message with no position comes back whole.
  return at == std::string::npos ? s : s.substr(0, at);
}

// The canonical JSON with one member replaced.
std::string canonical_with(std::string_view member, std::string_view value) {
  std::string out = kEmptyJson;
  std::string key = "\"";
  key.append(member);
  key += "\":";
  // Each kind key occurs once in kEmptyJson and its value is "{}", so the two replaced characters
  // are exactly that empty object.
  size_t at = out.find(key) + key.size();
  out.replace(at, 2, value);
  std::string result = "ok: ";
  result += out;
  return result;
}

// Returns the revision hex, or a prefixed error, so comparing two calls compares revisions or
// identical errors.
std::string revision(std::string_view text) {
  auto r = read_format_registry_json(text);
  if (!r) return "read error: " + r.error().to_string();
  // The spec is moved in because the read result is not used again.
  auto checked = validate_format_registry(std::move(*r));
  if (!checked) return "check error: " + checked.error().message;
  return checked->revision;
}

}  // namespace

TEST(FormatRegistry, Reading) {
  // One Reading row: input text and the expected canonical output or error text.
  struct Case {
    std::string text;
    std::string expected;  // without the position
  } cases[] = {
      {"{}", std::string("ok: ") + kEmptyJson},
      {"[]", std::string("ok: ") + kEmptyJson},
      {R"({"number":{"n":{}}})", canonical_with("number", R"({"n":{"input":{"notation":"decimal"}}})")},
      {R"({"number":{"n":[]}})", canonical_with("number", R"({"n":{"input":{"notation":"decimal"}}})")},
      {R"({"number":{"n":{"input":{}}}})", canonical_with("number", R"({"n":{"input":{"notation":"decimal"}}})")},
      {R"({"number":{"n":{"input":{"notation":{"decimal_or_scientific":null}}}}})",
       canonical_with("number", R"({"n":{"input":{"notation":"decimal_or_scientific"}}})")},
      {R"({"number":{"n":{"input":null}}})", "invalid type: null, expected struct NumberInputProfile"},
      {R"({"percent":{"p":{}}})", "missing field `input`"},
      {R"({"percent":{"p":{"input":{}}}})", "missing field `affix`"},
      {R"({"percent":{"p":[["omit"]]}})", canonical_with("percent", R"({"p":{"input":{"affix":"omit"}}})")},
      {R"({"percent":{"p":[]}})", "invalid length 0, expected struct PercentProfile with 1 element"},
      {R"({"date":{"d":{"length":"short","input":null}}})", canonical_with("date", R"({"d":{"length":"short","input":null}})")},
      {R"({"date":{"d":["short"]}})", canonical_with("date", R"({"d":{"length":"short","input":null}})")},
      {R"({"date":{"d":["short",null]}})", canonical_with("date", R"({"d":{"length":"short","input":null}})")},
      {R"({"date":{"d":{"length":"short","input":{"mode":"segments"}}}})",
       canonical_with("date", R"({"d":{"length":"short","input":{"mode":"segments","two_digit_year_start":null}}})")},
      {R"({"date":{"d":{"length":"short","input":{"mode":"strict_text","two_digit_year_start":1950}}}})",
       canonical_with("date", R"({"d":{"length":"short","input":{"mode":"strict_text","two_digit_year_start":1950}}})")},
      {R"({"date":{"d":[]}})", "invalid length 0, expected struct DateProfile with 2 elements"},
      {R"({"date":{"d":{"input":null}}})", "missing field `length`"},
      {R"({"date":{"d":{"length":"short","input":{"mode":"strict_text","two_digit_year_start":1.5}}}})",
       "invalid type: floating point `1.5`, expected i32"},
      {R"({"date":{"d":{"length":"short","input":{"mode":"strict_text","two_digit_year_start":2147483648}}}})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"date":{"d":{"length":"short","input":{"mode":"strict_text","two_digit_year_start":"1950"}}}})",
       "invalid type: string \"1950\", expected i32"},
      {R"({"date":{"d":{"length":"short","input":{"two_digit_year_start":5}}}})", "missing field `mode`"},
      {R"({"date":{"d":{"length":"short","input":[]}}})", "invalid length 0, expected struct DateInputProfile with 2 elements"},
      {R"({"time":{"t":{"length":"short","input":{"mode":"segments"}}}})",
       canonical_with("time", R"({"t":{"length":"short","input":{"mode":"segments"}}})")},
      {R"({"time":{"t":{"length":"short","input":{"mode":"segments","two_digit_year_start":1}}}})",
       "unknown field `two_digit_year_start`, expected `mode`"},
      {R"({"time":{"t":{"length":"short"},"t":{"length":"long"}}})",
       canonical_with("time", R"({"t":{"length":"long","input":null}})")},
      {R"({"datetime":{"x":{"time_zone_name":"none"}}})", "missing field `length`"},
      {R"({"datetime":{"x":["long"]}})", "invalid length 1, expected struct DateTimeProfile with 3 elements"},
      {R"({"datetime":{"x":["long","short"]}})",
       canonical_with("datetime", R"({"x":{"length":"long","time_zone_name":"short","input":null}})")},
      {R"({"datetime":{"x":["long","short",["segments",9900]]}})",
       canonical_with("datetime", R"({"x":{"length":"long","time_zone_name":"short","input":{"mode":"segments","two_digit_year_start":9900}}})")},
      {R"({"datetime":{"x":["long","short",null,1]}})", "trailing characters"},
      {R"({"currency":{"EUR":{}}})", canonical_with("currency", R"({"EUR":{}})")},
      {R"({"currency":{"EUR":[]}})", canonical_with("currency", R"({"EUR":{}})")},
      {R"({"currency":{"EUR":{"digits":2}}})", "unknown field `digits`, there are no fields"},
      {R"({"currency":{"EUR":[2]}})", "trailing characters"},
      {R"({"currency":{"EUR":null}})", "invalid type: null, expected struct EmptyProfile"},
      {R"({"relative_time":{"r":{"unit":"week"}}})", "unknown variant `week`, expected `day`"},
      {R"({"relative_time":{"r":["day"]}})", canonical_with("relative_time", R"({"r":{"unit":"day"}})")},
      {R"({"list":{"l":["and"]}})", "invalid length 1, expected struct ListProfile with 2 elements"},
      {R"({"list":{"l":{"kind":"xor","length":"wide"}}})", "unknown variant `xor`, expected `and` or `or`"},
      {R"({"list":{"l":{"kind":"or","length":"narrow"}}})", canonical_with("list", R"({"l":{"kind":"or","length":"narrow"}})")},
      {R"({"unit":{"u":{"width":"Long"}}})", "unknown variant `Long`, expected one of `long`, `short`, `narrow`"},
      {R"({"unit":{"u":{"width":{"long":null}}}})", canonical_with("unit", R"({"u":{"width":"long"}})")},
      {R"({"unit":{"u":{"width":5}}})", "expected value"},
      {R"({"date":{},"date":{}})", "duplicate field `date`"},
      {R"({"date":{"d":{"length":"short","input":null,"input":null}}})", "duplicate field `input`"},
      {R"({"date":null,"date":{}})", "invalid type: null, expected a map"},
      {R"({"dates":{}})",
       "unknown field `dates`, expected one of `number`, `percent`, `currency`, `date`, `time`, `datetime`, `relative_time`, `list`, `unit`"},
      {"null", "invalid type: null, expected struct FormatRegistrySpec"},
      {R"({"unit":{"b":{"width":"long"},"a":{"width":"short"},"B":{"width":"narrow"}}})",
       canonical_with("unit", R"({"B":{"width":"narrow"},"a":{"width":"short"},"b":{"width":"long"}})")},
      {R"({"currency":{"a b":{},"":{}}})", canonical_with("currency", R"({"":{},"a b":{}})")},
  };
  // The rows pin down several reader rules. "{}" and "[]" both read as empty. Omitted parts get
  // defaults, such as decimal notation and a null date input. A tag object like {"long":null}
  // equals the bare string. Arrays with too many elements fail with "trailing characters". A
  // repeated profile name keeps its last value, but a repeated struct field fails. Names come out
  // sorted by byte, so "B" comes before "a" and "" before "a b".
  for (const Case& c : cases) EXPECT_EQ(strip_position(read(c.text)), c.expected) << c.text;
}

TEST(FormatRegistry, ReadingPositions) {
  // Columns count from 1 on the line, and the error points at the closing quote of "Long", column
  // 28.
  EXPECT_EQ(read(R"({"unit":{"u":{"width":"Long"}}})"),
            "unknown variant `Long`, expected one of `long`, `short`, `narrow` at line 1 column 28");
  // After the newline the column starts again: the missing field is reported at the empty
  // profile's closing brace, column 19.
  EXPECT_EQ(read("{\n\"percent\": {\"p\": {}}}"), "missing field `input` at line 2 column 19");
  // registries skip nothing: a nested value fails at its first wrong type
  EXPECT_EQ(read(R"({"date":{"d":[[[[[[[[]]]]]]]]}})"),
            "expected value at line 1 column 15");
}

TEST(FormatRegistry, CanonicalJsonAndRevision) {
  auto empty = format_registry_json(FormatRegistrySpec{});
  ASSERT_TRUE(empty.ok());
  EXPECT_EQ(*empty, kEmptyJson);
  // Checks the byte length of the canonical empty form: 113.
  EXPECT_EQ(empty->size(), 113u);
  std::string empty_revision = velto::support::sha256_hex(kEmptyJson);
  // "{}", "[]" and " [ ] " all write as kEmptyJson, so each revision equals that text's SHA-256
  // hex.
  EXPECT_EQ(revision("{}"), empty_revision);
  EXPECT_EQ(revision("[]"), empty_revision);
  EXPECT_EQ(revision(" [ ] "), empty_revision);
  ASSERT_EQ(empty_revision.size(), 64u);
  // The revision is 64 lowercase hex characters.
  EXPECT_EQ(empty_revision.find_first_not_of("0123456789abcdef"), std::string::npos);

  // Same registry, different order, forms, words and whitespace: same revision.
  std::string a = R"({"unit":{"u":{"width":"long"}},"date":{"d":{"length":"short","input":{"mode":"strict_text","two_digit_year_start":1950}},"c":["long"]}})";
  // `b` reorders keys and uses arrays, tag objects and extra whitespace. The revision is taken
  // after canonical writing, so none of this changes it.
  std::string b = R"( { "date" : { "c" : { "length" : {"long":null} } , "d" : [ "short" , [ "strict_text" , 1950 ] ] } , "unit" : { "u" : [ {"long":null} ] } } )";
  EXPECT_EQ(revision(a), revision(b));
  EXPECT_EQ(revision(R"({"date":{"d":{"length":"short"}}})"),
            revision(R"({"date":{"d":{"length":"short","input":null}}})"));
  // A filled-in default and the same value written out give one revision.
  EXPECT_EQ(revision(R"({"number":{"n":{}}})"), revision(R"({"number":{"n":{"input":{"notation":"decimal"}}}})"));
  // The same name and default under another kind map changes the canonical JSON, so the revision
  // differs.
  EXPECT_NE(revision(R"({"number":{"n":{}}})"), revision(R"({"percent":{"n":{"input":{"affix":"omit"}}}})"));
}

TEST(FormatRegistry, Checks) {
  struct Case {
    std::string text;
    // The expected value is "ok", or the error code and message joined by ": ".
    std::string expected;  // "ok" or the diagnostic code and message
  } cases[] = {
      {R"({"currency":{"":{}}})",
       "I18N_FORMAT_PROFILE_NAME: currency format profile name \"\" must use only ASCII letters, digits, '-' and '_'"},
      {R"({"number":{"my profile":{}}})",
       "I18N_FORMAT_PROFILE_NAME: number format profile name \"my profile\" must use only ASCII letters, digits, '-' and '_'"},
      {R"({"relative_time":{"a.b":["day"]}})",
       "I18N_FORMAT_PROFILE_NAME: relative_time format profile name \"a.b\" must use only ASCII letters, digits, '-' and '_'"},
      {"{\"list\":{\"caf\\u00e9\":[\"and\",\"wide\"]}}",
       "I18N_FORMAT_PROFILE_NAME: list format profile name \"caf\xC3\xA9\" must use only ASCII letters, digits, '-' and '_'"},
      {"{\"unit\":{\"a\\tb\":[\"long\"]}}",
       "I18N_FORMAT_PROFILE_NAME: unit format profile name \"a\\tb\" must use only ASCII letters, digits, '-' and '_'"},
      {R"({"currency":{"Mixed-Case_09":{},"-":{}}})", "ok"},
      {R"({"date":{"d":["short",["strict_text",1]]},"datetime":{"d":["short","none",["segments",9900]]}})", "ok"},
      {R"({"date":{"d":["short",["strict_text",0]]}})",
       "I18N_FORMAT_PROFILE: date format profile \"d\" has two_digit_year_start outside 1 through 9900"},
      {R"({"date":{"d":["short",["strict_text",-5]]}})",
       "I18N_FORMAT_PROFILE: date format profile \"d\" has two_digit_year_start outside 1 through 9900"},
      {R"({"datetime":{"x":["short","none",["strict_text",9901]]}})",
       "I18N_FORMAT_PROFILE: datetime format profile \"x\" has two_digit_year_start outside 1 through 9900"},
      // the date map is checked before the datetime map, names before year starts
      {R"({"datetime":{"a":["short","none",["strict_text",0]]},"date":{"z":["short",["strict_text",0]]}})",
       "I18N_FORMAT_PROFILE: date format profile \"z\" has two_digit_year_start outside 1 through 9900"},
      {R"({"unit":{"bad name":["long"]},"date":{"d":["short",["strict_text",0]]}})",
       "I18N_FORMAT_PROFILE_NAME: unit format profile name \"bad name\" must use only ASCII letters, digits, '-' and '_'"},
      {R"({"time":{"t":["short",["segments"]]}})", "ok"},
  };
  // Every row must read; only the check may fail. When it passes, the checked registry must equal
  // what was read.
  for (const Case& c : cases) {
    auto registry = read_format_registry_json(c.text);
    ASSERT_TRUE(registry.ok()) << c.text << ": " << registry.error().to_string();
    // `*registry` is read again below to compare with the checked result.
    auto checked = validate_format_registry(*registry);
    std::string got = checked ? "ok" : std::string(checked.error().code) + ": " + checked.error().message;
    EXPECT_EQ(got, c.expected) << c.text;
    if (checked) {
      EXPECT_EQ(checked->registry, *registry);
    }
  }
}

TEST(FormatRegistry, CloneIsDeepAndEqual) {
  // The date profile has a positional input array, which reads as mode segments with year start
  // 1970.
  auto registry = read_format_registry_json(R"({"date":{"d":["short",["segments",1970]]},"list":{"l":["or","short"]}})");
  ASSERT_TRUE(registry.ok());
  FormatRegistrySpec copy = clone_format_registry(*registry);
  EXPECT_EQ(copy, *registry);
  // Changing the clone's year start leaves the original at 1970, so the optional input is not
  // shared between the two.
  copy.date["d"].input->two_digit_year_start = 2000;
  EXPECT_EQ(registry->date["d"].input->two_digit_year_start, 1970);
  // The message passes through unchanged under the I18N_FORMAT_PROFILE_JSON code, with no position
  // appended.
  auto diagnostic = format_registry_json_error({"string is not valid UTF-8", 0, 0});
  EXPECT_STREQ(diagnostic.code, "I18N_FORMAT_PROFILE_JSON");
  EXPECT_EQ(diagnostic.message, "string is not valid UTF-8");
}
