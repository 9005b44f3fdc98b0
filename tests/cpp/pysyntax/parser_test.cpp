/*
 * Checks the expression parser through the test helpers parse_ok, printed, comparable and
 * error_of. The areas covered are kind numbering, operator precedence shown by printing with
 * minimal parentheses, exact byte ranges, parenthesis and comment tracking, identifier
 * normalization, error messages with byte ranges, and the nesting limits. ranges_of renders a
 * parsed tree in pre-order as "Kind start..end" entries. ExactRanges and the operator-chain tests
 * compare that text. error_on_small_stack parses on a thread with a 512 KiB stack and reports
 * "<parsed>" or the error display, so every nesting the parser accepts must fit that stack.
 */
#include <gtest/gtest.h>

#include "small_stack.hpp"

#include <string>

#include "pysyntax/walk.hpp"
#include "test_helpers.hpp"
#include "concat.hpp"

using namespace velto::pysyntax;
using velto::pysyntax::testing::comparable;
using velto::pysyntax::testing::error_of;
using velto::pysyntax::testing::parse_ok;
using velto::pysyntax::testing::printed;

namespace {

// "Kind a..b" for the node and, recursively, its children (pre-order).
void ranges(const Tree& t, Expr* e, std::string& out) {
  // Adds a separator only between entries, so the result has no leading space, for example "BinOp
  // 0..7 Name 1..2".
  if (!out.empty()) out += " ";
  // Uses range, which leaves out the node's own parentheses. For "(a) + b" the left Name is
  // therefore 1..2, not 0..3.
  out += std::string(kind_name(e->kind())) + " " + std::to_string(e->range.start) + ".." +
         std::to_string(e->range.end);
  // for_each_child hands over each child slot in field order, so recursing here prints a parent
  // before its children.
  for_each_child(*e, [&](Expr*& child) { ranges(t, child, out); });
}

std::string ranges_of(const std::string& source) {
  Tree t = parse_ok(source);
  // A tree without a root returns a marker, so the comparison fails with readable text instead of
  // dereferencing null.
  if (!t.root()) return "<no tree>";
  std::string out;
  ranges(t, t.root(), out);
  return out;
}

}  // namespace

// Each source parses to a root of the listed kind, which fixes each ExprKind value to its place in
// the enum. Kinds 27, 31 and 32 are not reached through these root sources, so they are checked
// against the enum directly below.
TEST(Parser, KindNumbering) {
  struct Case {
    const char* source;
    int kind;
  } cases[] = {
      {"a or b", 0}, {"(a := 1)", 1}, {"a + b", 2}, {"-a", 3}, {"lambda: 0", 4},
      {"a if b else c", 5}, {"{}", 6}, {"{a}", 7}, {"[a for a in b]", 8}, {"{a for a in b}", 9},
      {"{a: b for a in c}", 10}, {"(a for a in b)", 11}, {"await a", 12}, {"(yield)", 13},
      {"(yield from a)", 14}, {"a < b", 15}, {"f()", 16}, {"f'{a}'", 17}, {"t'{a}'", 18},
      {"'a'", 19}, {"b'a'", 20}, {"1", 21}, {"True", 22}, {"None", 23}, {"...", 24},
      {"a.b", 25}, {"a[b]", 26}, {"[*a]", 29}, {"a", 28}, {"(a, b)", 30},
  };
  for (const auto& c : cases) {
    Tree t = parse_ok(c.source);
    ASSERT_NE(t.root(), nullptr) << c.source;
    EXPECT_EQ(static_cast<int>(t.root()->kind()), c.kind) << c.source;
  }
  EXPECT_EQ(static_cast<int>(ExprKind::Starred), 27);
  EXPECT_EQ(static_cast<int>(ExprKind::Slice), 31);
  EXPECT_EQ(static_cast<int>(ExprKind::IpyEscapeCommand), 32);
  // With 33 alternatives, kinds 0..32 span the whole variant, so adding an alternative without
  // renumbering fails here.
  EXPECT_EQ(std::variant_size_v<ExprData>, 33u);
  EXPECT_EQ(kind_name(ExprKind::YieldFrom), "YieldFrom");
}

