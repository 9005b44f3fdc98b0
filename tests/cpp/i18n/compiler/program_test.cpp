// Packages, owners, layer outputs, owner sources, @param placement and public outputs.
#include "../result_fixture.hpp"
#include "entry_fixture.hpp"
#include "i18n/compiler/program.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;
using c::testing::EntrySpec;
using c::testing::make_entry;

namespace {

// Holds the program when the build succeeds and the diagnostic when it fails.
struct Built {
  c::CompileProgramPtr program;
  velto::i18n::format::I18nDiagnostic error;
};

// Every entry goes through make_entry, so only build_compile_program's own checks can fail here.
Built build(std::vector<c::PackageSpec> packages, std::vector<EntrySpec> specs, c::FallbackGraph fallbacks = {}) {
  c::CompileRequest request;
  request.packages = std::move(packages);
  request.fallbacks = std::move(fallbacks);
  std::vector<c::CatalogEntry> entries;
  for (const EntrySpec& spec : specs) entries.push_back(make_entry(spec));
  auto built = c::build_compile_program(request, std::move(entries));
  Built out;
  if (built.ok()) out.program = std::move(built).value();
  else out.error = std::move(built).error();
  return out;
}

c::PackageSpec package(std::string name, std::string locale, std::vector<std::string> exports = {}) {
  return {std::move(name), std::move(locale), std::move(exports)};
}

struct FailCase {
  const char* name;
  std::vector<c::PackageSpec> packages;
  std::vector<EntrySpec> entries;
  c::FallbackGraph fallbacks;
  const char* code;
  const char* message;
};

constexpr const char* kParamPlacementMessage =
    "only the defining owner's source message or an exact source-locale override may declare @param values for "
    "\"m\"";

TEST(CompileProgram, Failures) {
  // Cases show check order and scope. A duplicate package fails before the unknown package
  // "nobody". One package exporting an id twice conflicts with itself. A fallback from "fr" to
  // itself is a cycle. Two packages defining `hello` with equal locale, layer and precedence
  // collide. A translation or a type-changing source-locale override may not declare @param. A
  // message defined only in fr has no owner.
  const FailCase cases[] = {
      {"duplicate package, before any catalog",
       {package("app", "en"), package("app", "fr")},
       {{"x.ftl", "nobody", "base", 0, "en", "a = b\n"}},
       {},
       "I18N_DUPLICATE_PACKAGE",
       "package \"app\" is declared more than once"},
      {"explicit export after an implicit owner",
       {package("a", "en"), package("b", "en", {"hello"})},
       {{"a.ftl", "a", "base", 0, "en", "hello = A\n"}, {"b.ftl", "b", "base", 1, "en", "hello = B\n"}},
       {},
       "I18N_DUPLICATE_OWNER",
       "message \"hello\" is exported by both \"a\" and \"b\""},
      {"one package exporting twice",
       {package("p", "en", {"x", "x"})},
       {{"p.ftl", "p", "base", 0, "en", "x = X\n"}},
       {},
       "I18N_DUPLICATE_OWNER",
       "message \"x\" is exported by both \"p\" and \"p\""},
      {"unknown package without any package",
       {},
       {{"x/en.ftl", "ghost", "base", 0, "en", "a = b\n"}},
       {},
       "I18N_UNKNOWN_PACKAGE",
       "catalog \"x/en.ftl\" names unknown package \"ghost\""},
      {"fallback cycle",
       {package("app", "en")},
       {{"en.ftl", "app", "base", 0, "en", "a = b\n"}},
       {{"fr", {"fr"}}},
       "I18N_FALLBACK_CYCLE",
       "fallback graph contains a cycle through \"fr\""},
      {"same slot across packages",
       {package("a", "en"), package("b", "en")},
       {{"a.ftl", "a", "base", 0, "fr", "hello = A\n"}, {"b.ftl", "b", "base", 0, "fr", "x = 1\nhello = B\n"}},
       {},
       "I18N_DUPLICATE_LAYER_OUTPUT",
       "message \"hello\" is defined more than once in locale \"fr\", layer \"base\", precedence 0"},
      {"export not in the source locale",
       {package("app", "en", {"hello"})},
       {{"fr.ftl", "app", "base", 0, "fr", "hello = B\n"}},
       {},
       "I18N_OWNER_SOURCE_MISSING",
       "owner \"app\" does not define exported message \"hello\" in source locale \"en\""},
      {"translation repeating @param",
       {package("app", "en")},
       {{"en.ftl", "app", "base", 0, "en", "# @param {str} $n\nm = { $n }\n"},
        {"fr.ftl", "app", "base", 0, "fr", "# @param {str} $n\nm = { $n }\n"}},
       {},
       "I18N_TRANSLATION_PARAM_DECLARATION",
       kParamPlacementMessage},
      {"source-locale override changing a type",
       {package("app", "en")},
       {{"en.ftl", "app", "base", 0, "en", "# @param {str} $n\nm = { $n }\n"},
        {"en2.ftl", "app", "app", 0, "en", "# @param {int} $n\nm = { $n }\n"}},
       {},
       "I18N_TRANSLATION_PARAM_DECLARATION",
       kParamPlacementMessage},
      {"@param on an unowned message",
       {package("app", "en")},
       {{"fr.ftl", "app", "base", 0, "fr", "# @param {str} $n\nm = { $n }\n"}},
       {},
       "I18N_UNKNOWN_PUBLIC_MESSAGE",
       "message \"m\" has no defining package"},
      {"@param syntax error passes through",
       {package("app", "en")},
       {{"en.ftl", "app", "base", 0, "en", "# @param {float} $n\nm = { $n }\n"}},
       {},
       "I18N_PARAM_TYPE_UNSUPPORTED",
       "unsupported @param type \"float\""},
  };
  for (const FailCase& test : cases) {
    Built built = build(test.packages, test.entries, test.fallbacks);
    ASSERT_FALSE(built.program) << test.name;
    EXPECT_STREQ(built.error.code, test.code) << test.name;
    EXPECT_EQ(built.error.message, test.message) << test.name;
  }
}

TEST(CompileProgram, DuplicateLayerOutputLocations) {
  Built built = build({package("a", "en"), package("b", "en")},
                      {{"a.ftl", "a", "base", 0, "fr", "hello = A\n"}, {"b.ftl", "b", "base", 0, "fr", "x = 1\nhello = B\n"}});
  ASSERT_FALSE(built.program);
  const auto& d = built.error;
  EXPECT_EQ(d.path, "b.ftl");
  EXPECT_EQ(d.start, 6u);
  EXPECT_EQ(d.end, 11u);
  EXPECT_EQ(d.line, 2u);
  EXPECT_EQ(d.column, 1u);
  EXPECT_FALSE(d.message_id);
  velto::test::expect_previous_definition(d, "a.ftl", 0, 5, 1);
}

TEST(CompileProgram, TranslationParamLocation) {
  Built built = build({package("app", "en")}, {{"en.ftl", "app", "base", 0, "en", "# @param {str} $n\nm = { $n }\n"},
                                               {"fr.ftl", "app", "base", 0, "fr", "\n# @param {str} $n\nm = { $n }\n"}});
  ASSERT_FALSE(built.program);
  EXPECT_EQ(built.error.path, "fr.ftl");
  EXPECT_EQ(built.error.start, 19u);
  EXPECT_EQ(built.error.line, 3u);
  EXPECT_FALSE(built.error.message_id);
}

TEST(CompileProgram, OwnershipAndOverrides) {
  // The earlier package wins an implicit id silently; explicit owners go first by order.
  Built built = build({package("b", "en", {"hello"}), package("a", "en"), package("lib", "de")},
                      {{"a.ftl", "a", "base", 0, "en", "hello = A\nbye = A\n"},
                       {"b.ftl", "b", "base", 1, "en", "hello = B\n"},
                       {"lib.ftl", "lib", "base", 0, "de", "bye = L\nlib = L\n"},
                       // Precedence 1 in the same slot keys is no duplicate; a description-only
                       // change of @param in a source-locale override is allowed.
                       {"a2.ftl", "a", "base", 1, "en", "# @param {str} $n - other\nbye = { $n }\n"},
                       {"a0.ftl", "a", "base", -1, "en", "# @param {str} $n - first\nbye = { $n }\n"}});
  ASSERT_TRUE(built.program) << built.error.message;
  const auto& owners = built.program->owners;
  // `hello` goes to b by its explicit export. `bye`, also defined by lib, goes to the earlier
  // package a. `lib` is implicitly lib's.
  EXPECT_EQ(owners.at("hello"), "b");
  EXPECT_EQ(owners.at("bye"), "a");
  EXPECT_EQ(owners.at("lib"), "lib");
  // The entries are indexed in the order given, so a2.ftl, at precedence 1, is entry 3.
  EXPECT_EQ(c::owner_source_entry(*built.program, "bye").value(), 3u);  // precedence 1 beats 0 and -1
  EXPECT_EQ(c::output_owner(*built.program, "lib").name, "lib");
  // An id with no owner fails with the same text as other unowned lookups.
  auto missing = c::owner_source_entry(*built.program, "nope");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message, "message \"nope\" has no defining package");
}

