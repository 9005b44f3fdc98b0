// Fluent resolver: recorded failures, bounded fan-out and nesting, plural selection,
// isolation, function arguments, term scoping, bundles and language identifiers.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "fluent/parser.hpp"
#include "small_stack.hpp"
#include "fluent/resolver.hpp"
#include "concat.hpp"

using namespace velto::fluent;

namespace {

struct Formatted {
  std::string text;
  std::vector<std::string> errors;
  bool operator==(const Formatted&) const = default;
};

// Builds an en-US bundle with isolation off unless asked, loads its plural rules and adds one
// parsed resource; a failed step is only recorded by EXPECT, so the bundle is still returned and
// later assertions show the effect.
Bundle make_bundle(const std::string& source, bool isolating = false) {
  auto id = parse_language_id("en-US");
  Bundle bundle(std::move(id.value()));
  bundle.set_use_isolating(isolating);
  EXPECT_TRUE(bundle.load_plural_rules().ok());
  auto resource = std::make_shared<Resource>(parse(source).resource);
  EXPECT_TRUE(bundle.add_resource(resource).empty());
  return bundle;
}

// Gives "<missing>" with no errors both for an unknown id and for a message that has only
// attributes; otherwise formats the value once and copies the error texts in the order the
// resolver reported them.
Formatted format(const Bundle& bundle, const std::string& id, const FluentArgs* args = nullptr) {
  Formatted out;
  const Message* m = bundle.get_message(id);
  if (!m || !m->value) return {"<missing>", {}};
  std::vector<ResolverError> errors;
  out.text = bundle.format_pattern(*m->value, args, errors);
  for (const auto& e : errors) out.errors.push_back(e.text);
  return out;
}

// A function that ignores its arguments and always returns an error value, used to see how each
// kind of call site treats a failure.
FluentFunction failing() {
  return [](std::span<const FluentValue>, NamedValues) { return FluentValue::error(); };
}

TEST(FluentResolver, FunctionErrorValuesAreRecorded) {
  Bundle bundle = make_bundle(
      "placed = a { FAIL($x) } b\n"
      "selected = { FAIL($x) ->\n [one] One\n *[other] Other\n}\n"
      "unknown = { MISSING($x) ->\n *[other] Other\n}\n"
      "argument = { ECHO(FAIL($x)) }\n");
  ASSERT_TRUE(bundle.add_function("FAIL", failing()).ok());
  // ECHO hands back its first positional value unchanged, so an error value passed to it comes
  // back as an error.
  ASSERT_TRUE(bundle.add_function("ECHO", [](std::span<const FluentValue> p, NamedValues) { return p[0]; }).ok());
  FluentArgs args;
  args.set("x", FluentValue::string("1"));
  struct Case {
    const char* id;
    const char* text;
    std::vector<std::string> errors;
  };
  // A failed call in a placeable writes its name in braces without its arguments; as a selector it
  // falls to the default variant; an unknown function is reported but still selects the default;
  // in an argument the inner failure is recorded first, then ECHO's own, since ECHO returns the
  // error it was given.
  const Case cases[] = {
      {"placed", "a {FAIL()} b", {"Function failed: FAIL()"}},
      {"selected", "Other", {"Function failed: FAIL()"}},
      {"unknown", "Other", {"Unknown function: MISSING()"}},
      {"argument", "{ECHO()}", {"Function failed: FAIL()", "Function failed: ECHO()"}},
  };
  for (const Case& c : cases) {
    Formatted f = format(bundle, c.id, &args);
    EXPECT_EQ(f.text, c.text) << c.id;
    EXPECT_EQ(f.errors, c.errors) << c.id;
  }
}

// A placeable's call goes through the function's writer; a selector's or an argument's call
// takes the function's value. A writer that fails fails the call as the function would.
TEST(FluentResolver, PlaceableCallsUseTheWriter) {
  Bundle bundle = make_bundle(
      "placed = a { UP($x) } b\n"
      "selected = { UP($x) ->\n [v] Value\n *[other] Other\n}\n"
      "argument = { UP(UP($x)) }\n"
      "failed = a { UP($y) } b\n"
      "nested = { { UP($x) } }\n");
  // The value form fails on no arguments or on the text "bad" and otherwise always gives "v", so
  // selectors and arguments can be told apart from writer output.
  auto value = [](std::span<const FluentValue> p, NamedValues) {
    return p.empty() || p[0].text == "bad" ? FluentValue::error() : FluentValue::string("v");
  };
  // Returning false tells the resolver the write failed; on success the written text is W(...)
  // around the first argument's text.
  auto writer = [](std::span<const FluentValue> p, NamedValues, std::string& out) {
    if (p.empty() || p[0].text == "bad") return false;
    out.append("W(").append(p[0].text).append(")");
    return true;
  };
  ASSERT_TRUE(bundle.add_function("UP", value, writer).ok());
  // A second registration under a taken name is refused, even with the same callables.
  EXPECT_FALSE(bundle.add_function("UP", value, writer).ok());
  FluentArgs args;
  args.set("x", FluentValue::string("1"));
  args.set("y", FluentValue::string("bad"));
  struct Case {
    const char* id;
    const char* text;
    std::vector<std::string> errors;
  };
  // "argument" shows the inner UP giving its value "v" to the outer call, whose writer then prints
  // W(v); "failed" passes "bad", so the writer returns false and the placeable falls back to
  // "{UP()}"; "nested" shows a placeable inside a placeable still reaching the writer.
  const Case cases[] = {
      {"placed", "a W(1) b", {}},
      {"selected", "Value", {}},
      {"argument", "W(v)", {}},
      {"failed", "a {UP()} b", {"Function failed: UP()"}},
      {"nested", "W(1)", {}},
  };
  for (const Case& c : cases) {
    Formatted f = format(bundle, c.id, &args);
    EXPECT_EQ(f.text, c.text) << c.id;
    EXPECT_EQ(f.errors, c.errors) << c.id;
  }
}

// set_string keeps the arguments sorted and unique whatever the order of its names.
TEST(FluentArgs, SetStringKeepsNamesSortedAndUnique) {
  FluentArgs args;
  // "b" is set twice: the later text "4" replaces "3" rather than adding a second entry.
  for (auto [name, text] : {std::pair{"b", "1"}, {"d", "2"}, {"a", "3"}, {"b", "4"}, {"c", "5"}, {"e", "6"}})
    args.set_string(name, text);
  std::vector<std::string> seen;
  for (const auto& [name, value] : args.entries()) {
    EXPECT_EQ(value.kind, FluentValue::Kind::String) << name;
    seen.push_back(name + "=" + value.text);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"a=3", "b=4", "c=5", "d=2", "e=6"}));
}

