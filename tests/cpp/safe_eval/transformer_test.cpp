// The rewriting rules, their messages, and the positions of names and comments.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "pysyntax/printer.hpp"
#include "safe_eval/plain_expression.hpp"
#include "safe_eval/safe_expression.hpp"
#include "support/line_index.hpp"
#include "concat.hpp"

using velto::safe_eval::Comment;
using velto::safe_eval::safe_eval_source;
using velto::safe_eval::Token;
using velto::safe_eval::transform_safe_expression;

namespace {

std::string v(int start, int end, const std::string& name) {
  return "variable(context, source, (" + std::to_string(start) + ", " + std::to_string(end) +
         "), '" + name + "')";
}

std::string rewritten(const std::string& source) {
  auto r = safe_eval_source(source);
  return r.ok() ? *r : "ERROR " + r.error().message;
}

std::string failure(const std::string& source) {
  auto r = safe_eval_source(source);
  return r.ok() ? "OK " + *r : r.error().message;
}

Token tok(std::string content, uint32_t s, uint32_t e, uint32_t line, uint32_t col) {
  return Token{std::move(content), s, e, {line, col}};
}

}  // namespace

TEST(Rewriting, SandboxCalls) {
  struct Case {
    std::string source, expected;
  } cases[] = {
      {"my_var + 1", v(0, 6, "my_var") + " + 1"},
      {"lambda x: x + my_var", "lambda x: x + " + v(14, 20, "my_var")},
      {"foo(1, a=x)",
       "call(context, source, (0, 11), " + v(0, 3, "foo") + ", 1, a=" + v(9, 10, "x") + ")"},
      {"obj.attr", "attribute(context, source, (0, 8), " + v(0, 3, "obj") + ", 'attr')"},
      {"obj[1:10:2]", "subscript(context, source, (0, 11), " + v(0, 3, "obj") +
                          ", slice(context, source, (4, 10), 1, 10, 2))"},
      {"obj[:]", "subscript(context, source, (0, 6), " + v(0, 3, "obj") +
                     ", slice(context, source, (4, 5), None, None, None))"},
      {"a[1:2, 3]", "subscript(context, source, (0, 9), " + v(0, 1, "a") +
                        ", (slice(context, source, (2, 5), 1, 2, None), 3))"},
      {"(x := 5)", "assign(context, source, (1, 7), 'x', 5)"},
      {"f\"Hello {price!r:.2f}\"", "format(context, source, (0, 22), 'Hello {}', (" +
                                       v(9, 14, "price") + ", 'r', '.2f'))"},
      {"f\"{x:>{w}}\"", "format(context, source, (0, 11), '{}', (" + v(3, 4, "x") +
                            ", None, ('>{}', " + v(7, 8, "w") + ")))"},
      // The template goes through str.format: literal braces stay doubled.
      {"f\"{{x}} {y}\"", "format(context, source, (0, 12), '{{x}} {}', (" + v(9, 10, "y") +
                             ", None, ''))"},
      {"'{' f'{y}}}'", "format(context, source, (0, 12), '{{{}}}', (" + v(7, 8, "y") + ", None, ''))"},
      {"f'{d:\\x7b.leak\\x7d{w}}'", "format(context, source, (0, 23), '{}', (" + v(3, 4, "d") +
                                        ", None, ('{{.leak}}{}', " + v(19, 20, "w") + ")))"},
      {"\"a\" f\"{b}\"",
       "format(context, source, (0, 10), 'a{}', (" + v(7, 8, "b") + ", None, ''))"},
      // A self-documenting field: its text as written comes first, as literal text, and its
      // value's repr unless it names a conversion or has a format spec.
      {"f\"{x=}\"", "format(context, source, (0, 7), 'x={}', (" + v(3, 4, "x") + ", 'r', ''))"},
      {"f\"{ x = }\"", "format(context, source, (0, 10), ' x = {}', (" + v(4, 5, "x") + ", 'r', ''))"},
      {"f\"{x = !s}\"", "format(context, source, (0, 11), 'x = {}', (" + v(3, 4, "x") + ", 's', ''))"},
      {"f\"{x=:}\"", "format(context, source, (0, 8), 'x={}', (" + v(3, 4, "x") + ", None, ''))"},
      {"f\"{x=:>{w}}\"", "format(context, source, (0, 12), 'x={}', (" + v(3, 4, "x") +
                            ", None, ('>{}', " + v(8, 9, "w") + ")))"},
      // Its braces are literal braces of the template.
      {"f'{d[\"{\"]=}'", "format(context, source, (0, 12), 'd[\"{{\"]={}', (subscript(context, "
                        "source, (3, 9), " + v(3, 4, "d") + ", \"{\"), 'r', ''))"},
      {"'a' f'{x==1=}' \"b\"", "format(context, source, (0, 18), 'ax==1={}b', (" + v(7, 8, "x") +
                                 " == 1, 'r', ''))"},
      // Line ends as Python's tokenizer reads them.
      {"f'''{x\r\n=}'''", "format(context, source, (0, 13), 'x\\n={}', (" + v(5, 6, "x") +
                             ", 'r', ''))"},
      {"f'''{x\r= \r\r\n}'''", "format(context, source, (0, 16), 'x\\n= \\n\\n{}', (" +
                                 v(5, 6, "x") + ", 'r', ''))"},
      {"f\"it's {x}\"", "format(context, source, (0, 11), \"it's {}\", (" + v(8, 9, "x") +
                            ", None, ''))"},
      {"t\"Hello {name!r:>10}\"",
       "template(context, source, (0, 21), 'Hello ', interpolation(context, source, (8, 20), " +
           v(9, 13, "name") + ", '', 'r', '>10'))"},
      {"t\"{x:>{w}}\"", "template(context, source, (0, 11), interpolation(context, source, "
                        "(2, 10), " + v(3, 4, "x") + ", '', None, '>{}'.format(" +
                            v(7, 8, "w") + ")))"},
      // A brace that reaches a nested format spec through an escape stays text.
      {"t\"{x:\\x7b{w}\\N{RIGHT CURLY BRACKET}}\"",
       "template(context, source, (0, 37), interpolation(context, source, (2, 36), " +
           v(3, 4, "x") + ", '', None, '{{{}}}'.format(" + v(10, 11, "w") + ")))"},
      {"t\"{x:\\x7b}\"", "template(context, source, (0, 11), interpolation(context, source, "
                         "(2, 10), " + v(3, 4, "x") + ", '', None, '{'))"},
      // A self-documenting field's text is a string of the Template before its interpolation.
      {"t'{x=}'", "template(context, source, (0, 7), 'x=', interpolation(context, source, (2, 6), " +
                      v(3, 4, "x") + ", '', 'r', ''))"},
      {"t'a{ x = !a}{x=:>{w}}{d[\"{\"]=}'",
       "template(context, source, (0, 31), 'a', ' x = ', interpolation(context, source, (3, 12), " +
           v(5, 6, "x") + ", '', 'a', ''), 'x=', interpolation(context, source, (12, 21), " +
           v(13, 14, "x") + ", '', None, '>{}'.format(" + v(18, 19, "w") + ")), 'd[\"{\"]=', "
           "interpolation(context, source, (21, 30), subscript(context, source, (22, 28), " +
           v(22, 23, "d") + ", \"{\"), '', 'r', ''))"},
      {"[x for x in items if x]", "[x for x in " + v(12, 17, "items") + " if x]"},
      // The first iterable is evaluated outside the comprehension.
      {"[x for x in x]", "[x for x in " + v(12, 13, "x") + "]"},
      {"[eval for eval in [eval]]", "[eval for eval in [" + v(19, 23, "eval") + "]]"},
      {"[a for a in b for b in a]", "[a for a in " + v(12, 13, "b") + " for b in a]"},
      {"{k: v for k, v in m if k if v}", "{k: v for k, v in " + v(18, 19, "m") + " if k if v}"},
      {"(y for y in range(y))",
       "(y for y in call(context, source, (12, 20), " + v(12, 17, "range") + ", " +
           v(18, 19, "y") + "))"},
      {"lambda a: [a for b in a]", "lambda a: [a for b in a]"},
      {"[y for y, z in pairs]", "[y for y, z in " + v(15, 20, "pairs") + "]"},
      {"{**m, 'k': v}", "{**" + v(3, 4, "m") + ", 'k': " + v(11, 12, "v") + "}"},
      {"f(*args, **kw)", "call(context, source, (0, 14), " + v(0, 1, "f") + ", *" +
                             v(3, 7, "args") + ", **" + v(11, 13, "kw") + ")"},
      {"x + \"a\"", v(0, 1, "x") + " + \"a\""},
      {"a, b", v(0, 1, "a") + ", " + v(3, 4, "b")},
      {"42", "42"},
      {"x  # comment", v(0, 1, "x")},
      {"a) + (b", v(0, 1, "a") + " + " + v(6, 7, "b")},
      {"lambda a=d, *r, k=e, **kw: a + r + k + kw + z",
       "lambda a=" + v(9, 10, "d") + ", *r, k=" + v(18, 19, "e") + ", **kw: a + r + k + kw + " +
           v(44, 45, "z")},
      {"not a or b < c", "not " + v(4, 5, "a") + " or " + v(9, 10, "b") + " < " + v(13, 14, "c")},
  };
  for (const auto& c : cases) EXPECT_EQ(rewritten(c.source), c.expected) << c.source;
}

