// Whole compiles over the real stages: selections, internal ids, compiled texts, operation
// records, warnings and failures, and the artifact loaded and resolved afterwards.
#include "compile_fixture.hpp"

#include <gtest/gtest.h>

using namespace velto::test::compile;

namespace {

// Only path, package and layer are set, because the tests rebuild expected internal ids from just
// these fields of an entry.
c::CatalogEntry entry_at(const std::string& path, const std::string& package, const std::string& layer) {
  c::CatalogEntry entry;
  entry.spec.path = path;
  entry.spec.package = package;
  entry.spec.layer = layer;
  return entry;
}

// Expected internal id of a message compiled into bundle's text from the given catalog. The key
// may include an attribute, as in "hello.title".
std::string id_of(const std::string& bundle, const std::string& key, const std::string& path,
                  const std::string& package = "app", const std::string& layer = "base") {
  return c::message_internal_id(bundle, key, entry_at(path, package, layer));
}

std::string term_id_of(const std::string& bundle, const std::string& term, const std::string& path) {
  return c::term_internal_id(bundle, term, entry_at(path, "app", "base"));
}

const char* const kHelloEn =
    "# @param {str} $name - who\n"
    "hello = Hello, { $name }!\n"
    "    .title = Hi { $name }\n";

}  // namespace

TEST(Compile, SinglePackageSeveralLocales) {
  Request r;
  // fr has no catalog and no fallback, so it is served from the owner's source locale, en.
  r.active = {"fr", "en", "de"};
  r.catalogs = {{"en.ftl", "en", kHelloEn}, {"de.ftl", "de", "hello = Hallo, { $name }!\n    .title = Hallo\n"}};
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const std::string en = id_of("en", "hello", "en.ftl");
  const std::string en_title = id_of("en", "hello.title", "en.ftl");
  const std::string de = id_of("de", "hello", "de.ftl");
  const std::string de_title = id_of("de", "hello.title", "de.ftl");
  // Only locales that hold lines get an artifact: de and en, not fr.
  ASSERT_EQ(result->artifacts.size(), 2u);
  // Lines in id order, not authored order.
  std::map<std::string, std::string> de_lines{{de, de + " = Hallo, { VELTO_TEXT($name) }!\n"},
                                              {de_title, de_title + " = Hallo\n"}};
  // Building the expected text from a std::map puts the lines in id order.
  std::string de_text;
  for (const auto& [id, line] : de_lines) de_text += line;
  EXPECT_EQ(result->artifacts.at("de"), de_text);
  std::map<std::string, std::string> en_lines{{en, en + " = Hello, { VELTO_TEXT($name) }!\n"},
                                              {en_title, en_title + " = Hi { VELTO_TEXT($name) }\n"}};
  std::string en_text;
  for (const auto& [id, line] : en_lines) en_text += line;
  EXPECT_EQ(result->artifacts.at("en"), en_text);

  ASSERT_EQ(result->manifest.size(), 3u);
  const c::ManifestEntry& fr = result->manifest.at("fr").at("hello");
  EXPECT_EQ(fr.bundle_locale, "en");  // no fr catalog: the owner's source locale
  EXPECT_EQ(fr.internal_id, en);
  EXPECT_EQ(fr.owner, "app");
  EXPECT_EQ(fr.definition_path, "en.ftl");
  EXPECT_EQ(fr.definition_start, 27u);
  EXPECT_EQ(fr.definition_line, 2u);
  EXPECT_EQ(fr.contract, (c::StringMap{{"name", "str"}}));
  const c::ParameterMetadata& name = fr.interface.at("name");
  EXPECT_TRUE(name.direct);
  ASSERT_EQ(name.declarations.size(), 1u);
  EXPECT_EQ(name.declarations[0], (c::ParameterDeclarationMetadata{"en.ftl", 2, 26, 1, 3, std::string("who"), true}));
  EXPECT_EQ(result->manifest.at("de").at("hello.title").internal_id, de_title);
  // The German title drops $name: allowed, a translation may omit a str parameter.
  EXPECT_EQ(result->manifest.at("de").at("hello.title").contract, (c::StringMap{{"name", "str"}}));
  // 3 active locales × 2 outputs (hello and hello.title) = 6.
  EXPECT_EQ(result->stats.linked_outputs, 6u);
  EXPECT_TRUE(result->diagnostics.empty());
  // One scalar operation per variable; the fr and en uses of one line merge.
  ASSERT_EQ(result->source_maps.size(), 3u);
  // The operations are de hello, en hello and en hello.title, since the German title has no
  // variable; entry 0 is the de one.
  EXPECT_EQ(result->source_maps[0].generated_locale, "de");
  EXPECT_EQ(result->source_maps[0].kind, "scalar");
  EXPECT_EQ(result->source_maps[0].detail, "name");

  auto loaded = load(*result);
  // plain removes the isolation marks that VELTO_TEXT puts around the value.
  EXPECT_EQ(plain(resolve(loaded, "de", "hello", str_arg("name", "Ann"))), "Hallo, Ann!");
  EXPECT_EQ(plain(resolve(loaded, "fr", "hello", str_arg("name", "Ann"))), "Hello, Ann!");
  EXPECT_EQ(plain(resolve(loaded, "en", "hello", str_arg("name", "Ann"), "title")), "Hi Ann");
}

