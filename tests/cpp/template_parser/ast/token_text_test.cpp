#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/ast/token_text.hpp"
#include "template_parser/parser/parse.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace ast = velto::template_parser::ast;
namespace tp = velto::template_parser;

namespace {

static_assert(sizeof(ast::TokenText) == 16);
// The Node and Expr alternatives are held out of line: an element is about a Text record.
static_assert(sizeof(ast::TemplateElement) <= sizeof(ast::Text) + 8);

ast::Template parse(std::string_view text) {
  auto r = tp::parser::parse_template_source(text, std::nullopt, nullptr);
  EXPECT_TRUE(r) << text;
  return r ? std::move(*r) : ast::Template{};
}

const ast::Node& node_at(const ast::Template& t, size_t i) {
  return ast::as_node(t.elements.at(i));
}

TEST(TokenText, OwnedTextIsACopyOfItsOwn) {
  std::string s = "hello world";
  ast::TokenText t = s;
  s[0] = 'j';
  EXPECT_EQ(t, "hello world");
  ast::TokenText u = t;
  EXPECT_EQ(u.data(), t.data());  // a copy shares the immutable block
  t = std::string("other");
  EXPECT_EQ(u, "hello world");
  EXPECT_EQ(t, "other");

  ast::TokenText empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty, "");
  EXPECT_EQ(empty, ast::TokenText(std::string()));
  EXPECT_STREQ(empty.data(), "");
  // An empty source is read through a non-null pointer too (memchr and memcpy need one).
  EXPECT_NE(ast::SourceText::copy_of("")->data(), nullptr);
  EXPECT_TRUE(parse("").elements.empty());
}

TEST(TokenText, ComparesAndConcatenatesAsAString) {
  const ast::TokenText t("abc");
  const std::string s = "abc";
  const std::string_view v = "abd";
  EXPECT_TRUE(t == "abc" && "abc" == t && t == s && s == t && t != v && v != t);
  EXPECT_TRUE(t < v && v > t && t < "abcd" && t > "ab" && t <= s);
  EXPECT_TRUE(ast::TokenText("a") < ast::TokenText("b"));
  EXPECT_EQ("<" + t + ">", "<abc>");
  EXPECT_EQ(s + t, "abcabc");
  EXPECT_EQ(t + '!', "abc!");
  EXPECT_EQ(t.substr(1), "bc");
  EXPECT_EQ(t.slice(1, 1), "b");
  EXPECT_EQ(t.slice(1, 1).data(), t.data() + 1);
  EXPECT_TRUE(t.slice(3).empty());
  EXPECT_EQ(std::string(t), s);
  EXPECT_EQ(std::hash<ast::TokenText>{}(t), std::hash<std::string_view>{}(s));
  std::map<ast::TokenText, int> m{{"b", 2}, {"a", 1}};
  EXPECT_EQ(m.begin()->first, "a");
}

TEST(TokenText, ParsedTokensViewOneSourceAndOutliveTheTree) {
  // The tokens of a nested template (an attribute value) view the same source text.
  const std::string text = "<div y-title=\"<b>{{ who }}</b>\">{{ x }}</div>";
  ast::Token name, used, nested_used;
  {
    ast::Template t = parse(text);
    const ast::Node& n = node_at(t, 0);
    name = n.start_tag().name;
    nested_used = n.start_tag().attrs.at(0).used_variables.at(0);
    used = t.used_variables.at(0);
    ASSERT_EQ(n.start_tag().attrs.at(0).kind, ast::HtmlAttrKind::Template);
    EXPECT_EQ(name.content.data(), n.start_tag().name.content.data());
  }
  EXPECT_EQ(name.content, "div");
  EXPECT_EQ(nested_used.content, "who");
  const ast::Token* tokens[] = {&used, &nested_used};
  for (const ast::Token* tok : tokens) {
    EXPECT_EQ(tok->content.view(), std::string_view(text).substr(tok->start_index(), tok->content.size()));
    EXPECT_EQ(tok->content.data() - name.content.data(),
              static_cast<std::ptrdiff_t>(tok->start_index() - name.start_index()));
  }
}

TEST(TokenText, HandBuiltTreesCompareEqualToParsedOnes) {
  const ast::Template parsed = parse("hi");
  ast::Template built;
  built.elements.push_back(ast::TemplateElement{ast::Text{ast::Token{"hi", 0, 2, {1, 1}}}});
  EXPECT_EQ(parsed, built);
  ast::Template copy = parsed;
  EXPECT_EQ(copy, built);
}

TEST(TokenText, CopiesAcrossThreadsKeepTheSourceAlive) {
  std::vector<ast::Token> tokens;
  {
    const ast::Template t = parse("<p>{{ a }}{{ b }}</p>");
    tokens = t.used_variables;
  }
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([tokens] {
      for (int k = 0; k < 1000; ++k) {
        std::vector<ast::Token> copy = tokens;
        ASSERT_EQ(copy.at(0).content, "a");
      }
    });
  for (std::thread& th : threads) th.join();
  tokens.clear();
}

const ast::Node::WithBody& with_body(const ast::TemplateElement& e) {
  return std::get<ast::Node::WithBody>(ast::as_node(e).value);
}

TEST(OutOfLineParts, CopiesAreIndependentValues) {
  const ast::Template parsed =
      parse("<y-Card><y-fill name=\"row\" data=\"{ a }\">{{ a }}</y-fill></y-Card>");
  const ast::Node::WithBody& fill = with_body(with_body(parsed.elements.at(0)).body->elements.at(0));
  ASSERT_EQ(fill.start_tag.attrs.at(1).fill_data_pattern->fields.size(), 1u);
  EXPECT_EQ(ast::as_expr(fill.body->elements.at(0)).used_variables.at(0).content, "a");
  EXPECT_EQ(ast::expr_if(parsed.elements.at(0)), nullptr);

  // Changing a copy's out-of-line parts leaves the original as it was.
  ast::Node::WithBody changed = fill;
  ASSERT_EQ(changed, fill);
  changed.start_tag.attrs.at(1).fill_data_pattern->fields.clear();
  EXPECT_FALSE(changed == fill);
  changed.start_tag.attrs.at(1).fill_data_pattern.reset();
  EXPECT_FALSE(changed.start_tag.attrs.at(1).fill_data_pattern);
  ast::as_expr(changed.body.mut().elements.at(0)).used_variables.clear();
  EXPECT_EQ(fill.start_tag.attrs.at(1).fill_data_pattern->fields.size(), 1u);
  EXPECT_EQ(ast::as_expr(fill.body->elements.at(0)).used_variables.size(), 1u);
}

}  // namespace