// Each case must print to the expected text, and its comparable form must match that of the
// source, so printing may drop only parentheses that change nothing. "(a - b) - c" loses them
// because subtraction is left-associative. "(1).real" keeps them because "1." would read as a
// float, while "(1.5).real" does not need them.
TEST(Parser, Precedence) {
  // The comparable form shows the tree's shape; the printed form its minimal parentheses.
  struct Case {
    const char* source;
    const char* printed;
  } cases[] = {
      {"a + b * c", "a + b * c"},
      {"(a + b) * c", "(a + b) * c"},
      {"a - (b - c)", "a - (b - c)"},
      {"(a - b) - c", "a - b - c"},
      {"a ** b ** c", "a ** b ** c"},
      {"(a ** b) ** c", "(a ** b) ** c"},
      {"-a ** b", "-a ** b"},
      {"(-a) ** b", "(-a) ** b"},
      {"a ** -b", "a ** -b"},
      {"not a == b", "not a == b"},
      {"(not a) == b", "(not a) == b"},
      {"a and b or c and d", "a and b or c and d"},
      {"a and (b or c)", "a and (b or c)"},
      {"(a or b) or c", "(a or b) or c"},
      {"a | b ^ c & d << e + f * g", "a | b ^ c & d << e + f * g"},
      {"((a | b) ^ c) & d", "((a | b) ^ c) & d"},
      {"a < b < c", "a < b < c"},
      {"(a < b) < c", "(a < b) < c"},
      {"a not in b is not c", "a not in b is not c"},
      {"a if b else c if d else e", "a if b else c if d else e"},
      {"(a if b else c) if d else e", "(a if b else c) if d else e"},
      {"(lambda: a) if b else c", "(lambda: a) if b else c"},
      {"lambda: a if b else c", "lambda: a if b else c"},
      {"await a ** b", "await a ** b"},
      {"(await a).b", "(await a).b"},
      {"-(await a)", "-await a"},
      {"(a.b)(c)[d]", "a.b(c)[d]"},
      {"(a + b).c", "(a + b).c"},
      {"(-1).real", "(-1).real"},
      {"(1).real", "(1).real"},
      {"(1.5).real", "1.5.real"},
      {"((a, b), c)", "(a, b), c"},
      {"a, (b, c)", "a, (b, c)"},
      {"(*a, b)", "(*a, b)"},
      {"[(a, b)]", "[(a, b)]"},
      {"f((a, b))", "f((a, b))"},
      {"a[(1, 2)]", "a[1, 2]"},
      {"a[(1,)]", "a[1,]"},
      {"f(x for x in y)", "f(x for x in y)"},
      {"f((x for x in y))", "f(x for x in y)"},
      {"f((x for x in y), z)", "f((x for x in y), z)"},
      {"(x for x in y)", "(x for x in y)"},
      {"[x for x in (a if b else c)]", "[x for x in (a if b else c)]"},
      {"[x for x, y in z if (w := x)]", "[x for x, y in z if (w := x)]"},
      {"(x := 1)", "(x := 1)"},
      {"[x := 1]", "[x := 1]"},
      {"f(x := 1)", "f(x := 1)"},
      {"(x := 1) + 2", "(x := 1) + 2"},
      {"(yield)", "(yield)"},
      {"((yield x))", "(yield x)"},
      {"(yield a, b)", "(yield a, b)"},
      {"{**(a or b)}", "{**(a or b)}"},
      {"f(*(a or b))", "f(*(a or b))"},
      {"a[1:2, ::3]", "a[1:2, ::3]"},
      {"a[:]", "a[:]"},
      {"lambda a, /, b=1, *c, d, e=2, **f: 0", "lambda a, /, b=1, *c, d, e=2, **f: 0"},
      {"lambda *, a: a", "lambda *, a: a"},
      {"{a: b, **c}", "{a: b, **c}"},
      {"(\n  a  # note\n  + b\n)", "a + b"},
  };
  for (const auto& c : cases) {
    // printed parses the source and prints the tree again.
    EXPECT_EQ(printed(c.source), c.printed) << c.source;
    // Reparsing the printed text must give the same shape as the source, which catches parentheses
    // dropped wrongly.
    EXPECT_EQ(comparable(printed(c.source)), comparable(c.source)) << c.source;
  }
}

