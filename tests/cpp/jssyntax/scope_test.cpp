// Scope analysis: scopes, symbols, references, resolution and unresolved references.
#include <gtest/gtest.h>

#include <algorithm>

#include "test_util.hpp"

using namespace jstest;

namespace {

// Keeps the parsed tree alive beside its analysis, because symbols and lookups refer to the tree's
// nodes, such as a symbol's declaration.
struct Analysed {
  Tree tree;
  Semantic sem;
};

// Parses and analyses src and records a non-fatal test failure if either stage reports errors,
// then moves both results out together.
Analysed analyse(std::string_view src) {
  auto tree = parse_module(src);
  EXPECT_TRUE(tree.ok());
  EXPECT_TRUE(tree->errors.empty()) << src << ": " << tree->errors[0].message;
  Semantic sem = analyze(*tree);
  EXPECT_TRUE(sem.errors.empty()) << src;
  return Analysed{std::move(tree.value()), std::move(sem)};
}

// "name@start-end" of every unresolved reference, sorted by position.
std::string unresolved(std::string_view src) {
  // Flattens the unresolved-name map into one record per reference (start, end, name), so a name
  // used several times appears several times.
  Analysed a = analyse(src);
  std::vector<std::tuple<uint32_t, uint32_t, std::string>> recs;
  for (const auto& u : a.sem.unresolved)
    for (uint32_t r : u.references)
      recs.emplace_back(a.sem.references[r].start(), a.sem.references[r].end(), std::string(u.name));
  // Tuples sort by start, then end, then name, giving position order whatever the order of
  // sem.unresolved. For example, "typeof q; q.r = 1; q++" yields "q@7-8 q@10-11 q@19-20".
  std::sort(recs.begin(), recs.end());
  std::string out;
  for (auto& [s, e, n] : recs) {
    if (!out.empty()) out += " ";
    out += n + "@" + std::to_string(s) + "-" + std::to_string(e);
  }
  return out;
}

// A source and its expected unresolved() string; "" means every reference resolves.
struct Case {
  const char* src;
  const char* unresolved;
};

// A parameter default sees outer bindings but not its body's var declarations, so the b at 15
// stays free. An arrow has no own arguments. A function or class expression's name is bound only
// inside it. Assigning to an undeclared name leaves it unresolved.
const Case kUnresolved[] = {
    {"a + b.c", "a@0-1 b@4-5"},
    {"x = 1; x", "x@0-1 x@7-8"},
    {"let y = 1; y", ""},
    {"async function __velto_browser_expression__() { return (\nawait fetch(u)\n); }", "fetch@63-68 u@69-70"},
    {"typeof q; q.r = 1; q++", "q@7-8 q@10-11 q@19-20"},
    {"{ let q; q; } q", "q@14-15"},
    {"f(); function f() {}", ""},
    {"function f(a = b) { var b; return b; }", "b@15-16"},  // defaults do not see body vars
    {"function f(a = c) { var b; } var c;", ""},
    {"function f() { return arguments; }", ""},
    {"() => arguments", "arguments@6-15"},
    {"class A { m() { return A; } } A", ""},
    {"(class B { m() { return B; } }); B", "B@33-34"},
    {"(function g() { g; }); g", "g@23-24"},
    {"try {} catch (e) { e; } e", "e@24-25"},
    {"for (let i = 0; i < n; i++) {} i", "n@20-21 i@31-32"},
    {"label: x; break_ = 1", "x@7-8 break_@10-16"},
    {"({ a, b: c, [d]: e } = f)", "a@3-4 c@9-10 d@13-14 e@17-18 f@23-24"},
    {"export { z }; import z from 'm'", ""},
    {"class C extends D { #p; x = this.#p + E; static { F; } [G]() {} }", "D@16-17 E@38-39 F@50-51 G@56-57"},
    {"const o = { h, i: j, k() { return k; } }", "h@12-13 j@18-19 k@34-35"},
    {"let { l = m } = n; l", "m@10-11 n@16-17"},
    {"switch (s) { case t: let u; u; } u", "s@8-9 t@18-19 u@33-34"},
    {"import.meta.v; w`${x}`; function h() { new.target; }", "w@15-16 x@19-20"},
};

// Each row goes through analyse, so a parse or analysis error also fails the row.
TEST(JsScopes, UnresolvedReferences) {
  for (const auto& c : kUnresolved) EXPECT_EQ(unresolved(c.src), c.unresolved) << c.src;
}

// x, seen first, is entry 0 and carries all three of its uses, including the one in z's
// initialiser. unresolved_references returns the list for a name, or nullptr for one that is not
// unresolved, such as the declared z.
TEST(JsScopes, UnresolvedIsAMapOfNames) {
  Analysed a = analyse("x; y; x; let z = x;");
  ASSERT_EQ(a.sem.unresolved.size(), 2u);
  EXPECT_EQ(a.sem.unresolved[0].name, "x");
  EXPECT_EQ(a.sem.unresolved[0].references.size(), 3u);
  const auto* ys = a.sem.unresolved_references("y");
  ASSERT_NE(ys, nullptr);
  EXPECT_EQ(ys->size(), 1u);
  EXPECT_EQ(a.sem.unresolved_references("z"), nullptr);
}

// Scopes are listed outer before inner, in source order. f's parameters get a Function scope that
// holds its FunctionBody. A named function expression gets a FunctionName scope around its
// Function. for-of gets For plus its body Block. try and catch give Block, Catch, Block. A class
// gives Class and StaticBlock.
TEST(JsScopes, ScopeKinds) {
  Analysed a = analyse(
      "function f(a = 1) { { } } const g = function h() {}; () => {}; for (let i of j) {}"
      " switch (k) {} try {} catch (e) {} class C { static {} }");
  std::vector<ScopeKind> kinds;
  for (const auto& s : a.sem.scopes) kinds.push_back(s.kind);
  const std::vector<ScopeKind> expected = {
      ScopeKind::Module,      ScopeKind::Function, ScopeKind::FunctionBody, ScopeKind::Block,
      ScopeKind::FunctionName, ScopeKind::Function, ScopeKind::Arrow,       ScopeKind::For,
      ScopeKind::Block,       ScopeKind::Switch,   ScopeKind::Block,        ScopeKind::Catch,
      ScopeKind::Block,       ScopeKind::Class,    ScopeKind::StaticBlock,
  };
  EXPECT_EQ(kinds, expected);
  // The module scope at index 0 is the root, marked by a kNoId parent.
  EXPECT_EQ(a.sem.scopes[0].parent, kNoId);
  EXPECT_EQ(a.sem.scopes[2].parent, 1u);  // the body scope sits inside the parameter scope
}

TEST(JsScopes, SymbolsAndTheirReferences) {
  const char* src = "function f(p) { let q = p; p = q; return arguments; } f(1);";
  Analysed a = analyse(src);
  auto find = [&](std::string_view name, SymbolKind kind) -> const Symbol* {
    for (const auto& s : a.sem.symbols)
      if (s.name == name && s.kind == kind) return &s;
    return nullptr;
  };
  const Symbol* f = find("f", SymbolKind::Function);
  const Symbol* p = find("p", SymbolKind::Parameter);
  const Symbol* q = find("q", SymbolKind::Let);
  const Symbol* args = find("arguments", SymbolKind::Arguments);
  ASSERT_TRUE(f && p && q && args);
  EXPECT_EQ(f->scope, 0u);
  EXPECT_EQ(args->declaration, nullptr);
  // f lives in module scope 0 and is referenced once, by the call. arguments is an implicit symbol
  // with no declaration node, yet its use resolves to it, so nothing is left unresolved.
  EXPECT_EQ(f->references.size(), 1u);
  ASSERT_EQ(p->references.size(), 2u);
  // p's references are in source order: the read in q's initialiser at offset 24, then the
  // assignment target at 27, flagged Write only.
  const Reference& read = a.sem.references[p->references[0]];
  const Reference& write = a.sem.references[p->references[1]];
  EXPECT_EQ(read.start(), 24u);
  EXPECT_EQ(read.flags, ref_flag::Read);
  EXPECT_EQ(write.start(), 27u);
  EXPECT_EQ(write.flags, ref_flag::Write);
  EXPECT_EQ(args->references.size(), 1u);
  EXPECT_TRUE(a.sem.unresolved.empty());
  // Node lookups: binding node -> symbol, reference node -> reference and symbol.
  uint32_t pid = static_cast<uint32_t>(p - a.sem.symbols.data());
  EXPECT_EQ(a.sem.symbol_of_binding(p->declaration), pid);
  EXPECT_EQ(a.sem.symbol_of_reference(read.node), pid);
  EXPECT_EQ(a.sem.reference_of(read.node), p->references[0]);
}

// The outer const s is never referenced. The first s resolves to the destructured parameter and
// the second to the block's let, so sem.references holds exactly these two entries.
TEST(JsScopes, ShadowingResolvesToTheInnerBinding) {
  Analysed a = analyse("const s = 1; function g({ s }) { s; { let s; s; } }");
  std::vector<SymbolKind> resolved;
  for (const auto& r : a.sem.references) resolved.push_back(a.sem.symbols[r.symbol].kind);
  EXPECT_EQ(resolved, (std::vector<SymbolKind>{SymbolKind::Parameter, SymbolKind::Let}));
}

// The shapes a component-script analysis looks at: a destructured first parameter (with a
// default), its symbol and the spans of every reference resolved to it.
TEST(JsScopes, DestructuredParameterSymbols) {
  const char* src = "$component(({ scope: s = {}, props }) => { s.a = props.b; { let s; s; } s; });";
  Analysed a = analyse(src);
  // The call's first argument is the arrow, and the arrow's first parameter is the pattern. The
  // pattern's first property has an AssignmentPattern value whose left side is the binding s at
  // offset 21.
  const Node* call = a.tree.program->items[0]->expression();
  ASSERT_EQ(identifier_reference_of(call->callee())->text(), "$component");
  // A free callee yields kNoId rather than failing.
  EXPECT_EQ(a.sem.symbol_of_reference(call->callee()), kNoId);  // not declared anywhere
  const Node* arrow = call->items[0];
  const Node* pattern = arrow->items[0];
  ASSERT_EQ(pattern->kind, NodeKind::ObjectPattern);
  const Node* first = pattern->items[0];
  EXPECT_EQ(static_property_name(first).value(), "scope");
  ASSERT_EQ(first->value()->kind, NodeKind::AssignmentPattern);
  const Node* binding = first->value()->left();
  ASSERT_EQ(binding->kind, NodeKind::BindingIdentifier);
  EXPECT_EQ(binding->start, 21u);
  uint32_t sid = a.sem.symbol_of_binding(binding);
  ASSERT_NE(sid, kNoId);
  std::vector<std::pair<uint32_t, uint32_t>> spans;
  for (uint32_t r : a.sem.symbols[sid].references)
    spans.emplace_back(a.sem.references[r].start(), a.sem.references[r].end());
  // `s.a` and the last `s`; the `s` inside the block is the inner let.
  EXPECT_EQ(spans, (std::vector<std::pair<uint32_t, uint32_t>>{{43, 44}, {72, 73}}));
  // A name bound inside a destructured parameter pattern is still a Parameter symbol.
  EXPECT_EQ(a.sem.symbols[sid].kind, SymbolKind::Parameter);
}

TEST(JsScopes, WrappedBrowserStatement) {
  // A snippet wrapped into an async function: its own declarations and the wrapper's name are
  // bound; everything else is free.
  const std::string prefix = "async function __velto_browser_expression__() {\n";
  const std::string src = prefix + "let y = await load(x); y + __velto_browser_expression__" + "\n}";
  Analysed a = analyse(src);
  std::vector<std::string> names;
  // The wrapper's own name, used in the body, resolves to the function declaration, and y to its
  // let. That leaves load and x, in first-use order.
  for (const auto& u : a.sem.unresolved) names.emplace_back(u.name);
  EXPECT_EQ(names, (std::vector<std::string>{"load", "x"}));
  // Offsets stay absolute in the wrapped source: load begins 14 bytes past the prefix, the length
  // of "let y = await ".
  EXPECT_EQ(a.sem.references[a.sem.unresolved[0].references[0]].start(), prefix.size() + 14);
}

// The declaration adds no reference, giving four entries. v += 1 and v++ both read and write,
// while the destructuring target [v] and the for-of target are write only.
TEST(JsScopes, CompoundAssignmentIsReadWrite) {
  Analysed a = analyse("let v; v += 1; v++; [v] = [1]; for (v of []);");
  std::vector<uint8_t> flags;
  for (const auto& r : a.sem.references) flags.push_back(r.flags);
  const uint8_t rw = ref_flag::Read | ref_flag::Write;
  EXPECT_EQ(flags, (std::vector<uint8_t>{rw, rw, ref_flag::Write, ref_flag::Write}));
}

// scope_of maps a scope-creating node to its scope: the program to 0, a function declaration to a
// Function scope and a block statement to a Block scope.
TEST(JsScopes, ScopeOfNode) {
  Analysed a = analyse("function f() {} { }");
  const Node* fn = a.tree.program->items[0];
  const Node* block = a.tree.program->items[1];
  EXPECT_EQ(a.sem.scope_of(a.tree.program), 0u);
  EXPECT_EQ(a.sem.scopes[a.sem.scope_of(fn)].kind, ScopeKind::Function);
  EXPECT_EQ(a.sem.scopes[a.sem.scope_of(block)].kind, ScopeKind::Block);
}

// Over 100,000 iterations, i % 3 gives 33,334 ".b", 33,333 "(c)" and 33,333 " + a". So a, symbol 0
// and the only declaration, has 1 + 33,333 references and c has 33,333. The result is one flat
// expression that neither the parser nor the analysis may treat as deep nesting.
TEST(JsScopes, LongChainsAreNotNesting) {
  std::string src = "let a; a";
  for (int i = 0; i < 100000; ++i) src += (i % 3 == 0) ? ".b" : (i % 3 == 1) ? "(c)" : " + a";
  auto tree = parse_module(src);
  ASSERT_TRUE(tree.ok());
  ASSERT_TRUE(tree->errors.empty());
  Semantic sem = analyze(*tree);
  EXPECT_TRUE(sem.errors.empty());
  EXPECT_EQ(sem.symbols[0].references.size(), 1u + 33333u);
  EXPECT_EQ(sem.unresolved_references("c")->size(), 33333u);
}

// With max_depth set to 5, analysis refuses this modestly nested source with a single error. The
// default options analyse the same tree cleanly, so the limit comes from AnalyzeOptions, and one
// parsed tree can be analysed more than once.
TEST(JsScopes, AnalysisDepthIsBounded) {
  auto tree = parse_module("f(() => { if (a) { [b, (c)] = d; } });");
  ASSERT_TRUE(tree.ok());
  AnalyzeOptions shallow;
  shallow.max_depth = 5;
  Semantic sem = analyze(*tree, shallow);
  ASSERT_EQ(sem.errors.size(), 1u);
  EXPECT_EQ(sem.errors[0].message, "Nesting too deep for scope analysis");
  EXPECT_TRUE(analyze(*tree).errors.empty());
}

}  // namespace
