/*
 * Tests the syntax tree types and their debug text. It checks the exact debug_text rendering of
 * records, the string escaping of append_quoted, and structural equality and copying of templates.
 * It also checks that Token and OptionalToken keep positions of any width through copies, moves,
 * setters and comparisons. The remaining tests require that trees 100000 levels deep can be
 * copied, compared, printed and moved on a small stack, and that prefetch_next_element accepts
 * every index of lists of mixed element kinds.
 */
#include "template_parser/ast/debug_text.hpp"
#include "template_parser/ast/syntax_tree.hpp"

#include <gtest/gtest.h>

#include "small_stack.hpp"
#include "support/quoted.hpp"

#include <functional>

namespace ast = velto::template_parser::ast;

namespace {

ast::Token tok(std::string content, uint32_t start, uint32_t line = 1, uint32_t col = 1) {
  uint32_t end = start + static_cast<uint32_t>(content.size());
  return ast::Token{std::move(content), start, end, {line, col}};
}

ast::HtmlStartTag start_tag(const char* name) {
  // The tag token starts at 0 and the name token at 1, column 2; the tag has no attributes and is
  // not self-closing.
  return ast::HtmlStartTag{tok(std::string("<") + name + ">", 0), tok(name, 1, 1, 2), {}, false, {}};
}

ast::Node with_body(ast::Template body) {
  ast::Node::WithBody n;
  n.start_tag = start_tag("div");
  // The end tag token starts at 5 and its name at 7, column 8.
  n.end_tag = ast::HtmlEndTag{tok("</div>", 5), tok("div", 7, 1, 8), {}};
  n.body = std::move(body);
  return ast::Node{std::move(n)};
}

// A template whose single element nests `depth` WithBody nodes, built by moves only.
ast::Template deep_template(size_t depth) {
  ast::Template t;
  t.elements.push_back(ast::TemplateElement{ast::Text{tok("leaf", 0)}});
  // Each pass wraps the previous template as the body of one new node: depth 0 is the bare leaf
  // text, and depth 2 is a node inside a node around the text.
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
  // Only the token and key are set, so every optional field prints as None and the kind prints as
  // Static.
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
  // The apostrophe in the quote character is escaped with a backslash.
  EXPECT_NE(text.find("quote_char: Some('\\''), kind: Expression"), std::string::npos) << text;
  EXPECT_NE(text.find("fill_data_pattern: Some(FillDataPattern { token: Token { content: \"d\""),
            std::string::npos);
  // A double quote inside single quotes is not escaped, while a backslash is (see the end of the
  // next test).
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
    velto::support::append_quoted(out, c.content);
    EXPECT_EQ(out, c.shown) << c.content;
  }
  std::string nul;
  // A string_view of length 1 is used because a plain C string would end at the NUL.
  velto::support::append_quoted(nul, std::string_view("\0", 1));
  EXPECT_EQ(nul, "\"\\0\"");
  EXPECT_EQ(ast::debug_text(std::optional<char32_t>(U'\\')), "Some('\\\\')");
}

TEST(SyntaxTree, EqualityAndCopyAreStructural) {
  ast::Template a = deep_template(3);
  // The copy compares equal to the original at every depth.
  ast::Template b = a;
  EXPECT_TRUE(a == b);
  // Change the innermost text of the copy only.
  ast::Template* inner = &b;
  // Descends through the first element of each body until that element is no longer a node, which
  // is the leaf text.
  while (auto* n = ast::node_if(inner->elements[0]))
    inner = &std::get<ast::Node::WithBody>(n->value).body.mut();
  // Changing only the leaf's line makes the trees unequal, so equality reaches the deepest token,
  // including its position.
  std::get<ast::Text>(inner->elements[0].value).token.set_line_col({2, 1});
  EXPECT_FALSE(a == b);
  ast::Template c = a;
  // The contains_fills flag also counts in equality.
  std::get<ast::Node::WithBody>(ast::as_node(c.elements[0]).value).contains_fills = true;
  EXPECT_FALSE(a == c);
  // A WithBody and a SelfClosing node with the same start tag are different.
  ast::Node::SelfClosing sc;
  sc.start_tag = start_tag("div");
  EXPECT_FALSE(with_body({}) == ast::Node{sc});
  // Tokens differing only in column compare unequal.
  EXPECT_FALSE(tok("a", 0, 1, 1) == tok("a", 0, 1, 2));
}