TEST(Rewriting, Rejections) {
  const std::string kDebugInSpec =
      "SyntaxError: f-string: a self-documenting '=' is not supported in a format spec";
  const std::string kDebugText = "SyntaxError: f-string: a self-documenting '=' is not supported "
                                 "with a backslash or '#' in the field's text";
  struct Case {
    std::string source, message;
  } cases[] = {
      {"[x async for x in y]",
       "Validation Error: Async comprehensions are not allowed for security reasons"},
      {"[(x := 1) for x in y]",
       "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"},
      {"lambda a: (a := 2)", "SyntaxError: assignment expression cannot rebind lambda parameter 'a'"},
      // No iterable may hold one, whatever it binds, down through lambdas and comprehensions.
      {"[x for x in (x := y)]",
       "SyntaxError: assignment expression cannot be used in a comprehension iterable expression"},
      {"{x: 1 for x in y for z in [w for w in (q := x)]}",
       "SyntaxError: assignment expression cannot be used in a comprehension iterable expression"},
      {"[x for x in (lambda: (y := 1))()]",
       "SyntaxError: assignment expression cannot be used in a comprehension iterable expression"},
      {"lambda x: [(x := 1) for x in y]",
       "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"},
      // The test is visited before the body: the later violation wins.
      {"(await a) if (await b) else c", "Validation Error: Unsupported expression: Await"},
      {"[(x := 1) for x in y] + [await z]", "Validation Error: Unsupported expression: Await"},
      {"[await z] + [(x := 1) for x in y]",
       "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"},
      // Self-documenting fields whose text CPython releases render differently, or whose repr
      // a nested spec's values do not carry.
      {"f'{x:{w=}}'", kDebugInSpec},
      {"t'{x:>{ w = !r}}'", "SyntaxError: t-string: a self-documenting '=' is not supported in a format spec"},
      {"f'{x=:{w=}}'", kDebugInSpec},
      {"f'{\"\\t\"=}'", kDebugText},
      {"t'{\"#\"=}'", "SyntaxError: t-string: a self-documenting '=' is not supported with a "
                      "backslash or '#' in the field's text"},
      {"f'''{x # c\n=}'''", kDebugText},
      {"f'''{x = # c\n}'''", kDebugText},
      {"f'''{ # c\nx=}'''", kDebugText},
      {"f'{x=\\\n}'", kDebugText},
      // What Python itself refuses is reported instead.
      {"f'{x:{*w=}}'", "SyntaxError: can't use starred expression here"},
      {"f'''{g(a=1, a=2) # c\n=}'''", "SyntaxError: keyword argument repeated: a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(c.source).substr(0, c.message.size()), c.message) << c.source;
  }
  // The rendering names the node that was met last.
  EXPECT_NE(failure("(await a) if (await b) else c").find("'a'"), std::string::npos);
  // Operator chains are walked left to right, whichever side they nest on.
  EXPECT_NE(failure("(await a) - b + (await c) * d").find("'c'"), std::string::npos);
  EXPECT_NE(failure("(await a) ** (await b) ** c").find("'b'"), std::string::npos);
}

TEST(Rewriting, UnsupportedExpressionsAndTargets) {
  for (const char* source : {"await x", "(yield)", "(yield x)", "(yield from x)"}) {
    EXPECT_EQ(failure(source).rfind("Validation Error: Unsupported expression: ", 0), 0u) << source;
  }
  EXPECT_EQ(failure("await x").rfind("Validation Error: Unsupported expression: Await", 0), 0u);
  EXPECT_EQ(failure("(yield from x)").rfind("Validation Error: Unsupported expression: YieldFrom", 0), 0u);
  for (const char* source : {"[y for [y, z] in pairs]", "[y for *(y, z), w in pairs]", "[1 for a.b in c]",
                             "[1 for a[0] in c]"}) {
    EXPECT_EQ(failure(source).rfind("Validation Error: Unsupported target type in comprehension: ", 0), 0u)
        << source;
  }
  // An unsupported target ends the walk: a later await is not reported.
  EXPECT_EQ(failure("[y for [y] in p] + (await q)")
                .rfind("Validation Error: Unsupported target type in comprehension: List", 0),
            0u);
}

TEST(ParseErrors, RangesPointIntoTheText) {
  struct Case {
    std::string source, expected_tail;
  } cases[] = {
      {"foo(", ""},
      {"foo(1 +)", ": ')'"},
      {"1 +", ""},
      {"", ""},
      {"a b", ": 'b'"},
  };
  for (const auto& c : cases) {
    std::string m = failure(c.source);
    EXPECT_EQ(m.rfind("Parse error: ", 0), 0u) << c.source;
    EXPECT_NE(m.find(" at byte range "), std::string::npos) << m;
    if (!c.expected_tail.empty()) {
      EXPECT_EQ(m.substr(m.size() - c.expected_tail.size()), c.expected_tail) << m;
    }
  }
  EXPECT_EQ(failure("a b").substr(failure("a b").find(" at byte range ")), " at byte range 2..3: 'b'");
  // The empty text: the range lies outside it and is printed without a slice.
  std::string empty = failure("");
  EXPECT_EQ(empty.find(": '"), std::string::npos) << empty;
}

TEST(ParseErrors, DeepNestingIsAnErrorNotACrash) {
  for (const std::string& source :
       {std::string(100000, '(') + "x" + std::string(100000, ')'), std::string(100000, '-') + "x",
        std::string(50000, '[') + std::string(50000, ']'), "f'{" + std::string(3000, '(') + "x",
        [] {
          std::string s;
          for (int i = 0; i < 20000; ++i) s += "a.";
          return s + "b";
        }(),
        [] {
          std::string s = "x";
          for (int i = 0; i < 20000; ++i) s += "(1)";
          return s;
        }(),
        [] {
          std::string s = "x";
          for (int i = 0; i < 300; ++i) s = "f'{" + s + "}'";
          return s;
        }(),
        [] {
          std::string s = "x";
          for (int i = 0; i < 300; ++i) s = "(lambda: " + s + ")";
          return s;
        }(),
        [] {
          std::string s = "v";
          for (int i = 0; i < 500; ++i) s = "v ** -(" + s + ")";
          return s;
        }()}) {
    EXPECT_EQ(failure(source).rfind("Parse error: ", 0), 0u) << source.substr(0, 40);
  }
}

TEST(Positions, UsedAndAssignedVariables) {
  auto r = transform_safe_expression("my_var");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->used_variables, std::vector<Token>{tok("my_var", 0, 6, 1, 1)});

  r = transform_safe_expression("a + a");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->used_variables, (std::vector<Token>{tok("a", 0, 1, 1, 1), tok("a", 4, 5, 1, 5)}));

  r = transform_safe_expression("a +\n  b");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->used_variables[1], tok("b", 6, 7, 2, 3));

  r = transform_safe_expression("a +\r\n  b +\r c");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->used_variables[1], tok("b", 7, 8, 2, 3));
  EXPECT_EQ(r->used_variables[2], tok("c", 12, 13, 3, 2));

  r = transform_safe_expression("(x := 1) + x");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->assigned_variables, std::vector<Token>{tok("x", 1, 2, 1, 2)});
  EXPECT_EQ(r->used_variables, std::vector<Token>{tok("x", 11, 12, 1, 12)});

  // Sorted by start: the callee of a call is recorded before its arguments anyway, but an
  // f-string's nested spec field comes after the field's own expression in the text too.
  r = transform_safe_expression("\xC3\xA9t\xC3\xA9(b)[c].d + (e := f)");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->used_variables,
            (std::vector<Token>{tok("\xC3\xA9t\xC3\xA9", 0, 5, 1, 1), tok("b", 6, 7, 1, 5),
                                tok("c", 9, 10, 1, 8), tok("f", 22, 23, 1, 21)}));
  EXPECT_EQ(r->assigned_variables, std::vector<Token>{tok("e", 17, 18, 1, 16)});

  // Every occurrence is kept; comprehension and lambda names are not reads.
  r = transform_safe_expression("[i for i in xs if i in xs] + (lambda q: q)(xs)");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->used_variables.size(), 3u);
  EXPECT_EQ(r->used_variables[0].start_index, 12u);
  EXPECT_EQ(r->used_variables[1].start_index, 23u);
  EXPECT_EQ(r->used_variables[2].start_index, 43u);
}

