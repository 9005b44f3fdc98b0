// Parser: valid and invalid programs, tree shapes and [start, end) byte spans.
#include <gtest/gtest.h>

#include "test_util.hpp"

using namespace jstest;

namespace {

// One row of kSpans: a source text and the exact dump_first output expected for it, or "error: "
// followed by the first error message when the source does not parse cleanly.
struct SpanCase {
  const char* src;
  const char* tree;
};

// Spans follow ESTree; parentheses are nodes; method values start at their parameters.
const SpanCase kSpans[] = {
    {"a + b.c", "BinaryExpression[0,7](IdentifierReference:a[0,1] MemberExpression[4,7](IdentifierReference:b[4,5] IdentifierName:c[6,7]))"},
    {"(a)", "ParenthesizedExpression[0,3](IdentifierReference:a[1,2])"},
    {"((a, b))", "ParenthesizedExpression[0,8](ParenthesizedExpression[1,7](SequenceExpression[2,6](IdentifierReference:a[2,3] IdentifierReference:b[5,6])))"},
    {"é + x", "BinaryExpression[0,6](IdentifierReference:é[0,2] IdentifierReference:x[5,6])"},
    {"async (a) => a", "ArrowFunctionExpression[0,14](BindingIdentifier:a[7,8] IdentifierReference:a[13,14])"},
    {"x => { }", "ArrowFunctionExpression[0,8](BindingIdentifier:x[0,1] BlockStatement[5,8])"},
    {"({ m(a) {} })", "ParenthesizedExpression[0,13](ObjectExpression[1,12](Property[3,10](IdentifierName:m[3,4] FunctionExpression[4,10](BindingIdentifier:a[5,6] BlockStatement[8,10]))))"},
    {"({ a, b: c = 1 } = d)", "ParenthesizedExpression[0,21](AssignmentExpression[1,20](ObjectPattern[1,16](Property[3,4](IdentifierName:a[3,4] IdentifierReference:a[3,4]) Property[6,14](IdentifierName:b[6,7] AssignmentPattern[9,14](IdentifierReference:c[9,10] NumericLiteral[13,14]))) IdentifierReference:d[19,20]))"},
    {"a?.b.c()", "ChainExpression[0,8](CallExpression[0,8](MemberExpression[0,6](MemberExpression[0,4](IdentifierReference:a[0,1] IdentifierName:b[3,4]) IdentifierName:c[5,6])))"},
    {"`a${b}c`", "TemplateLiteral[0,8](TemplateElement[1,2] IdentifierReference:b[4,5] TemplateElement[6,7])"},
    {"tag`\\unicode`", "TaggedTemplateExpression[0,13](IdentifierReference:tag[0,3] TemplateLiteral[3,13](TemplateElement[4,12]))"},
    {"class A extends B { #x = 1; static { this.#x; } get y() {} }",
     "ClassDeclaration[0,60](BindingIdentifier:A[6,7] IdentifierReference:B[16,17] ClassBody[18,60](PropertyDefinition[20,27](PrivateIdentifier:x[20,22] NumericLiteral[25,26]) StaticBlock[28,47](ExpressionStatement[37,45](MemberExpression[37,44](ThisExpression[37,41] PrivateIdentifier:x[42,44]))) MethodDefinition[48,58](IdentifierName:y[52,53] FunctionExpression[53,58](BlockStatement[56,58]))))"},
    {"#x in o", "error: Private field '#x' must be declared in an enclosing class"},
    {"import a, { b as c, \"d\" as e } from 'm';",
     "ImportDeclaration[0,40](ImportDefaultSpecifier[7,8](BindingIdentifier:a[7,8]) ImportSpecifier[12,18](IdentifierName:b[12,13] BindingIdentifier:c[17,18]) ImportSpecifier[20,28](StringLiteral:d[20,23] BindingIdentifier:e[27,28]) StringLiteral:m[36,39])"},
    {"var a = 1, [b] = c;", "VariableDeclaration[0,19](VariableDeclarator[4,9](BindingIdentifier:a[4,5] NumericLiteral[8,9]) VariableDeclarator[11,18](ArrayPattern[11,14](BindingIdentifier:b[12,13]) IdentifierReference:c[17,18]))"},
    {"for await (const x of y);", "ForOfStatement[0,25](VariableDeclaration[11,18](VariableDeclarator[17,18](BindingIdentifier:x[17,18])) IdentifierReference:y[22,23] EmptyStatement[24,25])"},
    {"new.target", "error: 'new.target' can only be used in functions and class static block"},
    {"import.meta.url", "MemberExpression[0,15](MetaProperty[0,11](IdentifierName:import[0,6] IdentifierName:meta[7,11]) IdentifierName:url[12,15])"},
    {"/a[/]b/giu", "RegExpLiteral[0,10]"},
    {"#!/usr/bin/env node\nx", "IdentifierReference:x[20,21]"},
    {"a\n++b", "IdentifierReference:a[0,1]"},
    {"label: for (;;) continue label;", "LabeledStatement[0,31](IdentifierName:label[0,5] ForStatement[7,31](ContinueStatement[16,31](IdentifierName:label[25,30])))"},
};

// Each source is parsed as a module and its first statement's expression (or the statement itself)
// is dumped. The source is streamed into the failure message so the failing row is named. Spans
// are byte offsets, so in "é + x" the two-byte é ends at 2 and x sits at [5,6]. In "a\n++b" only a
// is dumped, because a postfix ++ may not follow a line terminator.
TEST(JsParser, TreesAndSpans) {
  for (const auto& c : kSpans) EXPECT_EQ(dump_first(c.src), c.tree) << c.src;
}

// Programs that every ES2024 module parser must accept.
const char* const kValid[] = {
    "await x;",
    "await /=/g;",  // a regular expression after a top-level await
    "export default async function () { for await (const a of b) {} }",
    "async function* g() { yield* await h(); }",
    "class A { static #p = 1; static m(o) { return #p in o; } }",
    "class A { get #a() {} set #a(v) {} }",
    "class A extends B { constructor() { super(); super.x; } }",
    "class A { x = () => this; 'constructor'() {} static async *[Symbol.iterator]() {} }",
    "class A { static { var await1; let x; } }",
    "const { a = 1, b: { c }, ...rest } = obj;",
    "[a, , b = 2, ...[c]] = arr;",
    "({ a: (b), c: d.e } = f);",
    "x ?\?= y; x ||= y; x &&= y; a ** -b; (-a) ** b; a ?? (b || c);",
    "1_000_000; 0xf_f === 255; 0b1010n; .5e-1_0; 0o17;",
    "try { } catch { }",
    "let f = function* () { yield; yield\na; };",
    "label: { break label; }",
    "switch (x) { case 1: let y; break; default: }",
    "a = b ? c : d => e;",
    "export { a as default, b as 'str' }; var a, b;",
    "export * as ns from 'm'; export * from 'n';",
    "import('m').then(); import.meta;",
    "`${a}${`${b}`}`",
    "/(?<year>\\d{4})-\\k<year>/u; /[\\p{L}--[a-z]]/v; /a/dgimsy;",
    "({ __proto__: a, __proto__: b } = c);",
    "({ get a() {}, set a(v) {}, async *b() {}, [c]: 1, 'd': 2, 3: 4 });",
    "new new A()(); new A.b.c; new (a())();",
    "if (a) b; else { c }",
    "do x; while (y) z",
    "a?.[b]?.(c) === undefined || 0;",
};

// first_error returns "" only when parsing succeeded, produced no grammar errors and scope
// analysis found none, so each source here must clear both stages.
TEST(JsParser, AcceptsValidModules) {
  for (const char* src : kValid) EXPECT_EQ(first_error(src), "") << src;
}

// Pairs a source with the exact message first_error must return for it.
struct InvalidCase {
  const char* src;
  const char* message;  // exact text of the first error
};

// Grammar errors: each is reported, not thrown, and parsing stops at the first one.
const InvalidCase kGrammar[] = {
    {"a b", "Unexpected token"},
    {"(a, b) => { } ()", "Unexpected token"},
    {"x + (y) => z", "Unexpected token"},
    {"(a)\n=> a", "Line terminator not permitted before arrow"},
    {"throw\na", "Illegal newline after throw"},
    {"a?.b`c`", "Optional chaining cannot appear in the tag of tagged template expressions"},
    {"new a?.b()", "Optional chaining cannot appear in the callee of new expressions"},
    {"function f(...a,) {}", "Comma is not permitted after the rest element"},
    {"(...a = 1) => a", "Rest parameter may not have a default initializer"},
    {"let [", "Unexpected end of input"},
    {"'abc", "Unterminated string constant"},
    {"`abc", "Unterminated template"},
    {"/* abc", "Unterminated comment"},
    {"/abc", "Unterminated regular expression"},
    {"3in x", "Identifier directly after number"},
    {"{ import a from 'b'; }", "'import' and 'export' may only appear at the top level"},
    {"try {}", "Missing catch or finally clause"},
    {"a\\u0062c\\u0020", "Invalid Unicode escape"},
    {"a?.b``", "Optional chaining cannot appear in the tag of tagged template expressions"},
    {"a?.b``", "Optional chaining cannot appear in the tag of tagged template expressions"},
};

// Only the first message is compared. Since parsing stops at the first grammar error, a later
// problem in the same source never shows; "3in x", for example, fails at the number and never
// reaches the in.
TEST(JsParser, ReportsGrammarErrors) {
  for (const auto& c : kGrammar) EXPECT_EQ(first_error(c.src), c.message) << c.src;
}

// In "a; b; c d; e;" the error starts at offset 8, the d after c. The program keeps only the two
// completed statements, yet its end stays at 13, the full source length, so the partial tree still
// spans the whole input.
TEST(JsParser, GrammarErrorKeepsPartialTree) {
  auto tree = parse_module("a; b; c d; e;");
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->errors.size(), 1u);
  EXPECT_EQ(tree->errors[0].start, 8u);
  EXPECT_EQ(tree->program->count, 2u);  // a; b;
  EXPECT_EQ(tree->program->end, 13u);
}