TEST(Compile, FallbackChainsAndReferencedMessagesInFallbackBundles) {
  Request r;
  r.active = {"fr-CA"};
  // fr-CA falls back to fr, and the owner's source en is the last resort.
  r.fallbacks = R"({"fr-CA":["fr"]})";
  r.catalogs = {
      {"en.ftl", "en", "welcome = Welcome { footer }\nfooter = Footer\n"},
      {"fr.ftl", "fr", "footer = Pied\n"},
  };
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  // welcome is only in en, and its line references en's footer: that line is in the en
  // bundle too, although fr serves footer itself.
  EXPECT_EQ(result->manifest.at("fr-CA").at("welcome").bundle_locale, "en");
  EXPECT_EQ(result->manifest.at("fr-CA").at("footer").bundle_locale, "fr");
  const std::string footer = id_of("en", "footer", "en.ftl");
  const std::string welcome = id_of("en", "welcome", "en.ftl");
  EXPECT_NE(result->artifacts.at("en").find(footer + " = Footer\n"), std::string::npos);
  EXPECT_NE(result->artifacts.at("en").find(welcome + " = Welcome { " + footer + " }\n"), std::string::npos);
  auto loaded = load(*result);
  // welcome under fr-CA resolves footer through en's line, while footer on its own resolves from
  // fr.
  EXPECT_EQ(resolve(loaded, "fr-CA", "welcome"), "Welcome Footer");
  EXPECT_EQ(resolve(loaded, "fr-CA", "footer"), "Pied");
  // The reference is a public-reference operation in the source maps.
  bool found = false;
  for (const auto& entry : result->source_maps) found |= entry.kind == "public-reference" && entry.detail == "footer";
  EXPECT_TRUE(found);
}