TEST(Positions, ManyNamesOnLongLines) {
  std::string text = "[";
  for (int i = 0; i < 3000; ++i) text += "\xC3\xA9" + std::to_string(i) + (i % 1000 == 999 ? ",\n" : ", ");
  text += "]";
  auto r = transform_safe_expression(text);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->used_variables.size(), 3000u);
  for (size_t i : {0u, 1u, 999u, 1000u, 2999u}) {
    const Token& t = r->used_variables[i];
    // Recount from scratch: lines end at "\n", columns count characters.
    uint32_t line = 1, col = 1;
    for (uint32_t k = 0; k < t.start_index; ++k) {
      if (text[k] == '\n') {
        ++line;
        col = 1;
      } else if ((static_cast<unsigned char>(text[k]) & 0xC0) != 0x80) {
        ++col;
      }
    }
    EXPECT_EQ(t.line_col, std::make_pair(line, col)) << i;
    EXPECT_EQ(t.content, "\xC3\xA9" + std::to_string(i));
  }
}

TEST(Positions, Comments) {
  auto r = transform_safe_expression("x  # note");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->comments.size(), 1u);
  EXPECT_EQ(r->comments[0], (Comment{tok("# note", 3, 9, 1, 4), tok(" note", 4, 9, 1, 5)}));

  r = transform_safe_expression("'#' + x");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->comments.empty());

  r = transform_safe_expression("x # a\n# b");
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->comments.size(), 2u);
  EXPECT_EQ(r->comments[0].token, tok("# a", 2, 5, 1, 3));
  EXPECT_EQ(r->comments[1].token, tok("# b", 6, 9, 2, 1));
  EXPECT_EQ(r->comments[1].value, tok(" b", 7, 9, 2, 2));

  // A rejected expression gives no names and no comments, only the message.
  EXPECT_FALSE(transform_safe_expression("await x  # c").ok());
}

