/*
 * Tests resolve_catalog_message, write_message_resolution and the tagged-argument reader and
 * writer against two catalogs built once per process: sample(), loaded from sample_text(), and
 * typed(), which appends messages covering each declared source type to the English artifact.
 * Arguments are a JSON object whose values are tagged type and value pairs, written as objects by
 * arg or as two-element arrays. Success cases check the text, the requested and selected locale
 * and the fallback flag. Failure cases check the exact code and message, and show which check
 * fires first when several apply. A last group edits loaded catalogs and rebuilds their output
 * index to reach the guards for manifests that point at a missing bundle, message or value.
 */
#include "i18n/catalog/resolve.hpp"

#include "fixture.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace cat = velto::i18n::catalog;
using namespace velto::test::catalog;

namespace {

// Expected texts wrap each VELTO_TEXT argument value between kFsi and kPdi, while SLOT values
// appear bare, as in the rich and args cases below.
const std::string kFsi = "\xE2\x81\xA8";
const std::string kPdi = "\xE2\x81\xA9";

// Records a test failure with the loader's message when the artifact is rejected, and returns an
// empty LoadedCatalog so the calling test goes on and fails on its own assertions instead of
// crashing here.
cat::LoadedCatalog load(const std::string& text) {
  auto loaded = cat::load_compiled_artifact(text);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().message);
  return loaded.ok() ? std::move(*loaded) : cat::LoadedCatalog{};
}

const cat::LoadedCatalog& sample() {
  // A function-local static, so the artifact is parsed once and shared read-only by every test in
  // this file; tests that alter a catalog load their own copy instead.
  static const cat::LoadedCatalog catalog = load(sample_text());
  return catalog;
}

// One message over every source type, and one with a type outside the table.
const cat::LoadedCatalog& typed() {
  // resealed hands the CompileResult to the lambda for editing; each manifest entry maps a public
  // key such as "args" to its velto- internal id, with the declared source type of every argument.
  static const cat::LoadedCatalog catalog = load(resealed([](CompileResult& r) {
    r.artifacts["en"] +=
        "velto-args = { VELTO_TEXT($a) }|{ VELTO_TEXT($d) }|{ VELTO_TEXT($i) }|{ VELTO_TEXT($s) }|"
        "{ VELTO_TEXT($t) }|{ SLOT($z) }\n"
        "velto-float = { VELTO_TEXT($f) }\n"
        "velto-select = { VELTO_PLURAL($i, mode: \"dual\") ->\n   *[other] x\n}\n"
        "velto-slotted = x { SLOT($s) } y { VELTO_TEXT($s) }\n";
    // Declared types are not the wire tags: "Decimal" and "Slot" expect the tags "decimal" and
    // "slot" in args, and "scalar" takes a safe scalar tag such as "str".
    r.manifest["en"]["args"] = manifest_entry(
        "en", "velto-args", {{"a", "scalar"}, {"d", "Decimal"}, {"i", "int"}, {"s", "str"}, {"t", "datetime"}, {"z", "Slot"}});
    r.manifest["en"]["float"] = manifest_entry("en", "velto-float", {{"f", "float"}});
    // VELTO_PLURAL is given mode: "dual" here; the Failures case shows this selector fails at
    // format time even though the select has a default variant.
    r.manifest["en"]["select"] = manifest_entry("en", "velto-select", {{"i", "int"}});
    // $s is used both as a SLOT and as VELTO_TEXT, so the agreement test can feed the same str to
    // both placeables.
    r.manifest["en"]["slotted"] = manifest_entry("en", "velto-slotted", {{"s", "str"}});
  }));
  return catalog;
}

// Both parts go through the JSON string writer, so they are quoted and escaped; for example
// arg("int", "-12") gives {"type":"int","value":"-12"}.
std::string arg(const char* type, const std::string& value) {
  std::string out = "{\"type\":";
  velto::support::json::append_string(out, type);
  out += ",\"value\":";
  velto::support::json::append_string(out, value);
  return out + "}";
}

// The six parts are pasted verbatim under the keys a, d, i, s, t and z, so callers can pass
// deliberately malformed or mistyped entries.
std::string typed_args(const std::string& a, const std::string& d, const std::string& i, const std::string& s,
                       const std::string& t, const std::string& z) {
  return "{\"a\":" + a + ",\"d\":" + d + ",\"i\":" + i + ",\"s\":" + s + ",\"t\":" + t + ",\"z\":" + z + "}";
}