// Strict-mode early errors do not stop the parse, unlike grammar errors: all three are collected
// in source order and every statement stays in the program. A module is strict, so with, delete of
// a bare name and the legacy octal 010 each raise one error.
TEST(JsParser, EarlyErrorsAreCollected) {
  auto tree = parse_module("with (a) {} delete x; 010;");
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->errors.size(), 3u);
  EXPECT_EQ(tree->errors[0].message, "'with' in strict mode");
  EXPECT_EQ(tree->errors[1].message, "Deleting local variable in strict mode");
  EXPECT_EQ(tree->errors[2].message, "Octal literals are not allowed in strict mode");
  EXPECT_EQ(tree->program->count, 3u);
}

// Each unit repeated 100,000 times opens one more nesting level per repeat, and the parser must
// return an ordinary result rather than exhaust the stack. The sources are also unterminated, so
// "Nesting too deep" must be reported ahead of any end-of-input error.
TEST(JsParser, DeepNestingIsAnErrorNotACrash) {
  for (const char* unit : {"(", "[", "x={a:", "!", "a=", "x=>", "new ", "-"}) {
    std::string src;
    for (int i = 0; i < 100000; ++i) src += unit;
    auto tree = parse_module(src);
    ASSERT_TRUE(tree.ok());
    ASSERT_FALSE(tree->errors.empty()) << unit;
    EXPECT_EQ(tree->errors[0].message, "Nesting too deep") << unit;
  }
  // Statement blocks are checked separately, with 50,000 opening braces.
  std::string blocks(50000, '{');
  auto tree = parse_module(blocks);
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->errors[0].message, "Nesting too deep");
}

// Two hundred levels of parentheses must produce no error, so whatever depth limit the parser
// enforces lies above 200.
TEST(JsParser, ModestNestingIsFine) {
  std::string src;
  for (int i = 0; i < 200; ++i) src += "(";
  src += "a";
  for (int i = 0; i < 200; ++i) src += ")";
  EXPECT_EQ(first_error(src), "");
}

// One hundred thousand member accesses build a long chain, but it must parse without error, so a
// chain grown by repetition is not counted as nesting.
TEST(JsParser, LongFlatChainsAreNotNesting) {
  std::string src = "a";
  for (int i = 0; i < 100000; ++i) src += ".b";
  auto tree = parse_module(src);
  ASSERT_TRUE(tree.ok());
  EXPECT_TRUE(tree->errors.empty());
}

// Two cases must give the same message: a byte that cannot begin any UTF-8 sequence after an
// identifier, and a lead byte cut off by the closing quote inside a string literal.
TEST(JsParser, InvalidUtf8IsAnError) {
  EXPECT_EQ(first_error("a\xff"), "Invalid UTF-8 byte in source text");
  EXPECT_EQ(first_error("'\xc3'"), "Invalid UTF-8 byte in source text");
}

}  // namespace