// The records-only analysis gives what the full transform records, and fails alike: the same
// walk runs, only without building sandbox calls.
// Texts that parse but that Python's compiler refuses, in its words, with the neighbours it
// accepts: each refused alike by the transform, the analysis and the printed text.
TEST(Rewriting, WhatPythonsCompilerRefuses) {
  const std::string deep = "SyntaxError: too many nested parentheses";
  const std::string digits = "SyntaxError: Exceeds the limit (4300 digits) for integer string "
                             "conversion: value has 4301 digits";
  const std::string in_iterable =
      "SyntaxError: assignment expression cannot be used in a comprehension iterable expression";
  auto repeat = [](const std::string& part, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += part;
    return s;
  };
  const std::string ones(4301, '1');
  std::vector<std::pair<std::string, std::string>> cases = {
      {std::string(4300, '1'), "OK"}, {ones, digits}, {"-" + ones, digits},
      {"[" + ones + "]", digits}, {"f'{" + ones + "}'", digits}, {"f'{a:{" + ones + "}}'", digits},
      {"lambda a=" + ones + ": a", digits}, {repeat("1_", 4300) + "1", digits},
      {"0x" + ones, "OK"}, {"0o" + std::string(5000, '7'), "OK"}, {"0b" + std::string(5000, '1'), "OK"},
      {ones + ".0", "OK"}, {ones + "e1", "OK"}, {ones + "j", "OK"}, {std::string(5000, '0'), "OK"},
      {"[x for x in (y := z)]", in_iterable}, {"{x: 1 for x in (y := z)}", in_iterable},
      {"[x for x in y for z in (w := x)]", in_iterable},
      {"[x for x in (lambda: (y := 1))()]", in_iterable},
      {"(x for x in [q for q in f'{(w := 1)}'])", in_iterable},
      {"[x for x in y if (w := x)]", "OK"}, {"[(w := x) for x in y]", "OK"},
      {"[x for x in y if [(w := 1) for q in r]]", "OK"},
      {"*a, b", "Parse error: invalid syntax at byte range 0..1"},
      {"a, *b", "Parse error: invalid syntax at byte range 3..4"},
      {"*a,", "Parse error: invalid syntax at byte range 0..1"},
      {"(*a, b)", "OK"}, {"[*a, b]", "OK"}, {"f(*a, b)", "OK"},
      {"f'{x:{y:{z}}}'", "SyntaxError: f-string: expressions nested too deeply"},
      {"t'{x:{y:>{z}}}'", "SyntaxError: t-string: expressions nested too deeply"},
      {"f'{a}{x!r:{y}{w:{z}}}'", "SyntaxError: f-string: expressions nested too deeply"},
      {"f'{x:{y}}'", "OK"}, {"f'{x:{y}{z}}'", "OK"}, {"f'{x:{y:>3}}'", "OK"},
  };
  // Every sandbox call opens a level, and the offsets inside a name's call one more: 198
  // steps give 200 levels, which Python compiles. The first slice holds names: a level more.
  for (const std::string& step : {std::string(".b"), std::string("()"), std::string("[0]"),
                                  std::string("[b:c]")}) {
    const int most = step == "[b:c]" ? 197 : 198;
    cases.push_back({"a" + repeat(step, most), "OK"});
    cases.push_back({"a" + repeat(step, most + 1), deep});
  }
  cases.push_back({repeat("[", 99) + "a" + repeat(".b", 99) + repeat("]", 99), "OK"});
  cases.push_back({repeat("[", 100) + "a" + repeat(".b", 100) + repeat("]", 100), deep});
  for (int n : {198, 199}) {
    std::string comp = "y";
    for (int i = 0; i < n; ++i) comp = "[x for x in " + comp + "]";
    cases.push_back({comp, n == 198 ? "OK" : deep});
  }
  // Each operator of a chain is a level of the rewritten expression; a name read two more
  // (its call's offsets). CPython 3.10 compiles 2,502 levels with 165 frames on the stack.
  const std::string too_deep = "SyntaxError: maximum recursion depth exceeded during compilation";
  auto chain = [](const std::string& unit, const std::string& op, int n) {
    std::string s = unit;
    for (int i = 1; i < n; ++i) s += op + unit;
    return s;
  };
  const std::pair<std::string, std::string> deep_shapes[] = {
      {"", ""}, {"lambda p: ", ""}, {"f'{", "}'"}, {"t'{", "}'"}, {"f'{x:{", "}}'"},
      {"t'{x:{", "}}'"}, {"[x for x in ", "]"}, {"f(*", ")"}, {"[", "]"}};
  const int most[] = {2500, 2501, 2498, 2498, 2497, 2497, 2499, 2498, 2499};
  for (size_t i = 0; i < std::size(deep_shapes); ++i) {
    const auto& [before, after] = deep_shapes[i];
    const std::string unit = before == "lambda p: " ? "p" : "a";
    cases.push_back({before + chain(unit, "+", most[i]) + after, "OK"});
    cases.push_back({before + chain(unit, "+", most[i] + 1) + after, too_deep});
  }
  cases.push_back({chain("a", " and ", 20000), "OK"});
  cases.push_back({chain("a", "**", 2500), "OK"});
  cases.push_back({chain("a", "**", 2501), too_deep});
  for (const auto& [source, expected] : cases) {
    const std::string got = failure(source);
    EXPECT_EQ(got.substr(0, expected.size()), expected) << source.substr(0, 60);
    auto full = transform_safe_expression(source);
    auto names = velto::safe_eval::analyze_safe_expression(source);
    ASSERT_EQ(full.ok(), expected == "OK") << source.substr(0, 60);
    ASSERT_EQ(names.ok(), expected == "OK") << source.substr(0, 60);
    if (!full.ok()) {
      EXPECT_EQ(full.error().message, got) << source.substr(0, 60);
      EXPECT_EQ(names.error().message, got) << source.substr(0, 60);
    }
  }
}