// Expected ranges are byte offsets in pre-order. "café.été" gives Attribute 0..11 because each é
// is two UTF-8 bytes. The attribute name is an Identifier, not an Expr, so it has no entry.
// Trailing commas, implicit concatenation and line continuations fall inside the node's range, and
// surrounding parentheses and comments do not.
TEST(Parser, ExactRanges) {
  struct Case {
    const char* source;
    const char* ranges;
  } cases[] = {
      {"  a + b  ", "BinOp 2..7 Name 2..3 Name 6..7"},
      {"(a) + b", "BinOp 0..7 Name 1..2 Name 6..7"},
      {"f(x)(y)", "Call 0..7 Call 0..4 Name 0..1 Name 2..3 Name 5..6"},
      {"((a), b)", "Tuple 0..8 Name 2..3 Name 6..7"},
      {"a, b,", "Tuple 0..5 Name 0..1 Name 3..4"},
      {"a[1:2, 3]", "Subscript 0..9 Name 0..1 Tuple 2..8 Slice 2..5 NumberLiteral 2..3 NumberLiteral 4..5 NumberLiteral 7..8"},
      {"a[::]", "Subscript 0..5 Name 0..1 Slice 2..4"},
      {"f(x for x in y)", "Call 0..15 Name 0..1 Generator 2..14 Name 2..3 Name 8..9 Name 13..14"},
      {"[x async for x in y if z]", "ListComp 0..25 Name 1..2 Name 13..14 Name 18..19 Name 23..24"},
      {"café.été", "Attribute 0..11 Name 0..5"},
      {"(x := 5)", "Named 1..7 Name 1..2 NumberLiteral 6..7"},
      {"lambda a=1: a", "Lambda 0..13 NumberLiteral 9..10 Name 12..13"},
      {"f'{x}' 'y'", "FString 0..10 Name 3..4"},
      {"(\n  a  # c\n)", "Name 4..5"},
      {"'a' \\\n 'b'", "StringLiteral 0..10"},
  };
  // ranges_of fails the case with "<no tree>" if parsing yields no root.
  for (const auto& c : cases) EXPECT_EQ(ranges_of(c.source), c.ranges) << c.source;
}

// Offsets here: "(a)" is 2..5 and "b" is 16..17. The inner range starts at the left operand's
// outer range and ends at b, while outer_range adds the enclosing pair at 0 and 17. parens counts
// the enclosing pairs, one for each node.
TEST(Parser, ParenthesesAndComments) {
  Tree t = parse_ok("( (a)  # one\n + b) # two");
  Expr* root = t.root();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->parens, 1u);
  EXPECT_EQ(root->range, (TextRange{2, 17}));
  EXPECT_EQ(root->outer_range, (TextRange{0, 18}));
  Expr* left = root->as<BinOpExpr>()->left;
  EXPECT_EQ(left->parens, 1u);
  EXPECT_EQ(left->range, (TextRange{3, 4}));
  EXPECT_EQ(left->outer_range, (TextRange{2, 5}));
  // Comments are collected in source order, both inside the parentheses and after the expression.
  ASSERT_EQ(t.comments().size(), 2u);
  EXPECT_EQ(t.text(t.comments()[0].range), "# one");
  EXPECT_EQ(t.text(t.comments()[1].range), "# two");
}

// The identifier id is NFKC-normalized while its range keeps source bytes. The ligature is three
// UTF-8 bytes, so "ﬁle" spans 0..5 even though the id "file" has four letters.
TEST(Parser, Identifiers) {
  Tree t = parse_ok("ﬁle.ᵃ");
  auto* attr = t.root()->as<AttributeExpr>();
  ASSERT_NE(attr, nullptr);
  EXPECT_EQ(attr->value->as<NameExpr>()->id, "file");  // NFKC
  EXPECT_EQ(attr->attr.id, "a");
  EXPECT_EQ(attr->value->range, (TextRange{0, 5}));
  // Soft keywords and "_" on their own parse as plain names.
  for (const char* soft : {"match", "case", "type", "_"}) {
    Tree s = parse_ok(soft);
    ASSERT_NE(s.root(), nullptr);
    EXPECT_EQ(s.root()->kind(), ExprKind::Name) << soft;
  }
}