TEST(Compile, CandidatesNeedTheWholeGraph) {
  // de-CH -> de, owner source en. Every key of a graph comes from one candidate locale.
  Request r;
  r.active = {"de-CH"};
  r.fallbacks = R"({"de-CH":["de"]})";
  // Only ch.ftl's source changes from case to case; the en and de catalogs are complete.
  r.catalogs = {{"en.ftl", "en", "welcome = Welcome { -brand } { footer }\nfooter = Footer\n-brand = Velto\n"},
                {"de.ftl", "de", "welcome = Willkommen { -brand } { footer }\nfooter = Fuss\n-brand = Velto DE\n"},
                {"ch.ftl", "de-CH", "welcome = Grüezi { footer }\n"}};
  struct Case {
    const char* swiss;
    const char* bundle;
    const char* text;
  };
  // A de-CH line is chosen only if de-CH holds every message and term its graph reaches; otherwise
  // the whole graph comes from de.
  const Case cases[] = {
      {"welcome = Grüezi\n", "de-CH", "Grüezi"},
      {"welcome = Grüezi { footer }\n", "de", "Willkommen Velto DE Fuss"},  // footer only in de
      {"welcome = Grüezi { -brand }\n", "de", "Willkommen Velto DE Fuss"},  // the term is in de.ftl only
      {"welcome = Grüezi { -brand }\n-brand = V\n", "de-CH", "Grüezi V"},
  };
  for (const Case& k : cases) {
    r.catalogs[2].source = k.swiss;
    auto result = compile(r);
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result->manifest.at("de-CH").at("welcome").bundle_locale, k.bundle) << k.swiss;
    auto loaded = load(*result);
    EXPECT_EQ(resolve(loaded, "de-CH", "welcome"), k.text) << k.swiss;
  }
  // The term's internal id is built from de.ftl, the catalog that served the graph.
  const std::string term = term_id_of("de", "brand", "de.ftl");
  r.catalogs[2].source = "welcome = Grüezi { -brand }\n";
  EXPECT_NE(compile(r)->artifacts.at("de").find(term + " = Velto DE\n"), std::string::npos);
  // Every candidate incomplete: the last one's diagnostic (the owner's source locale, where
  // another package's override lacks what it references).
  r.fallbacks = "{}";
  // theme overrides welcome in en at precedence 5 and references a term it does not define. de-CH
  // lacks -brand too, and en, the last candidate, gives the diagnostic.
  r.packages = {{"app", "en"}, {"theme", "en"}};
  r.catalogs = {{"en.ftl", "en", "welcome = Welcome\n"},
                {"theme.ftl", "en", "welcome = Themed { -brand }\n", "theme", "theme", 5},
                {"ch.ftl", "de-CH", "welcome = Grüezi { -brand }\n"}};
  EXPECT_EQ(failure(r), "I18N_CANDIDATE_INCOMPLETE: locale \"en\" layer \"theme\" is missing private term -brand");
  // With a public reference instead of a term, the missing message is named without a layer.
  r.catalogs[1].source = "welcome = Themed { other }\n";
  EXPECT_EQ(failure(r), "I18N_CANDIDATE_INCOMPLETE: locale \"en\" is missing \"other\"");
}

TEST(Compile, LayersPrecedenceAndPackages) {
  Request r;
  // The library comes first: the application's implicit exports yield to its explicit ones.
  r.packages = {{"lib", "en", {"title", "count"}}, {"app", "en"}};
  r.active = {"en", "fr"};
  r.catalogs = {
      {"lib/en.ftl", "en", "title = Library\n# @param {int} $n\ncount = { NUMBER($n, profile: \"decimal\") } items\n",
       "lib"},
      {"lib/fr.ftl", "fr", "title = Bibliothèque\n", "lib"},
      {"app/en.ftl", "en", "title = Application\n", "app", "app", 10},
      {"app/extra.ftl", "en", "title = Extra\n", "app", "extra", 10},
  };
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Greatest precedence, then the greater layer name; other packages' catalogs override.
  const c::ManifestEntry& title = result->manifest.at("en").at("title");
  // lib owns title because it exports it; the app catalogs only override it.
  EXPECT_EQ(title.owner, "lib");
  // Both app catalogs have precedence 10, and "extra" is the greater layer name, so app/extra.ftl
  // wins over app/en.ftl.
  EXPECT_EQ(title.selected_layer, "extra");
  EXPECT_EQ(title.selected_path, "app/extra.ftl");
  // The definition stays at the owner's source catalog, while the selection points at the
  // override.
  EXPECT_EQ(title.definition_path, "lib/en.ftl");
  EXPECT_EQ(title.internal_id, id_of("en", "title", "app/extra.ftl", "app", "extra"));
  EXPECT_EQ(result->manifest.at("fr").at("title").selected_path, "lib/fr.ftl");
  // lib/fr.ftl has no count, so fr serves it from en.
  EXPECT_EQ(result->manifest.at("fr").at("count").bundle_locale, "en");
  const std::string count = id_of("en", "count", "lib/en.ftl", "lib");
  const std::string line = count + " = { NUMBER($n, profile: \"decimal\") } items\n";
  const std::string& en = result->artifacts.at("en");
  ASSERT_NE(en.find(line), std::string::npos);
  // The number operation: authored range of the call, generated range in the bundle text.
  const c::SourceMapEntry* number = nullptr;
  for (const auto& entry : result->source_maps) {
    if (entry.kind == "number") number = &entry;
  }
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(number->detail, "decimal");
  EXPECT_EQ(number->authored_path, "lib/en.ftl");
  EXPECT_EQ(number->authored_start, 44u);
  EXPECT_EQ(number->authored_end, 74u);
  // The generated range picks out the same call inside the en artifact text.
  EXPECT_EQ(en.substr(number->generated_start, number->generated_end - number->generated_start),
            "NUMBER($n, profile: \"decimal\")");
  auto loaded = load(*result);
  EXPECT_EQ(resolve(loaded, "en", "title"), "Extra");
  EXPECT_EQ(resolve(loaded, "fr", "title"), "Bibliothèque");
  // count resolves under fr through en's line, with 3 formatted by the decimal profile.
  EXPECT_EQ(plain(resolve(loaded, "fr", "count", R"({"n":{"type":"int","value":"3"}})")), "3 items");
}