// Builds valid args for velto-args and optionally swaps one entry: the first character of
// replace_name is matched against names, so good_typed("d", x) replaces index 1, the Decimal. An
// empty replace_name keeps all six defaults.
std::string good_typed(std::string_view replace_name = {}, std::string replacement = {}) {
  std::string parts[] = {arg("str", "A"), arg("decimal", "1.50"), arg("int", "-12"), arg("str", "S"),
                         arg("datetime", "2024-05-01T10:00:00Z"), arg("slot", "__VELTO_SLOT_a__")};
  const char* names = "adistz";
  for (int k = 0; k < 6; ++k)
    if (!replace_name.empty() && replace_name[0] == names[k]) parts[k] = replacement;
  return typed_args(parts[0], parts[1], parts[2], parts[3], parts[4], parts[5]);
}

// One expected success; an unset attribute resolves the message value, and selected is the locale
// the text must come from.
struct Ok {
  const char* locale;
  const char* id;
  std::string args;
  std::optional<std::string_view> attribute;
  std::string text;
  const char* selected;
};

TEST(MessageResolution, ResolvesThroughTheManifestsBundle) {
  // The fr hello row passes its arg as a [type, value] array; the fr count row is served from en,
  // so 1234 is grouped as 1,234 in English form; the welcome title row shows that tabs and other
  // bytes in a str are copied unchanged; the rich row shows Slot values placed without isolates.
  const Ok cases[] = {
      {"en", "hello", "{\"name\":" + arg("str", "Ana") + "}", {}, "Hello, " + kFsi + "Ana" + kPdi + "!", "en"},
      {"fr", "hello", "{\"name\":[\"str\",\"Ana\"]}", {}, "Bonjour, " + kFsi + "Ana" + kPdi + " !", "fr"},
      {"en", "count", "{\"n\":" + arg("int", "0") + "}", {}, "no items", "en"},
      {"en", "count", "{\"n\":" + arg("int", "1") + "}", {}, kFsi + "1" + kPdi + " item", "en"},
      {"fr", "count", "{\"n\":" + arg("int", "1234") + "}", {}, kFsi + "1,234" + kPdi + " items", "en"},
      {"en", "welcome", "{}", {}, "Welcome", "en"},
      {"en", "welcome", "{\"name\":" + arg("str", "x\xE2\x80\xA8y\t") + "}", "title",
       "Welcome, " + kFsi + "x\xE2\x80\xA8y\t" + kPdi, "en"},
      {"en", "rich", "{\"link\":" + arg("slot", "__VELTO_SLOT_a__") + ",\"more\":" + arg("slot", "__VELTO_SLOT__") + "}",
       {}, "Read __VELTO_SLOT_a__ and __VELTO_SLOT__.", "en"},
      // A repeated name keeps the later value.
      {"en", "hello", "{\"name\":" + arg("int", "x") + ",\"name\":" + arg("str", "B") + "}", {},
       "Hello, " + kFsi + "B" + kPdi + "!", "en"},
  };
  for (const Ok& c : cases) {
    auto r = cat::resolve_catalog_message(sample(), c.locale, c.id, c.args, c.attribute);
    ASSERT_TRUE(r.ok()) << c.id << " " << c.args << ": " << r.error().message;
    EXPECT_EQ(r->text, c.text);
    EXPECT_EQ(r->requested_locale, c.locale);
    EXPECT_EQ(r->selected_locale, c.selected);
    // The fallback flag must be set exactly when the selected locale differs from the requested
    // one.
    EXPECT_EQ(r->used_fallback, std::string_view(c.locale) != c.selected);
  }
  // One valid value of each declared type; only the SLOT placeable's value comes out without kFsi
  // and kPdi.
  auto all = cat::resolve_catalog_message(typed(), "en", "args", good_typed(), std::nullopt);
  ASSERT_TRUE(all.ok()) << all.error().message;
  EXPECT_EQ(all->text, kFsi + "A" + kPdi + "|" + kFsi + "1.50" + kPdi + "|" + kFsi + "-12" + kPdi + "|" + kFsi + "S" +
                           kPdi + "|" + kFsi + "2024-05-01T10:00:00Z" + kPdi + "|__VELTO_SLOT_a__");
}