TEST(Analysis, RecordsAndFailuresAreThoseOfTheTransform) {
  const std::string deep = std::string(3000, '(') + "x" + std::string(3000, ')');
  const std::string cases[] = {
      "my_var + 1", "a.b[c](d, *e, k=f)[1:g:2]", "(x := y) + x", "lambda a, b=c: a + b + d",
      "[x for x in xs if x > y for z in x]", "{k: v for k, v in items}",
      "f'{a!r:>{w}} {b=}' + t'{c:{d}}'", "x  # comment\n", "a + # one\n b # two",
      "await x", "[(x := 1) for x in y]", "lambda a: (a := 2)", "[y for [y, z] in pairs]",
      "lambda context: context", "f(**{'a': 1})", "1 +", "", "(a.b := 1)", deep,
      "[x async for x in y]", "(yield)", "f(if=1)", "f'{x=}' + t'{y=}'", "f'{x:{w=}}'",
      "t'{\"#\"=}'", "f'''{g(a=1, a=2) # c\n=}'''",
  };
  for (const std::string& source : cases) {
    auto full = transform_safe_expression(source);
    auto names = velto::safe_eval::analyze_safe_expression(source);
    ASSERT_EQ(full.ok(), names.ok()) << source;
    if (!full.ok()) {
      EXPECT_EQ(full.error(), names.error()) << source;
      continue;
    }
    EXPECT_EQ(full->used_variables, names->used_variables) << source;
    EXPECT_EQ(full->assigned_variables, names->assigned_variables) << source;
    EXPECT_EQ(full->comments, names->comments) << source;
  }
}

// One records list reused for many expressions: each result is that of a fresh analysis
// (nothing left over from the one before, a failure leaves the lists empty), and every text
// views the analysed source. Long lists visited out of text order sort stably.
TEST(Analysis, ReusedRecordsViewTheSource) {
  std::string nested = "z";
  for (int i = 0; i < 40; ++i) nested = velto::testing::concat("a", std::to_string(i), " if b else (", nested, ")");
  const std::string cases[] = {
      "a + b # c", "1 +", "x", "(x := y) + x  # one\n# two", nested, "await q", "[x for x in x]",
      "f(a, a, a) if a else a",
  };
  velto::safe_eval::SafeExpressionRecords records;
  for (int round = 0; round < 2; ++round) {
    for (const std::string& source : cases) {
      auto fresh = velto::safe_eval::analyze_safe_expression(source);
      auto done = velto::safe_eval::analyze_safe_expression_records(source, records);
      ASSERT_EQ(fresh.ok(), done.ok()) << source;
      if (!done.ok()) {
        EXPECT_EQ(fresh.error(), done.error());
        EXPECT_TRUE(records.used_variables.empty() && records.comments.empty()) << source;
        continue;
      }
      auto same = [&](const velto::safe_eval::TextRecord& r, const Token& t) {
        EXPECT_EQ(r.content, t.content) << source;
        EXPECT_EQ(r.start_index, t.start_index) << source;
        EXPECT_EQ(r.line_col, t.line_col) << source;
        EXPECT_EQ(r.content.data(), source.data() + r.start_index) << source;
      };
      ASSERT_EQ(records.used_variables.size(), fresh->used_variables.size()) << source;
      for (size_t i = 0; i < fresh->used_variables.size(); ++i) {
        same(records.used_variables[i], fresh->used_variables[i]);
        if (i) {
          EXPECT_LE(records.used_variables[i - 1].start_index, records.used_variables[i].start_index);
        }
      }
      ASSERT_EQ(records.assigned_variables.size(), fresh->assigned_variables.size()) << source;
      ASSERT_EQ(records.comments.size(), fresh->comments.size()) << source;
      for (size_t i = 0; i < fresh->comments.size(); ++i) {
        same(records.comments[i].token, fresh->comments[i].token);
        same(records.comments[i].value, fresh->comments[i].value);
      }
    }
  }
}

namespace {

// The records analyze_safe_expression_records gives for `source`, against those of the full
// transform (which always parses): the same outcome, message, texts and positions.
void expect_records_of_the_transform(const std::string& source) {
  auto full = transform_safe_expression(source);
  velto::safe_eval::SafeExpressionRecords records;
  auto done = velto::safe_eval::analyze_safe_expression_records(source, records);
  ASSERT_EQ(full.ok(), done.ok()) << source;
  if (!full.ok()) {
    EXPECT_EQ(full.error(), done.error()) << source;
    return;
  }
  ASSERT_EQ(records.used_variables.size(), full->used_variables.size()) << source;
  for (size_t i = 0; i < records.used_variables.size(); ++i) {
    const auto& r = records.used_variables[i];
    const Token& t = full->used_variables[i];
    EXPECT_EQ(r.content, t.content) << source;
    EXPECT_EQ(r.content.data(), source.data() + r.start_index) << source;
    EXPECT_EQ(r.start_index, t.start_index) << source;
    EXPECT_EQ(r.end_index, t.end_index) << source;
    EXPECT_EQ(r.line_col, t.line_col) << source;
  }
  EXPECT_EQ(records.assigned_variables.size(), full->assigned_variables.size()) << source;
  EXPECT_EQ(records.comments.size(), full->comments.size()) << source;
}

// Up to `most` pieces drawn at random, joined.
template <size_t N>
std::string random_text(std::mt19937& random, const char* const (&pieces)[N], size_t most) {
  std::string text;
  const size_t count = 1 + random() % most;
  for (size_t k = 0; k < count; ++k) text += pieces[random() % N];
  return text;
}

bool takes_plain_road(const std::string& source) {
  std::vector<velto::safe_eval::TextRecord> used;
  return velto::safe_eval::plain_expression_records(source, used);
}

}  // namespace