TEST(FluentResolver, ExpansionAndNestingAreBoundedOnASmallStack) {
  // Each lolN refers ten times to lol(N-1), so full expansion of lol20 would be 10^20 copies of
  // LOL; the resolver must stop with "Too many placeables" while its output stays under 2000
  // bytes.
  std::string bomb = "lol0 = LOL\n";
  for (int i = 1; i <= 20; ++i) {
    bomb += "lol" + std::to_string(i) + " =";
    for (int j = 0; j < 10; ++j) bomb += " {lol" + std::to_string(i - 1) + "}";
    bomb += "\n";
  }
  // A long chain of references, each message nesting placeables as deep as the parser allows.
  std::string chain;
  // 300 messages, each wrapping a reference to the next in 120 nested placeables, so nesting adds
  // up across references.
  for (int i = 0; i < 300; ++i) {
    chain += velto::testing::concat("m", std::to_string(i), " = ", std::string(120, '{'), " m", std::to_string(i + 1), " ",
                    std::string(120, '}'), "\n");
  }
  chain += "m300 = end\n";
  // As deep as the parser allows: resolves.
  std::string nested_max = "k = " + std::string(127, '{') + " \"x\" " + std::string(127, '}') + "\n";
  std::string plain_chain;
  // Only one placeable per message here, so "Too deeply nested" below comes from the chain of 300
  // message references alone.
  for (int i = 0; i < 300; ++i) plain_chain += velto::testing::concat("p", std::to_string(i), " = { p", std::to_string(i + 1), " }\n");
  plain_chain += "p300 = end\n";
  // Every bundle here is built and formatted inside run_on_small_stack, so each deep case must be
  // ended by the resolver's own limits.
  velto::testing::run_on_small_stack([&] {
    Bundle a = make_bundle(bomb);
    Formatted f = format(a, "lol20");
    ASSERT_FALSE(f.errors.empty());
    EXPECT_EQ(f.errors[0], "Too many placeables");
    EXPECT_LT(f.text.size(), 2000u);
    Bundle b = make_bundle(chain);
    Formatted g = format(b, "m0");
    ASSERT_FALSE(g.errors.empty());
    EXPECT_EQ(g.errors[0], "Too deeply nested");
    Bundle c = make_bundle(plain_chain);
    Formatted h = format(c, "p0");
    ASSERT_FALSE(h.errors.empty());
    EXPECT_EQ(h.errors[0], "Too deeply nested");
    Bundle d = make_bundle(nested_max);
    // The parser's deepest single pattern resolves with no error at all.
    EXPECT_EQ(format(d, "k"), (Formatted{"x", {}}));
  });
}