TEST(MessageResolution, JsonForm) {
  auto r = cat::resolve_catalog_message(sample(), "fr", "count", "{\"n\":" + arg("int", "2") + "}", std::nullopt);
  ASSERT_TRUE(r.ok());
  auto text = cat::write_message_resolution(*r);
  ASSERT_TRUE(text.ok());
  // The serialised form lists the fields in a fixed order and, for fr count, reports the en base
  // file app/en.ftl with used_fallback true.
  EXPECT_EQ(*text, "{\"text\":\"" + kFsi + "2" + kPdi +
                       " items\",\"requested_locale\":\"fr\",\"selected_locale\":\"en\",\"owner\":\"app\","
                       "\"owner_source_locale\":\"en\",\"selected_layer\":\"base\",\"selected_path\":\"app/en.ftl\","
                       "\"used_fallback\":true}");
}

// catalog is held by reference; the statics returned by sample() and typed() outlive every case
// array.
struct Bad {
  const char* name;
  const cat::LoadedCatalog& catalog;
  const char* locale;
  const char* id;
  std::string args;
  std::optional<std::string_view> attribute;
  const char* code;
  std::string message;
};

TEST(MessageResolution, Failures) {
  const cat::LoadedCatalog& s = sample();
  const cat::LoadedCatalog& t = typed();
  // Each call changes exactly one argument of otherwise valid args, so the reported error can only
  // come from that argument.
  auto typed_with = [](const char* name, const char* type, std::string value) {
    return good_typed(name, arg(type, std::move(value)));
  };
  // The rows fix the order of checks: the output is looked up before args are parsed (the "[" args
  // for de still report the missing output), parsing precedes the argument-set comparison, and per
  // argument the tag precedes the value and the bidi check precedes the paragraph check; with
  // several bad arguments the first name in byte order is reported. Locales match exactly, so
  // en_US and EN find nothing, and an empty attribute is looked up as "welcome.".
  const Bad cases[] = {
      {"underscore locale", s, "en_US", "hello", "{}", {}, "I18N_OUTPUT_MISSING", "no compiled output \"hello\" for \"en_US\""},
      {"locale case", s, "EN", "hello", "{}", {}, "I18N_OUTPUT_MISSING", "no compiled output \"hello\" for \"EN\""},
      {"missing attribute", s, "en", "hello", "{}", "title", "I18N_OUTPUT_MISSING",
       "no compiled output \"hello.title\" for \"en\""},
      {"empty attribute", s, "en", "welcome", "{}", "", "I18N_OUTPUT_MISSING", "no compiled output \"welcome.\" for \"en\""},
      {"output before args", s, "de", "hello", "[", {}, "I18N_OUTPUT_MISSING", "no compiled output \"hello\" for \"de\""},
      {"array args", s, "en", "welcome", "[]", {}, "I18N_ARGUMENT_JSON",
       "invalid message args: invalid type: sequence, expected a map at line 1 column 0"},
      {"empty args", s, "en", "welcome", "", {}, "I18N_ARGUMENT_JSON",
       "invalid message args: EOF while parsing a value at line 1 column 0"},
      {"numeric tag", s, "en", "hello", "{\"name\":{\"type\":5,\"value\":\"a\"}}", {}, "I18N_ARGUMENT_JSON",
       "invalid message args: invalid type: integer `5`, expected a string at line 1 column 17"},
      {"extra key", s, "en", "hello", "{\"name\":{\"type\":\"str\",\"value\":\"a\",\"kind\":1}}", {}, "I18N_ARGUMENT_JSON",
       "invalid message args: unknown field `kind`, expected `type` or `value` at line 1 column 40"},
      {"number as arg", s, "en", "hello", "{\"name\":5}", {}, "I18N_ARGUMENT_JSON",
       "invalid message args: invalid type: integer `5`, expected struct TaggedArg at line 1 column 9"},
      {"unexpected args", s, "en", "welcome", "{\"x\":" + arg("str", "a") + "}", {}, "I18N_ARGUMENT_SET",
       "message \"welcome\" expected args {}, got {\"x\"}"},
      {"missing args", s, "en", "rich", "{}", {}, "I18N_ARGUMENT_SET",
       "message \"rich\" expected args {\"link\", \"more\"}, got {}"},
      {"quoted names", s, "en", "hello", "{\"a\\\"b\\n\":" + arg("str", "a") + "}", {}, "I18N_ARGUMENT_SET",
       "message \"hello\" expected args {\"name\"}, got {\"a\\\"b\\n\"}"},
      {"unsupported type", t, "en", "float", "{\"f\":" + arg("float", "1") + "}", {}, "I18N_ARGUMENT_TYPE_UNSUPPORTED",
       "unsupported source type \"float\" for $f"},
      {"Decimal tag", t, "en", "args", typed_with("d", "Decimal", "1.5"), {}, "I18N_ARGUMENT_TAG",
       "$d expects wire type \"decimal\", got \"Decimal\""},
      {"scalar datetime", t, "en", "args", typed_with("a", "datetime", "x"), {}, "I18N_ARGUMENT_TAG",
       "$a expects a safe scalar wire type, got \"datetime\""},
      {"scalar int value", t, "en", "args", typed_with("a", "int", "1.5"), {}, "I18N_ARGUMENT_VALUE",
       "$a has an invalid scalar wire value"},
      {"int minus zero", t, "en", "args", typed_with("i", "int", "-0"), {}, "I18N_ARGUMENT_VALUE",
       "$i has an invalid int wire value"},
      {"int leading zero", t, "en", "args", typed_with("i", "int", "007"), {}, "I18N_ARGUMENT_VALUE",
       "$i has an invalid int wire value"},
      {"decimal form", t, "en", "args", typed_with("d", "decimal", "1."), {}, "I18N_ARGUMENT_VALUE",
       "$d has an invalid Decimal wire value"},
      {"datetime without offset", t, "en", "args", typed_with("t", "datetime", "2024-05-01T10:00:00"), {},
       "I18N_ARGUMENT_VALUE", "$t has an invalid datetime wire value"},
      {"date only", t, "en", "args", typed_with("t", "datetime", "2024-05-01"), {}, "I18N_ARGUMENT_VALUE",
       "$t has an invalid datetime wire value"},
      {"slot form", t, "en", "args", typed_with("z", "slot", "__VELTO_SLOT_a"), {}, "I18N_ARGUMENT_VALUE",
       "$z has an invalid Slot wire value"},
      {"paragraph", t, "en", "args", typed_with("s", "str", "a\nb"), {}, "I18N_ARGUMENT_PARAGRAPH",
       "$s contains a paragraph boundary"},
      {"bidi wins over paragraph", t, "en", "args", typed_with("s", "str", "\xE2\x80\xAE\n"), {}, "I18N_ARGUMENT_BIDI",
       "$s contains a prohibited bidi-control character"},
      {"tag before bidi", t, "en", "args", typed_with("s", "int", "\xE2\x80\xAE"), {}, "I18N_ARGUMENT_TAG",
       "$s expects wire type \"str\", got \"int\""},
      {"first name in byte order", t, "en", "args",
       typed_args(arg("str", "A"), arg("decimal", "x"), arg("int", "x"), arg("str", "S"), arg("datetime", "x"),
                  arg("slot", "x")),
       {}, "I18N_ARGUMENT_VALUE", "$d has an invalid Decimal wire value"},
      // Passes the integer check but no exact decimal holds it: the functions fail, and
      // resolution fails instead of returning placeholder text.
      {"huge integer", s, "en", "count", "{\"n\":" + arg("int", std::string(40000, '9')) + "}", {}, "I18N_FORMAT",
       "message format failed: [Function failed: NUMBER()]"},
      // A selector that resolves to the error value fails too, though a default exists.
      {"failing selector", t, "en", "select", "{\"i\":" + arg("int", "2") + "}", {}, "I18N_FORMAT",
       "message format failed: [Function failed: VELTO_PLURAL()]"},
  };
  for (const Bad& c : cases) {
    auto r = cat::resolve_catalog_message(c.catalog, c.locale, c.id, c.args, c.attribute);
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_STREQ(r.error().code, c.code) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    // Resolution errors carry neither a path nor a message id, only the code and message.
    EXPECT_FALSE(r.error().path || r.error().message_id) << c.name;
  }
}

