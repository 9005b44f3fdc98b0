// Hostile nesting on a small thread stack: every construct nested 100,000 deep is refused with
// an ordinary error by the parser, the regular-expression checker and the scope analysis, and
// moderate nesting still passes.
#include <gtest/gtest.h>

#include <string>

#include "small_stack.hpp"
#include "test_util.hpp"

using namespace jstest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStack = size_t{8} << 20;  // sanitizer frames are several times larger
#else
constexpr size_t kStack = size_t{256} << 10;
#endif

// One level of a construct: the text before and after the nested part.
struct Level {
  const char* open;
  const char* inner;  // what sits at the bottom
  const char* close;
};

const Level kLevels[] = {
    {"(", "a", ")"},
    {"[", "a", "]"},
    {"x = {a: ", "1", "}"},
    {"{a: ", "1", "}"},
    {"x => ", "1", ""},
    {"async () => ", "1", ""},
    {"function f() { ", "", " }"},
    {"(function () { return ", "1", " })"},
    {"class A { m() { ", "", " } }"},
    {"class A { static { ", "", " } }"},
    {"class A { x = class { ", "", " } }"},
    {"class A extends (", "B", ") {}"},
    {"({ m() { ", "", " } })"},
    {"{ ", "", " }"},
    {"if (a) ", ";", ""},
    {"while (a) ", ";", ""},
    {"try { ", "", " } finally {}"},
    {"l: ", ";", ""},
    {"a = ", "1", ""},
    {"!", "a", ""},
    {"-", "a", ""},
    {"new ", "a", ""},
    {"await ", "a", ""},
    {"a ? b : ", "c", ""},
    {"a ** ", "b", ""},
    {"`${", "a", "}`"},
    {"f(", "a", ")"},
    {"[", "a", "] = b"},
    {"({a: ", "b", "} = c)"},
    {"let [", "a", "] = b"},
    {"function f({a: ", "b", "}) {}"},
    {"/(", "a", ")/"},
    {"/(?:", "a", ")/"},
    {"/(?=", "a", ")/"},
    {"/[", "a", "]/v"},
    {"/[a--[", "a", "]]/v"},
};

std::string nest(const Level& l, int depth) {
  std::string src;
  for (int i = 0; i < depth; ++i) src += l.open;
  src += l.inner;
  for (int i = 0; i < depth; ++i) src += l.close;
  return src;
}

// Parse and analysis in one call: "" when valid, else the first error message.
std::string verdict(const std::string& src) {
  auto tree = parse_module(src);
  if (!tree.ok()) return tree.error().message;
  if (!tree->errors.empty()) return tree->errors[0].message;
  Semantic sem = analyze(*tree);
  return sem.errors.empty() ? "" : sem.errors[0].message;
}

TEST(JsStackLimits, HostileNestingIsRefusedOnASmallStack) {
  for (const Level& l : kLevels) {
    std::string src = nest(l, 100000);
    std::string result = "(not run)";
    velto::testing::on_small_stack(kStack, [&] { result = verdict(src); });
    EXPECT_NE(result, "") << l.open;
    EXPECT_NE(result, "(not run)") << l.open;
  }
}

TEST(JsStackLimits, ModerateNestingPassesOnASmallStack) {
  for (const Level& l : kLevels) {
    std::string src = nest(l, 20);
    // Some constructs are invalid for other reasons (duplicate labels); what matters is that
    // the small stack gives the same answer as the main thread.
    std::string expected = verdict(src);
    std::string result = "(not run)";
    velto::testing::on_small_stack(kStack, [&] { result = verdict(src); });
    EXPECT_EQ(result, expected) << l.open;
    EXPECT_EQ(result.find("too deep"), std::string::npos) << l.open << ": " << result;
  }
}

}  // namespace