// error_of gives the display text, "message at byte range a..b". An error at end of input has an
// empty range, as in "1 +" with 3..3. "x = 1" points at the "=".
TEST(Parser, Errors) {
  struct Case {
    const char* source;
    const char* error;
  } cases[] = {
      {"", "expected an expression at byte range 0..0"},
      {"1 +", "expected an expression at byte range 3..3"},
      {"x = 1", "invalid syntax at byte range 2..3"},
      {"x := 1", "invalid syntax at byte range 2..4"},
      {"a\n+b", "invalid syntax at byte range 2..3"},
      {"a b", "invalid syntax at byte range 2..3"},
      {"*a", "starred expression is not allowed here at byte range 0..1"},
      {"(*a)", "cannot use starred expression here at byte range 1..3"},
      {"yield x", "yield expression must be parenthesized here at byte range 0..5"},
      {"(a.b := 1)", "cannot use assignment expressions with attribute at byte range 1..4"},
      {"((a) := 1)", "cannot use assignment expressions with a parenthesized name at byte range 1..4"},
      {"f(**a, *b)", "iterable argument unpacking follows keyword argument unpacking at byte range 7..9"},
      {"f(a=1, b)", "positional argument follows keyword argument at byte range 7..8"},
      {"f(**a, b)", "positional argument follows keyword argument unpacking at byte range 7..8"},
      {"f(x for x in y, 1)", "generator expression must be parenthesized at byte range 2..14"},
      {"f(1, x for x in y)", "generator expression must be parenthesized at byte range 5..17"},
      {"f(1=2)", "expression cannot contain assignment, perhaps you meant \"==\"? at byte range 2..3"},
      {"a if b", "expected 'else' after 'if' expression at byte range 6..6"},
      {"[x for 1 in y]", "cannot assign to literal at byte range 7..8"},
      {"[x for f() in y]", "cannot assign to function call at byte range 7..10"},
      {"[*x for x in y]", "iterable unpacking cannot be used in comprehension at byte range 1..3"},
      {"{**a for a in b}", "dict unpacking cannot be used in dict comprehension at byte range 5..8"},
      {"lambda *: 1", "named parameters must follow bare * at byte range 7..8"},
      {"lambda a=1, b: 1", "parameter without a default follows parameter with a default at byte range 12..13"},
      {"lambda /: 1", "at least one parameter must precede / at byte range 7..8"},
      {"lambda *a, /: 1", "/ must be ahead of * at byte range 11..12"},
      {"lambda **k, a: 1", "parameters cannot follow var-keyword parameter at byte range 12..13"},
      {"lambda *a, *b: 1", "* argument may appear only once at byte range 11..12"},
      {"not a == not b", "invalid syntax at byte range 9..12"},
      {"a[]", "expected a subscript at byte range 2..3"},
      {"a.1", "invalid syntax at byte range 1..3"},
      {"a. if", "expected an attribute name after '.' at byte range 3..5"},
      {"await", "expected an expression at byte range 5..5"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.source), c.error) << c.source;
}

// Duplicate keywords or parameters, await outside a function, several starred targets and starred
// f-string fields all parse. Rejecting them is left to later checks. The generator-with-walrus
// source may parse or fail.
TEST(Parser, CompilerChecksAreNotParseErrors) {
  for (const char* s : {"f(a=1, a=2)", "lambda a, a: 1", "await x", "(yield)", "[x for *a, *b in c]",
                        "f'{*a,}'", "[x for *a in y]", "(x := 1) for x in y"}) {
    auto r = parse_expression(s);
    EXPECT_TRUE(r.ok() || std::string(s) == "(x := 1) for x in y") << s;
  }
}

