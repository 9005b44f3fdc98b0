// The grammar run against the naive interpreter of the rule tables, on generated inputs built
// from the pieces that matter to the rules. Both must agree on every node and every error.

#include <gtest/gtest.h>

#include <random>
#include <span>

#include "grammar_test_util.hpp"
#include "reference_grammar.hpp"

namespace velto::template_parser::grammar {
namespace {

using R = GrammarRule;

// Renders each node as rule@start-end/next followed by a space, so two lists render equal exactly
// when rule, offsets and subtree end match node by node; a text node over bytes 0..2 whose subtree
// ends at index 3 shows "text@0-2/3 ".
std::string show_nodes(std::span<const GrammarNode> nodes) {
  std::string out;
  for (const GrammarNode& n : nodes) {
    out += std::string(fmt_rule_name(n.rule)) + "@" + std::to_string(n.start) + "-" +
           std::to_string(n.end) + "/" + std::to_string(n.next) + " ";
  }
  return out;
}

// Compares one run, in full and as the parser gets it; returns an empty string when both
// agree with the reference.
std::string compare(R start, const std::string& text) {
  // The same text is run at both tree details, so the comparison also shows that detail changes
  // neither the outcome nor the error.
  auto real = run_template_grammar(start, text, TreeDetail::Full);
  auto parser = run_template_grammar(start, text, TreeDetail::Parser);
  testing::ReferenceResult ref = testing::run_reference_grammar(start, text);
  // Outcomes are settled first, since node lists exist only on success and errors only on failure.
  if (real.ok() != ref.ok || parser.ok() != ref.ok) {
    return std::string("outcome differs: real ") + (real.ok() ? "ok" : "error") +
           ", parser " + (parser.ok() ? "ok" : "error") + ", reference " +
           (ref.ok ? "ok" : "error");
  }
  if (real.ok()) {
    std::string a = show_nodes(testing::nodes_of(*real)), b = show_nodes(ref.nodes);
    if (a != b) return "nodes differ:\n  real " + a + "\n  ref  " + b;
    a = show_nodes(testing::nodes_of(*parser));
    // The reference builds only the full tree; the Parser-detail tree is predicted from it by
    // pruning.
    b = show_nodes(testing::parser_nodes_of(ref.nodes));
    return a == b ? "" : "parser nodes differ:\n  real " + a + "\n  ref  " + b;
  }
  // Both real runs must fail the same way before either is checked against the reference.
  if (grammar_error_message(real.error()) != grammar_error_message(parser.error()) ||
      real.error().location.start != parser.error().location.start) {
    return "errors in full and for the parser differ";
  }
  const GrammarError& e = real.error();
  const auto* failure = std::get_if<RuleFailure>(&e.variant);
  // The reference reports only the farthest offset and rule lists, so an error with free-form
  // words has nothing to match and counts as a disagreement.
  if (!failure) return "real run gave a custom message: " + grammar_error_message(e);
  if (e.location.start != ref.farthest || failure->expected != ref.expected ||
      failure->unexpected != ref.unexpected) {
    // Built only so that the reference's failure prints in the same words as the real one.
    GrammarError ref_error =
        grammar_error_at(text, ref.farthest, RuleFailure{ref.expected, ref.unexpected});
    return "errors differ:\n  real " + std::to_string(e.location.start) + " " +
           grammar_error_message(e) + "\n  ref  " + std::to_string(ref.farthest) + " " +
           grammar_error_message(ref_error);
  }
  return "";
}

// The count is drawn from [0, max_pieces] inclusive, so the empty text is generated too. Pieces
// are drawn with repeats, and `pieces` must not be empty because the pick range is 0..size()-1.
std::string generate(std::mt19937& rng, const std::vector<std::string>& pieces, int max_pieces) {
  std::uniform_int_distribution<int> count(0, max_pieces);
  std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
  std::string out;
  for (int i = count(rng); i > 0; --i) out += pieces[pick(rng)];
  return out;
}

// Static, so the list is built once. It holds fragments near rule boundaries: tag and comment
// openers, container names in mixed case, quotes, template braces, CR LF and multi-byte
// characters.
const std::vector<std::string>& template_pieces() {
  static const std::vector<std::string> pieces = {
      "<", ">", "</", "/", "/>", "<!--", "-->", "--", "<!", "<?", "?", "<y-raw", "</y-raw", "y-raw",
      "<script", "</script", "<STYLE", "</style", "<textarea", "</textarea", "<title", "</Title",
      "div", "a", "b", "x", "1", " ", " ", "\t", "\n", "\r\n", "=", "\"", "'", "\"\"\"", "'''",
      "{{", "}}", "{", "}", "{#", "#}", "#", "\\", "#y-", "é", "\xC2\xA0", ":", "-", "y",
  };
  return pieces;
}

const std::vector<std::string>& fill_pieces() {
  static const std::vector<std::string> pieces = {
      "{", "}", ",", "**", "*", "as", "AS", " ", "\n", "\t", "a", "b", "_", "1", "ñ", "\xC2\xA0",
      "x1", "-", ".", ":", "data",
  };
  return pieces;
}

TEST(Differential, TemplatesAgreeWithTheRuleTables) {
  // A fixed seed makes each run draw the same texts, so a reported failing text can be repeated.
  std::mt19937 rng(20240601);
  int checked = 0;
  for (int i = 0; i < 40000; ++i) {
    std::string text = generate(rng, template_pieces(), 14);
    std::string diff = compare(R::template_, text);
    // ASSERT ends the test at the first disagreement, and the text is printed between brackets so
    // leading and trailing white space stays visible.
    ASSERT_EQ(diff, "") << "text: [" << text << "]";
    ++checked;
  }
  EXPECT_EQ(checked, 40000);
}

// Whole open and close tags and expression fragments, up to 40 per text, so raw-text containers
// open, close and repeat within one input.
TEST(Differential, LongerTemplatesWithRepeatedContainers) {
  std::mt19937 rng(7);
  const std::vector<std::string> pieces = {
      "<script>", "</script>", "<style>", "</style >", "<y-raw>", "</y-raw>", "{{ a }}", "{{ \"",
      "\"", "{# c #}", "{#", "<!-- ", " -->", "<b>", "</b>", "x", " ", "}", "{", "</script ",
      "</y-raw {#", "#}", "'", "\\",
  };
  for (int i = 0; i < 4000; ++i) {
    std::string text = generate(rng, pieces, 40);
    std::string diff = compare(R::template_, text);
    ASSERT_EQ(diff, "") << "text: [" << text << "]";
  }
}

TEST(Differential, WellFormedTemplates) {
  // Pieces that mostly join into templates that match, so that the run's matching path (not
  // only its error path) is compared: tags of every kind with attributes, spacing and template
  // comments, expressions with strings, comments and brace pairs, and text containers.
  std::mt19937 rng(11);
  const std::vector<std::string> pieces = {
      "<div class=\"a {{ b }}\" id='x' hidden data-n=3>", "</div>", "<br/>", "<br />",
      "<input type=\"text\" {# c #} value=v />", "<a\n  href=\"/x\"\t>", "</a >", "<y-If c=\"x\">",
      "<b {# one #}{# two #} x=1 {# three #}>", "<i {# c #}\n>", "</i\n{# c #}>", "<p/ >", "<p/",
      "{{ user.name }}", "{{ d[\"}}\"] }}", "{{ {\"a\": {\"b\": 1}} }}", "{{ x # note\n + y }}",
      "{{ 'it\\'s' }}", "{{ \"\"\"a}}b\"\"\" }}", "{{ f\"{x}\" }}", "{{ é + ü }}", "{{}}", "{{ \" }}",
      "{# comment #}", "text ", "é ", "\n  ", "a < b ", "{ x }", "<!-- c -->", "<!DOCTYPE html>",
      "<?xml v?>", "<script>if (a<b) {}</script>", "<style>p > a {{ c }}</style>",
      "<title>{# t #}x</title>", "<y-raw>{{ raw }}</y-raw>", "<textarea a=1>t</textarea >",
      "#y-", "<x #y-key=1 #y-=2>", "<t a = \"1\" b= 2>", "<e ==>", "<f a=\"\" b=''>",
  };
  int matched = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text = generate(rng, pieces, 12);
    std::string diff = compare(R::template_, text);
    ASSERT_EQ(diff, "") << "text: [" << text << "]";
    // Counts successes with a separate run at the default detail.
    matched += run_template_grammar(R::template_, text).ok();
  }
  // More than half of the 20000 texts must match, so the success path is truly compared.
  EXPECT_GT(matched, 10000);
}

TEST(Differential, FillDataPatterns) {
  std::mt19937 rng(99);
  for (int i = 0; i < 10000; ++i) {
    std::string text = generate(rng, fill_pieces(), 10);
    std::string diff = compare(R::fill_data_pattern, text);
    ASSERT_EQ(diff, "") << "text: [" << text << "]";
  }
}

TEST(Differential, EveryRuleAsStartRule) {
  // Started from other rules the run may be non-atomic, with implicit white space.
  std::mt19937 rng(3);
  std::vector<std::string> pieces = template_pieces();
  for (const auto& p : fill_pieces()) pieces.push_back(p);
  // Relies on the rules being numbered 0 to kGrammarRuleCount-1, so the cast reaches each rule
  // once.
  for (unsigned r = 0; r < kGrammarRuleCount; ++r) {
    for (int i = 0; i < 1000; ++i) {
      std::string text = generate(rng, pieces, 10);
      std::string diff = compare(static_cast<R>(r), text);
      ASSERT_EQ(diff, "") << fmt_rule_name(static_cast<R>(r)) << " text: [" << text << "]";
    }
  }
}

}  // namespace
}  // namespace velto::template_parser::grammar
