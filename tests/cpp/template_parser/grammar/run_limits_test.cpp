// Nesting limit, non-atomic runs, and inputs that repeat unterminated constructs.

#include <gtest/gtest.h>

#include "small_stack.hpp"
#include "grammar_test_util.hpp"

namespace velto::template_parser::grammar {
namespace {

using R = GrammarRule;
using testing::describe_run;
using testing::texts_of;
using velto::testing::on_small_stack;

std::string nested_braces(size_t depth) {
  return "{{ " + std::string(depth, '{') + "x" + std::string(depth, '}') + " }}";
}

TEST(NestingLimit, DeepestAllowedNestingParses) {
  std::string text = nested_braces(kMaxBraceNesting);
  auto r = run_template_grammar(R::template_, text, TreeDetail::Full);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::python_expr).size(), kMaxBraceNesting + 1);
}

TEST(NestingLimit, DeeperNestingIsAPositionedError) {
  std::string text = "ab\n" + nested_braces(kMaxBraceNesting + 1);
  auto r = run_template_grammar(R::template_, text);
  ASSERT_FALSE(r.ok());
  const GrammarError& e = r.error();
  ASSERT_TRUE(std::holds_alternative<CustomMessage>(e.variant));
  // The brace that opens level 1001.
  EXPECT_EQ(e.location.start, 3u + 3u + kMaxBraceNesting);
  EXPECT_EQ(e.line_col.start, (LineCol{2, 4 + kMaxBraceNesting}));
  EXPECT_EQ(grammar_error_message(e), "braces nested too deeply in expression (more than 1000 levels)");
}

TEST(NestingLimit, HostileNestingOnASmallStack) {
  // 200,000 unclosed braces inside one expression, and the deepest allowed nesting, on a
  // 512 KiB stack (the smallest default thread stack of the platforms Python runs on).
  std::string hostile = "{{ " + std::string(200000, '{') + " }}";
  std::string deepest = nested_braces(kMaxBraceNesting);
  bool hostile_failed = false, deepest_ok = false;
  uint32_t hostile_offset = 0;
#if defined(__SANITIZE_ADDRESS__)
  const size_t stack = 8 << 20;  // sanitizer frames are several times larger
#else
  const size_t stack = 512 << 10;
#endif
  on_small_stack(stack, [&] {
    auto r = run_template_grammar(R::template_, hostile);
    hostile_failed = !r.ok() && std::holds_alternative<CustomMessage>(r.error().variant);
    if (!r.ok()) hostile_offset = r.error().location.start;
    deepest_ok = run_template_grammar(R::template_, deepest).ok();
  });
  EXPECT_TRUE(hostile_failed);
  EXPECT_EQ(hostile_offset, 3u + kMaxBraceNesting);
  EXPECT_TRUE(deepest_ok);
}

TEST(NonAtomicRuns, ImplicitWhiteSpaceInNormalRules) {
  // Started from a normal rule, the run is non-atomic: white space is skipped between the
  // items of sequences in normal and silent rules (never inside atomic or compound-atomic ones).
  EXPECT_EQ(describe_run(R::python_other_char, " x"), "python_other_char \" x\"");
  EXPECT_EQ(describe_run(R::html_raw_start_tag, "< y-raw >"),
            "html_raw_start_tag \"< y-raw >\" [html_raw_tag_name \"y-raw\"]");
  EXPECT_EQ(describe_run(R::fill_data_destructure, "{a ,b}"),
            "fill_data_destructure \"{a ,b}\" [fill_data_item \"a \" [fill_data_field \"a \" "
            "[fill_data_identifier \"a\"]] fill_data_item \"b\" [fill_data_field \"b\" "
            "[fill_data_identifier \"b\"]]]");
  // White space after a field's name is taken even when no "as" follows.
  // Compound-atomic rules never skip.
  EXPECT_EQ(describe_run(R::html_start_tag, "< a>"), "error: expected html_tag_name");
}