// No display may contain the input's identifier text in either case. The cases cover an
// assignment, unpacking order, an unknown \N name, a walrus target, a bad character and a
// comprehension target.
TEST(Parser, MessagesNeverQuoteTheSource) {
  for (const char* s : {"secret_name = 1", "f(**secret, *other)", "'\\N{SECRET}'", "(secret.x := 1)",
                        "secret€", "[x for secret() in y]"}) {
    auto r = parse_expression(s);
    ASSERT_FALSE(r.ok()) << s;
    EXPECT_EQ(r.error().display().find("secret"), std::string::npos) << r.error().display();
    EXPECT_EQ(r.error().display().find("SECRET"), std::string::npos) << r.error().display();
  }
}

// Each over-deep input must give an ordinary error rather than overflow the stack. rfind(prefix,
// 0) == 0 is a starts-with test.
TEST(Parser, DepthLimitIsAnOrdinaryError) {
  std::string deep_unary(100000, '-');
  deep_unary += "x";
  EXPECT_EQ(error_of(deep_unary).rfind("expression is nested too deeply at byte range ", 0), 0u);
  std::string deep_not;
  for (int i = 0; i < 50000; ++i) deep_not += "not ";
  deep_not += "x";
  EXPECT_EQ(error_of(deep_not).rfind("expression is nested too deeply", 0), 0u);
  std::string lambdas;
  for (int i = 0; i < 20000; ++i) lambdas += "lambda: ";
  lambdas += "x";
  EXPECT_EQ(error_of(lambdas).rfind("expression is nested too deeply", 0), 0u);
  std::string fstrings = "x";
  // Each round wraps the text in f'{...}', giving 300 nested f-strings.
  for (int i = 0; i < 300; ++i) fstrings = "f'{" + fstrings + "}'";
  EXPECT_EQ(error_of(fstrings).rfind("expression is nested too deeply", 0), 0u);
  std::string brackets(1000, '[');
  // Offset 200 is the 201st bracket, so 200 open brackets are accepted and the next one fails.
  EXPECT_EQ(error_of(brackets), "too many nested parentheses at byte range 200..201");
  std::string attributes = "a";
  for (int i = 0; i < 2000; ++i) attributes += ".b";
  EXPECT_EQ(error_of(attributes).rfind("expression is nested too deeply", 0), 0u);
  std::string flat = "a";
  for (int i = 0; i < 2000; ++i) flat += " and a";
  // A flat "and" chain gives one node with many values and no nesting, so 2000 operands still
  // parse. "<parsed>" is error_of's result on success.
  EXPECT_EQ(error_of(flat), "<parsed>");
  // Unary operators between exponents nest.
  std::string exponents;
  for (int i = 0; i < 300; ++i) exponents += "x ** -";
  EXPECT_EQ(error_of(exponents + "x").rfind("expression is nested too deeply", 0), 0u);
  ParseOptions tight;
  tight.max_depth = 3;
  // With max_depth 3, four parenthesis levels exceed the limit and two stay within it.
  EXPECT_EQ(error_of("((((a))))", tight).rfind("expression is nested too deeply", 0), 0u);
  EXPECT_EQ(error_of("((a))", tight), "<parsed>");
}

TEST(Parser, WrappedTexts) {
  // The wrappings that callers put around template expressions and loop clauses.
  EXPECT_EQ(printed("(\na) + (b\n)"), "a + b");
  EXPECT_EQ(printed("(\nx  # note\n)"), "x");
  // The trailing comment before the closing parenthesis must not stretch the iter range or break
  // the generator.
  Tree each = parse_ok("(None for key, value in pairs if value # c\n)");
  ASSERT_NE(each.root(), nullptr);
  auto* g = each.root()->as<GeneratorExpr>();
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->generators.size(), 1u);
  // The target range covers the unparenthesized tuple text exactly.
  EXPECT_EQ(each.text(g->generators[0].target->range), "key, value");
  EXPECT_EQ(each.text(g->generators[0].iter->range), "pairs");
  // Two separate parenthesized groups joined by "or" parse, even though the text starts with "("
  // and ends with ")".
  EXPECT_EQ(error_of("(None for x in a) or (b\n)"), "<parsed>");
  // As in Python, an empty text in the wrapping is an empty tuple, not an error.
  EXPECT_EQ(printed("(\n\n)"), "()");
}