TEST(FluentResolver, RememberedIntegerCategoriesStayExact) {
  // Integers are remembered per rules object in a small table: values sharing a slot (256
  // apart), asked again and in turn from several threads, keep their own categories, and
  // texts that are not plain integers ("007", "-3", "1.0") never take a remembered answer.
  auto arabic = PluralRules::create("ar", PluralRules::Type::Cardinal);
  ASSERT_TRUE(arabic.ok());
  const PluralRules& rules = **arabic;
  // Pairs such as 0 and 256 or 3 and 259 share a slot, and are asked in alternation, so a stale
  // slot would hand one the other's category.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "zero"},  {"256", "many"},  {"1", "one"},    {"257", "many"},  {"2", "two"},   {"258", "many"},
      {"3", "few"},   {"259", "many"},  {"11", "many"},  {"267", "many"},  {"100", "other"}, {"356", "many"},
      {"103", "few"}, {"007", "few"},   {"-3", "few"},   {"1.0", "one"},   {"1000000000000000", "other"},
  };
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  // Four threads each ask every case 50 times; mismatches are counted atomically and checked only
  // after all threads have joined.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int round = 0; round < 50; ++round)
        for (const auto& [number, category] : cases)
          if (rules.select(number).value_or("<none>") != category) ++failures;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  // The same cases asked again on the main thread, after the threads have filled the table.
  for (const auto& [number, category] : cases) EXPECT_EQ(rules.select(number).value_or("<none>"), category) << number;
}

TEST(FluentResolver, PluralCategoriesFollowTheNumberAsWritten) {
  auto cardinal = PluralRules::create("en", PluralRules::Type::Cardinal);
  auto ordinal = PluralRules::create("en", PluralRules::Type::Ordinal);
  auto polish = PluralRules::create("pl", PluralRules::Type::Cardinal);
  ASSERT_TRUE(cardinal.ok() && ordinal.ok() && polish.ok());
  struct Case {
    const PluralRules* rules;
    const char* number;
    const char* category;  // nullptr: no category
  };
  // Categories follow the written form: "1" is one but "1.0" other in English cardinals, the sign
  // is ignored for "-1", and "1.", "abc" and "" give no category at all.
  const Case cases[] = {
      {cardinal->get(), "1", "one"},     {cardinal->get(), "1.0", "other"}, {cardinal->get(), "-1", "one"},
      {cardinal->get(), "0", "other"},   {ordinal->get(), "2", "two"},      {ordinal->get(), "23", "few"},
      {polish->get(), "5", "many"},      {polish->get(), "22", "few"},      {polish->get(), "1.5", "other"},
      {cardinal->get(), "1.", nullptr},  {cardinal->get(), "abc", nullptr}, {cardinal->get(), "", nullptr},
  };
  for (const Case& c : cases) {
    auto got = c.rules->select(c.number);
    if (c.category) {
      EXPECT_EQ(got.value_or("<none>"), c.category) << c.number;
    } else {
      EXPECT_FALSE(got.has_value()) << c.number;
    }
  }
  // Selector k has both a category key [one] and a number key [2]; "lit" selects on a number
  // literal rather than a variable.
  Bundle bundle = make_bundle("k = { $n ->\n [one] One\n [2] Two\n *[other] Other\n}\nlit = { 1.0 ->\n [one] One\n *[other] Other\n}\n");
  for (auto [n, text] : {std::pair{"1", "One"}, {"1.0", "Other"}, {"2", "Two"}, {"2.0", "Two"}}) {
    FluentArgs args;
    args.set("n", FluentValue::number_from_text(n));
    // "1.0" misses [one] because its category is other, while "2.0" still matches the key [2], so
    // number keys compare by value.
    EXPECT_EQ(format(bundle, "k", &args).text, text) << n;
  }
  FluentArgs text_one;
  text_one.set("n", FluentValue::string("1"));
  EXPECT_EQ(format(bundle, "k", &text_one).text, "Other");  // a string matches keys by text only
  // A number literal selects the same way a number argument with the same text does.
  EXPECT_EQ(format(bundle, "lit").text, "Other");
}