TEST(Compile, SelectsAndSlots) {
  Request r;
  r.catalogs = {{"en.ftl", "en",
                 "# @param {int} $n\n"
                 "items = { $n ->\n"
                 "    [0] none\n"
                 "    [one] one item\n"
                 "   *[other] many\n"
                 "}\n"
                 "# @param {Slot} $link\n"
                 "rich = Read { $link } now\n"
                 "# @param {Decimal} $d\n"
                 "price = { NUMBER($d, profile: \"decimal\") } EUR\n"}};
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  auto loaded = load(*result);
  // The exact key [0] takes precedence over the plural categories for the value 0.
  EXPECT_EQ(resolve(loaded, "en", "items", R"({"n":{"type":"int","value":"0"}})"), "none");
  EXPECT_EQ(resolve(loaded, "en", "items", R"({"n":{"type":"int","value":"1"}})"), "one item");
  EXPECT_EQ(resolve(loaded, "en", "items", R"({"n":{"type":"int","value":"7"}})"), "many");
  EXPECT_EQ(result->manifest.at("en").at("rich").contract, (c::StringMap{{"link", "Slot"}}));
  // The contract holds the source type names ("Decimal"), which the loader and resolver take.
  EXPECT_EQ(result->manifest.at("en").at("price").contract, (c::StringMap{{"d", "Decimal"}}));
  EXPECT_EQ(plain(resolve(loaded, "en", "price", R"({"d":{"type":"decimal","value":"2"}})")), "2 EUR");
  // The exact key is canonicalised into the compiled select.
  EXPECT_NE(result->artifacts.at("en").find("VELTO_PLURAL($n, exact: \"0:exact-"), std::string::npos);
}

