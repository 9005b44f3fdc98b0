/*
 * Checks the expression parser's trees and their helpers: line and column lookup, debug rendering,
 * the layout-free comparable form, child walking, depth limits and the node arena. Most tests
 * parse source through parse_ok or parse_expression and compare a helper's output with an expected
 * string or pointer. Deep trees are built by hand with make_name and add, so each unary minus
 * wraps the node before it. The arena tests move trees, keep some alive across later parses and
 * repeat the work on a second thread, so storage handed from one parse to the next must never end
 * up shared.
 */
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "pysyntax/pysyntax.hpp"
#include "test_helpers.hpp"
#include "concat.hpp"

using namespace velto::pysyntax;
using velto::pysyntax::testing::comparable;
using velto::pysyntax::testing::parse_ok;

TEST(LineIndex, UniversalLineBreaksAndCharacterColumns) {
  const std::string text = "ab\ncé\r\nx\ry";
  const velto::support::LineIndex index(text, velto::support::LineBreaks::Universal);
  struct Case {
    uint32_t offset, line, column;
  } cases[] = {{0, 1, 1}, {2, 1, 3}, {3, 2, 1}, {4, 2, 2}, {6, 2, 3}, {8, 3, 1}, {10, 4, 1}, {99, 4, 2}};
  for (const auto& c : cases) {
    auto [line, column] = index.line_col(c.offset);
    EXPECT_EQ(line, c.line) << c.offset;
    EXPECT_EQ(column, c.column) << c.offset;
  }
}

TEST(DebugRender, BeginsWithTheKindName) {
  struct Case {
    const char* source;
    const char* rendering;
  } cases[] = {
      {"await x", "Await(value=Name(id='x'))"},
      {"(yield)", "Yield(value=None)"},
      {"(yield from g)", "YieldFrom(value=Name(id='g'))"},
      {"[a, b]", "List(elts=[Name(id='a'), Name(id='b')])"},
      {"row[0]", "Subscript(value=Name(id='row'), slice=NumberLiteral(value=0))"},
      {"f(*a, k=1)",
       "Call(func=Name(id='f'), args=[Starred(value=Name(id='a'))], keywords=[keyword(arg='k', value=NumberLiteral(value=1))])"},
      {"f'a{x!r}'", "FString(elements=[Literal('a'), Interpolation(expression=Name(id='x'), conversion='r')])"},
      // Operator chains, rendered in a loop, nest as the tree does.
      {"a - b + c",
       "BinOp(left=BinOp(left=Name(id='a'), op=Sub, right=Name(id='b')), op=Add, right=Name(id='c'))"},
      {"a ** b ** c",
       "BinOp(left=Name(id='a'), op=Pow, right=BinOp(left=Name(id='b'), op=Pow, right=Name(id='c')))"},
      {"a * b + c ** d ** e - f",
       "BinOp(left=BinOp(left=BinOp(left=Name(id='a'), op=Mult, right=Name(id='b')), op=Add, "
       "right=BinOp(left=Name(id='c'), op=Pow, right=BinOp(left=Name(id='d'), op=Pow, right=Name(id='e')))), "
       "op=Sub, right=Name(id='f'))"},
  };
  // parse_ok fails the test itself on a parse error, so the root check only guards the dereference
  // in debug_render.
  for (const auto& c : cases) {
    Tree t = parse_ok(c.source);
    ASSERT_NE(t.root(), nullptr);
    EXPECT_EQ(debug_render(t, *t.root()), c.rendering) << c.source;
  }
}

TEST(ComparableForm, IgnoresLayoutOnly) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"a+b", "a + b", true},
      {"(a\n  + b)  # c", "a + b", true},
      {"((a))", "a", true},
      {"'ab'", "\"a\" 'b'", true},
      {"'\\x41'", "'A'", true},
      {"f'{x}y'", "f\"{x}\" 'y'", true},
      {"f'{x!r:>{w}}'", "f\"{x!r:>{w}}\"", true},
      {"0xFF", "255", true},
      {"1_000", "1000", true},
      {"1E5", "100000.0", true},
      {".5j", "0.5J", true},
      {"(a, b)", "a, b", true},
      {"f(x for x in y)", "f((x for x in y))", true},
      {"a + b", "b + a", false},
      {"a - b - c", "a - (b - c)", false},
      {"'a'", "b'a'", false},
      {"f'{x=}'", "f'{x = }'", false},
      {"f'{x}'", "f'{x!r}'", false},
      {"1", "1.0", false},
      {"x", "y", false},
  };
  // Only layout may differ: "1" against "1.0" and "a - b - c" against "a - (b - c)" change the
  // value or the grouping, and "x=" in an f-string keeps its spaces in the printed text, so those
  // pairs stay unequal.
  for (const auto& c : cases) EXPECT_EQ(comparable(c.a) == comparable(c.b), c.equal) << c.a << " vs " << c.b;
  Tree x = parse_ok("a  +  b");
  Tree y = parse_ok("(a+b)");
  // comparable_equal compares nodes that live in two separate trees, here a root with and without
  // parentheses.
  EXPECT_TRUE(comparable_equal(x, *x.root(), y, *y.root()));
}