TEST(FluentResolver, IsolationIsSwitchable) {
  const char* src = "k = a { $x } { \"s\" } { m }\nm = M\nalone = { $x }\n";
  FluentArgs args;
  args.set("x", FluentValue::string("X"));
  // With isolation on, only the variable's text is wrapped in the two marks; the string literal
  // and the message reference are written bare.
  EXPECT_EQ(format(make_bundle(src, true), "k", &args).text, "a \xE2\x81\xA8X\xE2\x81\xA9 s M");
  // A pattern made of one placeable gets no marks even with isolation on.
  EXPECT_EQ(format(make_bundle(src, true), "alone", &args).text, "X");
  EXPECT_EQ(format(make_bundle(src, false), "k", &args).text, "a X s M");
}

TEST(FluentResolver, FunctionsGetPositionalAndSortedNamedArguments) {
  // The number literal keeps its written text "1.50"; the string literal's escapes become A, a
  // four-byte UTF-8 character, a backslash and a quote; named arguments reach the function sorted
  // by name, alpha before zeta, whatever their order in the source.
  Bundle bundle = make_bundle("k = { SHOW(1.50, \"a\\u0041\\U01F600\\\\\\\"\", $v, zeta: 1, alpha: \"x\") }\n");
  ASSERT_TRUE(bundle.add_function("SHOW", [](std::span<const FluentValue> pos, NamedValues named) {
    std::string s;
    for (const FluentValue& v : pos) s += "[" + v.text + "]";
    for (const auto& [name, v] : named) s += name + "=" + v.text + ";";
    return FluentValue::string(s);
  }).ok());
  EXPECT_FALSE(bundle.add_function("SHOW", failing()).ok());
  FluentArgs args;
  args.set("v", FluentValue::number_from_double(0.5));
  // The variable set from the double 0.5 reaches the function as the text "0.5".
  EXPECT_EQ(format(bundle, "k", &args).text, "[1.50][aA\xF0\x9F\x98\x80\\\"][0.5]alpha=x;zeta=1;");
}

// Named values are kept between calls and resolutions with their strings: each call still
// sees only its own, whatever the calls before it held (longer texts, more names, the values
// of a call nested in its arguments, a number where a text was).
TEST(FluentResolver, NamedArgumentsAreFreshInEveryCall) {
  // "short" follows "long", which held longer texts and more names; "nested" holds an inner call
  // whose named values must not reach the outer one; numbers are marked with # to catch a kind
  // left over from an earlier text.
  Bundle bundle = make_bundle(
      "long = { SHOW(z: \"a much longer literal text than the rest\", m: \"mm\", a: \"aa\") }\n"
      "short = { SHOW(m: \"s\") }\n"
      "nested = { SHOW(SHOW($v, y: \"inner\", b: 2), a: \"outer\") } { SHOW(q: 1) }\n"
      "none = { SHOW($v) }\n");
  ASSERT_TRUE(bundle.add_function("SHOW", [](std::span<const FluentValue> pos, NamedValues named) {
    std::string s = "(";
    for (const FluentValue& v : pos) s += "[" + v.text + "]";
    for (const auto& [name, v] : named) s += name + "=" + v.text + (v.kind == FluentValue::Kind::Number ? "#;" : ";");
    return FluentValue::string(s + ")");
  }).ok());
  FluentArgs args;
  args.set("v", FluentValue::string("V"));
  // Two rounds, so the second sees whatever state the first left behind.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(format(bundle, "long", &args).text, "(a=aa;m=mm;z=a much longer literal text than the rest;)");
    EXPECT_EQ(format(bundle, "short", &args).text, "(m=s;)");
    EXPECT_EQ(format(bundle, "nested", &args).text, "([([V]b=2#;y=inner;)]a=outer;) (q=1#;)");
    EXPECT_EQ(format(bundle, "none", &args).text, "([V])");
  }
}