// Common expressions (names, attribute chains, calls, subscripts, operators, conditionals,
// plain strings and displays) are read without the parser; texts that merely look like them
// (other keywords, numbers and strings of other forms, operators that make other tokens,
// missing or stray punctuation, other blanks) take the parser's road. Either way the records
// and failures are the parser's.
TEST(Analysis, PlainExpressionsGiveTheParsersRecords) {
  std::string long_chain = "a";  // past the scan's length bound
  for (int i = 0; i < 150; ++i) long_chain += ".b";
  std::string deep_call = "x";
  for (int i = 0; i < 40; ++i) deep_call = "f(" + deep_call + ")";
  const std::string plain[] = {
      "x", "user.name", "  user . name  ", "\tuser.name\t", "user.name.title()", "cells[0]",
      "user.links[0].url", "f(a, b)[0].c", "f(a,)", "a[b, c]", "a[b,]", "f()()", "f(1, 0, 10)",
      "match.case", "_", "__debug__", "a1.b2", "x[y[z]]", "g(h(i(j)))", "0", "12",
      "item.count * 2 + offset", "'info' if user.admin else 'muted'", "{'done': item.done}",
      "a, b", "a,", "(a)", "()", "(a,)", "[]", "[a, b,]", "{}", "{a, b}", "{a}", "{a: b, c: d,}",
      "not x", "not not x", "not(a)", "a and b or c", "a if b else c if d else e",
      "x if(a)else y", "1 if x else 2", "a < b <= c == d != e > f >= g", "a in b", "a not in b",
      "a is b", "a is not b", "a<b", "-a ** -b", "a--b", "~a + +b", "a // b % c @ d",
      "a | b ^ c & d << e >> f", "a ** b ** c", "'it\"s' + \"it's\"", "'a' 'b'", "'x'.join(y)",
      "'abc'[0]", "None", "True or False", "f(not a, b if c else d)", "{a if b else c: d}",
      "'{x}'", "'a'if x else'b'",
  };
  const std::string refused[] = {
      "", "   ", "if", "a.if", "user.None", "None.x", "True()", "await x", "x.y.z.await",
      "01", "00", "1.5", "1e5", "1j", "0x1", "1_000", "1 .real", "1(2)", "1[0]", "1.real", "a.1",
      "a .5", "a..b", "a.", ".a", "a.b.", "f(", "f)", "f(,)", "a[]", "a[,]", "f(a b)", "a b",
      "f(a=1)", "f(*a)", "a[1:2]", "a\nb", "a\n", "a # c", "b'x'", "f'{x}'", "u'x'", "'a''b'",
      "'''a'''", "'a\\n'", "'#'", "'\xc3\xa9'", "'a", "a\\\nb", "\xc3\xa9", "a\fb",
      "a\rb", "x +", std::string("x\0", 2), long_chain, deep_call, "a[b]]", "a)(", "f(a,,)",
      "1if x else y", "a;", "a + not b", "a == not b", "a if b", "a if b if c else d else e",
      "a not b", "a is not not b", "a <> b", "a < < b", "a<<=b", "a += b", "a = b", "a === b",
      "a <== b", "a->b", "a -= b", "a***b", "a ! b", "!a", "*a", "**a", "{**a}", "{a: b c}",
      "{a: b, c}", "{a, b: c}", "{a:=b}", "(x := 1)", "[x for x in y]", "lambda: x",
      "a ~ b", "x if y else", "a and", "not", std::string(40, '-') + "a", "a[b][c]]",
  };
  for (const std::string& source : plain) {
    EXPECT_TRUE(takes_plain_road(source)) << source;
    expect_records_of_the_transform(source);
  }
  for (const std::string& source : refused) {
    EXPECT_FALSE(takes_plain_road(source)) << source;
    expect_records_of_the_transform(source);
  }
}

// Texts built from the pieces of the plain shapes and their near misses, at random: every
// one the scan takes must give the parser's records, and every outcome is the transform's.
TEST(Analysis, GeneratedPlainExpressionsGiveTheParsersRecords) {
  const char* pieces[] = {"a", "bc", "_x1", "if", "else", "None", "not", "in", "is", "and",
                          ".", ".", "(", ")", "[", "]", "{", "}", ",", " ", " ", "\t", "0", "7",
                          "01", "1.", "e", "x", "=", ":", "*", "-", "<", ">", "/", "!", "#",
                          "\n", "'", "\"", "'s'", "...", "\\"};
  std::mt19937 random(20261215);
  size_t plain = 0;
  for (int n = 0; n < 40000; ++n) {
    const std::string source = random_text(random, pieces, 12);
    plain += takes_plain_road(source);
    expect_records_of_the_transform(source);
  }
  // Grammatical texts of the plain shapes, so that the scan's road is taken often.
  std::function<std::string(int)> expression = [&](int depth) -> std::string {
    const char* names[] = {"a", "user", "item_2", "_", "match"};
    std::string e = random() % 5 == 0 ? std::to_string(random() % 20)
                                      : std::string(names[random() % std::size(names)]);
    if (e[0] >= '0' && e[0] <= '9') return e;
    const size_t trailers = depth > 2 ? 0 : random() % 4;
    for (size_t k = 0; k < trailers; ++k) {
      const std::string gap = random() % 4 == 0 ? " " : "";
      switch (random() % 3) {
        case 0: e += gap + "." + gap + names[random() % std::size(names)]; break;
        case 1:
        case 2: {
          const bool call = random() % 2 == 0;
          const size_t args = random() % 3 + (call ? 0 : 1);
          e += gap + (call ? "(" : "[");
          for (size_t i = 0; i < args; ++i) e += (i ? ", " : "") + expression(depth + 1);
          if (args && random() % 4 == 0) e += ",";
          e += call ? ")" : "]";
          break;
        }
      }
    }
    return e;
  };
  const char* joins[] = {" + ", "*", " if x else ", " and not ", " not in ", " < ", "-", " ** -",
                         " is not ", ", ", " | ~"};
  for (int n = 0; n < 5000; ++n) {
    std::string source = expression(0);
    if (random() % 2) source += joins[random() % std::size(joins)] + expression(0);
    if (source.size() <= 256) {
      EXPECT_TRUE(takes_plain_road(source)) << source;
    }
    expect_records_of_the_transform(source);
  }
  EXPECT_GT(plain, 100u);
}

// Positions of names and comments follow the line index's rules for every kind of line
// break ("\n", "\r\n" as one, a lone "\r") and count characters, not bytes.
TEST(Analysis, PositionsFollowTheLineIndexForEveryLineBreak) {
  const std::string breaks[] = {"\n", "\r\n", "\r"};
  for (const std::string& a : breaks) {
    for (const std::string& b : breaks) {
      const std::string source = "é + x1 +" + a + " ü2 + (y3 # c€" + b + " + z4)" + a + "# end" + b;
      auto names = velto::safe_eval::analyze_safe_expression(source);
      ASSERT_TRUE(names.ok()) << names.error().message;
      const velto::support::LineIndex index(source, velto::support::LineBreaks::Universal);
      ASSERT_EQ(names->used_variables.size(), 5u);
      for (const Token& t : names->used_variables) {
        EXPECT_EQ(t.line_col, index.line_col(t.start_index)) << t.content;
        EXPECT_EQ(source.substr(t.start_index, t.end_index - t.start_index), t.content);
      }
      ASSERT_EQ(names->comments.size(), 2u);
      for (const Comment& c : names->comments) {
        EXPECT_EQ(c.token.line_col, index.line_col(c.token.start_index)) << c.token.content;
        EXPECT_EQ(c.value.line_col, index.line_col(c.value.start_index)) << c.value.content;
      }
    }
  }
}

