/*
 * Tests for reading `@param` comments in Fluent catalogs. Each test parses a one-file catalog with
 * parse_catalog, then reads the declarations attached to a message through
 * parse_param_declarations or declared_param_types, or checks them against the variables its
 * patterns use. The helpers unwrap the Result with ok_value or error_value, so a result of the
 * wrong kind fails the test. Diagnostics are checked by code, text and byte positions in the
 * authored source.
 */
#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/params.hpp"

#include "../result_fixture.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;
using velto::i18n::format::I18nDiagnostic;

namespace {

// Keeps the spec next to the parsed catalog because the parameter functions take both. message()
// uses at(), so an id the catalog does not define throws instead of returning a default.
struct Parsed {
  c::CatalogSpec spec;
  c::ParsedCatalog parsed;
  const velto::fluent::Message& message(const std::string& id) const { return parsed.messages.at(id); }
};

// The path "p.ftl" set here is the one the diagnostics report back, as checked in Failures.
Parsed parse(std::string source) {
  Parsed p;
  p.spec.path = "p.ftl";
  p.spec.source = std::move(source);
  p.parsed = velto::test::ok_value(c::parse_catalog(p.spec), p.spec.source);
  return p;
}

// The declarations of message `m` in a catalog "# <line>\nm = { $n }\n".
c::ParamDeclarations decls_ok(const std::string& comment) {
  // Every case appends the same one-line message, so the comment starts at byte 0 and sits
  // directly above `m`, unless the comment itself ends with a blank line.
  auto p = parse(comment + "m = { $n }\n");
  return velto::test::ok_value(c::parse_param_declarations(p.message("m"), p.spec), comment);
}

// Mirrors decls_ok but requires parsing the declarations to fail and returns the diagnostic.
I18nDiagnostic decls_fail(const std::string& comment) {
  auto p = parse(comment + "m = { $n }\n");
  return velto::test::error_value(c::parse_param_declarations(p.message("m"), p.spec), comment);
}

}  // namespace

TEST(Params, NoComment) {
  EXPECT_TRUE(decls_ok("").empty());
  EXPECT_TRUE(decls_ok("# just documentation\n").empty());
  // Group and resource comments declare nothing.
  EXPECT_TRUE(decls_ok("## @param {int} $n\n").empty());
  // Only single-`#` message comments are read, so `##` and `###` lines yield no declarations even
  // with valid syntax.
  EXPECT_TRUE(decls_ok("### @param {int} $n\n").empty());
  // A blank line detaches the comment.
  EXPECT_TRUE(decls_ok("# @param {int} $n\n\n").empty());
}

// Covers the accepted forms: spacing is optional around the braces, a description follows " - ",
// and surrounding Unicode spaces are ignored.
TEST(Params, Declarations) {
  auto d = decls_ok("# @param {int} $count\n");
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d.at("count").type_name, "int");
  EXPECT_FALSE(d.at("count").description);
  // The range covers "@param {int} $count": byte 2 is the '@' after "# ", and 21 is the end of
  // "$count", with the newline excluded.
  EXPECT_EQ(d.at("count").start, 2u);
  EXPECT_EQ(d.at("count").end, 21u);
  // A dash with nothing after it still gives no description.
  EXPECT_FALSE(decls_ok("# @param {int} $count -\n").at("count").description);
  // Only the first " - " separates the variable from the description, so later dashes stay in the
  // text "a - b".
  EXPECT_EQ(decls_ok("# @param {int} $count - a - b\n").at("count").description, "a - b");
  EXPECT_EQ(decls_ok("# @param{Decimal}$amount\n").at("amount").type_name, "Decimal");
  // U+3000 ideographic spaces around the declaration are trimmed, and a variable name may begin
  // with a digit.
  EXPECT_EQ(decls_ok("# \u3000@param {datetime} $1_x\u3000\n").at("1_x").type_name, "datetime");
  auto two = decls_ok("# @param {Slot} $b\n# @param {str} $a\n");
  ASSERT_EQ(two.size(), 2u);
  // Iteration starts at "a" although `$b` is declared first, so the declarations are ordered by
  // name, not by authored order.
  EXPECT_EQ(two.begin()->first, "a");
}