// Arguments of calls nested in arguments, a lone variable (missing or not), and a resolution started from inside a function on the same thread: each call
// sees exactly its own arguments.
TEST(FluentResolver, NestedAndReentrantCallsSeeTheirOwnArguments) {
  Bundle bundle = make_bundle(
      "inner = in { SHOW($v, k: \"i\") }\n"
      "k = { SHOW(SHOW($v, b: 2, a: 1), $w, SHOW(\"n\", q: 3), y: 4) }\n"
      "lone = { SHOW($missing) } { SHOW($v) }\n"
      "outer = { NEST($v, m: 1) }\n");
  auto show = [](std::span<const FluentValue> pos, NamedValues named) {
    std::string s = "(";
    for (const FluentValue& v : pos) s += "[" + (v.is_error() ? std::string("E") : v.text) + "]";
    for (const auto& [name, v] : named) s += name + "=" + v.text + ";";
    return FluentValue::string(s + ")");
  };
  ASSERT_TRUE(bundle.add_function("SHOW", show).ok());
  // NEST starts a second resolution on the same bundle from inside a call, with its own arguments,
  // then appends what SHOW makes of NEST's own arguments.
  ASSERT_TRUE(bundle.add_function("NEST", [&bundle, show](std::span<const FluentValue> pos, NamedValues named) {
    FluentArgs args;
    args.set("v", FluentValue::string("x"));
    std::vector<ResolverError> errors;
    std::string nested = bundle.format_pattern(*bundle.get_message("inner")->value, &args, errors);
    return FluentValue::string(nested + show(pos, named).text);
  }).ok());
  FluentArgs args;
  args.set("v", FluentValue::string("V"));
  args.set("w", FluentValue::string("W"));
  EXPECT_EQ(format(bundle, "k", &args).text, "([([V]a=1;b=2;)][W][([n]q=3;)]y=4;)");
  // The missing variable reaches SHOW as an error value, printed E, and is reported once; the
  // second call in the same pattern sees only $v.
  EXPECT_EQ(format(bundle, "lone", &args), (Formatted{"([E]) ([V])", {"Unknown variable: $missing"}}));
  // After the nested resolution of "inner", NEST still gets its own [V] and m=1, not inner's x and
  // k=i.
  EXPECT_EQ(format(bundle, "outer", &args).text, "in ([x]k=i;)([V]m=1;)");
  // Formatting k again after the re-entrant call must give the same text as the first time.
  EXPECT_EQ(format(bundle, "k", &args).text, "([([V]a=1;b=2;)][W][([n]q=3;)]y=4;)");
}

TEST(FluentResolver, TermsSeeOnlyTheirOwnArguments) {
  Bundle bundle = make_bundle(
      "-t = T { $a } { -u(a: \"inner\") } { $a }\n"
      "-u = U { $a }\n"
      "k = { -t(a: \"outer\") }\n"
      "plain = { -t }\n");
  FluentArgs args;
  args.set("a", FluentValue::string("external"));
  // Inside -t, $a is the term's own argument "outer", not the external one; -u sees only its
  // "inner", and -t's $a is still "outer" after -u returns.
  EXPECT_EQ(format(bundle, "k", &args).text, "T outer U inner outer");
  Formatted f = format(bundle, "plain", &args);
  // A term referenced without arguments sees no variables, so $a renders as "{$a}", yet no error
  // is recorded for it.
  EXPECT_EQ(f.text, "T {$a} U inner {$a}");
  EXPECT_TRUE(f.errors.empty());
}

TEST(FluentResolver, ReferenceErrorsAndCycles) {
  Bundle bundle = make_bundle(
      "a = { b }\nb = { a }\nnovalue =\n  .attr = A\n"
      "k = { missing } { novalue } { novalue.nope } { -nope } { $nope } { novalue.attr }\n");
  Formatted cycle = format(bundle, "a");
  // The cycle a to b to a renders as the name of the message it started from and reports one
  // error.
  EXPECT_EQ(cycle.text, "{a}");
  EXPECT_EQ(cycle.errors, std::vector<std::string>{"Cyclic reference"});
  Formatted f = format(bundle, "k");
  // Each failing reference renders as braces around its written name, with one error each in
  // source order; novalue.attr resolves, since the attribute exists even though the message has no
  // value.
  EXPECT_EQ(f.text, "{missing} {novalue} {novalue.nope} {-nope} {$nope} A");
  EXPECT_EQ(f.errors, (std::vector<std::string>{"Unknown message: missing", "No value: novalue",
                                                 "Unknown attribute: novalue.nope", "Unknown term: -nope",
                                                 "Unknown variable: $nope"}));
}