// safe_eval prints straight from the parsed tree; the text must be the one the rewritten
// tree prints as, for every kind the printing rewrites and every scope it tracks.
TEST(DirectPrinting, SameTextAsTheRewrittenTree) {
  const char* cases[] = {
      "my_var + 1", "lambda x=y, *a, k=z, **kw: x + a + k + kw + q", "obj[1:10:2]",
      "x[a:b, c:d]", "a[1,]", "a[*b]", "a[::]", "(x := 5) + x", "f(*args, **kw, c=1)",
      "f(x for x in y)", "f((x for x in y), 1)", "(x for x in y)", "a, b", "(*a, b)",
      "f\"Hello {price!r:.2f}\"", "f\"{x:>{w}}\"", "f\"{{x}} {y}\"", "\"a\" f\"{b}\"",
      "f\"it's {x}\"", "f'{a, b}'", "t\"Hello {name!r:>10}\"", "t\"{x:>{w}{v}}\"",
      "t\"{x:{(y for y in z)}}\"", "t''", "f'{x=}{ y = !s:>3}' 'a'", "t'{x=}b{ y = :{w}}'",
      "f'{d[\"{\"]=}'", "f'''{x\r\n=}'''", "[x for x in items if x]", "[x for x in x]",
      "{k: v for k, v in d.items() if k}", "{x for x in y for y in x}",
      "[i for i in r if (j := i)]", "(lambda: (x := 1))()", "1 .real", "-a ** -b",
      "not a or b and c", "a if b else c if d else e", "{**m, 'k': v}", "x.y.z[0].w(a)(b)",
      "[(a, b, c) for a in x for b in a if b if a for c in (b, q) if c]",
      "{a: b for a in b for b in a}", "[y for x in x for y in x if y]",
      "(p for p, (q, r) in s if q for t in r)", "[a + b for a, *b in c]",
      "{k: r for k, (q, *r) in s if r}", "[a for (*a,) in y]", "(b for *a, b in a)",
  };
  std::string clauses = "[(a0, c)";  // more targets than are compared one by one
  for (int i = 0; i < 12; ++i) {
    const std::string n = std::to_string(i);
    clauses.append(" for a").append(n).append(i ? " in a0" : " in b").append(" if a").append(n);
    clauses.append(" or d");
  }
  clauses += "]";
  std::vector<std::string> sources(std::begin(cases), std::end(cases));
  sources.push_back(clauses);
  for (const std::string& source : sources) {
    auto expected = transform_safe_expression(source);
    ASSERT_TRUE(expected.ok()) << source;
    auto printed = velto::pysyntax::print_expression(expected->expression, *expected->expression.root());
    ASSERT_TRUE(printed.ok()) << source;
    EXPECT_EQ(rewritten(source), *printed) << source;
  }
}

// Names with attribute, call and subscript trailers are printed without the parser; the text
// must be the one the rewritten tree prints as. Other texts, near misses included, are left
// to the parser's road (and the buffer as it was).
TEST(DirectPrinting, PlainChainsPrintAsTheRewrittenTree) {
  auto tree_text = [](const std::string& source) {
    auto transformed = transform_safe_expression(source);
    if (!transformed.ok()) return "ERROR " + transformed.error().message;
    auto printed = velto::pysyntax::print_expression(transformed->expression,
                                                     *transformed->expression.root());
    return printed.ok() ? *printed : "ERROR " + printed.error().message;
  };
  std::string chain = "a";  // as many trailers as the scan keeps
  for (int i = 0; i < 32; ++i) chain += i % 2 ? ".b" : "[0]";
  const std::string long_chain = chain + ".c";
  std::string deep_call = "x";
  for (int i = 0; i < 30; ++i) deep_call = "f(" + deep_call + ")";
  const std::string plain[] = {
      "x", "user.name", "cells[0]", "user.links[0].url", "f(a, b)(1)[x.y]",
      "\ta . b ( c , ) [ 0 ]  ", "5", "0", "f()", "f(1, 22,)", "user.profile.address.city.upper()",
      "g(h(i(j)))[k[l]]", "match.case", "a[b[c[d]]]", chain,
  };
  const std::string refused[] = {
      "", " ", "a[b, c]", "a[b,]", "a[]", "f(a=1)", "f(*a)", "a.if", "if", "None", "None.x",
      "1 .real", "1(2)", "1[0]", "01", "1.5", "1j", "a + b", "-a", "(a)", "'s'", "a.b.", "f(",
      "f(,)", "a b", "a\nb", "a[1:2]", "\xc3\xa9", long_chain, deep_call, "a[b]]", "f(a,,)",
  };
  for (const std::string& source : plain) {
    std::string out = "left over";
    EXPECT_TRUE(velto::safe_eval::print_plain_expression(source, out)) << source;
    EXPECT_EQ(out, tree_text(source)) << source;
    EXPECT_EQ(rewritten(source), tree_text(source)) << source;
  }
  for (const std::string& source : refused) {
    std::string out = "left over";
    EXPECT_FALSE(velto::safe_eval::print_plain_expression(source, out)) << source;
    EXPECT_EQ(out, "left over") << source;
    EXPECT_EQ(rewritten(source), tree_text(source)) << source;
  }
  // Generated texts of pieces of those shapes: whatever the scan prints is the tree's text.
  const char* pieces[] = {"a", "bc", "if", ".", "(", ")", "[", "]", ",", " ", "0", "7", "01",
                          "1.", "x", "=", "*", "'"};
  std::mt19937 random(1215);
  size_t printed = 0;
  for (int n = 0; n < 30000; ++n) {
    const std::string source = random_text(random, pieces, 10);
    std::string out;
    if (!velto::safe_eval::print_plain_expression(source, out)) continue;
    ++printed;
    EXPECT_EQ(out, tree_text(source)) << source;
  }
  EXPECT_GT(printed, 100u);
}

