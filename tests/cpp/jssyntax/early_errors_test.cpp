// Early errors of the module goal: each program is grammatical but must be refused.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "test_util.hpp"

using namespace jstest;

namespace {

// Each case pairs a module source with the exact text `first_error` must return, so any change in
// the wording fails the case.
struct Case {
  const char* src;
  const char* message;  // exact text of the first error
};

// Every redeclaration case below clashes on the name a, so they all share this text.
const char* const kRedeclared = "Identifier 'a' has already been declared";

// Lexical and var bindings clash across nested blocks, loop heads, switch cases, static blocks and
// imports. Module functions count as lexical, so a function clashes with a var, a catch parameter
// or a second function of the same name. A catch parameter that is a pattern clashes even with a
// var; the simple parameter allowed with a var in ValidNearMisses is the contrast. An export must
// name a declared binding, and export names are compared by value, so 'c' and "c" collide.
const Case kDeclarations[] = {
    {"let a; let a;", kRedeclared},
    {"var a; let a;", kRedeclared},
    {"let a; { var a; }", kRedeclared},
    {"{ { var a; } let a; }", kRedeclared},
    {"const a = 1; class a {}", kRedeclared},
    {"function a() {} var a;", kRedeclared},         // module functions are lexical
    {"function a() {} function a() {}", kRedeclared},
    {"{ function a() {} function a() {} }", kRedeclared},
    {"import a from 'm'; let a;", kRedeclared},
    {"import { a, b as a } from 'm';", kRedeclared},
    {"function f(a) { let a; }", kRedeclared},
    {"function f(a = 1) { let a; }", kRedeclared},   // the body scope still sees parameters
    {"try {} catch (a) { let a; }", kRedeclared},
    {"try {} catch ([a]) { var a; }", kRedeclared},
    {"try {} catch (a) { for (var a of b); let a; }", kRedeclared},
    {"try {} catch ({ a }) { for (var a of b); }", kRedeclared},
    {"try {} catch (a) { const a = 1; for (var a in b); }", kRedeclared},
    {"try {} catch (a) { function a() {} }", kRedeclared},
    {"for (let a;;) { var a; }", kRedeclared},
    {"switch (x) { case 1: let a; case 2: let a; }", kRedeclared},
    {"class C { static { let a; var a; } }", kRedeclared},
    {"try {} catch ([a, a]) {}", kRedeclared},
    {"export { x };", "Export 'x' is not defined"},
    {"{ var y; } export { y as z, q };", "Export 'q' is not defined"},
    {"export default 1; export default 2;", "Duplicate export 'default'"},
    {"export let a = 1; export { a };", "Duplicate export 'a'"},
    {"export * as a from 'm'; export function a() {}", "Duplicate export 'a'"},
    {"export { b as 'c' } from 'm'; export { d as \"c\" } from 'n';", "Duplicate export 'c'"},
};

// Parameter clashes, 'use strict' directives in functions with non-simple parameter lists, getter
// and setter arity, constructor and prototype names, private names, super, arguments in class
// fields, and await and yield where they are not allowed. The last case shows that an arrow inside
// an async function is not itself async, so await is refused there.
const Case kFunctionsAndClasses[] = {
    {"function f(a, a) {}", "Argument name clash"},
    {"(a, [a]) => 1", "Argument name clash"},
    {"function f(a = 1) { 'use strict'; }", "Illegal 'use strict' directive in function with non-simple parameter list"},
    {"({ m({ a }) { \"use strict\" } })", "Illegal 'use strict' directive in function with non-simple parameter list"},
    {"({ get a(b) {} })", "Getter must not have any formal parameters"},
    {"({ set a() {} })", "Setter must have exactly one formal parameter"},
    {"class A { set a(...b) {} }", "Setter must have exactly one formal parameter"},
    {"class A { constructor() {} 'constructor'() {} }", "Duplicate constructor in the same class"},
    {"class A { get constructor() {} }", "Constructor can't have get/set modifier"},
    {"class A { *constructor() {} }", "Constructor can't be a generator"},
    {"class A { async constructor() {} }", "Constructor can't be an async method"},
    {"class A { static prototype() {} }", "Classes may not have a static property named prototype"},
    {"class A { static 'prototype' = 1 }", "Classes can't have a static field named 'prototype'"},
    {"class A { constructor = 1 }", "Classes can't have a field named 'constructor'"},
    {"class A { #constructor() {} }", "Classes can't have an element named '#constructor'"},
    {"class A { #a; #a; }", "Identifier '#a' has already been declared"},
    {"class A { get #a() {} static set #a(v) {} }", "Identifier '#a' has already been declared"},
    {"class A { m() { this.#b; } }", "Private field '#b' must be declared in an enclosing class"},
    {"class A { #a; m() { class B { n(o) { return #b in o; } } } }", "Private field '#b' must be declared in an enclosing class"},
    {"class A { constructor() { super(); } }", "super() call outside constructor of a subclass"},
    {"class A extends B { m() { super(); } }", "super() call outside constructor of a subclass"},
    {"function f() { super.x; }", "'super' keyword outside a method"},
    {"({ m: function () { super.x; } })", "'super' keyword outside a method"},
    {"class A { x = arguments; }", "'arguments' is not allowed in class field initializer or static initialization block"},
    {"class A { x = () => arguments; }", "'arguments' is not allowed in class field initializer or static initialization block"},
    {"class A { static { arguments; } }", "'arguments' is not allowed in class field initializer or static initialization block"},
    {"class A { #a; m() { delete this.#a; } }", "Private fields can not be deleted"},
    {"function f() { await x; }", "Cannot use keyword 'await' outside an async function"},
    {"class A { static { await 1; } }", "Cannot use keyword 'await' outside an async function"},
    {"async function f() { var await; }", "Cannot use 'await' as identifier inside an async function"},
    {"async function f(a = await 1) {}", "Await expression cannot be a default value"},
    {"function* g(a = yield) {}", "Yield expression cannot be a default value"},
    {"(a = await 1) => a", "Arrow parameters may not contain await expressions"},
    {"async (a = await 1) => a", "Arrow parameters may not contain await expressions"},
    {"function* g() { (a = yield) => a; }", "Arrow parameters may not contain yield expressions"},
    {"function* g() { function h() { yield; } }", "The keyword 'yield' is reserved"},
    {"async function f() { () => await x; }", "Cannot use keyword 'await' outside an async function"},
};

const Case kStrictAndGrammar[] = {
    {"with (a) {}", "'with' in strict mode"},
    {"delete x;", "Deleting local variable in strict mode"},
    {"delete ((x));", "Deleting local variable in strict mode"},
    {"'\\07';", "Octal escape sequences are not allowed in strict mode"},
    {"017;", "Octal literals are not allowed in strict mode"},
    {"var eval;", "Binding eval in strict mode"},
    {"function f(arguments) {}", "Binding arguments in strict mode"},
    {"arguments = 1;", "Assigning to arguments in strict mode"},
    {"[eval] = a;", "Assigning to eval in strict mode"},
    {"eval++;", "Assigning to eval in strict mode"},
    {"yield = 1;", "The keyword 'yield' is reserved"},
    {"var let = 1;", "The keyword 'let' is reserved"},
    {"var static;", "The keyword 'static' is reserved"},
    {"var implements;", "The keyword 'implements' is reserved"},
    {"var await;", "Cannot use 'await' as identifier inside an async function"},
    {"function f() { var await; }", "Cannot use keyword 'await' outside an async function"},
    {"1 = a;", "Invalid left-hand side in assignment"},
    {"a?.b = 1;", "Invalid left-hand side in assignment"},
    {"(a, b) = 1;", "Invalid left-hand side in assignment"},
    {"({ a: 1 } = b);", "Invalid left-hand side in assignment"},
    {"({ a }) = b;", "Invalid left-hand side in assignment"},
    {"[(a = 1)] = b;", "Invalid left-hand side in assignment"},
    {"a() += 1;", "Invalid left-hand side in assignment"},
    {"++a.b();", "Invalid left-hand side in prefix operation"},
    {"a()++;", "Invalid left-hand side in postfix operation"},
    {"for (a() of b);", "Invalid left-hand side in assignment"},
    {"({ m() {} } = a);", "Object pattern can't contain getter, setter or method"},
    {"[...a, b] = c;", "Rest element must be last element"},
    {"[...a,] = c;", "Rest element must be last element"},
    {"({ ...{ a } } = c);", "Invalid rest element"},
    {"({ a = 1 });", "Shorthand property assignments are valid only in destructuring patterns"},
    {"[{ a = 1 }].b = c;", "Shorthand property assignments are valid only in destructuring patterns"},
    {"({ __proto__: 1, '__proto__': 2 });", "Redefinition of __proto__ property"},
    {"a ?? b || c;", "Logical expressions and coalesce expressions cannot be mixed; wrap either by parentheses"},
    {"a && b ?? c;", "Logical expressions and coalesce expressions cannot be mixed; wrap either by parentheses"},
    {"-a ** b;", "Unary operator used immediately before exponentiation expression; parentheses are required"},
    {"async function f() { await a ** b; }", "Unary operator used immediately before exponentiation expression; parentheses are required"},
    {"#x in o;", "Private field '#x' must be declared in an enclosing class"},
    {"class A { #x; m() { 1 + #x in this; } }", "Private identifier can only be the left operand of 'in'"},
    {"`\\unicode`;", "Bad escape sequence in untagged template literal"},
    {"new.target;", "'new.target' can only be used in functions and class static block"},
    {"() => new.target;", "'new.target' can only be used in functions and class static block"},
    {"return 1;", "'return' outside of function"},
    {"class A { static { return; } }", "'return' outside of function"},
    {"break;", "Illegal break statement"},
    {"continue;", "Illegal continue statement"},
    {"while (1) { () => { break; }; }", "Illegal break statement"},
    {"a: { continue a; }", "Undefined label in continue or label not on a loop"},
    {"while (1) { break b; }", "Undefined label in break"},
    {"a: a: ;", "Label 'a' is already declared"},
    {"switch (a) { default: default: }", "Multiple default clauses"},
    {"if (a) function f() {}", "Function declaration is not allowed in a single-statement context"},
    {"while (a) let b = 1;", "Lexical declaration is not allowed in a single-statement context"},
    {"a: function f() {}", "In strict mode code, functions can only be declared at top level or inside a block"},
    {"for (let a = 1 of b);", "for-in/of loop variable declaration may not have an initializer"},
    {"for (var a = 1 in b);", "for-in/of loop variable declaration may not have an initializer"},
    {"for (let a, b of c);", "Only one variable declaration is allowed in a for-in/of loop"},
    {"for (async of x);", "The left-hand side of a for-of loop may not be 'async'"},
    {"function f() { for await (x of y); }", "for await is only valid in async functions and modules"},
    {"const a;", "Missing initializer in const declaration"},
    {"let [a];", "Missing initializer in destructuring declaration"},
    {"let [let] = a;", "The keyword 'let' is reserved"},
    {"export { if };", "Unexpected keyword 'if'"},
    {"export { 'a' };", "A string literal cannot be used as an exported binding without 'from'"},
    {"export { '\\uD800' as a } from 'm';", "An export name cannot include a lone surrogate"},
    {"import { if } from 'm';", "Unexpected keyword 'if'"},
    {"\\u0061sync function f() {}", "Unexpected token"},
    {"({ g\\u0065t a() {} });", "Unexpected token"},
};

// The source is streamed on failure, so a failing row names its program.
void check(const Case* cases, size_t n) {
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(first_error(cases[i].src), cases[i].message) << cases[i].src;
}

TEST(JsEarlyErrors, Declarations) { check(kDeclarations, std::size(kDeclarations)); }
TEST(JsEarlyErrors, FunctionsAndClasses) { check(kFunctionsAndClasses, std::size(kFunctionsAndClasses)); }
TEST(JsEarlyErrors, StrictModeAndGrammar) { check(kStrictAndGrammar, std::size(kStrictAndGrammar)); }

// Every name a parameter list binds again is reported once, at that later name, whether the
// list is short or long enough to be checked through a hash set.
TEST(JsEarlyErrors, RepeatedParameterNamesAreReportedAtEachRepeat) {
  struct Form {
    const char* open;
    const char* close;
  };
  const Form kForms[] = {{"(", ") => 0"}, {"function f(", ") {}"}, {"({", "}) => 0"},
                         {"([", "]) => 0"}, {"(a0, [", "]) => 0"}, {"(a0, {b: [", "]}) => 0"}};
  // Every form is tried with counts from 3 up to 200, so both the short and the long parameter
  // lists are reached.
  for (size_t count : {3u, 10u, 11u, 12u, 200u}) {
    for (const Form& form : kForms) {
      // p0 ... p{count-1}, then p1 again, a fresh q, p1 and p0 again: three repeats.
      std::string src = form.open;
      // Each name is followed by ", ", so more names can be appended.
      for (size_t i = 0; i < count; ++i) src.append("p").append(std::to_string(i)).append(", ");
      std::vector<std::pair<uint32_t, uint32_t>> expected;
      // Only the repeated p names are expected, each spanning two bytes. With count 3 the list so
      // far is "(p0, p1, p2, " (13 bytes), so the repeats sit at [13,15), [20,22) and [24,26), and
      // q at 17 adds no error.
      for (const char* name : {"p1", "q", "p1", "p0"}) {
        const auto start = static_cast<uint32_t>(src.size());
        src += name;
        src += ", ";
        if (name[0] == 'p') expected.emplace_back(start, start + 2);
      }
      src += "z";
      src += form.close;
      // Early errors do not make parsing fail: the tree still parses, and its errors must be all
      // "Argument name clash" with spans in order equal to the expected ones, one for each repeat.
      auto tree = parse_module(src);
      ASSERT_TRUE(tree.ok()) << src;
      std::vector<std::pair<uint32_t, uint32_t>> got;
      for (const auto& e : tree->errors) {
        EXPECT_EQ(e.message, "Argument name clash") << src;
        got.emplace_back(e.start, e.end);
      }
      EXPECT_EQ(got, expected) << src;
    }
  }
  // The outer name `a0` repeated deep inside a pattern of a long list.
  std::string src = "(a0";
  // Forty extra names make the list long before a0 reappears inside the rest element of a nested
  // pattern.
  for (int i = 0; i < 40; ++i) src.append(", p").append(std::to_string(i));
  src += ", {x: [y, ...a0]}) => 0";
  auto tree = parse_module(src);
  ASSERT_TRUE(tree.ok());
  ASSERT_EQ(tree->errors.size(), 1u);
  EXPECT_EQ(tree->errors[0].message, "Argument name clash");
  // The single error points at the later a0, the one `rfind` finds, not at the first.
  EXPECT_EQ(tree->errors[0].start, src.rfind("a0"));
}

// Near misses of the rules above that are valid.
TEST(JsEarlyErrors, ValidNearMisses) {
  // Each of these programs is close to a rule above but is valid.
  const char* const kValid[] = {
      "function f() { var a; var a; function g() {} function g() {} var g; }",
      "function f(a) { var a; function a() {} }",
      "function f(a = 1) { var a; }",
      // A simple catch parameter may be redeclared by any var: a statement or a loop head.
      "try {} catch (a) { var a; }",
      "try {} catch (a) { for (var a of b); for (var a in b); for (var a;;); }",
      "try {} catch (a) { { for (var [a, { c: a }] of b) {} } }",
      "async function f() { try {} catch (a) { for await (var a of b); } }",
      "{ let a; } { let a; } let b; { let b; }",
      "for (let a;;) { let a; }",
      "class A { static { var a; function b() {} function b() {} } }",
      "class A { get #a() {} set #a(v) {} static m() {} static #m() {} }",
      "class A { m() { class B { #b; n() { return this.#b; } } } }",
      "class A { #a; m() { return class { n(o) { return #a in o; } }; } }",
      "class A extends B { constructor() { () => super(); } x = super.y; }",
      "class A { static async *prototype2() {} 'constructor'() {} }",
      "const a = 1; a = 2; undeclared = 3;",  // assignment to const and globals are runtime matters
      "export { a as b, a as c }; let a;",
      "import * as ns from 'm'; export { ns };",
      "export default function f() {} f();",
      "a: while (1) { b: for (;;) { continue a; } }",
      "a: { break a; } a: ;",
      "switch (a) { case 1: break; }",
      "({ __proto__: a, __proto__ } = b); ({ __proto__: a, ['__proto__']: b });",
      "async function f() { await 1; } async () => { await 2; }",
      "function* g() { yield; yield* h(); }",
      "(a, b) => { 'use strict'; };",
      "class A { x = function () { arguments; }; }",
      "function f() { new.target; () => new.target; }",
  };
  // An empty first error means the program parsed and was analysed without any error.
  for (const char* src : kValid) EXPECT_EQ(first_error(src), "") << src;
}

}  // namespace