TEST(FluentResolver, BundlesKeepFirstDefinitions) {
  Bundle bundle = make_bundle("brand = Message\n-brand = Term\n");
  auto second = std::make_shared<Resource>(parse(std::string_view("brand = Again\n-brand = Again\nnew = { -brand }\n")).resource);
  // Messages and terms share a name without conflict inside one resource, but each duplicate in a
  // later resource is reported and not added.
  EXPECT_EQ(bundle.add_resource(second), (std::vector<std::string>{"Attempt to override an existing message: brand",
                                                                    "Attempt to override an existing term: -brand"}));
  EXPECT_EQ(format(bundle, "brand").text, "Message");
  // "new" comes from the second resource yet resolves -brand to the first term.
  EXPECT_EQ(format(bundle, "new").text, "Term");
  // Terms are not reachable as messages, even by their written name.
  EXPECT_EQ(bundle.get_message("-brand"), nullptr);
}

TEST(FluentResolver, NumberTexts) {
  EXPECT_EQ(shortest_number_text(5), "5");
  EXPECT_EQ(shortest_number_text(0.5), "0.5");
  // Negative zero keeps its sign, and 1e21 is written out in full digits rather than in exponent
  // form.
  EXPECT_EQ(shortest_number_text(-0.0), "-0");
  EXPECT_EQ(shortest_number_text(1e21), "1000000000000000000000");
  // Leading zeros are dropped while trailing fraction zeros are kept, and exponent notation gives
  // an error value.
  EXPECT_EQ(FluentValue::number_from_text("007").text, "7");
  EXPECT_EQ(FluentValue::number_from_text("1.50").text, "1.50");
  EXPECT_TRUE(FluentValue::number_from_text("1e3").is_error());
}

TEST(FluentResolver, LanguageIdentifiers) {
  struct Case {
    const char* text;
    const char* canonical;  // nullptr: refused
  };
  // Canonical form lowercases the language, title-cases the script and uppercases the region, and
  // underscores are taken as separators; one-letter and overlong languages, a trailing hyphen, an
  // empty text and the two extension-style texts are refused.
  const Case cases[] = {
      {"en", "en"},           {"EN-us", "en-US"},       {"sr_latn_rs", "sr-Latn-RS"}, {"und", "und"},
      {"es-419", "es-419"},   {"de-CH-1996", "de-CH-1996"}, {"e", nullptr},         {"en-", nullptr},
      {"en-US-u-ca-x", nullptr}, {"toolonglanguage", nullptr}, {"", nullptr},       {"en-a-b", nullptr},
  };
  for (const Case& c : cases) {
    auto id = parse_language_id(c.text);
    if (c.canonical) {
      ASSERT_TRUE(id.ok()) << c.text;
      EXPECT_EQ(id->to_string(), c.canonical);
    } else {
      EXPECT_FALSE(id.ok()) << c.text;
    }
  }
}

TEST(FluentResolver, SetupFailuresAreTypedErrors) {
  using K = FluentError::Kind;
  struct Case {
    const char* text;
    K kind;
    const char* message;
  };
  const Case cases[] = {
      {"e", K::InvalidLanguageSubtag, "The given language subtag is invalid"},
      {"", K::InvalidLanguageSubtag, "The given language subtag is invalid"},
      {"en-a-b", K::InvalidSubtag, "Invalid subtag"},
      {"de-1996-1996", K::InvalidSubtag, "Invalid subtag"},  // a repeated variant
  };
  for (const Case& c : cases) {
    auto id = parse_language_id(c.text);
    ASSERT_FALSE(id.ok()) << c.text;
    EXPECT_EQ(id.error().kind, c.kind) << c.text;
    EXPECT_EQ(id.error().message, c.message) << c.text;
  }
  // This bundle is made without loading plural rules or resources, which function registration
  // does not need.
  Bundle bundle(parse_language_id("en").value());
  ASSERT_TRUE(bundle.add_function("F", failing()).ok());
  // A second registration returns a typed FunctionExists error naming the function, rather than a
  // bare failure.
  auto again = bundle.add_function("F", failing());
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error().kind, K::FunctionExists);
  EXPECT_EQ(again.error().message, "Attempt to override an existing function: F");
}

}  // namespace