TEST(MessageResolution, InconsistentCatalogGuards) {
  const std::string args = "{\"name\":" + arg("str", "a") + "}";
  // Every tampered catalog still maps en hello to a broken target, so one lambda serves all three
  // guards.
  auto fails = [&](cat::LoadedCatalog& catalog, const char* code, const char* message) {
    catalog.outputs.build(catalog.manifest, catalog.bundles);  // the index is built at load: tampering needs a rebuild
    auto r = cat::resolve_catalog_message(catalog, "en", "hello", args, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_STREQ(r.error().code, code);
    EXPECT_EQ(r.error().message, message);
  };
  cat::LoadedCatalog no_bundle = load(sample_text());
  // The manifest entry for hello still names the en bundle that is now gone.
  no_bundle.bundles.erase("en");
  fails(no_bundle, "I18N_ARTIFACT_BUNDLE", "manifest points to a missing bundle");
  cat::LoadedCatalog no_message = load(sample_text());
  // Points hello at an internal id that no message in the bundle has.
  no_message.manifest["en"]["hello"].internal_id = "velto-nothing";
  fails(no_message, "I18N_ARTIFACT_MESSAGE", "manifest points to a missing message");
  // velto-attrs has an attribute but no value, so linking hello to it reaches the value guard
  // rather than the message guard.
  cat::LoadedCatalog no_value = load(resealed([](CompileResult& r) { r.artifacts["en"] += "velto-attrs =\n    .a = A\n"; }));
  no_value.manifest["en"]["hello"].internal_id = "velto-attrs";
  fails(no_value, "I18N_ARTIFACT_VALUE", "linked internal message has no value");
}

// Messages made only of texts and VELTO_TEXT or SLOT placeables are written without the
// resolver: the text, or the failure (a str that is no Slot marker given to SLOT), is the
// resolver's own.
TEST(MessageResolution, MessagesWrittenAsStepsAgreeWithTheResolver) {
  const cat::LoadedCatalog& catalog = typed();
  // The two slotted cases differ only in whether $s looks like a Slot marker; the loop accepts
  // either a matching text or a matching failure.
  struct Case {
    const char* key;
    const char* internal_id;
    std::string args;
    std::vector<std::pair<const char*, std::string>> values;
  } cases[] = {
      {"args", "velto-args", good_typed(),
       {{"a", "A"}, {"d", "1.50"}, {"i", "-12"}, {"s", "S"}, {"t", "2024-05-01T10:00:00Z"}, {"z", "__VELTO_SLOT_a__"}}},
      {"slotted", "velto-slotted", "{\"s\":" + arg("str", "__VELTO_SLOT_q__") + "}", {{"s", "__VELTO_SLOT_q__"}}},
      {"slotted", "velto-slotted", "{\"s\":" + arg("str", "plain") + "}", {{"s", "plain"}}},
  };
  for (const Case& c : cases) {
    const velto::fluent::Bundle& bundle = catalog.bundles.at("en");
    velto::fluent::FluentArgs args;
    // Values become plain FluentValue strings with no tags or isolates, so want is the bundle's
    // own output for the internal message.
    for (const auto& [name, value] : c.values) args.set(name, velto::fluent::FluentValue::string(value));
    std::vector<velto::fluent::ResolverError> errors;
    std::string want = bundle.format_pattern(*bundle.get_message(c.internal_id)->value, &args, errors);
    auto got = cat::resolve_catalog_message(catalog, "en", c.key, c.args, std::nullopt);
    // When format_pattern reports errors the resolver must fail with I18N_FORMAT and quote the
    // first of them, instead of returning the partial text.
    if (errors.empty()) {
      ASSERT_TRUE(got.ok()) << c.args << " " << got.error().message;
      EXPECT_EQ(got->text, want) << c.args;
    } else {
      ASSERT_FALSE(got.ok()) << c.args;
      EXPECT_STREQ(got.error().code, "I18N_FORMAT");
      EXPECT_EQ(got.error().message, "message format failed: [" + errors[0].text + "]");
    }
  }
}

TEST(TaggedArgs, ReadAndWrite) {
  // Reading accepts surrounding whitespace, the [type, value] array and the object form in either
  // key order; writing emits objects with names sorted (a before b), type before value, and the
  // newline escaped again.
  auto args = cat::read_tagged_args(" {\"b\":[\"int\",\"1\"],\"a\":{\"value\":\"x\\n\",\"type\":\"str\"}} ");
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(*cat::write_tagged_args(*args), "{\"a\":{\"type\":\"str\",\"value\":\"x\\n\"},\"b\":{\"type\":\"int\",\"value\":\"1\"}}");
  // Rejected: arrays with one or three elements, an object missing value, a repeated type key, and
  // null.
  for (const char* bad : {"{\"a\":[\"str\"]}", "{\"a\":[\"str\",\"x\",\"y\"]}", "{\"a\":{\"type\":\"str\"}}",
                          "{\"a\":{\"type\":\"str\",\"type\":\"str\",\"value\":\"\"}}", "{\"a\":null}"})
    EXPECT_FALSE(cat::read_tagged_args(bad).ok()) << bad;
}

}  // namespace
