/*
 * Tests TreeStorage and the block accounting reported by live_storage_blocks(). While a storage is
 * open, Box and List values made take their space from shared blocks. A block is given back only
 * when the last value in it dies, whatever the order or thread of those deaths, including after
 * the storage itself has closed. The tests cover nested storages, large values and values made
 * outside a storage, lists reallocating inside blocks, parses and compiles, trees freed on another
 * thread, and StorageReleaseBatch holding back frees until it closes. Each test records the block
 * count at its start and expects the same count at its end.
 */
#include "template_parser/ast/storage.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/compiler/compile_template.hpp"
#include "template_parser/lang/backend.hpp"
#include "template_parser/parser/parse.hpp"
#include "concat.hpp"

namespace ast = velto::template_parser::ast;
namespace tp = velto::template_parser;

namespace {

ast::Token token(const std::string& text, size_t at) { return ast::Token(text, at, at + text.size(), {1, at + 1}); }

// Equal indices give equal Exprs, so a value can be checked against a freshly built one after its
// storage has closed.
ast::Expr expr(size_t i) {
  ast::Expr e;
  e.token = token("{{ v" + std::to_string(i) + " }}", i);
  e.value = token("v" + std::to_string(i), i + 3);
  e.used_variables = {e.value};
  return e;
}

// The blocks the values made in an open storage take go back once the last value dies, in
// whatever order and on whatever thread the values die.
TEST(TreeStorage, BlocksGoBackWhenTheirLastValueDies) {
  enum class Order { Forward, Backward, Shuffled, OtherThreads };
  for (Order order : {Order::Forward, Order::Backward, Order::Shuffled, Order::OtherThreads}) {
    SCOPED_TRACE(static_cast<int>(order));
    const size_t before = ast::live_storage_blocks();
    std::vector<ast::Box<ast::Expr>> values;
    {
      ast::TreeStorage storage(4096);
      // 2000 boxes, all made while the storage is open, fill more than two blocks (checked just
      // below).
      for (size_t i = 0; i < 2000; ++i) values.emplace_back(expr(i));
    }
    // Several blocks, and every value intact after the storage closed.
    EXPECT_GT(ast::live_storage_blocks(), before + 2);
    for (size_t i = 0; i < values.size(); ++i) ASSERT_EQ(*values[i], expr(i));
    switch (order) {
      case Order::Forward:
        // Assigning a value made with no storage open destroys the old value, so blocks are freed
        // from the front.
        for (auto& v : values) v = ast::Box<ast::Expr>(ast::Expr{});  // a value made outside
        break;
      case Order::Backward:
        while (!values.empty()) values.pop_back();
        break;
      case Order::Shuffled:
        std::shuffle(values.begin(), values.end(), std::mt19937(7));
        while (values.size() > 1) values.erase(values.begin() + static_cast<long>(values.size() / 2));
        EXPECT_GT(ast::live_storage_blocks(), before);  // the last value holds its block
        values.clear();
        break;
      case Order::OtherThreads: {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t) {
          std::vector<ast::Box<ast::Expr>> part;
          // Thread t takes every fourth box starting at index t, and its lambda destroys them on
          // that thread.
          for (size_t i = static_cast<size_t>(t); i < values.size(); i += 4) part.push_back(std::move(values[i]));
          threads.emplace_back([part = std::move(part)]() mutable { part.clear(); });
        }
        values.clear();  // moved-from boxes hold nothing
        for (std::thread& th : threads) th.join();
        break;
      }
    }
    // Empties the vector in every branch, so nothing from this round is still alive at the check
    // below.
    values.clear();
    EXPECT_EQ(ast::live_storage_blocks(), before);
  }
}

TEST(TreeStorage, OnlyTheOutermostStorageTakesBlocks) {
  const size_t before = ast::live_storage_blocks();
  {
    ast::TreeStorage outer(4096);
    ast::Box<ast::Expr> a(expr(1));
    // The first value made inside the storage takes exactly one block.
    EXPECT_EQ(ast::live_storage_blocks(), before + 1);
    {
      ast::TreeStorage inner(1 << 20);
      // The inner storage takes no block of its own; b fits in the outer storage's block, so the
      // count stays the same.
      ast::Box<ast::Expr> b(expr(2));
      EXPECT_EQ(ast::live_storage_blocks(), before + 1);
    }
    ast::Box<ast::Expr> c(expr(3));  // still the outer one's
    EXPECT_EQ(ast::live_storage_blocks(), before + 1);
  }
  // a, b and c have all died, which gives the single block back.
  EXPECT_EQ(ast::live_storage_blocks(), before);
}

