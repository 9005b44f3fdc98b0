// Pattern, expression and select compilation: compiled texts, operations, the check order of
// every diagnostic, and block-form continuation lines that survive a load-time parse.
#include "entry_fixture.hpp"
#include "fluent/parser.hpp"
#include "fluent/resolver.hpp"
#include "i18n/compiler/keys.hpp"
#include "i18n/compiler/pattern_compile.hpp"
#include "i18n/compiler/program.hpp"
#include "small_stack.hpp"
#include "support/sha256.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;
namespace fluent = velto::fluent;
using c::testing::make_entry;

namespace {

// The source types of variables for every compile. `other` has a type unknown to the formatters,
// while names missing here, such as `$missing` and `$nobody`, have no type at all.
const c::StringMap kContract{{"n", "int"},     {"d", "Decimal"}, {"s", "str"},     {"x", "scalar"},
                             {"link", "Slot"}, {"t", "datetime"}, {"other", "Bogus"}};

// The result starts as an empty compiled pattern so the struct can be returned when building the
// program fails.
struct Compiled {
  c::CompileProgramPtr program;
  c::OutputSelection selection;
  velto::support::Result<c::CompiledPattern, velto::i18n::format::I18nDiagnostic> result{c::CompiledPattern{}};
};

// Compiles the value of `m` in an en catalog; `hello` and `hello.title` are selected from
// a second catalog.
Compiled compile(const std::string& source, bool unchecked = false) {
  const c::StringMap& contract = kContract;
  c::CompileRequest request;
  request.packages = {{"app", "en", {}}};
  std::vector<c::CatalogEntry> entries;
  // A term `-brand` is appended after the authored message so term references resolve. Because it
  // comes last, byte offsets in `source` stay valid for the diagnostics.
  c::testing::EntrySpec spec{"m.ftl", "app", "base", 0, "en", source + "-brand = B\n"};
  // The unchecked entry skips the catalog stage's own checks, so errors such as bidi controls
  // reach the pattern compiler.
  entries.push_back(unchecked ? c::testing::make_unchecked_entry(spec) : make_entry(spec));
  // `hello` is defined only in a de catalog, which becomes entry 1. References to it are resolved
  // through the selection, not the locale.
  entries.push_back(make_entry({"h.ftl", "app", "base", 0, "de", "hello = H\n    .title = T\n"}));
  Compiled out;
  auto program = c::build_compile_program(request, std::move(entries));
  EXPECT_TRUE(program.ok()) << (program.ok() ? "" : program.error().message);
  if (!program.ok()) return out;
  out.program = std::move(program).value();
  out.selection.bundle_locale = "en";
  // The selection maps each output key to the entry that supplies it. Keys left out here, such as
  // "ghost" or "hello.nope", produce the internal graph errors.
  out.selection.patterns = {{"m", 0}, {"hello", 1}, {"hello.title", 1}};
  const c::CatalogEntry& entry = c::program_entry(*out.program, 0);
  // A null attribute selects the message's value pattern.
  const fluent::Pattern* pattern = c::find_output_pattern(*entry.parsed, {"m", std::nullopt});
  EXPECT_NE(pattern, nullptr) << source;
  if (!pattern) return out;
  auto context = std::make_shared<const c::MessageCompileContext>(c::MessageCompileContext{contract});
  // The 0 is the index of the entry holding `m`.
  out.result = c::compile_pattern(*pattern, {"m", std::nullopt}, 0, out.selection, *out.program, context);
  return out;
}

// Returns an empty string on failure after recording a test failure with the diagnostic message.
std::string compiled_text(const std::string& source) {
  Compiled out = compile(source);
  EXPECT_TRUE(out.result.ok()) << source << ": " << (out.result.ok() ? "" : out.result.error().message);
  return out.result.ok() ? out.result->text : "";
}

// An exact numeric selector key is written as "exact-" followed by the SHA-256 hex of the value's
// canonical text.
std::string exact(const std::string& canonical) { return "exact-" + velto::support::sha256_hex(canonical); }

TEST(PatternCompile, Texts) {
  struct Case {
    const char* source;
    std::string text;
  };
  // `str` and `scalar` variables are wrapped in VELTO_TEXT and `Slot` variables in SLOT. Literals
  // and NUMBER or DATETIME calls with a profile are copied. Variants are re-indented to four
  // spaces and the select closes with "\n }". A numeric select becomes VELTO_PLURAL, which lists
  // each exact key as "canonical:key", then adds mode: "ordinal" for ordinal selects. "-0" and
  // "2.50" are written as "0" and "2.5".
  const Case cases[] = {
      {"m = plain\n", "plain"},
      {"m = { $s }\n", "{ VELTO_TEXT($s) }"},
      {"m = a { $x } b\n", "a { VELTO_TEXT($x) } b"},
      {"m = { $link }\n", "{ SLOT($link) }"},
      {"m = { \"te\\\"xt\" }{ 42 }{ -1.50 }\n", "{ \"te\\\"xt\" }{ 42 }{ -1.50 }"},
      {"m = { NUMBER($n, profile: \"compact\") }\n", "{ NUMBER($n, profile: \"compact\") }"},
      {"m = { DATETIME($t, profile: \"short_1\") }\n", "{ DATETIME($t, profile: \"short_1\") }"},
      {"m = { { $s } }\n", "{ { VELTO_TEXT($s) } }"},
      {"m = { $s ->\n    [a] A\n   *[b] B\n}\n", "{ $s ->\n    [a] A\n    *[b] B\n }"},
      {"m = { $n ->\n    [0] none\n    [one] one item\n   *[other] many items\n}\n",
       "{ VELTO_PLURAL($n, exact: \"0:" + exact("0") + "\") ->\n    [" + exact("0") +
           "] none\n    [one] one item\n    *[other] many items\n }"},
      {"m = { NUMBER($d, type: \"ordinal\") ->\n    [one] st\n    [two] nd\n    [few] rd\n   *[other] th\n}\n",
       "{ VELTO_PLURAL($d, mode: \"ordinal\") ->\n    [one] st\n    [two] nd\n    [few] rd\n    *[other] th\n }"},
      {"m = { NUMBER($n, type: \"ordinal\") ->\n    [-0] z\n    [2.50] h\n   *[other] th\n}\n",
       "{ VELTO_PLURAL($n, exact: \"0:" + exact("0") + ",2.5:" + exact("2.5") +
           "\", mode: \"ordinal\") ->\n    [" + exact("0") + "] z\n    [" + exact("2.5") + "] h\n    *[other] th\n }"},
  };
  for (const Case& test : cases) EXPECT_EQ(compiled_text(test.source), test.text) << test.source;
}

TEST(PatternCompile, ReferencesUseInternalIds) {
  // Public message references and private terms are both replaced by internal ids in the compiled
  // text.
  Compiled out = compile("m = { hello } { hello.title } { -brand }\n");
  ASSERT_TRUE(out.result.ok()) << out.result.error().message;
  const c::CatalogEntry& h = c::program_entry(*out.program, 1);
  const c::CatalogEntry& m = c::program_entry(*out.program, 0);
  // `hello` gets its id from entry 1, which defines it, under the bundle locale "en", while the
  // term's id comes from `m`'s own entry.
  const std::string hello = c::message_internal_id("en", "hello", h);
  const std::string title = c::message_internal_id("en", "hello.title", h);
  const std::string brand = c::term_internal_id("en", "brand", m);
  EXPECT_EQ(out.result->text, "{ " + hello + " } { " + title + " } { " + brand + " }");
  const auto& ops = out.result->operations;
  ASSERT_EQ(ops.size(), 3u);
  // "hello" spans bytes 6..11 of "m = { hello }". In the text it starts after "{ ", at 2, and the
  // internal id is 26 bytes long.
  EXPECT_EQ(ops[0], (c::PatternOperation{"public-reference", "hello", 6, 11, 2, 2 + 26}));
  EXPECT_EQ(ops[1].kind, "public-reference");
  EXPECT_EQ(ops[1].detail, "hello.title");
  // "m = { hello } { " is 16 bytes, so "hello.title" covers 16..27.
  EXPECT_EQ(ops[1].authored_start, 16u);
  EXPECT_EQ(ops[1].authored_end, 27u);
  EXPECT_EQ(ops[2].kind, "private-term");
  EXPECT_EQ(ops[2].detail, "-brand");
  // The relative range indexes the compiled text, so slicing it yields exactly the term's internal
  // id.
  EXPECT_EQ(out.result->text.substr(ops[2].relative_start, ops[2].relative_end - ops[2].relative_start), brand);
}

TEST(PatternCompile, OperationsAreShiftedIntoPlace) {
  // Operations raised inside a nested placeable and inside select variants must be moved by the
  // length of everything compiled before them.
  Compiled out = compile("m = 0123456789{ { $s } }{ $n ->\n    [1] { $link }\n   *[other] { NUMBER($n, profile: \"p\") }\n}\n");
  ASSERT_TRUE(out.result.ok()) << out.result.error().message;
  const auto& ops = out.result->operations;
  const std::string& text = out.result->text;
  ASSERT_EQ(ops.size(), 4u);
  // The four operations come in document order: the nested `$s`, the plural selector with the
  // exact key "1" as its detail, the slot in variant [1], and the NUMBER call, whose detail is its
  // profile.
  const char* kinds[] = {"scalar", "plural-selector", "slot", "number"};
  const char* details[] = {"s", "1", "link", "p"};
  const char* authored[] = {"$s", "$n", "$link", "NUMBER($n, profile: \"p\")"};
  const std::string& source = c::program_entry(*out.program, 0).spec.source;
  for (size_t i = 0; i < ops.size(); ++i) {
    EXPECT_EQ(ops[i].kind, kinds[i]);
    EXPECT_EQ(ops[i].detail, details[i]);
    EXPECT_EQ(source.substr(ops[i].authored_start, ops[i].authored_end - ops[i].authored_start), authored[i]);
  }
  EXPECT_EQ(ops[0].relative_start, 14u);  // after the 10-byte text and "{ { "
  EXPECT_EQ(text.substr(ops[0].relative_start, ops[0].relative_end - ops[0].relative_start), "VELTO_TEXT($s)");
  EXPECT_EQ(text.substr(ops[2].relative_start, ops[2].relative_end - ops[2].relative_start), "SLOT($link)");
  // Only the first 16 bytes are compared, because the rest of the selector holds a hash-derived
  // key.
  EXPECT_EQ(text.substr(ops[1].relative_start, 16), "VELTO_PLURAL($n,");
}

struct FailCase {
  const char* source;
  const char* code;
  std::string message;
  // When set, the diagnostic's [start, end) range must slice exactly this text out of the authored
  // source.
  const char* located;  // the authored text the diagnostic covers; nullptr: no location
  bool unchecked = false;  // past the catalog stage's own checks
};

TEST(PatternCompile, Failures) {
  // The case order also pins check precedence. For NUMBER, a missing profile, a non-literal
  // profile, extra options, and profile characters are told apart. Variable types print as None or
  // Some("type"). Missing selections and missing contract entries are internal errors without a
  // location.
  const FailCase cases[] = {
      {"m = { NUMBER($n) }\n", "I18N_FORMAT_PROFILE", "NUMBER requires one literal profile and no other options",
       "NUMBER($n)"},
      {"m = { NUMBER($n, style: \"a\") }\n", "I18N_FORMAT_PROFILE", "NUMBER requires a literal profile",
       "NUMBER($n, style: \"a\")"},
      {"m = { NUMBER($n, profile: 5) }\n", "I18N_FORMAT_PROFILE", "NUMBER profile must be a string literal",
       "NUMBER($n, profile: 5)"},
      {"m = { NUMBER($n, profile: \"a\", style: \"b\") }\n", "I18N_FORMAT_PROFILE",
       "NUMBER requires one literal profile and no other options", "NUMBER($n, profile: \"a\", style: \"b\")"},
      {"m = { NUMBER($n, profile: \"\") }\n", "I18N_FORMAT_PROFILE", "invalid formatter profile \"\"",
       "NUMBER($n, profile: \"\")"},
      {"m = { NUMBER($n, profile: \"a b\") }\n", "I18N_FORMAT_PROFILE", "invalid formatter profile \"a b\"",
       "NUMBER($n, profile: \"a b\")"},
      {"m = { NUMBER($missing, profile: \"p\") }\n", "I18N_FORMAT_TYPE",
       "NUMBER cannot format $missing with type None", "NUMBER($missing, profile: \"p\")"},
      {"m = { NUMBER($s, profile: \"p\") }\n", "I18N_FORMAT_TYPE",
       "NUMBER cannot format $s with type Some(\"str\")", "NUMBER($s, profile: \"p\")"},
      {"m = { DATETIME($n, profile: \"p\") }\n", "I18N_FORMAT_TYPE",
       "DATETIME cannot format $n with type Some(\"int\")", "DATETIME($n, profile: \"p\")"},
      {"m = { NUMBER(5, profile: \"p\") }\n", "I18N_FORMAT_OPERAND", "NUMBER requires exactly one variable operand",
       "NUMBER(5, profile: \"p\")"},
      {"m = { NUMBER($n, $d) }\n", "I18N_FORMAT_OPERAND", "NUMBER requires exactly one variable operand",
       "NUMBER($n, $d)"},
      {"m = { PLATFORM() }\n", "I18N_FUNCTION_UNSUPPORTED", "authored function PLATFORM is not supported",
       "PLATFORM()"},
      {"m = { $n }\n", "I18N_FORMAT_REQUIRED", "$n has type int and must use NUMBER or DATETIME", "$n"},
      {"m = { $other }\n", "I18N_FORMAT_REQUIRED", "$other has type Bogus and must use NUMBER or DATETIME", "$other"},
      {"m = { $nobody }\n", "I18N_INTERNAL_CONTRACT", "no source type for $nobody", nullptr},
      {"m = { ghost }\n", "I18N_INTERNAL_GRAPH", "linked graph omitted public reference \"ghost\"", nullptr},
      {"m = { hello.nope }\n", "I18N_INTERNAL_GRAPH", "linked graph omitted public reference \"hello.nope\"",
       nullptr},
      {"m = { -brand() }\n", "I18N_PHASE0_SUBSET_EXPRESSION",
       "term attributes and term arguments are outside this compiler slice", "-brand()"},
      {"m = { -brand.gender ->\n   *[a] A\n}\n", "I18N_SELECTOR_UNSUPPORTED",
       "selector must be a numeric variable or NUMBER($value, type: \"ordinal\")", "-brand.gender"},
      {"m = { \"\\u202E\" }\n", "I18N_BIDI_CONTROL_CATALOG",
       "decoded Fluent string contains a prohibited bidi-control character", "\"\\u202E\"", true},
      // Selects: the duplicate check comes before any selector check.
      {"m = { $missing ->\n    [one] a\n   *[one] b\n}\n", "I18N_SELECTOR_VARIANT_DUPLICATE",
       "selector variant \"one\" is declared more than once", "one"},
      {"m = { $n ->\n    [1] a\n    [1.0] b\n   *[other] c\n}\n", "I18N_EXACT_SELECTOR_DUPLICATE",
       "exact selector value \"1\" is declared more than once", "1.0"},
      {"m = { $n ->\n    [01] a\n   *[other] c\n}\n", "I18N_EXACT_SELECTOR_VALUE",
       "exact selector value \"01\" is not canonical numeric input", "01"},
      {"m = { $n ->\n    [one] a\n    [lots] b\n   *[other] c\n}\n", "I18N_SELECTOR_VARIANT",
       "unsupported plural category \"lots\"", "lots"},
      {"m = { $d ->\n    [exact-0] a\n   *[other] c\n}\n", "I18N_SELECTOR_VARIANT",
       "unsupported plural category \"exact-0\"", "exact-0"},
      {"m = { $s ->\n    [1] a\n   *[b] c\n}\n", "I18N_STRING_SELECTOR_NUMBER_VARIANT",
       "string selector $s cannot use numeric variants", "$s"},
      {"m = { $x ->\n   *[b] c\n}\n", "I18N_SELECTOR_TYPE", "selector $x must have type int or Decimal", "$x"},
      {"m = { $link ->\n   *[b] c\n}\n", "I18N_SELECTOR_TYPE", "selector $link must have type int or Decimal",
       "$link"},
      {"m = { NUMBER($s, type: \"ordinal\") ->\n   *[other] c\n}\n", "I18N_SELECTOR_TYPE",
       "selector $s must have type int or Decimal", "NUMBER($s, type: \"ordinal\")"},
      {"m = { NUMBER($n) ->\n   *[other] c\n}\n", "I18N_SELECTOR_UNSUPPORTED",
       "NUMBER selector must use the literal option type: \"ordinal\"", "NUMBER($n)"},
      {"m = { NUMBER($n, type: \"cardinal\") ->\n   *[other] c\n}\n", "I18N_SELECTOR_UNSUPPORTED",
       "NUMBER selector must use the literal option type: \"ordinal\"", "NUMBER($n, type: \"cardinal\")"},
      {"m = { NUMBER(1, type: \"ordinal\") ->\n   *[other] c\n}\n", "I18N_ORDINAL_SELECTOR",
       "ordinal selector requires exactly one variable", "NUMBER(1, type: \"ordinal\")"},
      {"m = { PLATFORM() ->\n   *[other] c\n}\n", "I18N_SELECTOR_UNSUPPORTED",
       "selector must be a numeric variable or NUMBER($value, type: \"ordinal\")", "PLATFORM()"},
      // A variant's error passes through unchanged.
      {"m = { $s ->\n   *[b] { $n }\n}\n", "I18N_FORMAT_REQUIRED", "$n has type int and must use NUMBER or DATETIME",
       "$n"},
  };
  // Each case builds its own program, so cases cannot affect one another.
  for (const FailCase& test : cases) {
    Compiled out = compile(test.source, test.unchecked);
    ASSERT_FALSE(out.result.ok()) << test.source;
    const auto& d = out.result.error();
    EXPECT_STREQ(d.code, test.code) << test.source;
    EXPECT_EQ(d.message, test.message) << test.source;
    // Unlocated internal errors carry neither a path nor a message id.
    if (!test.located) {
      EXPECT_FALSE(d.path) << test.source;
      EXPECT_FALSE(d.message_id) << test.source;
      continue;
    }
    ASSERT_TRUE(d.start && d.end) << test.source;
    EXPECT_EQ(d.path, "m.ftl");
    EXPECT_EQ(d.message_id, "m");
    // The offsets are checked against the test source alone, which is valid because the term is
    // appended after it.
    EXPECT_EQ(std::string(test.source).substr(*d.start, *d.end - *d.start), test.located) << test.source;
  }
}

TEST(PatternCompile, TextBidiControlIsLocated) {
  // U+200F between two characters of the text: the element's range is reported.
  Compiled out = compile("m = ab\xe2\x80\x8f { $s }\n", true);
  ASSERT_FALSE(out.result.ok());
  EXPECT_STREQ(out.result.error().code, "I18N_BIDI_CONTROL_CATALOG");
  EXPECT_EQ(out.result.error().message, "decoded catalog text contains a prohibited bidi-control character");
  EXPECT_EQ(out.result.error().start, 4u);
  EXPECT_EQ(out.result.error().end, 10u);
}

TEST(PatternCompile, BlockFormForLineBreaks) {
  // Text with a line break is moved to block form: a leading newline, then every line indented
  // four spaces. Deeper indentation and blank lines are kept.
  EXPECT_EQ(compiled_text("m = Line one\n    Line two\n"), "\n    Line one\n    Line two");
  EXPECT_EQ(compiled_text("m =\n    first\n      indented\n\n    { $s } last\n"),
            "\n    first\n      indented\n\n    { VELTO_TEXT($s) } last");
  // A multi-line variant value starts on the next line, indented eight spaces, after "*[b] ".
  EXPECT_EQ(compiled_text("m = { $s ->\n   *[b] two\n        lines\n}\n"),
            "{ $s ->\n    *[b] \n        two\n        lines\n }");
}

TEST(PatternCompile, TextElementSafety) {
  // The second argument tells whether the text begins at a line start, where '[', '*' and '.'
  // would be read as variant keys or attributes. Braces are unsafe anywhere. A newline followed by
  // "b = c" would start a new entry.
  EXPECT_TRUE(c::text_element_is_safe("plain text\n", true));
  EXPECT_TRUE(c::text_element_is_safe("[not at a line start", false));
  EXPECT_FALSE(c::text_element_is_safe("[x", true));
  EXPECT_FALSE(c::text_element_is_safe("*x", true));
  EXPECT_FALSE(c::text_element_is_safe(".attr = x", true));
  EXPECT_FALSE(c::text_element_is_safe("a { b", false));
  EXPECT_FALSE(c::text_element_is_safe("a }", false));
  EXPECT_FALSE(c::text_element_is_safe("a\nb = c", false));
  // Profile names may use letters, digits, '-' and '_', so '.' is rejected.
  EXPECT_TRUE(c::has_invalid_profile_char("a.b"));
  EXPECT_FALSE(c::has_invalid_profile_char("A-z_9"));
}

// Formats `id` of `ftl` with the custom functions the compiled text calls (text and slot as
// identity, isolation off).
std::string resolve(const std::string& ftl, const std::string& id, const fluent::FluentArgs& args) {
  auto parsed = fluent::parse(std::string_view(ftl));
  EXPECT_TRUE(parsed.errors.empty()) << ftl;
  auto resource = std::make_shared<const fluent::Resource>(std::move(parsed.resource));
  fluent::Bundle bundle(fluent::parse_language_id("en").value());
  // Isolation is turned off so the output carries no Unicode isolation marks, letting the two
  // results be compared as plain strings.
  bundle.set_use_isolating(false);
  // Both custom functions return their first positional argument, or an error value when called
  // with none.
  auto identity = [](std::span<const fluent::FluentValue> positional, fluent::NamedValues) {
    return positional.empty() ? fluent::FluentValue::error() : positional[0];
  };
  (void)bundle.add_function("VELTO_TEXT", identity);
  (void)bundle.add_function("SLOT", identity);
  EXPECT_TRUE(bundle.add_resource(resource).empty()) << ftl;
  const fluent::Message* message = bundle.get_message(id);
  EXPECT_NE(message, nullptr) << ftl;
  if (!message || !message->value) return "<missing>";
  std::vector<fluent::ResolverError> errors;
  std::string text = bundle.format_pattern(*message->value, &args, errors);
  EXPECT_TRUE(errors.empty()) << ftl;
  return text;
}

TEST(PatternCompile, CompiledEntriesResolveLikeTheAuthoredOnes) {
  const char* sources[] = {
      "m = Line one\n    Line two\n",
      "m =\n      two deeper\n    one\n\n\n    after blanks\n",
      "m =\n    { $s } at start\n       indented { $x }\n",
      "m = { $s ->\n    [a] first\n        second\n           third\n   *[b] B\n} tail\n    next line\n",
  };
  fluent::FluentArgs args;
  // With `$s` set to "a", the select takes the multi-line [a] variant.
  args.set("s", fluent::FluentValue::string("a"));
  args.set("x", fluent::FluentValue::string("X"));
  for (const char* source : sources) {
    // The compiled text is placed as the value of a new entry, followed by another entry. The
    // block-form continuation lines must then resolve exactly like the authored pattern without
    // swallowing "next".
    const std::string compiled = "velto-0123 = " + compiled_text(source) + "\nnext = entry\n";
    EXPECT_EQ(resolve(compiled, "velto-0123", args), resolve(source, "m", args)) << source << "\n" << compiled;
    EXPECT_EQ(resolve(compiled, "next", args), "entry") << compiled;
  }
}

TEST(PatternCompile, DeepNestingStaysBounded) {
  // One hundred nested placeables must compile to the same nesting, with only the innermost
  // variable rewritten.
  std::string source = "m = ";
  for (int i = 0; i < 100; ++i) source += "{ ";
  source += "$s";
  for (int i = 0; i < 100; ++i) source += " }";
  source += "\n";
  std::string expected;
  for (int i = 0; i < 100; ++i) expected += "{ ";
  expected += "VELTO_TEXT($s)";
  for (int i = 0; i < 100; ++i) expected += " }";
  EXPECT_EQ(compiled_text(source), expected);
}

TEST(PatternCompile, DeepSelectsOnASmallStack) {
  // Selects nested in variants, as deep as the parser allows.
  std::string source = "m = ";
  const int depth = 60;
  for (int i = 0; i < depth; ++i) source += "{ $s ->\n *[b] ";
  source += "x";
  for (int i = 0; i < depth; ++i) source += "\n}";
  source += "\n";
  // The compile runs on a reduced stack, so the nested selects must compile without exhausting it.
  velto::testing::run_on_small_stack([&] {
    Compiled out = compile(source);
    ASSERT_TRUE(out.result.ok()) << out.result.error().message;
    const std::string& text = out.result->text;
    // The innermost variant text is followed directly by the closing lines of the selects around
    // it.
    EXPECT_NE(text.find("*[b] x\n }\n }"), std::string::npos);
    EXPECT_EQ(text.compare(text.size() - 3, 3, "\n }"), 0);
  });
}

}  // namespace