TEST(CompileProgram, BaseLayerIsTheOwnerSourceOnATie) {
  Built built = build({package("app", "en")}, {{"app.ftl", "app", "app", 0, "en", "m = app\n"},
                                               {"base.ftl", "app", "base", 0, "en", "m = base\n"}});
  ASSERT_TRUE(built.program);
  // Both entries have precedence 0, and entry 1, the base layer, is chosen as the owner source.
  EXPECT_EQ(c::owner_source_entry(*built.program, "m").value(), 1u);
}

TEST(CompileProgram, OutputsAndDefinitions) {
  Built built = build({package("app", "en")},
                      {{"base.ftl", "app", "base", 0, "en", "m = v\n    .title = t\n    .aria = a\nonly =\n    .x = y\n"},
                       {"top.ftl", "app", "top", 0, "en", "m =\n    .low = l\n"},
                       {"fr.ftl", "app", "base", 0, "fr", "m = fr\n    .extra = e\nfr-only = f\n"}});
  ASSERT_TRUE(built.program) << built.error.message;
  std::vector<std::string> keys;
  for (const auto& output : c::list_outputs(*built.program)) keys.push_back(c::output_key(output));
  // Keys are sorted and joined with '.'. They come only from the owner's source locale, so fr's
  // "m.extra" and "fr-only" are absent. "only" appears only through its attribute, as it has no
  // value.
  EXPECT_EQ(keys, (std::vector<std::string>{"m", "m.aria", "m.low", "m.title", "only.x"}));

  // The greatest entry holding the output: top has only the attribute "low".
  EXPECT_EQ(c::output_definition(*built.program, {"m", "low"}).value(), 1u);
  // top.ftl's `m` has no value, so the value is defined by base.ftl, entry 0.
  EXPECT_EQ(c::output_definition(*built.program, {"m", std::nullopt}).value(), 0u);
  auto missing = c::output_definition(*built.program, {"m", "extra"});
  ASSERT_FALSE(missing.ok());
  EXPECT_STREQ(missing.error().code, "I18N_OWNER_SOURCE_OUTPUT_MISSING");
  EXPECT_EQ(missing.error().message, "owner source is missing output \"m.extra\"");
  auto unowned = c::output_definition(*built.program, {"fr-only", std::nullopt});
  ASSERT_FALSE(unowned.ok());
  EXPECT_EQ(unowned.error().message, "message \"fr-only\" has no defining package");

  const c::ParsedCatalog& base = *c::program_entry(*built.program, 0).parsed;
  // A message range covers its id. An attribute range covers the attribute name without the dot:
  // "m = v\n" is 6 bytes plus 4 spaces and '.', so 11..16. An unknown attribute falls back to the
  // message range.
  EXPECT_EQ(c::definition_range(base, {"m", std::nullopt}), std::make_pair(0u, 1u));
  EXPECT_EQ(c::definition_range(base, {"m", "title"}), std::make_pair(11u, 16u));
  EXPECT_EQ(c::definition_range(base, {"m", "nope"}), std::make_pair(0u, 1u));
  // A message with no value has no pattern for its null attribute, even though its attributes do.
  EXPECT_EQ(c::find_output_pattern(base, {"only", std::nullopt}), nullptr);
  EXPECT_NE(c::find_output_pattern(base, {"only", "x"}), nullptr);
  EXPECT_EQ(c::find_output_pattern(base, {"ghost", std::nullopt}), nullptr);
}

