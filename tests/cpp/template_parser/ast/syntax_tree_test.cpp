#include "template_parser/ast/debug_text.hpp"
#include "template_parser/ast/syntax_tree.hpp"

#include <gtest/gtest.h>

#include "small_stack.hpp"

#include <functional>

namespace ast = velto::template_parser::ast;

namespace {

ast::Token tok(std::string content, uint32_t start, uint32_t line = 1, uint32_t col = 1) {
  uint32_t end = start + static_cast<uint32_t>(content.size());
  return ast::Token{std::move(content), start, end, {line, col}};
}

ast::HtmlStartTag start_tag(const char* name) {
  return ast::HtmlStartTag{tok(std::string("<") + name + ">", 0), tok(name, 1, 1, 2), {}, false, {}};
}

ast::Node with_body(ast::Template body) {
  ast::Node::WithBody n;
  n.start_tag = start_tag("div");
  n.end_tag = ast::HtmlEndTag{tok("</div>", 5), tok("div", 7, 1, 8), {}};
  n.body = std::move(body);
  return ast::Node{std::move(n)};
}

// A template whose single element nests `depth` WithBody nodes, built by moves only.
ast::Template deep_template(size_t depth) {
  ast::Template t;
  t.elements.push_back(ast::TemplateElement{ast::Text{tok("leaf", 0)}});
  for (size_t i = 0; i < depth; ++i) {
    ast::Template outer;
    outer.elements.push_back(ast::TemplateElement{with_body(std::move(t))});
    t = std::move(outer);
  }
  return t;
}

TEST(DebugText, Records) {
  EXPECT_EQ(ast::debug_text(tok("hi", 0)),
            "Token { content: \"hi\", start_index: 0, end_index: 2, line_col: (1, 1) }");
  EXPECT_EQ(ast::debug_text(ast::Template{}),
            "Template { elements: [], comments: [], used_variables: [], slots: [] }");
  ast::Node::SelfClosing img;
  img.start_tag = ast::HtmlStartTag{tok("<img/>", 0), tok("img", 1, 1, 2), {}, true, {}};
  EXPECT_EQ(ast::debug_text(ast::TemplateElement{ast::Node{img}}),
            "Node(SelfClosing { start_tag: HtmlStartTag { token: Token { content: \"<img/>\", "
            "start_index: 0, end_index: 6, line_col: (1, 1) }, name: Token { content: \"img\", "
            "start_index: 1, end_index: 4, line_col: (1, 2) }, attrs: [], is_self_closing: true, "
            "comments: [] }, used_variables: [], introduced_variables: [], comments: [], "
            "contains_fills: false })");
  ast::HtmlAttr attr;
  attr.token = attr.key = tok("disabled", 5, 1, 6);
  EXPECT_EQ(ast::debug_text(attr),
            "HtmlAttr { token: Token { content: \"disabled\", start_index: 5, end_index: 13, "
            "line_col: (1, 6) }, key: Token { content: \"disabled\", start_index: 5, end_index: 13, "
            "line_col: (1, 6) }, value: None, inner_value: None, quote_char: None, kind: Static, "
            "comments: [], used_variables: [], fill_data_pattern: None }");
  attr.quote_char = U'\'';
  attr.kind = ast::HtmlAttrKind::Expression;
  attr.fill_data_pattern = ast::FillDataPattern{tok("d", 0), tok("d", 0), {}, std::nullopt};
  std::string text = ast::debug_text(attr);
  EXPECT_NE(text.find("quote_char: Some('\\''), kind: Expression"), std::string::npos) << text;
  EXPECT_NE(text.find("fill_data_pattern: Some(FillDataPattern { token: Token { content: \"d\""),
            std::string::npos);
  EXPECT_EQ(ast::debug_text(std::optional<char32_t>(U'"')), "Some('\"')");
  EXPECT_EQ(ast::debug_text(ast::StaticNamedSlot{tok("a", 0), false}),
            "StaticNamedSlot { token: Token { content: \"a\", start_index: 0, end_index: 1, "
            "line_col: (1, 1) }, required: Some(false) }");
}

TEST(DebugText, Escapes) {
  struct Case {
    const char* content;
    const char* shown;
  } cases[] = {
      {"", "\"\""},
      {"a\"b\\c\td\ne'f", "\"a\\\"b\\\\c\\td\\ne'f\""},
      {"\r", "\"\\r\""},
      {"é", "\"é\""},
      {"e\xCC\x81", "\"e\\u{301}\""},        // combining acute accent
      {"\xC2\xA0", "\"\\u{a0}\""},           // no-break space
      {"\x7F", "\"\\u{7f}\""},               // DEL
      {"\xE2\x80\x8D", "\"\\u{200d}\""},     // zero-width joiner
      {"\xE2\x80\xA8", "\"\\u{2028}\""},     // line separator
      {"\xEE\x80\x80", "\"\\u{e000}\""},     // private use
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji, printable
      {" ", "\" \""},
  };
  for (const Case& c : cases) {
    std::string out;
    ast::append_debug_text(out, c.content);
    EXPECT_EQ(out, c.shown) << c.content;
  }
  std::string nul;
  ast::append_debug_text(nul, std::string_view("\0", 1));
  EXPECT_EQ(nul, "\"\\0\"");
  EXPECT_EQ(ast::debug_text(std::optional<char32_t>(U'\\')), "Some('\\\\')");
}

TEST(SyntaxTree, EqualityAndCopyAreStructural) {
  ast::Template a = deep_template(3);
  ast::Template b = a;
  EXPECT_TRUE(a == b);
  // Change the innermost text of the copy only.
  ast::Template* inner = &b;
  while (auto* n = ast::node_if(inner->elements[0]))
    inner = &std::get<ast::Node::WithBody>(n->value).body.mut();
  std::get<ast::Text>(inner->elements[0].value).token.set_line_col({2, 1});
  EXPECT_FALSE(a == b);
  ast::Template c = a;
  std::get<ast::Node::WithBody>(ast::as_node(c.elements[0]).value).contains_fills = true;
  EXPECT_FALSE(a == c);
  // A WithBody and a SelfClosing node with the same start tag are different.
  ast::Node::SelfClosing sc;
  sc.start_tag = start_tag("div");
  EXPECT_FALSE(with_body({}) == ast::Node{sc});
  EXPECT_FALSE(tok("a", 0, 1, 1) == tok("a", 0, 1, 2));
}

using velto::testing::run_on_small_stack;

TEST(SyntaxTree, DeepTreesNeedNoRecursion) {
  constexpr size_t kDepth = 100000;
  bool ok = false;
  run_on_small_stack([&] {
    ast::Template t = deep_template(kDepth);
    ast::Template copy = t;
    bool equal = copy == t;
    std::string text = ast::debug_text(copy);
    std::string prefix = "Template { elements: [Node(WithBody { start_tag: ";
    bool shape = text.compare(0, prefix.size(), prefix) == 0 &&
                 text.size() > kDepth * 100 &&
                 text.find("Text(Text { token: Token { content: \"leaf\"") != std::string::npos;
    std::string tail = "contains_fills: false })], comments: [], used_variables: [], slots: [] }";
    shape = shape && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    ast::Template moved;
    moved = std::move(copy);
    ast::Template assigned = deep_template(10);
    assigned = moved;
    ok = equal && shape && assigned == t;
  });
  EXPECT_TRUE(ok);
}

}  // namespace