TEST(Compile, Failures) {
  struct Case {
    const char* name;
    std::vector<Cat> catalogs;
    std::string expected;
  };
  // Each case compiles for active locale fr, so the translations in fr.ftl are checked against the
  // en sources.
  const std::vector<Case> cases = {
      {"public cycle", {{"en.ftl", "en", "a = { b }\nb = { a }\n"}},
       "I18N_REFERENCE_CYCLE: public reference cycle reaches \"a\""},
      {"cycle through an attribute", {{"en.ftl", "en", "a = { a.title }\n    .title = { a }\n"}},
       "I18N_REFERENCE_CYCLE: public reference cycle reaches \"a\""},
      {"term cycle", {{"en.ftl", "en", "a = { -x }\n-x = { -y }\n-y = { -x }\n"}},
       "I18N_REFERENCE_CYCLE: message/term reference cycle reaches \"-x\""},
      {"missing term in the owner source",
       {{"en.ftl", "en", "a = { -brand }\n"}, {"terms.ftl", "en", "-brand = B\n"}},
       "I18N_OWNER_SOURCE_OUTPUT_MISSING: source message references missing private term -brand"},
      {"term with a variable", {{"en.ftl", "en", "a = { -t }\n-t = { $x }\n"}},
       "I18N_UNSUPPORTED_TERM_VARIABLE: private term -t uses variables; parameterized private terms are not "
       "supported yet"},
      {"undeclared in error mode", {{"en.ftl", "en", "a = { $x }\n", "app", "base", 0, "error"}},
       "I18N_PARAM_MISSING: message \"a\" uses $x without an @param declaration"},
      {"inherited type conflict",
       {{"en.ftl", "en", "# @param {int} $count\nb = { $count } { c }\n# @param {Decimal} $count\nc = { $count }\n"}},
       "I18N_TRANSITIVE_TYPE_CONFLICT: $count is inherited as both int and Decimal"},
      {"unused declaration", {{"en.ftl", "en", "# @param {str} $x\na = A\n"}},
       "I18N_PARAM_UNUSED: source message \"a\" declares unused $x"},
      {"translation adds a variable",
       {{"en.ftl", "en", "# @param {str} $name\na = { $name }\n"}, {"fr.ftl", "fr", "a = { $name } { $count }\n"}},
       "I18N_TRANSLATION_VARIABLE_ADDED: translation of \"a\" introduces undeclared variable $count"},
      {"translation reference adds an argument",
       {{"en.ftl", "en", "a = A\n# @param {int} $count\nb = { NUMBER($count, profile: \"decimal\") }\n"},
        {"fr.ftl", "fr", "a = { b }\nb = { NUMBER($count, profile: \"decimal\") }\n"}},
       "I18N_TRANSLATION_REFERENCE_ARGUMENT_ADDED: translation graph for \"a\" introduces $count through public "
       "reference \"b\""},
      {"translation reference retypes an argument",
       {{"en.ftl", "en",
         "# @param {int} $count\na = { NUMBER($count, profile: \"decimal\") }\n"
         "# @param {Decimal} $count\nb = { NUMBER($count, profile: \"decimal\") }\n"},
        {"fr.ftl", "fr", "a = { b }\nb = { NUMBER($count, profile: \"decimal\") }\n"}},
       "I18N_TRANSLATION_REFERENCE_TYPE_CONFLICT: translation graph for \"a\" needs $count as Decimal, but its source "
       "interface declares int"},
      {"slot on one path only",
       {{"en.ftl", "en", "# @param {Slot} $link\n# @param {int} $n\na = { $link } { NUMBER($n, profile: \"decimal\") }\n"},
        {"fr.ftl", "fr", "a = { $n ->\n    [one] { $link }\n   *[other] autre\n}\n"}},
       "I18N_REQUIRED_SLOT_MISSING: translation of \"a\" omits required Slot $link on a reachable path"},
      {"slot as selector", {{"en.ftl", "en", "# @param {Slot} $link\na = { $link ->\n   *[other] x\n}\n"}},
       "I18N_SLOT_SELECTOR: Slot values cannot be selectors"},
      {"slot in a function",
       {{"en.ftl", "en", "# @param {Slot} $link\na = { $link } { NUMBER($link, profile: \"decimal\") }\n"}},
       "I18N_SLOT_FUNCTION: Slot values cannot be passed to authored Fluent functions"},
      {"nested slot", {{"en.ftl", "en", "# @param {Slot} $link\na = { { $link } }\n"}},
       "I18N_SLOT_NESTED: Slot values must be direct standalone placeables"},
      {"datetime", {{"en.ftl", "en", "# @param {datetime} $d\na = { DATETIME($d, profile: \"decimal\") }\n"}},
       "I18N_FORMAT_UNRATIFIED: DATETIME in Fluent messages is not available until time-zone conversion and browser "
       "parity are checked"},
      {"unknown number profile", {{"en.ftl", "en", "# @param {int} $n\na = { NUMBER($n, profile: \"money\") }\n"}},
       "I18N_FORMAT_PROFILE_UNKNOWN: unknown number format profile \"money\""},
  };
  for (const Case& k : cases) {
    Request r;
    r.active = {"fr"};
    r.catalogs = k.catalogs;
    EXPECT_EQ(failure(r), k.expected) << k.name;
  }
}