// Positions of every width: each value past 32 bits alone (column also at the marker value
// of the wide form), all of them, none, and the largest values the words hold.
struct PositionCase {
  const char* name;
  size_t start, end, line, column;
};
// 2^32, the smallest value that does not fit in 32 bits.
constexpr size_t k32 = size_t{1} << 32;
constexpr PositionCase kPositionCases[] = {
    {"zero", 0, 0, 0, 0},
    {"largest in words", UINT32_MAX, UINT32_MAX, UINT32_MAX, UINT32_MAX - 1},
    {"wide start", k32, 3, 1, 1},
    {"wide end", 2, k32 + 5, 1, 1},
    {"wide line", 2, 3, k32, 1},
    {"wide column", 2, 3, 1, k32},
    {"column at the marker", 2, 3, 1, UINT32_MAX},
    {"all wide", SIZE_MAX, SIZE_MAX - 1, k32 + 1, SIZE_MAX},
};

void expect_positions(const ast::Token& t, const PositionCase& c) {
  EXPECT_EQ(t.start_index(), c.start) << c.name;
  EXPECT_EQ(t.end_index(), c.end) << c.name;
  EXPECT_EQ(t.line_col(), std::make_pair(c.line, c.column)) << c.name;
}

ast::Token token_of(const PositionCase& c) {
  return ast::Token{"text", c.start, c.end, {c.line, c.column}};
}

TEST(Token, PositionsOfEveryWidthSurviveCopiesAndMoves) {
  static_assert(sizeof(ast::Token) == 32);
  // Its start of SIZE_MAX makes this a wide token, used to test assigning onto one.
  const ast::Token wide_other{"other", SIZE_MAX, 1, {1, 1}};
  for (const PositionCase& c : kPositionCases) {
    const ast::Token t = token_of(c);
    expect_positions(t, c);
    ast::Token copy = t;
    EXPECT_TRUE(copy == t) << c.name;
    ast::Token onto_wide = wide_other;
    onto_wide = t;
    EXPECT_TRUE(onto_wide == t) << c.name;
    ast::Token onto_narrow = tok("x", 1);
    onto_narrow = copy;
    // A self-assignment must keep the token unchanged.
    onto_narrow = onto_narrow;
    EXPECT_TRUE(onto_narrow == t) << c.name;
    ast::Token moved = std::move(copy);
    EXPECT_TRUE(moved == t) << c.name;
    expect_positions(copy, c);  // the positions stay with a moved-from token
    ast::Token move_assigned = tok("y", 2);
    move_assigned = std::move(moved);
    EXPECT_TRUE(move_assigned == t) << c.name;
    std::vector<ast::Token> many(40, t);  // growing moves them all
    // Pushing copies of its own elements makes the vector reallocate, moving every token; all 80
    // must still equal t.
    for (int i = 0; i < 40; ++i) many.push_back(many[static_cast<size_t>(i)]);
    for (const ast::Token& m : many) EXPECT_TRUE(m == t) << c.name;
    expect_positions(t, c);
  }
}

TEST(Token, EqualityComparesEveryPosition) {
  for (const PositionCase& a : kPositionCases)
    for (const PositionCase& b : kPositionCases)
      EXPECT_EQ(token_of(a) == token_of(b), &a == &b) << a.name << " / " << b.name;
  // Same positions as the "wide start" case but different content, so content counts too.
  EXPECT_FALSE(token_of(kPositionCases[3]) == ast::Token("other", k32, 3, {1, 1}));
}

// Sets one position of `t` to its value in `values`, through its setter.
void set_position(ast::Token& t, size_t PositionCase::*field, const PositionCase& values) {
  if (field == &PositionCase::start) {
    t.set_start_index(values.start);
  } else if (field == &PositionCase::end) {
    t.set_end_index(values.end);
  } else {
    // The line and column go through one setter, so both are taken from `values`.
    t.set_line_col({values.line, values.column});
  }
}

// Each setter, to a value of the other width and back, changes that value alone and only in
// the token it is called on (copies share a wide token's record).
TEST(Token, SettersChangeOneValueOfOneToken) {
  constexpr size_t PositionCase::*kFields[] = {&PositionCase::start, &PositionCase::end,
                                               &PositionCase::line, &PositionCase::column};
  for (const PositionCase& c : kPositionCases) {
    for (size_t PositionCase::*field : kFields) {
      PositionCase want = c;
      // Switches the field to the other width: a value at or above UINT32_MAX becomes 7, anything
      // else becomes k32 + 9. For "zero" the start goes from 0 to k32 + 9; for "largest in words"
      // the start goes from UINT32_MAX to 7.
      want.*field = c.*field >= UINT32_MAX ? 7 : k32 + 9;
      const ast::Token original = token_of(c);
      ast::Token changed = original;
      set_position(changed, field, want);
      expect_positions(changed, want);
      expect_positions(original, c);
      EXPECT_FALSE(changed == original) << c.name;
      set_position(changed, field, c);
      // Setting the old value back makes the token equal to the original again.
      EXPECT_TRUE(changed == original) << c.name;
    }
  }
}

