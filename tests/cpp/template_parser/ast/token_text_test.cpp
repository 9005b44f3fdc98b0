#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/ast/token_text.hpp"
#include "template_parser/parser/parse.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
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

// The parser hands its tokens counts of the source's block from a batch it took at once: the
// count must come out exact however the parse ends and wherever the tokens go after.
TEST(TokenText, ParsesSettleTheSourceCountExactly) {
  struct Case {
    const char* name;
    const char* text;
    bool parses;
  };
  const Case cases[] = {
      {"texts and expressions", "<p>{{ a }} and {{ b.c }}</p><!-- c -->{# d #}", true},
      {"attributes", "<div class=\"x\" id='y' z=w>t</div><br/>", true},
      {"nested templates", "<div y-title=\"<b>{{ x }}{# c #}</b>\" y-b='<i>{{ y }}</i>'>{{ z }}</div>",
       true},
      {"error after many tokens", "<p>{{ a }}<b>{{ b }}</b></q>", false},
      {"unclosed tag", "<div><span>{{ a }}</span>", false},
      {"grammar error", "<p>{{ a </p>", false},
      {"bad nested template", "<div y-title=\"<b>{{ x }}</i>\"></div>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ast::SourceText source = ast::SourceText::copy_of(c.text);
    ASSERT_EQ(source.use_count(), 1u);
    {
      auto r = tp::parser::parse_template_source(source, std::nullopt, nullptr);
      ASSERT_EQ(static_cast<bool>(r), c.parses);
      if (r) {
        // The tree's tokens hold one count each, not what is left of the batch.
        const size_t held = source.use_count() - 1;
        EXPECT_GT(held, 0u);
        EXPECT_LT(held, 4 * std::string_view(c.text).size());
        const ast::Template copy = *r;
        const size_t with_copy = source.use_count();
        EXPECT_GT(with_copy, 1 + held);
        // Tokens copied to other threads and freed there.
        std::vector<std::thread> threads;
        for (int i = 0; i < 3; ++i)
          threads.emplace_back([tokens = copy.used_variables] { std::vector<ast::Token> c = tokens; });
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(source.use_count(), with_copy);
      }
    }
    EXPECT_EQ(source.use_count(), 1u);
  }
}

TEST(TokenLease, GivesBackWhatItsTokensDoNotHold) {
  // Around the size of the batch it takes.
  const size_t counts[] = {0, 1, 2, (size_t{1} << 20) - 1, size_t{1} << 20, (size_t{1} << 20) + 1};
  const ast::SourceText source = ast::SourceText::copy_of("abcdef");
  for (size_t n : counts) {
    SCOPED_TRACE(n);
    std::vector<ast::TokenText> tokens;
    tokens.reserve(n + 1);
    {
      ast::TokenLease lease(source);
      for (size_t i = 0; i < n; ++i) tokens.push_back(lease.span(i % 6, 1));
      tokens.push_back(lease.slice(ast::TokenText("own"), 1));  // not a span of the source
    }
    EXPECT_EQ(source.use_count(), 1 + n);
    if (n) {
      EXPECT_EQ(tokens[n - 1], std::string(1, "abcdef"[(n - 1) % 6]));
    }
    EXPECT_EQ(tokens.back(), "wn");
    // The lease dies first; its tokens then die in any order.
    std::reverse(tokens.begin(), tokens.begin() + static_cast<ptrdiff_t>(n / 2));
    tokens.clear();
    EXPECT_EQ(source.use_count(), 1u);
  }
  {
    // A source only its lease and tokens hold is freed by the last of them.
    std::optional<ast::SourceText> alone = ast::SourceText::copy_of("xy");
    ast::TokenLease lease(*alone);
    ast::TokenText y = lease.slice(lease.span(0, 2), 1);
    alone.reset();
    EXPECT_EQ(y, "y");
  }
  ast::TokenLease empty(ast::SourceText{});
  EXPECT_TRUE(empty.span(0, 0).empty());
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

namespace {

// Releases inside a batch are given back when it closes, exactly, however they alternate
// between blocks; a nested batch changes nothing.
TEST(TextReleaseBatch, GivesBackEveryCountItHolds) {
  const ast::SourceText a = ast::SourceText::copy_of("first source");
  const ast::SourceText b = ast::SourceText::copy_of("second source");
  std::vector<ast::TokenText> texts;
  for (int i = 0; i < 10; ++i) {
    texts.emplace_back(a, 0, 5);
    texts.emplace_back(b, 0, 6);
    if (i % 3 == 0) texts.emplace_back(a, 6, 6);
  }
  texts.emplace_back("own text");
  const size_t held_a = a.use_count(), held_b = b.use_count();
  ASSERT_EQ(held_a, 15u);
  {
    ast::TextReleaseBatch batch;
    {
      ast::TextReleaseBatch nested;
      texts.erase(texts.begin(), texts.begin() + 10);
    }
    // Nothing given back yet, except what moved between blocks settled on the way.
    EXPECT_GE(a.use_count() + b.use_count(), 2u);
    EXPECT_LE(a.use_count(), held_a);
    texts.clear();
  }
  EXPECT_EQ(a.use_count(), 1u);
  EXPECT_EQ(b.use_count(), 1u);
  EXPECT_EQ(held_b, 11u);
}

}  // namespace
