/*
 * Tests analyze_source, which lists the message, term and attribute definitions and the message
 * and term references of a Fluent source as JSON, with half-open offsets into the source. Entries
 * keep source order, and parameter declarations in comments are checked against use, with errors
 * carrying the path and a start offset.
 */
#include "i18n/compiler/analysis.hpp"

#include "../result_fixture.hpp"

#include <gtest/gtest.h>

namespace c = velto::i18n::compiler;

namespace {

// Unwraps a successful analysis, giving ok_value the source for its failure output, and returns
// the JSON text.
std::string ok(std::string_view source) {
  return velto::test::ok_value(c::analyze_source("edit.ftl", source), source);
}

}  // namespace

TEST(Analysis, Empty) { EXPECT_EQ(ok(""), R"({"schema_version":1,"definitions":[],"references":[]})"); }

TEST(Analysis, OneMessage) {
  EXPECT_EQ(ok("hello = Hi\n"),
            R"({"schema_version":1,"definitions":[{"kind":"message","token":"hello","start":0,"end":5}],"references":[]})");
}

TEST(Analysis, References) {
  // Term references span the name after the dash (19 to 24 for -brand), the attribute definition
  // spans the name after the dot (60 to 65 for title), while the message reference b.title spans 6
  // to 13 including its attribute; -brand.short is reported as -brand, and the select adds no
  // entry.
  std::string src = "a = { b.title } { -brand } { -brand.short ->\n *[x] y\n}\n    .title = T\n";
  EXPECT_EQ(ok(src),
            R"({"schema_version":1,"definitions":[{"kind":"message","token":"a","start":0,"end":1},)"
            R"({"kind":"attribute","token":"a.title","start":60,"end":65}],"references":[)"
            R"({"kind":"message","token":"b.title","start":6,"end":13},)"
            R"({"kind":"term","token":"-brand","start":19,"end":24},)"
            R"({"kind":"term","token":"-brand","start":30,"end":35}]})");
}

TEST(Analysis, TermsAndCalls) {
  // NUMBER calls, named arguments and $v add nothing, and the term attribute .gender is not a
  // definition; m starts at 27, after the 11-character and 16-character lines.
  std::string src = "-brand = B\n    .gender = m\nm = { NUMBER($n, x: 1) } { -brand(case: \"a\") } { $v }\n";
  EXPECT_EQ(ok(src),
            R"({"schema_version":1,"definitions":[{"kind":"term","token":"-brand","start":1,"end":6},)"
            R"({"kind":"message","token":"m","start":27,"end":28}],"references":[)"
            R"({"kind":"term","token":"-brand","start":55,"end":60}]})");
}

TEST(Analysis, SourceOrder) {
  // b at 0 is listed before a at 6, following the source rather than the ids.
  EXPECT_EQ(ok("b = x\na = y\n"),
            R"({"schema_version":1,"definitions":[{"kind":"message","token":"b","start":0,"end":1},)"
            R"({"kind":"message","token":"a","start":6,"end":7}],"references":[]})");
}

TEST(Analysis, ParameterChecks) {
  // The start offset 18 is the length of the comment line "# @param {int} $n\n", so it points at
  // m.
  auto r = c::analyze_source("edit.ftl", "# @param {int} $n\nm = none\n");
  ASSERT_FALSE(r.ok());
  EXPECT_STREQ(r.error().code, "I18N_PARAM_UNUSED");
  EXPECT_EQ(r.error().message, "source message \"m\" declares unused $n");
  EXPECT_EQ(r.error().path, "edit.ftl");
  EXPECT_EQ(*r.error().start, 18u);
  ok("m = { $n }\n");  // an undeclared use passes here
  // Messages are checked in id order: "a" fails before "z".
  r = c::analyze_source("edit.ftl", "# @param {bad} $n\nz = { $n }\n# @param {int} $q\na = x\n");
  EXPECT_STREQ(r.error().code, "I18N_PARAM_UNUSED");
  // A repeated message id fails with its own code rather than as a parameter error.
  r = c::analyze_source("edit.ftl", "hello = a\nhello = b\n");
  EXPECT_STREQ(r.error().code, "I18N_DUPLICATE_MESSAGE");
}
