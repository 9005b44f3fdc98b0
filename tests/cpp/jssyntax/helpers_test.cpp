// Helpers: static property names and identifiers behind parentheses.
#include <gtest/gtest.h>

#include <cmath>

#include "test_util.hpp"

using namespace jstest;

namespace {

// Static name of the first property of the object literal in `({ ... })`.
std::string key_name(const std::string& props) {
  // Wrapping the properties in parentheses makes the braces parse as an object literal and not as
  // a block. The statement's expression is then the parenthesised node, and a second expression()
  // reaches the object inside it.
  std::string src = "({" + props + "})";
  auto tree = parse_module(src);
  // A refused text or any syntax error gives "<error>", so a broken case fails as a mismatch
  // instead of reading a missing tree.
  if (!tree.ok() || !tree->errors.empty()) return "<error>";
  const Node* obj = tree->program->items[0]->expression()->expression();
  auto name = static_property_name(obj->items[0]);
  return name ? *name : "<none>";
}

TEST(JsHelpers, StaticPropertyNames) {
  struct Case { const char* props; const char* name; };
  const Case cases[] = {
      {"init() {}", "init"}, {"'a-b': 1", "a-b"}, {"[\"init\"]: 1", "init"}, {"[`t`]: 1", "t"},
      {"[`t${x}`]: 1", "<none>"}, {"[x]: 1", "<none>"}, {"1.0: 1", "1"}, {"0x10: 1", "16"},
      {"1e21: 1", "1e+21"}, {"0.000001: 1", "0.000001"}, {"1e-7: 1", "1e-7"}, {".5: 1", "0.5"},
      {"[null]: 1", "null"}, {"[/a/g]: 1", "/a/g"}, {"10n: 1", "10"}, {"get x() {}", "x"},
      {"if: 1", "if"}, {"'\\u0041': 1", "A"}, {"[1_000]: 1", "1000"}, {"123456789012345680000: 1", "123456789012345680000"},
  };
  // The source of each case is streamed, so a failure names the case that broke.
  for (const auto& c : cases) EXPECT_EQ(key_name(c.props), c.name) << c.props;
}

TEST(JsHelpers, NumberToString) {
  // The result has just enough digits to round-trip, so 0.1 + 0.2 keeps its trailing ...04.
  EXPECT_EQ(number_to_string(0.1 + 0.2), "0.30000000000000004");
  EXPECT_EQ(number_to_string(-1.5), "-1.5");
  // The product overflows a double and prints as "Infinity".
  EXPECT_EQ(number_to_string(1e300 * 1e10), "Infinity");
  EXPECT_EQ(number_to_string(std::nan("")), "NaN");
  EXPECT_EQ(number_to_string(123e-20), "1.23e-18");
}

TEST(JsHelpers, MemberPropertyNames) {
  auto tree = parse_module("s.a; s['b']; s[`c`]; s[d]; s.#e;");
  ASSERT_TRUE(tree.ok());
  std::vector<std::string> names;
  for (uint32_t i = 0; i < 4; ++i) {
    auto n = static_property_name(tree->program->items[i]->expression());
    names.push_back(n ? *n : "<none>");
  }
  // A template with no substitutions counts as a static name, but the computed s[d] has none.
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "<none>"}));
}

TEST(JsHelpers, IdentifierBehindParentheses) {
  auto tree = parse_module("((a)); (a.b); a;");
  ASSERT_TRUE(tree.ok());
  const Node* p0 = tree->program->items[0]->expression();
  ASSERT_NE(identifier_reference_of(p0), nullptr);
  EXPECT_EQ(identifier_reference_of(p0)->text(), "a");
  // Offset 2 is the `a` inside "((a))", so the identifier node itself is returned and not the
  // outer parentheses.
  EXPECT_EQ(identifier_reference_of(p0)->start, 2u);
  EXPECT_EQ(identifier_reference_of(tree->program->items[1]->expression()), nullptr);
  // With its parentheses skipped, (a.b) is a member expression, which is why
  // identifier_reference_of gives null for it.
  EXPECT_EQ(skip_parentheses(tree->program->items[1]->expression())->kind, NodeKind::MemberExpression);
  // A bare identifier with no parentheses is returned as it is.
  EXPECT_EQ(identifier_reference_of(tree->program->items[2]->expression()), tree->program->items[2]->expression());
}

TEST(JsHelpers, InputLimit) {
  // Offsets are 32-bit: a longer text is refused up front (checked without allocating it).
  std::string_view huge(static_cast<const char*>(nullptr) + 1, size_t{0x100000000});
  auto tree = parse_module(huge);
  ASSERT_FALSE(tree.ok());
  EXPECT_EQ(tree.error().message, "source text is longer than 4294967295 bytes");
}

}  // namespace