TEST(Compile, FailureLocations) {
  Request r;
  r.active = {"fr"};
  r.catalogs = {{"en.ftl", "en", "# @param {str} $name\na = { $name }\n"},
                {"fr.ftl", "fr", "a = { $name } { $count }\n"}};
  auto result = compile(r);
  ASSERT_FALSE(result.ok());
  // In fr.ftl "a = { $name } { $count }\n" the "$" of $count is at offset 16, so the name spans 17
  // to 22.
  EXPECT_EQ(result.error().path, "fr.ftl");
  EXPECT_EQ(result.error().start, 17u);  // the name without "$"
  EXPECT_EQ(result.error().end, 22u);
  EXPECT_EQ(result.error().message_id, "a");
  // The reference checks are placed at the reference's selected definition.
  r.catalogs = {{"en.ftl", "en", "a = A\n# @param {int} $count\nb = { NUMBER($count, profile: \"decimal\") }\n"},
                {"fr.ftl", "fr", "a = { b }\nb = { NUMBER($count, profile: \"decimal\") }\n"}};
  result = compile(r);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().path, "fr.ftl");
  // "a = { b }\n" is 10 bytes long, so b's definition in fr.ftl starts at 10, and the error names
  // b rather than a.
  EXPECT_EQ(result.error().start, 10u);
  EXPECT_EQ(result.error().message_id, "b");
}

TEST(Compile, MissingTypeWarnings) {
  Request r;
  // b-high beats a-low by layer name, so c comes from high.ftl, but only low.ftl defines c.t.
  // ignored.ftl's ignore mode produces no warning.
  r.catalogs = {{"en.ftl", "en", "b = Hello { $name }\na = { $x }\n    .t = { $x } { $y }\n"},
                {"low.ftl", "en", "c = C\n    .t = { $z }\n", "app", "a-low"},
                {"high.ftl", "en", "c = C high\n", "app", "b-high"},
                {"ignored.ftl", "en", "d = { $q }\n", "app", "base", 0, "ignore"}};
  r.active = {"en"};
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  std::vector<std::string> seen;
  for (const auto& w : result->diagnostics) {
    EXPECT_EQ(w.code, "velto.i18n.missing-param-type");
    EXPECT_EQ(w.severity, "warning");
    // Offsets point at the variable name: $name at 13; $x at 27 on the second line; $y at 50 on
    // the .t line; $z at 18 in low.ftl.
    seen.push_back(w.path + ":" + std::to_string(w.start) + ":" + w.message);
  }
  // Sorted by path and start; $x once although value and attribute use it; the attribute
  // that only the lower source layer defines warns from that layer.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "en.ftl:13:Message \"b\" uses $name without an @param type declaration.",
                      "en.ftl:27:Message \"a\" uses $x without an @param type declaration.",
                      "en.ftl:50:Message \"a\" uses $y without an @param type declaration.",
                      "low.ftl:18:Message \"c\" uses $z without an @param type declaration.",
                  }));
  const auto& interface = result->manifest.at("en").at("a.t").interface;
  // An undeclared variable gets type "scalar" and a declaration marked as not annotated.
  EXPECT_EQ(interface.at("x").type_name, "scalar");
  EXPECT_FALSE(interface.at("x").declarations[0].annotated);
  EXPECT_EQ(result->manifest.at("en").at("c.t").interface.at("z").declarations[0].path, "low.ftl");
  // ignore suppresses the warning, but the contract still lists $q as scalar.
  EXPECT_EQ(result->manifest.at("en").at("d").contract, (c::StringMap{{"q", "scalar"}}));
}

TEST(Compile, InterfacesThroughReferences) {
  Request r;
  // b uses $count and reaches c, which also uses $count. c reaches the term -t, and -t reaches d,
  // which uses $who.
  r.catalogs = {{"en.ftl", "en",
                 "# @param {int} $count\nb = { NUMBER($count, profile: \"decimal\") } { c }\n"
                 "# @param {int} $count\nc = { NUMBER($count, profile: \"decimal\") } { -t }\n"
                 "-t = T { d }\n# @param {str} $who\nd = { $who }\n"}};
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const auto& b = result->manifest.at("en").at("b").interface;
  EXPECT_TRUE(b.at("count").direct);
  EXPECT_EQ(b.at("count").declarations.size(), 2u);  // both declarations, by offset
  EXPECT_LT(b.at("count").declarations[0].start, b.at("count").declarations[1].start);
  EXPECT_FALSE(b.at("who").direct);  // known through the term's reference only
  auto loaded = load(*result);
  // b gives "2 " followed by c, and c gives "2 " followed by -t, which is "T " plus d's who; the
  // result is "2 2 T W".
  EXPECT_EQ(plain(resolve(loaded, "en", "b", R"({"count":{"type":"int","value":"2"},"who":{"type":"str","value":"W"}})")),
            "2 2 T W");
}