// The index every stage reads, folded over entries whose specs the cases change in place
// (a full tie never survives build_compile_program: it is a duplicate layer output).
struct Indexed {
  c::CompileProgram program;
  explicit Indexed(std::vector<EntrySpec> specs) {
    for (const EntrySpec& spec : specs) program.entries.push_back(make_entry(spec));
  }
  // Returns a reference, so the tests can edit an entry's spec in place before the next winner()
  // call.
  c::CatalogSpec& spec(size_t k) { return program.entries[k].spec; }
  // The winner of each lookup of `hello` in app/en, which all must name the same entry.
  std::optional<uint32_t> winner() {
    // The index is cleared and rebuilt on each call because the specs may have changed since the
    // last build.
    program.index = {};
    c::index_entries(program);
    auto message = c::select_defining_catalog(program, "hello", "app", "en");
    const c::EntryIndex::Output value{"hello", std::nullopt};
    // package_outputs is keyed by package, locale and output. Its entry must agree with
    // select_defining_catalog, including both being absent.
    auto package_output = program.index.package_outputs.find({"app", "en", value});
    EXPECT_EQ(package_output == program.index.package_outputs.end() ? std::nullopt
                                                                      : std::optional<uint32_t>(package_output->second),
              message);
    return message;
  }
};

TEST(EntryIndex, DefinitionOrderWinner) {
  Indexed at({{"base.ftl", "app", "base", 0, "en", "hello = a\n-brand = B\n"},
              {"app.ftl", "app", "app", 10, "en", "hello = b\n"},
              {"other.ftl", "lib", "zzz", 99, "en", "hello = c\n"},
              {"fr.ftl", "app", "zzz", 99, "fr", "hello = d\n"}});
  // Entry 1 wins on precedence 10. Entries 2 and 3 are in another package and another locale, so
  // they never compete for app/en.
  EXPECT_EQ(at.winner(), 1u);
  at.spec(0).precedence = 10;  // equal precedence: the greater layer text wins
  EXPECT_EQ(at.winner(), 0u);
  at.spec(1).layer = "base";  // equal layer: the greater path
  EXPECT_EQ(at.winner(), 0u);
  at.spec(1).path = "base.ftl";  // a full tie: the later entry
  EXPECT_EQ(at.winner(), 1u);
  at.spec(0).precedence = -1;
  at.spec(1).precedence = -2;  // signed
  EXPECT_EQ(at.winner(), 0u);
  at.spec(1).precedence = 9;
  at.spec(0).precedence = 10;  // as numbers, not as text
  EXPECT_EQ(at.winner(), 0u);
  at.spec(0).precedence = 9;
  at.spec(1).layer = "\xc3\xa9";  // layer bytes compare unsigned
  EXPECT_EQ(at.winner(), 1u);
  EXPECT_EQ(c::select_defining_catalog(at.program, "brand", "app", "en"), std::nullopt);  // terms are not searched
  EXPECT_EQ(c::select_defining_catalog(at.program, "hello", "app", "de"), std::nullopt);
  // lib has only entry 2 in en.
  EXPECT_EQ(c::select_defining_catalog(at.program, "hello", "lib", "en"), 2u);
  // Across packages of one locale: lib's precedence 99.
  EXPECT_EQ(c::locale_output_entry(at.program, "en", {"hello", std::nullopt}), 2u);
  EXPECT_EQ(c::locale_output_entry(at.program, "fr", {"hello", std::nullopt}), 3u);
}

TEST(EntryIndex, PackageLocaleMessageIds) {
  Indexed at({{"a.ftl", "app", "base", 0, "en", "zeta = z\nalpha = a\n-term = t\n"},
              {"b.ftl", "app", "app", 0, "en", "alpha = a\n"},
              {"c.ftl", "app", "app", 0, "fr", "beta = b\n"}});
  at.winner();
  // The ids are listed per entry in sorted order, entry by entry, so "alpha" repeats. Terms and fr
  // entries are left out.
  EXPECT_EQ(c::package_locale_message_ids(at.program, "app", "en"), (std::vector<std::string>{"alpha", "zeta", "alpha"}));
  // The package name must match exactly, so "ap" does not match "app".
  EXPECT_TRUE(c::package_locale_message_ids(at.program, "ap", "en").empty());
}

}  // namespace
