// Name-keyed early errors at every size: the few names compared one by one and the many found
// through an index report the same errors, at the same places, in the same order.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "test_util.hpp"

using namespace jstest;

namespace {

using Error = std::tuple<uint32_t, uint32_t, std::string>;

// The parser's errors, or when there are none those of scope analysis.
std::vector<Error> errors_of(const std::string& src) {
  auto tree = parse_module(src);
  EXPECT_TRUE(tree.ok());
  std::vector<Error> out;
  for (const auto& e : tree->errors) out.emplace_back(e.start, e.end, e.message);
  if (!out.empty()) return out;
  for (const auto& e : analyze(*tree).errors) out.emplace_back(e.start, e.end, e.message);
  return out;
}

// Builds a source text and notes where the names that should be reported start.
struct Text {
  std::string src;
  std::vector<Error> expected;
  Text& add(const std::string& s) {
    src += s;
    return *this;
  }
  // `name` at the end, reported with `message` over `name` itself.
  Text& bad(const std::string& name, const std::string& message) {
    const auto start = static_cast<uint32_t>(src.size());
    src += name;
    expected.emplace_back(start, start + static_cast<uint32_t>(name.size()), message);
    return *this;
  }
};

const int kSizes[] = {1, 2, 15, 16, 17, 18, 40, 3000};

std::string numbered(const std::string& prefix, int i) { return prefix + std::to_string(i); }

std::string declared(const std::string& name) {
  return "Identifier '" + name + "' has already been declared";
}

std::string undeclared_private(const std::string& name) {
  return "Private field '" + name + "' must be declared in an enclosing class";
}

// n private fields #p0 ... then `tail`; `head` goes before them.
Text private_class(int n, const std::string& element, Text head = {}) {
  head.add("class A { ");
  for (int i = 0; i < n; ++i) head.add(element.substr(0, element.find('@')) + numbered("#p", i) +
                                       element.substr(element.find('@') + 1) + " ");
  return head;
}

TEST(JsNameChecks, PrivateNamesAreDeclaredOnce) {
  for (int n : kSizes) {
    const std::string last = numbered("#p", n - 1);
    for (const std::string element : {"@;", "@() {}", "static @;", "get @() {}"}) {
      SCOPED_TRACE(std::to_string(n) + " " + element);
      // Distinct names, then repeats of the last and the first, each reported where it repeats.
      Text ok = private_class(n, element);
      EXPECT_EQ(errors_of(ok.add("}").src), std::vector<Error>{});
      Text t = private_class(n, element);
      t.bad(last, declared(last)).add("; ").bad("#p0", declared("#p0")).add("; #q; ");
      t.bad("#q", declared("#q")).add("() {} }");
      EXPECT_EQ(errors_of(t.src), t.expected);
    }
    SCOPED_TRACE(n);
    // A getter and a setter make one name, static alike; anything more repeats it.
    Text pairs = private_class(n, "get @() {}");
    for (int i = 0; i < n; ++i) pairs.add("set " + numbered("#p", i) + "(v) {} ");
    EXPECT_EQ(errors_of(pairs.src + "}"), std::vector<Error>{});
    Text third = pairs;
    third.add("get ").bad("#p0", declared("#p0")).add("() {} set ").bad(last, declared(last));
    third.add("(v) {} ").bad("#p0", declared("#p0")).add("; }");
    EXPECT_EQ(errors_of(third.src), third.expected);
    Text statics = private_class(n, "static get @() {}");
    statics.add("set ").bad(last, declared(last)).add("(v) {} static set #p0(v) {} }");
    EXPECT_EQ(errors_of(statics.src), statics.expected);
    Text setters = private_class(n, "set @(v) {}");
    setters.add("set ").bad("#p0", declared("#p0")).add("(v) {} get " + last + "() {} }");
    EXPECT_EQ(errors_of(setters.src), setters.expected);
  }
}

TEST(JsNameChecks, PrivateNameUsesResolveInTheirClasses) {
  for (int n : kSizes) {
    SCOPED_TRACE(n);
    // Each name used before and after its declaration, and inside nested classes.
    Text t;
    t.add("class A { m() { ");
    for (int i = 0; i < n; ++i) t.add("this." + numbered("#p", i) + "; ");
    t.add("this.").bad("#q", undeclared_private("#q")).add("; } ");
    for (int i = 0; i < n; ++i) t.add(numbered("#p", i) + "; ");
    t.add("n() { class B { #b; k() { class C { j() { ");
    for (int i = 0; i < n; ++i) t.add(numbered("#p", i) + " in this; this.#b; ");
    t.add("this.").bad("#c", undeclared_private("#c")).add("; ");
    t.add("} } this.#p0; this.").bad("#q", undeclared_private("#q")).add("; } } } ");
    t.add("o() { this.").bad("#b", undeclared_private("#b")).add("; } }");
    EXPECT_EQ(errors_of(t.src), t.expected);
    // The inner class declares the names: none is left for the outer one.
    Text inner;
    inner.add("class A { m() { class B { ");
    for (int i = 0; i < n; ++i) inner.add(numbered("#p", i) + "; m" + std::to_string(i) + "() { this." + numbered("#p", i) + "; } ");
    inner.add("} } o() { this.").bad("#p0", undeclared_private("#p0")).add("; } }");
    EXPECT_EQ(errors_of(inner.src), inner.expected);
    // Outside every class a use is reported at once; in a class's heritage, at the class's end.
    Text outside;
    outside.add("this.").bad("#p0", undeclared_private("#p0")).add("; class A extends (class { m() { this.");
    outside.bad("#p1", undeclared_private("#p1")).add("; } }) { #p1; }");
    EXPECT_EQ(errors_of(outside.src), outside.expected);
  }
}

TEST(JsNameChecks, CatchParametersAreBoundOnce) {
  for (int n : kSizes) {
    for (const char* form : {"{}", "[]"}) {
      SCOPED_TRACE(std::to_string(n) + form);
      auto open = [&] {
        Text t;
        t.add(std::string("try {} catch (") + form[0]);
        for (int i = 0; i < n; ++i) t.add(numbered("c", i) + ", ");
        return t;
      };
      Text ok = open();
      EXPECT_EQ(errors_of(ok.add(std::string("z") + form[1] + ") {}").src), std::vector<Error>{});
      // Repeats of the last and the first name, a repeat's repeat, and one deep in a pattern:
      // each reported once, where it repeats.
      const std::string last = numbered("c", n - 1);
      Text t = open();
      t.bad(last, declared(last)).add(", ").bad("c0", declared("c0")).add(", ");
      t.bad("c0", declared("c0")).add(form[0] == '{' ? ", k: [x, {y: " : ", [x, {y: ");
      t.bad("c0", declared("c0")).add("}]");
      EXPECT_EQ(errors_of(t.add(std::string(1, form[1]) + ") {}").src), t.expected);
      // The first name repeated right away.
      Text first;
      first.add(std::string("try {} catch (") + form[0] + "c0, ").bad("c0", declared("c0"));
      for (int i = 1; i < n; ++i) first.add(", " + numbered("c", i));
      EXPECT_EQ(errors_of(first.add(std::string(1, form[1]) + ") {}").src), first.expected);
    }
  }
}

// A var is refused by a lexical binding of its name in any block it passes on the way to its
// function, before or after it; blocks it does not pass do not see it.
TEST(JsNameChecks, VarsDeclaredDeepInBlocks) {
  for (int depth : {1, 2, 16, 40, 400}) {
    for (int n : {1, 17, 300}) {
      SCOPED_TRACE(std::to_string(depth) + " blocks, " + std::to_string(n) + " vars");
      const std::string down(depth, '{'), up(depth, '}');
      const std::string last = numbered("v", n - 1);
      // The vars v0 ..., the first and the last of them reported when `refused`.
      auto vars = [&](Text& t, bool refused) {
        for (int i = 0; i < n; ++i) {
          t.add("var ");
          if (refused && (i == 0 || i == n - 1)) t.bad(numbered("v", i), declared(numbered("v", i)));
          else t.add(numbered("v", i));
          t.add("; ");
        }
      };
      Text ok;
      ok.add("let w; " + down);
      vars(ok, false);
      ok.add(up + " { let x; } var v0; function f() { let v0; } { let u; { var u2; } }");
      EXPECT_EQ(errors_of(ok.src), std::vector<Error>{});
      // Lexical bindings of an enclosing block, declared before the vars.
      Text before;
      before.add("{ let v0; { const " + last + " = 1; " + down);
      vars(before, true);
      before.add(up + " } }");
      EXPECT_EQ(errors_of(before.src), before.expected);
      // Lexical bindings declared after the vars, in blocks they passed.
      Text after;
      after.add("{ { " + down);
      vars(after, false);
      after.add(up + " let ").bad("v0", declared("v0")).add("; } class ").bad(last, declared(last)).add(" {} }");
      EXPECT_EQ(errors_of(after.src), after.expected);
      // A block beside the ones the vars passed does not conflict; their function scope does.
      Text beside;
      beside.add("{ " + down);
      vars(beside, false);
      beside.add(up + " } { let v0; } let ").bad(last, declared(last)).add(";");
      EXPECT_EQ(errors_of(beside.src), beside.expected);
    }
  }
}

TEST(JsNameChecks, VarsMeetingCatchParametersAndRefusedVars) {
  struct Case {
    const char* src;
    std::vector<const char*> refused;  // the names reported, in order; each the n-th "@"
  };
  // Each refused name is marked by a '@' before it (taken out before parsing).
  const Case cases[] = {
      {"try {} catch (x) { { { var x; } } }", {}},
      {"try {} catch (x) { try {} catch (x) { { var x; } } }", {}},
      {"try {} catch (x) { { for (var x of []) {} } }", {}},
      {"try {} catch (x) { for (var { x } of []) {} for (var x in {}) {} }", {}},
      {"try {} catch ([x]) { for (var @x of []) {} }", {"x"}},
      {"try {} catch (x) { { let x; for (var @x of []) {} } }", {"x"}},
      {"try {} catch ([x]) { { var @x; } }", {"x"}},
      {"try {} catch ({x}) { var @x; }", {"x"}},
      {"try {} catch (x) { let y; { try {} catch (y) { var @y; } } }", {"y"}},
      // A refused var stops where it was refused: the blocks above it do not see it.
      {"{ { let x; { var @x; } } let x; }", {"x"}},
      {"{ let x; { { var @x; } let @x; } }", {"x", "x"}},
      {"{ { var @x; } function x() {} }", {"x"}},  // the function is hoisted
      {"{ function x() {} { var @x; } }", {"x"}},
      {"{ class x {} { var @x; } } { let x; { var @x; var @x; } }", {"x", "x", "x"}},
      {"switch (0) { case 0: { var x; } default: let @x; }", {"x"}},
      {"for (let x;;) { { var @x; } }", {"x"}},
      {"for (let x of []) { var @x; } { var x; }", {"x"}},
      {"function f(a = 1) { { var a; } let b; { var @b; } }", {"b"}},
      {"class C { static { { var x; } let @x; } } let x;", {"x"}},
      {"let x; function f() { { var x; } { let x; } }", {}},
      {"{ var x; } { let x; }", {}},
      {"{ { var x; } } { { let x; } { var x; } }", {}},
  };
  for (const Case& c : cases) {
    std::string src;
    std::vector<uint32_t> starts;
    for (const char* p = c.src; *p; ++p) {
      if (*p == '@') starts.push_back(static_cast<uint32_t>(src.size()));
      else src += *p;
    }
    std::vector<Error> expected;
    for (size_t i = 0; i < starts.size(); ++i)
      expected.emplace_back(starts[i], starts[i] + 1, declared(c.refused[i]));
    EXPECT_EQ(errors_of(src), expected) << src;
  }
}

TEST(JsNameChecks, LabelsAtEveryDepth) {
  for (int depth : {1, 2, 16, 17, 40, 150}) {
    SCOPED_TRACE(depth);
    // Labelled blocks l0 ... around labelled loops; breaks and continues to each of them.
    Text t;
    for (int i = 0; i < depth; ++i) t.add(numbered("l", i) + ": { ");
    t.add("a: b: for (;;) c: { ");
    for (int i = 0; i < depth; ++i) t.add("break " + numbered("l", i) + "; ");
    t.add("continue a; continue b; break c; continue ").bad("c", "Undefined label in continue or label not on a loop");
    t.add("; continue ").bad("l0", "Undefined label in continue or label not on a loop");
    t.add("; break ").bad("z", "Undefined label in break").add("; ");
    // The same names again inside: each reported once, however many are active.
    t.bad("l0", "Label 'l0' is already declared").add(": ");
    t.bad("a", "Label 'a' is already declared").add(": for (;;) { continue l0; continue a; } ");
    t.add("} ");
    for (int i = 0; i < depth; ++i) t.add("} ");
    t.add("l0: while (0) { continue l0; } x: y: { continue ").bad("x", "Undefined label in continue or label not on a loop");
    t.add("; } x: y: z: do { continue x; continue y; } while (0);");
    EXPECT_EQ(errors_of(t.src), t.expected);
  }
  // A name repeated while two labels of it are active is still reported once.
  Text t;
  t.add("a: { ").bad("a", "Label 'a' is already declared").add(": { ");
  t.bad("a", "Label 'a' is already declared").add(": ; } ").bad("a", "Label 'a' is already declared").add(": ; }");
  EXPECT_EQ(errors_of(t.src), t.expected);
}

}  // namespace
