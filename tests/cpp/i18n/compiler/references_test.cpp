/*
 * Tests the reference walks over parsed Fluent patterns: message references in document order with
 * repeats, term names, the first span of a variable, output keys of the form id or id.attribute,
 * and the depth-first fallback chain of a locale. Entries are built by make_entry from one inline
 * source.
 */
#include "i18n/compiler/references.hpp"

#include "entry_fixture.hpp"
#include "i18n/compiler/selection.hpp"
#include "small_stack.hpp"

#include <gtest/gtest.h>

namespace velto::i18n::compiler {
namespace {

const fluent::Pattern& value_of(const CatalogEntry& entry, const std::string& id) {
  return *entry.parsed->messages.at(id).value;
}

// Turns outputs into "id" or "id.attr" keys so a whole list compares in one expectation.
std::vector<std::string> keys(const std::vector<CompileOutput>& outputs) {
  std::vector<std::string> out;
  for (const auto& o : outputs) out.push_back(output_key(o));
  return out;
}

TEST(References, DocumentOrderWithRepeats) {
  CatalogEntry e = testing::make_entry({"en.ftl", "app", "base", 0, "en",
                                        "a = { a.title } { b } { a.title }\n"
                                        "s = { NUMBER($c, type: \"ordinal\") ->\n    [one] { d }\n   *[other] { e } { -t(f) }\n}\n"
                                        "v = { NUMBER($n, profile: \"p\") } { -u(k: 1) } { $m } { $n }\n"});
  // a.title appears twice because repeats are kept.
  EXPECT_EQ(keys(collect_message_references(value_of(e, "a"))), (std::vector<std::string>{"a.title", "b", "a.title"}));
  // Variants in order; term arguments are walked.
  EXPECT_EQ(keys(collect_message_references(value_of(e, "s"))), (std::vector<std::string>{"d", "e", "f"}));
  // Term names come without the leading hyphen.
  EXPECT_EQ(collect_term_references(value_of(e, "s")), (std::vector<std::string>{"t"}));
  EXPECT_EQ(collect_term_references(value_of(e, "v")), (std::vector<std::string>{"u"}));
  // The first use, inside a function argument; the name without "$".
  const std::string& source = e.spec.source;
  auto n = find_variable_span(value_of(e, "v"), "n");
  ASSERT_TRUE(n.has_value());
  // The span covers the name only; the byte just before it is the "$".
  EXPECT_EQ(source.substr(n->first, n->second - n->first), "n");
  EXPECT_EQ(source[n->first - 1], '$');
  // $n inside NUMBER comes before $m, so the first use found is the one in the call, not the later
  // { $n }.
  EXPECT_LT(n->first, source.find("$m"));
  EXPECT_FALSE(find_variable_span(value_of(e, "v"), "q").has_value());
}

TEST(References, OutputKeys) {
  EXPECT_EQ(output_from_key("a"), (CompileOutput{"a", std::nullopt}));
  EXPECT_EQ(output_from_key("a.title"), (CompileOutput{"a", std::string("title")}));
}

TEST(References, FallbackChainDepthFirstWithoutRepeats) {
  FallbackGraph graph{{"fr-CA", {"fr", "en"}}, {"fr", {"en", "de"}}, {"de", {"fr"}}};
  // Trace: fr-CA, then fr, then en (no entry), then fr's de; de leads back to fr, already seen,
  // and fr-CA's en is already seen too.
  EXPECT_EQ(fallback_chain(graph, "fr-CA"), (std::vector<std::string>{"fr-CA", "fr", "en", "de"}));
  // A locale absent from the graph yields only itself.
  EXPECT_EQ(fallback_chain(graph, "ja"), (std::vector<std::string>{"ja"}));
}

TEST(References, FallbackChainAsLongAsItsGraphOnASmallStack) {
  // 0 -> 1 -> ... -> 49999, with a shortcut from 0 to the end that the chain meets last.
  constexpr int kLocales = 50000;
  FallbackGraph graph;
  std::vector<std::string> expected;
  for (int i = 0; i < kLocales; ++i) expected.push_back(std::to_string(i));
  for (int i = 0; i + 1 < kLocales; ++i) graph[expected[i]] = {expected[i + 1]};
  // graph["0"] lists "1" before the shortcut, so depth-first order reaches 49999 through 1 and
  // then skips the shortcut as visited, leaving the plain 0..49999 order.
  graph["0"].push_back(expected.back());
  velto::testing::run_on_small_stack([&] { EXPECT_EQ(fallback_chain(graph, "0"), expected); });
}

}  // namespace
}  // namespace velto::i18n::compiler