TEST(TreeStorage, LargeValuesAndValuesMadeOutsideAreAllocationsOfTheirOwn) {
  const size_t before = ast::live_storage_blocks();
  std::vector<ast::Token> many(1000, token("x", 0));  // 32 KB, more than a quarter of a block
  // Built with no storage open, for comparison with the list made inside the storage.
  ast::List<ast::Token> outside(many.begin(), many.end());
  {
    ast::TreeStorage storage(4096);
    ast::List<ast::Token> large(many.begin(), many.end());
    // The large list is allocated on its own, so it takes no block.
    EXPECT_EQ(ast::live_storage_blocks(), before);
    ast::List<ast::Token> small(many.begin(), many.begin() + 3);
    // A three-token list is small enough to take space from a block, which opens the first one.
    EXPECT_EQ(ast::live_storage_blocks(), before + 1);
    // Equality compares elements, wherever each list's storage lies.
    EXPECT_EQ(large, outside);
  }
  EXPECT_EQ(ast::live_storage_blocks(), before);
}

// Lists that grow, shrink and move between blocks inside a storage keep their elements.
TEST(TreeStorage, ListsGrowingAcrossBlocksKeepTheirElements) {
  const size_t before = ast::live_storage_blocks();
  {
    ast::TreeStorage storage(4096);
    std::vector<ast::List<ast::Token>> lists(50);
    std::vector<std::vector<ast::Token>> expected(50);
    std::mt19937 rng(3);
    // A seeded generator makes the 20000 steps repeatable. About one step in five pops from a
    // non-empty list; every other step pushes a token unique to that step, so lists reallocate
    // again and again inside the storage.
    for (size_t step = 0; step < 20000; ++step) {
      const size_t i = rng() % lists.size();
      if (rng() % 5 == 0 && !lists[i].empty()) {
        lists[i].pop_back();
        expected[i].pop_back();
      } else {
        const ast::Token t = token(velto::testing::concat("t", std::to_string(step)), step);
        lists[i].push_back(t);
        expected[i].push_back(t);
      }
    }
    // Every list must match the vector that took the same pushes and pops.
    for (size_t i = 0; i < lists.size(); ++i) ASSERT_EQ(lists[i], expected[i]) << i;
  }
  EXPECT_EQ(ast::live_storage_blocks(), before);
}

// Each block of text adds one div with an attribute holding an expression, two expressions in a
// paragraph, a self-closing tag and a comment, so the number of values grows with `blocks`.
std::string big_template(size_t blocks) {
  std::string text;
  for (size_t i = 0; i < blocks; ++i)
    text += "<div class=\"c" + std::to_string(i) + "\" y-if=\"a" + std::to_string(i) +
            "\"><p>{{ x.y }} text {{ f(z) }}</p><br/><!-- c --></div>";
  return text;
}

// A parse's blocks go back when its tree and everything read out of it are gone, however the
// parse ended.
TEST(TreeStorage, ParsesGiveBackEveryBlock) {
  struct Case {
    const char* name;
    std::string text;
    bool parses;
  };
  // The failing cases end in a stray closing tag, or in a mismatched tag inside an attribute's
  // nested template, after many values have already been made.
  const Case cases[] = {
      {"small", "<p>{{ a }}</p>", true},
      {"nested templates", "<div y-title=\"<b>{{ x }}{# c #}</b>\" y-b='<i>{{ y }}</i>'>{{ z }}</div>", true},
      {"large, into the largest blocks", big_template(3000), true},
      {"error after many values", big_template(500) + "</q>", false},
      {"error in a nested template", big_template(20) + "<div y-title=\"<b>{{ x }}</i>\"></div>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = ast::live_storage_blocks();
    auto r = tp::parser::parse_template_source(c.text, std::nullopt, nullptr);
    ASSERT_EQ(static_cast<bool>(r), c.parses);
    // A failed parse must give back its blocks before it returns.
    if (!r) {
      EXPECT_EQ(ast::live_storage_blocks(), before);
      continue;
    }
    EXPECT_GT(ast::live_storage_blocks(), before);
    {
      // Held in an optional so that the tree can be destroyed while `first` still lives.
      std::optional<ast::Template> tree(std::move(*r));
      // A copy of the first element shares its body with the tree and outlives it.
      const ast::TemplateElement first = tree->elements.front();
      tree.reset();
      // A fresh parse of the same text compares equal to the kept element, so the element is still
      // intact after its tree died and the second parse ran.
      auto again = tp::parser::parse_template_source(c.text, std::nullopt, nullptr);
      ASSERT_TRUE(again);
      EXPECT_TRUE(first == again->elements.front());
    }
    // `first` and `again` have died here, which frees the last blocks.
    EXPECT_EQ(ast::live_storage_blocks(), before);
  }
}

TEST(TreeStorage, TreesParsedOnSeveralThreadsAndFreedOnAnother) {
  const size_t before = ast::live_storage_blocks();
  std::mutex mutex;
  std::vector<ast::Template> trees;
  std::vector<std::thread> threads;
  // Four threads each parse 25 templates of different sizes and hand them over under the mutex.
  // The trees are then destroyed on this thread by trees.clear().
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        auto r = tp::parser::parse_template_source(big_template(static_cast<size_t>(t * 10 + i)),
                                                   std::nullopt, nullptr);
        ASSERT_TRUE(r);
        std::lock_guard<std::mutex> lock(mutex);
        trees.push_back(std::move(*r));
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_GT(ast::live_storage_blocks(), before);
  trees.clear();
  EXPECT_EQ(ast::live_storage_blocks(), before);
}

}  // namespace