TEST(Compile, SlotCounts) {
  struct Case {
    const char* translation;
    const char* expected;
  };
  const Case cases[] = {
      {"a = { $link } { $link }\n", "ok"},
      // Twice in one variant and once in the other: still on every path.
      {"a = { $n ->\n    [one] { $link } { $link }\n   *[other] { $link }\n}\n", "ok"},
      {"a = { $n ->\n    [one] { $link }\n   *[other] none\n}\n",
       "I18N_REQUIRED_SLOT_MISSING: translation of \"a\" omits required Slot $link on a reachable path"},
      // Through a referenced message, which counts.
      {"a = { b }\nb = see { $link }\n", "ok"},
      // Through a term, which does not (terms hold no variables).
      {"a = { -t }\n-t = T\n",
       "I18N_REQUIRED_SLOT_MISSING: translation of \"a\" omits required Slot $link on a reachable path"},
      {"a = { $link } { { b } }\nb = { $link }\n", "I18N_SLOT_NESTED: Slot values must be direct standalone placeables"},
      // A nested non-Slot variable passes the slot analysis; compilation then wants NUMBER.
      {"a = { $link } { { $n } }\n", "I18N_FORMAT_REQUIRED: $n has type int and must use NUMBER or DATETIME"},
      // An ordinal selector over a Slot passes here and fails at the select's type check.
      {"a = { $link } { NUMBER($link, type: \"ordinal\") ->\n   *[other] x\n}\n",
       "I18N_SELECTOR_TYPE: selector $link must have type int or Decimal"},
  };
  for (const Case& k : cases) {
    Request r;
    r.active = {"fr"};
    // The source makes Slot $link required in a. b also carries $link, so reaching b counts as
    // using it.
    r.catalogs = {{"en.ftl", "en",
                   "# @param {Slot} $link\n# @param {int} $n\na = { $link } { NUMBER($n, profile: \"decimal\") } { b }\n"
                   "# @param {Slot} $link\nb = { $link }\n"},
                  {"fr.ftl", "fr", k.translation}};
    EXPECT_EQ(failure(r), k.expected) << k.translation;
  }
}

TEST(Compile, InternalIdsAreSharedAcrossRequestedLocales) {
  Request r;
  r.active = {"fr", "de"};
  r.catalogs = {{"en.ftl", "en", "a = { b }\nb = B\nc = { b }\n"}};
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  // One line per message in the en text, whatever the number of uses.
  EXPECT_EQ(result->artifacts.size(), 1u);
  const std::string& en = result->artifacts.at("en");
  // Lines for a, b and c: three in all, though two locales are requested.
  EXPECT_EQ(std::count(en.begin(), en.end(), '\n'), 3);
  EXPECT_EQ(result->manifest.at("de").at("b").internal_id, result->manifest.at("fr").at("b").internal_id);
  // 2 locales × 3 messages = 6 linked outputs.
  EXPECT_EQ(result->stats.linked_outputs, 6u);
  // Term lines sort after message lines.
  r.catalogs[0].source = "a = { -t }\n-t = T\n";
  result = compile(r);
  ASSERT_TRUE(result.ok());
  // The text does not begin with a term line, and a term line follows a line feed, so terms come
  // after the message lines.
  EXPECT_EQ(result->artifacts.at("en").rfind("velto-term-", 0), std::string::npos);
  EXPECT_NE(result->artifacts.at("en").find("\nvelto-term-"), std::string::npos);
}