TEST(RepeatedUnterminated, RawAndContainers) {
  for (const char* unit : {"<y-raw>a", "<script>a", "<style>{{ a }}", "<title>{# c #}x</b>",
                           "<textarea><!-- -->", "<script></script {# "}) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += unit;
    auto r = run_template_grammar(R::template_, text);
    bool ends_in_open_comment = std::string_view(unit).find("{# ") != std::string_view::npos &&
                                std::string_view(unit).find("#}") == std::string_view::npos;
    if (ends_in_open_comment) {
      EXPECT_FALSE(r.ok()) << unit;
      continue;
    }
    ASSERT_TRUE(r.ok()) << unit;
    EXPECT_TRUE(texts_of(*r, R::html_text_container).empty()) << unit;
    EXPECT_TRUE(texts_of(*r, R::html_raw).empty()) << unit;
    EXPECT_EQ(texts_of(*r, R::html_start_tag).size(), 300u) << unit;
  }
  // The first start tag reaches the one end tag: a single container holds everything.
  std::string text;
  for (int i = 0; i < 100; ++i) text += "<script>{{ a }}";
  text += "</script>";
  auto r = run_template_grammar(R::template_, text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::html_text_container).size(), 1u);
  EXPECT_EQ(texts_of(*r, R::template_expression).size(), 100u);
  // Containers of another family after many failed ones still match.
  std::string mixed;
  for (int i = 0; i < 100; ++i) mixed += "<script>{{ a }}";
  mixed += "<style>{{ b }}</style>";
  auto m = run_template_grammar(R::template_, mixed);
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(texts_of(*m, R::html_style), std::vector<std::string>{"<style>{{ b }}</style>"});
  EXPECT_EQ(texts_of(*m, R::html_start_tag).size(), 100u);
}

TEST(RepeatedUnterminated, ErrorsAreUnchangedByRememberedScans) {
  // The same failure reached directly and after many failed containers names the same rules.
  std::string prefix;
  for (int i = 0; i < 50; ++i) prefix += "<script>{{ a }}<x>";
  auto direct = run_template_grammar(R::template_, "<script>{{ a }}<x>{{ b");
  prefix += "{{ b";
  auto repeated = run_template_grammar(R::template_, prefix);
  ASSERT_FALSE(direct.ok());
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(grammar_error_message(direct.error()), grammar_error_message(repeated.error()));
}

TEST(Limits, RefusesNothingUnderFourGigabytes) {
  std::string big(1 << 20, 'a');
  auto r = run_template_grammar(R::template_, big);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(texts_of(*r, R::text).size(), 1u);
}

}  // namespace
}  // namespace velto::template_parser::grammar

namespace velto::template_parser::grammar {
namespace {

// An expression gives a node per character, more than the run reserves for its text: the
// node list grows, from a small block and from a large one, and keeps every node.
TEST(NodeList, GrowsPastItsReservation) {
  for (size_t n : {size_t{10}, size_t{5000}, size_t{700000}}) {
    const std::string text = "{{ " + std::string(n, 'a') + " }}<b/>";
    auto r = run_template_grammar(GrammarRule::template_, text, TreeDetail::Full);
    ASSERT_TRUE(r.ok()) << n;
    // template, template_element, template_expression, python_expr, n + 1 characters, then
    // template_element, html_tag, html_self_closing_tag, html_tag_name, EOI.
    const auto nodes = testing::nodes_of(*r);
    ASSERT_EQ(nodes.size(), n + 10) << n;
    EXPECT_EQ(nodes[3].rule, GrammarRule::python_expr);
    EXPECT_EQ(nodes[3].next, n + 5);
    EXPECT_EQ(nodes[n + 4].rule, GrammarRule::python_other_char);
    EXPECT_EQ(nodes[n + 4].start, n + 3);
    EXPECT_EQ(nodes[n + 7].rule, GrammarRule::html_self_closing_tag);
    EXPECT_EQ(nodes[n + 9].rule, GrammarRule::EOI);
    EXPECT_EQ(nodes[0].next, n + 10);
  }
}

TEST(NodeList, KeepsEveryNodeThroughGrowthAndTrim) {
  // From a small malloc'd block through realloc into a mapped one (and its remaps): every
  // node pushed must read back, before and after a truncation and a trim.
  NodeBuffer nodes(1);
  const uint32_t n = 1'500'000;
  auto rule_at = [](uint32_t i) { return static_cast<GrammarRule>(i % 7); };
  for (uint32_t i = 0; i < n; ++i) nodes.push(rule_at(i), i, i + 3, i + 1);
  nodes.set_end(5, 99);
  nodes.set_rule(6, GrammarRule::EOI);
  nodes.truncate(n / 3);
  nodes.trim();
  ASSERT_EQ(nodes.size(), n / 3);
  for (uint32_t i = 0; i < n / 3; ++i) {
    const GrammarNode node = nodes.node(i);
    const GrammarRule rule = i == 6 ? GrammarRule::EOI : rule_at(i);
    if (node.rule != rule || node.start != i || node.end != (i == 5 ? 99u : i + 3) ||
        node.next != i + 1) {
      FAIL() << "node " << i;
    }
  }
  // Room is made again after a trim.
  for (uint32_t i = n / 3; i < n; ++i) nodes.push(rule_at(i), i, i + 3, i + 1);
  EXPECT_EQ(nodes.node(n - 1).start, n - 1);
  EXPECT_EQ(nodes.node(n / 3 - 1).end, n / 3 + 2);
}

}  // namespace
}  // namespace velto::template_parser::grammar