namespace {

// Parses on a thread with a small stack (half a megabyte, as on some platforms' secondary
// threads) and returns the error's display, or "<parsed>".
std::string error_on_small_stack(std::string source) {
  // The lambda writes its result back into source, which serves as both the input and the returned
  // text.
  velto::testing::run_on_small_stack([&source] {
    auto r = parse_expression(source);
    source = r.ok() ? "<parsed>" : r.error().display();
  }, 512 * 1024);
  return source;
}

}  // namespace

// These inputs sit at the accepted limit: 199 parentheses or brackets, 99 pairs of "-(" and 190
// "not"s must all parse on the small stack.
TEST(Parser, DeepestAcceptedNestingFitsASmallStack) {
  std::string unary;
  for (int i = 0; i < 99; ++i) unary += "-(";
  unary += "x";
  unary.append(99, ')');
  std::string nots;
  for (int i = 0; i < 190; ++i) nots += "not ";
  for (const std::string& s : {std::string(199, '(') + "x" + std::string(199, ')'),
                               std::string(199, '[') + std::string(199, ']'), unary, nots + "x"}) {
    EXPECT_EQ(error_on_small_stack(s), "<parsed>") << s.substr(0, 20);
  }
  // Braces count against the same bracket limit as the other kinds, failing at offset 200.
  EXPECT_EQ(error_on_small_stack(std::string(300, '{')), "too many nested parentheses at byte range 200..201");
}

// A chain of one operator level (`**` included, which nests on the right) is read in a loop
// and counts once towards the height limit, however long it is.
TEST(Parser, OperatorChainsOfAnyLengthParseAndPrint) {
  // Joins n copies of unit with op, so chain("x", " + ", 3) is "x + x + x".
  auto chain = [](std::string_view unit, std::string_view op, int n) {
    std::string s(unit);
    for (int i = 1; i < n; ++i) s.append(op).append(unit);
    return s;
  };
  // Covers spaced and unspaced "**", postfix operands, chains whose operands are chains of another
  // level, and a unary minus before the chain or before its last operand.
  for (const std::string& s :
       {chain("x", " ** ", 200000), chain("x", "**", 200000), chain("x.a", " ** ", 20000),
        chain("f()", " ** ", 20000), chain("x[0]", " ** ", 20000), chain("x", " + ", 200000),
        chain("x", " - ", 20000) + " + y", chain("x", " | ", 20000), chain("x", " @ ", 20000),
        chain("(a * b)", " << ", 20000), chain("x ** y", " * ", 20000),
        velto::testing::concat("-", chain("x", " ** ", 20000)), chain("x", " ** ", 20000) + " ** -y"}) {
    EXPECT_EQ(error_on_small_stack(s), "<parsed>") << s.substr(0, 20);
  }
  // The tree nests the chain the way Python does.
  EXPECT_EQ(ranges_of("a - b + c"), "BinOp 0..9 BinOp 0..5 Name 0..1 Name 4..5 Name 8..9");
  // "**" groups to the right, so the outer BinOp's right child is the BinOp at 5..11.
  EXPECT_EQ(ranges_of("a ** b ** c"), "BinOp 0..11 Name 0..1 BinOp 5..11 Name 5..6 Name 10..11");
  // Since "**" binds tighter than a unary minus on its right, the UnaryOp 5..12 holds the BinOp b
  // ** c.
  EXPECT_EQ(ranges_of("a ** -b ** c"), "BinOp 0..12 Name 0..1 UnaryOp 5..12 BinOp 6..12 Name 6..7 Name 11..12");
  // Long chains must print back unchanged. In the third case the parentheses around the plus chain
  // must survive.
  for (const std::string& s : {chain("x", " ** ", 20000), chain("x", " + ", 20000),
                               chain("x", " - ", 2000) + " * (" + chain("y", " + ", 2000) + ")"}) {
    EXPECT_EQ(printed(s), s) << s.substr(0, 20);
  }
  EXPECT_EQ(printed("(a ** b) ** c"), "(a ** b) ** c");
  EXPECT_EQ(printed("a - (b - c)"), "a - (b - c)");
  EXPECT_EQ(printed("(a - b) - c"), "a - b - c");
}