// declared_param_types reduces the declarations to a name-to-type map and drops descriptions, so
// "- x" does not affect the result.
TEST(Params, DeclaredTypes) {
  auto p = parse("# @param {Slot} $b\n# @param {str} $a - x\nm = { $a }{ $b }\n");
  auto r = c::declared_param_types(p.message("m"), p.spec);
  ASSERT_TRUE(r.ok());
  c::DeclaredParamTypes expected{{"a", "str"}, {"b", "Slot"}};
  EXPECT_EQ(*r, expected);
}

TEST(Params, Failures) {
  auto d = decls_fail("# @param {integer} $n\n");
  EXPECT_STREQ(d.code, "I18N_PARAM_TYPE_UNSUPPORTED");
  EXPECT_EQ(d.message, "unsupported @param type \"integer\"");
  EXPECT_EQ(d.path, "p.ftl");
  // Start 2 is the '@' after "# ". Column 3 is the same position counted from 1.
  EXPECT_EQ(*d.start, 2u);
  EXPECT_EQ(*d.column, 3u);
  EXPECT_EQ(d.message_id, "m");
  EXPECT_TRUE(d.related.empty());
  EXPECT_EQ(decls_fail("# @param {decimal} $amount\n").message, "unsupported @param type \"decimal\"");
  // The text between the braces is not trimmed, so " int " is looked up as a type and rejected.
  EXPECT_EQ(decls_fail("# @param { int } $n\n").message, "unsupported @param type \" int \"");
  // Shape errors quote the whole declaration after "# ": a missing brace pair, an unclosed brace,
  // a name without '$' and a longer keyword all fall here.
  d = decls_fail("# @param int $n\n");
  EXPECT_STREQ(d.code, "I18N_PARAM_SYNTAX");
  EXPECT_EQ(d.message, "invalid @param declaration \"@param int $n\"");
  EXPECT_EQ(decls_fail("# @param {int}\n").message, "invalid @param declaration \"@param {int}\"");
  EXPECT_EQ(decls_fail("# @param {int\n").message, "invalid @param declaration \"@param {int\"");
  EXPECT_EQ(decls_fail("# @param {int} n\n").message, "invalid @param declaration \"@param {int} n\"");
  EXPECT_EQ(decls_fail("# @parameter {int} $n\n").message, "invalid @param declaration \"@parameter {int} $n\"");
  // Variable errors quote only the `$` token. A '-' glued to the name makes the whole token
  // invalid instead of starting a description.
  EXPECT_EQ(decls_fail("# @param {int} $\n").message, "invalid @param variable \"$\"");
  EXPECT_EQ(decls_fail("# @param {int} $na-me\n").message, "invalid @param variable \"$na-me\"");
  EXPECT_EQ(decls_fail("# @param {int} $n-desc\n").message, "invalid @param variable \"$n-desc\"");
  // A description without the separating '-' is its own error, which names the expected character.
  EXPECT_EQ(decls_fail("# @param {int} $n the count\n").message,
            "invalid @param description in \"@param {int} $n the count\"; expected '-' before the description");
  d = decls_fail("# @param {int} $n\n# @param {str} $n\n");
  EXPECT_STREQ(d.code, "I18N_PARAM_DUPLICATE");
  EXPECT_EQ(d.message, "duplicate @param for $n");
  EXPECT_EQ(*d.start, 20u);
  EXPECT_EQ(*d.line, 2u);
  // The first failing line ends the reading.
  EXPECT_STREQ(decls_fail("# @param {bad} $n\n# @param int\n").code, "I18N_PARAM_TYPE_UNSUPPORTED");
  // Control characters of the line are shown in quoted form.
  EXPECT_EQ(decls_fail("# @param {in\tt} $n\n").message, "unsupported @param type \"in\\tt\"");
}