// Rejected constructs leave the direct printer for the rewriting walk, whose message wins.
TEST(DirectPrinting, RejectionsKeepTheWalksMessage) {
  EXPECT_EQ(failure("[(x := 1) for x in y] + (await z)").rfind("Validation Error: Unsupported expression: ", 0), 0u);
  EXPECT_EQ(failure("(await z) + [(x := 1) for x in y]"),
            "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'");
  EXPECT_EQ(failure("lambda context: 1"), "Validation Error: Reserved name cannot be bound: 'context'");
  const std::string constant = "Validation Error: Built-in constant cannot be bound: '__debug__'";
  for (const char* source : {"lambda __debug__: 1", "lambda *, a, **__debug__: a",
                             "[1 for a, (b, __debug__) in c]", "(__debug__ := 1)",
                             "lambda __debug__: (__debug__ := 1)", "f(a, __debug__=1)"}) {
    EXPECT_EQ(failure(source), constant) << source;
  }
  // What Python's compiler refuses, wherever it stands: the direct printer gives up there too.
  struct Case {
    const char* source;
    const char* message;
  } compiler_refusals[] = {
      {"g(f(x=1, y=2, x=3))", "SyntaxError: keyword argument repeated: x"},
      {"[f(**k, a=1, a=2) for b in c]", "SyntaxError: keyword argument repeated: a"},
      {"lambda q=lambda p, *p: 0: q", "SyntaxError: duplicate argument 'p' in function definition"},
      {"f'{a}{*b}'", "SyntaxError: can't use starred expression here"},
      {"t'{a:>{*b}}'", "SyntaxError: can't use starred expression here"},
      {"x + f'{a:{f\"{*b}\"}}'", "SyntaxError: can't use starred expression here"},
      {"[a for *a in b]", "SyntaxError: starred assignment target must be in a list or tuple"},
      {"[a for (x, *a), *b, *c in d]", "SyntaxError: multiple starred expressions in assignment"},
      {"lambda a\xe0\xa1\xb0: 0", "SyntaxError: invalid non-printable character U+0870"},
      {"[1 for a, *\xe0\xa1\xb0 in b]", "SyntaxError: invalid non-printable character U+0870"},
      {"g(f(a\xe0\xa1\xb0=1))", "SyntaxError: invalid non-printable character U+0870"},
  };
  for (const Case& c : compiler_refusals) EXPECT_EQ(failure(c.source), c.message) << c.source;
  // Read, it is a name like any other.
  EXPECT_EQ(rewritten("__debug__ and [__debug__ for a in b]"),
            v(0, 9, "__debug__") + " and [" + v(15, 24, "__debug__") + " for a in " +
                v(34, 35, "b") + "]");
}

// Scopes with many names (more than are compared one by one) keep every name bound inside
// and none outside, also where an inner scope binds some of them again.
TEST(Scopes, ManyBoundNames) {
  std::string targets, sum;
  for (int i = 0; i < 12; ++i) {
    targets += (i ? ", x" : "x") + std::to_string(i);
    sum += "x" + std::to_string(i) + " + ";
  }
  const std::string comprehension = "[" + sum + "y for " + targets + " in z] + x3";
  const std::string lambdas = "lambda " + targets + ": (lambda x3, w: " + sum + "w + v)(x0, q)";
  const std::string nested = "[[x1 + u for x1 in x2] for " + targets + " in z] + x1";
  struct Case {
    std::string source;
    std::vector<std::string> used;
  } cases[] = {
      {comprehension, {"y", "z", "x3"}},
      {lambdas, {"v", "q"}},
      {nested, {"u", "z", "x1"}},
  };
  for (const Case& c : cases) {
    auto names = velto::safe_eval::analyze_safe_expression(c.source);
    ASSERT_TRUE(names.ok()) << names.error().message;
    std::vector<std::string> used;
    for (const Token& t : names->used_variables) used.push_back(t.content);
    EXPECT_EQ(used, c.used) << c.source;
    const std::string printed = rewritten(c.source);
    for (const std::string& u : c.used) {
      EXPECT_NE(printed.find("'" + u + "')"), std::string::npos) << printed;
    }
    EXPECT_EQ(printed.find("'x5')"), std::string::npos) << printed;
  }
}

// One buffer taking expression after expression holds exactly each one's text: nothing is
// left over from a longer text, a failure or the rewriting walk's fallback.
TEST(Rewriting, ReusedBufferHoldsEachText) {
  const std::string brackets = std::string(240, '[') + "a" + std::string(240, ']');
  std::string chain = "a";  // too tall for the direct printer: the walk's fallback prints it
  for (int i = 0; i < 300; ++i) chain += ".b";
  const std::string sources[] = {"f(a, b=c)[1:2].d", "x", "(yield)", "", brackets, chain,
                                 "[y for y in ys]", "'\xc3\xa9' + e", "x"};
  std::string buffer = "stale text that must not survive";
  for (const std::string& source : sources) {
    auto alone = safe_eval_source(source);
    auto into = velto::safe_eval::safe_eval_source_into(source, buffer);
    ASSERT_EQ(into.ok(), alone.ok()) << source;
    if (alone.ok()) {
      EXPECT_EQ(buffer, *alone) << source;
    } else {
      EXPECT_EQ(into.error(), alone.error()) << source;
    }
  }
}

// A failure says its kind and, for a parse error, where it points in the caller's text (the
// message's range, clamped to the text); every entry reports the same failure.
TEST(Failures, KindAndRangeBesideTheMessage) {
  using velto::safe_eval::ErrorKind;
  using velto::support::ByteRange;
  struct Case {
    const char* source;
    ErrorKind kind;
    std::optional<ByteRange> range;
    const char* message;
  };
  const Case cases[] = {
      {"a b", ErrorKind::Parse, ByteRange{2, 3}, "Parse error: expected ')' at byte range 2..3: 'b'"},
      {"a +", ErrorKind::Parse, ByteRange{3, 3}, "Parse error: invalid syntax at byte range 4..5"},
      {"", ErrorKind::Parse, ByteRange{0, 0}, "Parse error: expected an expression at byte range 1..2"},
      {"lambda context: 1", ErrorKind::Validation, std::nullopt,
       "Validation Error: Reserved name cannot be bound: 'context'"},
      {"[(x := 1) for x in y]", ErrorKind::Syntax, std::nullopt,
       "SyntaxError: assignment expression cannot rebind comprehension iteration variable 'x'"},
  };
  for (const Case& c : cases) {
    auto r = safe_eval_source(c.source);
    ASSERT_FALSE(r.ok()) << c.source;
    EXPECT_EQ(r.error().message, c.message) << c.source;
    EXPECT_EQ(r.error().kind, c.kind) << c.source;
    EXPECT_EQ(r.error().range, c.range) << c.source;
    auto names = velto::safe_eval::analyze_safe_expression(c.source);
    ASSERT_FALSE(names.ok()) << c.source;
    EXPECT_EQ(names.error(), r.error()) << c.source;
  }
  // Nesting too deep for the walk points at where the too-deep node starts.
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "-";
  deep += "a";
  auto r = safe_eval_source(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ErrorKind::Parse);
  EXPECT_TRUE(r.error().range.has_value()) << r.error().message;
}