TEST(Walk, ReadOnlyWalkSeesFieldOrder) {
  Tree t = parse_ok("f(a, *b, k=c)[d:e]");
  std::string seen;
  std::function<void(const Expr*)> visit = [&](const Expr* e) {
    if (auto* n = e->as<NameExpr>()) seen += n->id;
    // for_each_child hands the children over in field order: function, positional arguments
    // including the starred one, keyword values, then the slice bounds, giving "fabcde".
    for_each_child(*e, visit);
  };
  visit(t.root());
  EXPECT_EQ(seen, "fabcde");
}

TEST(ComparableForm, DeepTreesAreRefused) {
  Tree t{""};
  Expr* e = t.make_name("x", {});
  // 5000 nested unary minuses exceed the depth that comparable_form and print_expression accept,
  // so both must fail with their own message, while debug_render still returns text and marks the
  // cut-off part with "...".
  for (int i = 0; i < 5000; ++i) e = t.add(UnaryOpExpr{UnaryOperator::USub, e}, {});
  auto compared = comparable_form(t, *e);
  ASSERT_FALSE(compared.ok());
  EXPECT_EQ(compared.error().message, "expression is nested too deeply to compare");
  auto printed = print_expression(t, *e);
  ASSERT_FALSE(printed.ok());
  EXPECT_EQ(printed.error().message, "expression is nested too deeply to print");
  EXPECT_NE(debug_render(t, *e).find("..."), std::string::npos);
}

TEST(ComparableForm, OperatorChainsOfAnyLengthAreCompared) {
  std::string chain = "a";
  for (int i = 0; i < 20000; ++i) chain += i % 2 ? " + a" : " - (a)";
  std::string pow_chain = "a";
  for (int i = 0; i < 20000; ++i) pow_chain += " ** a";
  EXPECT_NE(comparable(chain), "<error>");
  // Wrapping the whole chain in parentheses must not change its comparable form, while appending
  // one more operand must.
  EXPECT_EQ(comparable(chain), comparable("(" + chain + ")"));
  EXPECT_NE(comparable(pow_chain), "<error>");
  EXPECT_NE(comparable(pow_chain), comparable(pow_chain + " + a"));
}

// Nodes never move while a tree grows past several arena chunks, and a moved tree (parser
// results are moved several times) keeps them, owns them alone and frees each once.
TEST(TreeArena, NodesStayPutThroughGrowthAndMoves) {
  Tree t{"x"};
  std::vector<Expr*> made;
  // 5000 names fill several arena chunks; the pointers are kept to check later that no node moved.
  for (int i = 0; i < 5000; ++i) made.push_back(t.make_name(velto::testing::concat("n", std::to_string(i)), {0, 1}));
  Expr* root = t.make_tuple(made, {0, 1}, true);
  t.set_root(root);
  Tree moved = std::move(t);
  Tree assigned{"y"};
  assigned.make_string("dropped when assigned over", {});
  // Move-assigning over "assigned" discards its string node and takes over every node of "moved".
  assigned = std::move(moved);
  ASSERT_EQ(assigned.root(), root);
  const auto& elts = assigned.root()->as<TupleExpr>()->elts;
  ASSERT_EQ(elts.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    ASSERT_EQ(elts[i], made[i]);
    EXPECT_EQ(elts[i]->as<NameExpr>()->id, velto::testing::concat("n", std::to_string(i)));
  }
  // The moved-from trees are empty and can be reused.
  t = Tree{"z"};
  // A tree assigned after being moved from starts with no root and can make nodes again.
  EXPECT_EQ(t.root(), nullptr);
  EXPECT_NE(t.make_none({}), nullptr);
  EXPECT_NE(moved.make_none({}), nullptr);
}

// Trees leave their text, tokens and first node chunk to the thread's next parse. Trees alive
// at the same time never share that storage, a tree's storage outlives the parses after it,
// and the results match however the storage was last used, on other threads too.
TEST(TreeArena, SpareStorageIsNeverShared) {
  const std::vector<std::string> texts = {
      "a", "user.name + 1", "[x for x in items if x.ok]", std::string(3000, 'n'),
      "f'{a!r:>{w}}' + \"s\"", "(" + std::string(150, '[') + std::string(150, ']') + ")"};
  auto round = [&] {
    std::vector<std::string> expected;
    for (const std::string& t : texts) expected.push_back(comparable(t));
    std::vector<Tree> alive;
    for (int pass = 0; pass < 3; ++pass) {
      for (size_t i = 0; i < texts.size(); ++i) {
        auto parsed = parse_expression(texts[i]);
        ASSERT_TRUE(parsed.ok()) << texts[i];
        // Even-indexed texts (0, 2, 4) are kept alive, three per pass, nine trees in all, while
        // later parses reuse spare storage.
        if (i % 2 == 0) alive.push_back(std::move(parsed).value());
        EXPECT_EQ(comparable(texts[i]), expected[i]);
      }
    }
    for (size_t k = 0; k < alive.size(); ++k) {
      // The k-th kept tree came from text (k % 3) * 2, the order in which the passes pushed them.
      const std::string& text = texts[(k % 3) * 2];
      EXPECT_EQ(alive[k].source(), text);
      ASSERT_EQ(alive[k].tokens().back().kind, Tok::EndMarker);
      // The end marker ending at the text's length shows that no later parse has overwritten this
      // tree's tokens.
      EXPECT_EQ(alive[k].tokens().back().range.end, text.size());
    }
  };
  round();
  // The same round on a fresh thread starts with that thread's own spare storage and must give the
  // same results.
  std::thread other(round);
  other.join();
}