// The absent value is a state of the token's words: it must never read as a token, whatever
// the width of the token put in or taken out.
TEST(OptionalToken, AbsentAndPresentOfEveryWidth) {
  // Same size as Token, so the absent state takes no space beyond the token's own.
  static_assert(sizeof(ast::OptionalToken) == 32);
  const ast::OptionalToken none;
  EXPECT_FALSE(none.has_value());
  EXPECT_TRUE(none == ast::OptionalToken(std::nullopt));
  EXPECT_TRUE(none == ast::OptionalToken(std::optional<ast::Token>()));
  // Reading an absent value throws std::bad_optional_access.
  EXPECT_THROW((void)none.value(), std::bad_optional_access);
  for (const PositionCase& c : kPositionCases) {
    const ast::Token t = token_of(c);
    ast::OptionalToken some = t;
    ASSERT_TRUE(some.has_value()) << c.name;
    expect_positions(*some, c);
    EXPECT_FALSE(some == none) << c.name;
    ast::OptionalToken copy = some;
    EXPECT_TRUE(copy == some && copy->content == "text") << c.name;
    ast::OptionalToken moved = std::move(copy);
    EXPECT_TRUE(moved == some) << c.name;
    ast::OptionalToken onto_some = ast::Token("x", 1, 2, {1, 1});
    // Assigning none makes the value absent, whatever width the token held before.
    onto_some = none;
    EXPECT_FALSE(onto_some.has_value()) << c.name;
    onto_some = some;
    EXPECT_TRUE(onto_some == some) << c.name;
    onto_some.reset();
    EXPECT_TRUE(onto_some == none) << c.name;
    // emplace returns the stored token, which must equal t.
    EXPECT_TRUE(onto_some.emplace(t) == t) << c.name;
    onto_some = std::nullopt;
    EXPECT_FALSE(onto_some.has_value()) << c.name;
    EXPECT_TRUE(ast::OptionalToken(std::optional<ast::Token>(t)) == some) << c.name;
    // A present value prints as Some(...) around the token's own debug text.
    EXPECT_EQ(ast::debug_text(some), "Some(" + ast::debug_text(t) + ")") << c.name;
  }
  EXPECT_EQ(ast::debug_text(none), "None");
}

using velto::testing::run_on_small_stack;

TEST(SyntaxTree, DeepTreesNeedNoRecursion) {
  constexpr size_t kDepth = 100000;
  bool ok = false;
  // All of the work runs inside the small stack, so any step that recursed once per level would
  // overflow it.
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
    // Copy assignment onto an existing depth-10 tree must first destroy that tree, also without
    // recursion.
    assigned = moved;
    ok = equal && shape && assigned == t;
  });
  EXPECT_TRUE(ok);
}

// The prefetch reads only the list's own elements, whatever their kinds and wherever the
// boxes lie (here each an allocation of its own, not a parse's storage): every index of lists
// that begin, end and run with texts, boxes of both kinds, and more texts than it looks past.
TEST(SyntaxTree, PrefetchReadsOnlyTheList) {
  auto text = [] { return ast::TemplateElement{ast::Text{tok("t", 0)}}; };
  auto node = [] { return ast::TemplateElement{with_body(ast::Template())}; };
  // Boxes of both kinds are made with no storage open, so each is an allocation of its own.
  auto expr = [] { return ast::TemplateElement{ast::Expr{tok("{{ a }}", 0), tok("a", 3), {}, {}}}; };
  const std::vector<std::vector<std::function<ast::TemplateElement()>>> shapes = {
      {},
      {text},
      {node},
      {node, expr},
      {text, node, text, text, text, text, text, expr, text},
      {node, text, expr, node, text, node},
  };
  for (const auto& shape : shapes) {
    ast::List<ast::TemplateElement> list;
    for (const auto& make : shape) list.push_back(make());
    // Calls the prefetch for every index, including the last, in each shape; the test passes only
    // if no call reads outside the list's elements.
    for (size_t i = 0; i < list.size(); ++i) ast::prefetch_next_element(list, i);
  }
}

}  // namespace