// pattern_variables gives the distinct names, while collect_pattern_variables keeps each use in
// order. Selectors, variants, term call arguments and nested placeables are walked. Named term
// arguments with literal values add nothing, and message references do not pull in the other
// message's variables.
TEST(Params, PatternVariables) {
  auto p = parse("m = { $a } { $a } { NUMBER($b, style: \"percent\") }\n"
                 "s = { $x ->\n   [one] { $y }\n  *[other] z\n}\n"
                 "t = { -brand(case: \"x\") } { other-message } { -brand($v) } { { $nested } }\n");
  auto m = c::pattern_variables(*p.message("m").value);
  EXPECT_EQ(m, (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(c::collect_pattern_variables(*p.message("m").value), (std::vector<std::string>{"a", "a", "b"}));
  EXPECT_EQ(c::pattern_variables(*p.message("s").value), (std::set<std::string>{"x", "y"}));
  EXPECT_EQ(c::pattern_variables(*p.message("t").value), (std::set<std::string>{"nested", "v"}));
}

TEST(Params, UnusedParams) {
  // Neither declared variable is used by "none", yet the diagnostic names only `$count`.
  auto p = parse("# @param {int} $count\n# @param {str} $name\nmsg = none\n");
  // With a positions map in the spec, the unused-parameter diagnostic points at the message's
  // definition instead of the comment.
  p.spec.positions = c::build_message_positions(p.parsed.messages);
  auto declared = c::declared_param_types(p.message("msg"), p.spec);
  ASSERT_TRUE(declared.ok());
  auto r = c::check_unused_params(p.message("msg"), *declared, p.spec);
  ASSERT_FALSE(r.ok());
  const auto& d = r.error();
  EXPECT_STREQ(d.code, "I18N_PARAM_UNUSED");
  EXPECT_EQ(d.message, "source message \"msg\" declares unused $count");
  EXPECT_EQ(*d.start, 43u);
  EXPECT_EQ(*d.end, 46u);
  EXPECT_EQ(*d.line, 3u);
  EXPECT_EQ(d.message_id, "msg");
  // Used only in an attribute.
  auto q = parse("# @param {str} $name\nm = x\n    .title = { $name }\n");
  auto dq = c::declared_param_types(q.message("m"), q.spec);
  // A variable used only in an attribute pattern counts as used by the message.
  EXPECT_TRUE(c::check_unused_params(q.message("m"), *dq, q.spec).ok());
  // Without declarations, undeclared uses pass.
  EXPECT_TRUE(c::check_unused_params(q.message("m"), {}, q.spec).ok());
}

// With no positions map, message_definition_diagnostic scans the source for a line that starts
// with the id followed by a space, tab or '='.
TEST(Params, MessageDefinitionFallback) {
  c::CatalogSpec s;
  s.path = "p.ftl";
  s.source = "a = 1\nb = 2\ngreeting = Hi\n";
  auto d = c::message_definition_diagnostic("I18N_X", "m", s, "greeting");
  EXPECT_EQ(*d.start, 12u);
  EXPECT_EQ(*d.end, 20u);
  EXPECT_EQ(*d.line, 3u);
  EXPECT_EQ(*d.column, 1u);
  EXPECT_EQ(d.message_id, "greeting");
  s.source = "a = 1\nb = 2\ngreeting\t= Hi\n";
  EXPECT_EQ(*c::message_definition_diagnostic("I18N_X", "m", s, "greeting").start, 12u);
  s.source = "a = 1\nb = 2\n  greeting = Hi\n";
  d = c::message_definition_diagnostic("I18N_X", "m", s, "greeting");
  // An indented definition is not found. The range falls back to byte 0, with the end still set to
  // the id's length of 8.
  EXPECT_EQ(*d.start, 0u);
  EXPECT_EQ(*d.end, 8u);
  s.source = "greetings = x\ngreeting";
  // "greetings" is a longer id and the final bare "greeting" has no separator after it, so neither
  // matches and the start falls back to 0.
  EXPECT_EQ(*c::message_definition_diagnostic("I18N_X", "m", s, "greeting").start, 0u);
  // The positions map wins.
  s.positions["greeting"] = {3, 11};
  EXPECT_EQ(*c::message_definition_diagnostic("I18N_X", "m", s, "greeting").start, 3u);
}