namespace {

TEST(StorageReleaseBatch, BlocksGoBackWhenItCloses) {
  const size_t before = ast::live_storage_blocks();
  std::vector<ast::Box<ast::Expr>> first, second;
  {
    ast::TreeStorage storage(4096);
    // Two separate storages, so first and second take space from different blocks.
    for (size_t i = 0; i < 500; ++i) first.emplace_back(expr(i));
  }
  {
    ast::TreeStorage storage(4096);
    for (size_t i = 0; i < 500; ++i) second.emplace_back(expr(i));
  }
  const size_t held = ast::live_storage_blocks();
  ASSERT_GT(held, before + 2);
  {
    ast::StorageReleaseBatch batch;
    // Alternating between the two storages' blocks.
    for (size_t i = 0; i < 500; ++i) {
      // Freeing one value from each storage in turn, while the batch is open.
      first[i] = ast::Box<ast::Expr>(ast::Expr{});
      second[i] = ast::Box<ast::Expr>(ast::Expr{});
    }
    EXPECT_GE(ast::live_storage_blocks(), before + 1);  // the last block's frees wait
  }
  // Closing the batch carries out the frees it held back, which gives every block back.
  EXPECT_EQ(ast::live_storage_blocks(), before);
}

}  // namespace

namespace {

// The nodes a compile makes around lifted tags come from blocks of its own, all given back
// when it returns, whether it succeeds or not, and also when it runs inside an open storage.
TEST(TreeStorage, CompilesGiveBackTheirBlocks) {
  std::string lifted;
  // Chains of y-if, y-elif and y-else, plus y-for loops, repeated 300 times.
  for (int i = 0; i < 300; ++i)
    lifted += "<div y-if=\"a\"><p y-for=\"x in xs\"><b y-if=\"x\">{{ x }}</b><i y-else>-</i></p></div>"
              "<span y-elif=\"b\"/><em y-else>z</em>";
  std::string deep;
  // 120 levels of nested tags, each with its own y-if.
  for (int i = 0; i < 120; ++i) deep += "<y-card y-if=\"c\">";
  for (int i = 0; i < 120; ++i) deep += "</y-card>";
  const auto backend = tp::lang::new_language_backend(tp::lang::TemplateLanguage::Python);
  for (const std::string& text : {lifted, deep}) {
    auto tree = tp::parser::parse_template_source(text, std::nullopt, nullptr);
    ASSERT_TRUE(tree);
    // Taken after parsing, so the parsed tree's blocks are already part of `before`.
    const size_t before = ast::live_storage_blocks();
    const auto alone = tp::compiler::compile_template_source(*tree, *backend);
    // A compile with no storage open gives back everything it took.
    EXPECT_EQ(ast::live_storage_blocks(), before);
    {
      ast::TreeStorage open(4096);
      const auto inside = tp::compiler::compile_template_source(*tree, *backend);
      ASSERT_EQ(static_cast<bool>(alone), static_cast<bool>(inside));
      if (alone) {
        // Compiling inside an open storage must give the same output as compiling outside one.
        EXPECT_EQ(alone->view(), inside->view());
      }
    }
    // Checked after the open storage and `inside` are gone.
    EXPECT_EQ(ast::live_storage_blocks(), before);
  }
}

}  // namespace
