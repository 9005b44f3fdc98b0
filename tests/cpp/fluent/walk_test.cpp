// The tree walker: the order of visits, stopping early, and its depth bound over trees
// deeper than the parser builds, on a small stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fluent/fluent.hpp"
#include "nested_source.hpp"
#include "small_stack.hpp"

using namespace velto::fluent;

namespace {

using Kind = InlineExpression::Kind;

Pattern parse_value(std::string_view src) {
  ParseResult r = parse(src);
  EXPECT_TRUE(r.errors.empty()) << src.substr(0, 40);
  if (!r.errors.empty()) return {};
  Message& m = std::get<Message>(r.resource.body.at(0));
  return std::move(*m.value);
}

// One word per visit: the kind and the expression's name or text.
std::string label(const InlineExpression& e) {
  switch (e.kind) {
    case Kind::StringLiteral: return "str:" + std::string(e.value.view());
    case Kind::NumberLiteral: return "num:" + std::string(e.value.view());
    case Kind::FunctionReference: return "fn:" + std::string(e.id.name.view());
    case Kind::MessageReference: return "msg:" + std::string(e.id.name.view());
    case Kind::TermReference: return "term:" + std::string(e.id.name.view());
    case Kind::VariableReference: return "var:" + std::string(e.id.name.view());
    case Kind::Placeable: return "placeable";
  }
  return "?";
}

template <class Node>
std::vector<std::string> visits(const Node& root) {
  std::vector<std::string> out;
  EXPECT_EQ(walk(root, [&](const InlineExpression& e) { out.push_back(label(e)); }), Walked::Finished);
  return out;
}

using velto::testing::nested;

// A value of `n` placeables, each holding the next, around $x; built without the parser,
// which refuses such nesting.
Pattern deep_placeables(int n) {
  Pattern p;
  p.elements.emplace_back();
  p.elements.back().is_placeable = true;
  p.elements.back().expression = std::make_unique<Expression>();
  Expression* e = p.elements.back().expression.get();
  for (int i = 1; i < n; ++i) {
    e->inline_expression.kind = Kind::Placeable;
    e->inline_expression.expression = std::make_unique<Expression>();
    e = e->inline_expression.expression.get();
  }
  e->inline_expression.kind = Kind::VariableReference;
  e->inline_expression.id.name = SourceSlice::copy_of("x");
  return p;
}

}  // namespace

TEST(FluentWalk, VisitsInSourceOrderParentFirst) {
  // A selector before its variants, a call before its arguments (positional, then named), a
  // placeable before what it holds; text and variant keys are not visited.
  Pattern p = parse_value(
      "k = a { F($x, 1, opt: \"s\") } b { -t(n: 2) } { $n ->\n"
      "    [one] { m.attr } { { $y } }\n"
      "   *[other] { \"lit\" }\n"
      "} end\n");
  const std::vector<std::string> expected = {
      "fn:F",     "var:x",   "num:1",     "str:s", "term:t", "num:2",   "var:n",
      "msg:m",    "placeable", "var:y",   "str:lit",
  };
  EXPECT_EQ(visits(p), expected);

  // The other roots: an expression (a select) and an inline expression (a call).
  const Expression& select = *p.elements.at(5).expression;
  ASSERT_TRUE(select.is_select);
  EXPECT_EQ(visits(select), (std::vector<std::string>{"var:n", "msg:m", "placeable", "var:y", "str:lit"}));
  EXPECT_EQ(visits(p.elements.at(1).expression->inline_expression),
            (std::vector<std::string>{"fn:F", "var:x", "num:1", "str:s"}));

  // A text-only pattern has nothing to visit.
  EXPECT_TRUE(visits(parse_value("k = plain text\n")).empty());
}

TEST(FluentWalk, StopsWhenTheVisitorSaysSo) {
  Pattern p = parse_value("k = { $a } { F($b, $c) } { $d }\n");
  struct Case {
    size_t stop_after;  // visits before the one that answers false
    Walked end;
    size_t visited;
  };
  const Case cases[] = {{0, Walked::Stopped, 1}, {2, Walked::Stopped, 3}, {4, Walked::Stopped, 5},
                        {5, Walked::Finished, 5}};
  for (const Case& c : cases) {
    size_t visited = 0;
    Walked end = walk(p, [&](const InlineExpression&) { return visited++ < c.stop_after; });
    EXPECT_EQ(end, c.end) << c.stop_after;
    EXPECT_EQ(visited, c.visited) << c.stop_after;
  }
}

TEST(FluentWalk, TheParsersDeepestTreesStayBelowTheDefaultLimit) {
  // Each expression and each inline expression on the path is a level: 127 placeables take
  // 127 expressions and 127 inline expressions.
  Pattern placeables = parse_value(nested("{", "$x", "}", 127));
  EXPECT_EQ(walk(placeables, [](const InlineExpression&) {}, 254), Walked::Finished);
  EXPECT_EQ(walk(placeables, [](const InlineExpression&) {}, 253), Walked::TooDeep);
  for (const std::string& src : {nested("{", "$x", "}", 127), nested("{ F(", "1", ") }", 63),
                                 nested("{ $x ->\n *[a] ", "A", "\n}", 63)}) {
    EXPECT_FALSE(visits(parse_value(src)).empty()) << src.substr(0, 40);
  }
}

TEST(FluentWalk, DeepTreesEndWithTooDeepOnASmallStack) {
  Pattern deep = deep_placeables(1500);  // 3000 levels
  velto::testing::run_on_small_stack([&] {
    size_t visited = 0;
    EXPECT_EQ(walk(deep, [&](const InlineExpression&) { ++visited; }), Walked::TooDeep);
    // Every other level is an inline expression: those within the limit were visited.
    EXPECT_EQ(visited, velto::support::kDefaultMaxDepth / 2);
  });
  // A limit that admits the whole tree walks it (off the small stack: the limit is the guard).
  size_t visited = 0;
  EXPECT_EQ(walk(deep, [&](const InlineExpression&) { ++visited; }, 3000), Walked::Finished);
  EXPECT_EQ(visited, 1500u);
}