TEST(Compile, LayeredTranslationWithTermsAndFallback) {
  // fr defines welcome in layer base (precedence 0) and layer app (precedence 10): app wins,
  // and its term comes from the app catalog. Without footer in fr the whole graph moves to en.
  Request r;
  r.active = {"fr"};
  r.catalogs = {{"en.ftl", "en", "welcome = Welcome { -brand } { footer }\nfooter = Footer\n-brand = Velto\n"},
                {"fr/base.ftl", "fr", "welcome = Salut { -brand }\n-brand = Base\n"},
                {"fr/app.ftl", "fr", "welcome = Bonjour { -brand } { footer }\n-brand = Appli\n", "app", "app", 10}};
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  // Without footer in fr, the fr graph for welcome is incomplete and the whole graph moves to en.
  EXPECT_EQ(result->manifest.at("fr").at("welcome").bundle_locale, "en");
  r.catalogs.push_back({"fr/footer.ftl", "fr", "footer = Pied\n"});
  result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  const c::ManifestEntry& welcome = result->manifest.at("fr").at("welcome");
  EXPECT_EQ(welcome.bundle_locale, "fr");
  // fr/app.ftl at precedence 10 beats fr/base.ftl at precedence 0.
  EXPECT_EQ(welcome.selected_path, "fr/app.ftl");
  const std::string& fr = result->artifacts.at("fr");
  // The term id is built from the app-layer catalog, the one that holds the selected welcome.
  const std::string term = c::term_internal_id("fr", "brand", entry_at("fr/app.ftl", "app", "app"));
  EXPECT_NE(fr.find(term + " = Appli\n"), std::string::npos);
  EXPECT_EQ(fr.find(" = Base\n"), std::string::npos);  // the base catalog's term is not reached
  auto loaded = load(*result);
  EXPECT_EQ(resolve(loaded, "fr", "welcome"), "Bonjour Appli Pied");
}

TEST(Compile, LineStartCharactersOfBlockPatterns) {
  // A first inline line may start with "*", "[" or "."; written in block form it would start
  // a compiled line, so that character is compiled as a literal.
  Request r;
  // a's value starts inline with "*". In block form that character would begin a line, so the
  // artifact writes it as the string literal { "*" }.
  r.catalogs = {{"en.ftl", "en",
                 "a =* x\n  y\n"
                 "b = [one]\n  z\n"
                 "# @param {int} $n\n"
                 "c = { $n ->\n   *[other] .dot\n        more\n}\n"}};
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  auto loaded = load(*result);
  // Continuation indentation is removed, giving "* x" and "y" on separate lines.
  EXPECT_EQ(resolve(loaded, "en", "a"), "* x\ny");
  EXPECT_EQ(resolve(loaded, "en", "b"), "[one]\nz");
  EXPECT_EQ(resolve(loaded, "en", "c", R"({"n":{"type":"int","value":"1"}})"), ".dot\nmore");
  EXPECT_NE(result->artifacts.at("en").find("{ \"*\" } x\n    y"), std::string::npos);
}

TEST(Compile, CarriageReturnsInText) {
  // CRLF line ends become line feeds; a lone CR is text, but trailing ones are trimmed.
  Request r;
  // The last line ends in a lone CR with no line feed after it.
  r.catalogs = {{"en.ftl", "en", "m = x\r\n  y\r\nl = a\rb\nk = c\r"}};
  auto result = compile(r);
  ASSERT_TRUE(result.ok()) << result.error().message;
  auto loaded = load(*result);
  EXPECT_EQ(resolve(loaded, "en", "m"), "x\ny");
  // A CR in the middle of a line stays as text.
  EXPECT_EQ(resolve(loaded, "en", "l"), "a\rb");
  EXPECT_EQ(resolve(loaded, "en", "k"), "c");
  // A value of lone CRs only, at the end of the catalog, is blank: refused as a missing value.
  for (const char* source : {"q=\r", "q = \r \r"}) {
    Request blank, missing;
    blank.catalogs = {{"en.ftl", "en", source}};
    missing.catalogs = {{"en.ftl", "en", "q=\n"}};
    // Both blank forms must fail with the same code as an empty value does.
    auto refused = compile(blank), expected = compile(missing);
    ASSERT_FALSE(refused.ok()) << source;
    ASSERT_FALSE(expected.ok());
    EXPECT_EQ(refused.error().code, expected.error().code) << source;
  }
}
