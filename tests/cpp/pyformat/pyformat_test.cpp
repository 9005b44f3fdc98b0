#include <gtest/gtest.h>
#include "small_stack.hpp"

#include <functional>
#include <string>

#include "pyformat/doc.hpp"
#include "pyformat/pyformat.hpp"
#include "concat.hpp"

namespace velto::pyformat {
namespace {

std::string print(Doc& doc, uint32_t width, std::string_view newline = "\n") {
  PrintOptions o;
  o.line_width = width;
  o.newline = newline;
  std::string out, error;
  EXPECT_TRUE(print_document(doc, o, out, error)) << error;
  return out;
}

// `[a, b, c]` as the formatter lays out brackets: one indented line if it fits, else one
// element per line with a trailing comma.
void list_doc(Doc& d, std::vector<std::string> items) {
  d.group_begin();
  d.text("[");
  d.indent_begin();
  d.soft_line();
  for (size_t i = 0; i < items.size(); ++i) {
    d.text(items[i]);
    if (i + 1 < items.size()) {
      d.text(",");
      d.soft_line_or_space();
    }
  }
  d.if_breaks_begin();
  d.text(",");
  d.if_end();
  d.indent_end();
  d.soft_line();
  d.text("]");
  d.group_end();
}

TEST(DocPrinter, GroupsFitOrBreak) {
  struct Case { uint32_t width; const char* out; } cases[] = {
      {11, "[aa, bb, c]"},
      {10, "[\n  aa,\n  bb,\n  c,\n]"},
      {2, "[\n  aa,\n  bb,\n  c,\n]"},
  };
  for (const auto& c : cases) {
    Doc d;
    list_doc(d, {"aa", "bb", "c"});
    EXPECT_EQ(print(d, c.width), c.out) << c.width;
  }
}

TEST(DocPrinter, WidthCountsScalarValues) {
  Doc d;
  list_doc(d, {"\xC3\xA9\xC3\xA9", "\xF0\x9F\x98\x80"});  // "éé", one emoji
  EXPECT_EQ(print(d, 9), "[\xC3\xA9\xC3\xA9, \xF0\x9F\x98\x80]");
}

TEST(DocPrinter, ExpandParentAndHardLineBreakEnclosingGroups) {
  Doc d;
  d.group_begin();
  d.text("f(");
  d.group_begin();
  d.soft_line();
  d.text("a");
  d.expand_parent();
  d.group_end();
  d.soft_line();
  d.text(")");
  d.group_end();
  EXPECT_EQ(print(d, 80), "f(\na\n)");
}

TEST(DocPrinter, IfBreaksFollowsNamedGroup) {
  Doc d;
  uint32_t id = d.new_group_id();
  d.group_begin(id);
  d.text("aaaa");
  d.soft_line_or_space();
  d.text("bbbb");
  d.group_end();
  d.if_breaks_begin(id);
  d.text("!");
  d.if_end();
  d.if_flat_begin(id);
  d.text("?");
  d.if_end();
  EXPECT_EQ(print(d, 20), "aaaa bbbb?");
  Doc d2;
  uint32_t id2 = d2.new_group_id();
  d2.group_begin(id2);
  d2.text("aaaa");
  d2.soft_line_or_space();
  d2.text("bbbb");
  d2.group_end();
  d2.if_breaks_begin(id2);
  d2.text("!");
  d2.if_end();
  EXPECT_EQ(print(d2, 5), "aaaa\nbbbb!");
}

TEST(DocPrinter, LineSuffixWaitsForTheLineBreakAndReservesWidth) {
  Doc d;
  d.group_begin();
  d.text("a");
  d.line_suffix_begin(6);
  d.text("  # c");
  d.line_suffix_end();
  d.soft_line_or_space();
  d.text("b");
  d.group_end();
  EXPECT_EQ(print(d, 7), "a  # c\nb");  // 1 + 6 reserved + " b" does not fit in 7
  Doc d2;
  d2.text("x");
  d2.line_suffix_begin(0);
  d2.text("  # c");
  d2.line_suffix_end();
  d2.text("y");
  d2.hard_line();
  d2.text("z");
  EXPECT_EQ(print(d2, 80), "xy  # c\nz");
}

TEST(DocPrinter, LineEndingsIndentAndNoTrailingBlanks) {
  for (std::string_view nl : {"\n", "\r\n", "\r"}) {
    Doc d;
    d.text("a");
    d.space();
    d.indent_begin();
    d.hard_line();
    d.hard_line();  // a second break on an empty line adds nothing
    d.text("b\nc");  // a line break inside text is written as the chosen newline
    d.indent_end();
    d.hard_line();
    d.text("d");
    std::string want = velto::testing::concat("a", nl, "  b", nl, "c", nl, "d");
    EXPECT_EQ(print(d, 80, nl), want);
  }
}

TEST(DocPrinter, UnbalancedDocumentIsAnError) {
  Doc d;
  d.group_begin();
  d.text("a");
  std::string out, error;
  EXPECT_FALSE(print_document(d, PrintOptions{}, out, error));
  EXPECT_FALSE(error.empty());
}

TEST(Pragmas, Forms) {
  struct Case { const char* comment; Pragma want; } cases[] = {
      {"# fmt: off", Pragma::Off}, {"#fmt:off", Pragma::Off}, {"#   fmt: off  ", Pragma::Off},
      {"# yapf: disable", Pragma::Off}, {"# fmt: on", Pragma::On}, {"# fmt:on", Pragma::On},
      {"# yapf: enable", Pragma::On}, {"# fmt: skip", Pragma::Skip}, {"# fmt:skip", Pragma::Skip},
      {"# noqa # fmt: skip", Pragma::Skip}, {"# type: ignore # fmt:skip ", Pragma::Skip},
      {"# fmt: offf", Pragma::None}, {"# fmt: skip # noqa", Pragma::None}, {"# FMT: OFF", Pragma::None},
      {"# fmt: off # no", Pragma::None}, {"# formatting", Pragma::None}, {"#", Pragma::None},
  };
  for (const auto& c : cases) EXPECT_EQ(read_pragma(c.comment), c.want) << c.comment;
}

TEST(Pragmas, TreeWithPragma) {
  auto yes = parse_alone("a  # fmt: skip");
  ASSERT_TRUE(yes);
  EXPECT_TRUE(has_formatter_pragma(*yes));
  auto no = parse_alone("(a  # fine\n)");
  ASSERT_TRUE(no);
  EXPECT_FALSE(has_formatter_pragma(*no));
}

std::string fmt(std::string_view expr, uint32_t width, Newline nl = Newline::Lf) {
  std::string n(newline_text(nl));
  auto r = format_module("x((" + n + std::string(expr) + n + "))" + n, width + 2, nl);
  return r ? r.value() : "ERROR " + r.error().message;
}

TEST(FormatModule, Layouts) {
  struct Case { const char* expr; uint32_t width; const char* out; } cases[] = {
      {"a+b", 94, "x((a + b))\n"},
      {"a+b", 0, "x(\n  (\n    a\n    + b\n  )\n)\n"},
      {"(a+b)", 94, "x((a + b))\n"},
      {"f(((a)))", 94, "x((f((a))))\n"},
      {"f(a,)", 94, "x(\n  (\n    f(\n      a,\n    )\n  )\n)\n"},
      {"x[a+1:]", 94, "x((x[a + 1 :]))\n"},
      {"x**2 + y ** f(z)", 94, "x((x**2 + y ** f(z)))\n"},
      {"lambda x:x", 94, "x((lambda x: x))\n"},
      {"a  # c", 94, "x(\n  (\n    a  # c\n  )\n)\n"},
      {"0XFF + .5", 94, "x((0xFF + 0.5))\n"},
      // Longer than a short-string buffer: the normalised text is built in a heap buffer.
      {"-99991939999193E+33", 94, "x((-99991939999193e33))\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(fmt(c.expr, c.width), c.out) << c.expr << " at " << c.width;
}

TEST(FormatModule, LineEndings) {
  EXPECT_EQ(fmt("f(a)", 0, Newline::CrLf), "x(\r\n  (\r\n    f(\r\n      a\r\n    )\r\n  )\r\n)\r\n");
  // A literal over several lines breaks the groups around it.
  EXPECT_EQ(fmt("'''a\r\nb'''", 94, Newline::Cr), "x(\r  (\r    '''a\rb'''\r  )\r)\r");
}

TEST(FormatModule, Errors) {
  EXPECT_EQ(format_module("a b\n", 80, Newline::Lf).error().message, "invalid syntax at byte range 2..3");
  EXPECT_FALSE(format_module("x((\n(\n))\n", 80, Newline::Lf));
}

using velto::testing::run_on_small_stack;

TEST(FormatModule, DeepNestingIsAnErrorOnASmallStack) {
  std::vector<std::string> inputs;
  for (int n : {150, 199}) inputs.push_back(std::string(n, '[') + std::string(n, ']'));
  for (int n : {150, 199}) inputs.push_back(std::string(n, '(') + "a" + std::string(n, ')'));
  std::string attrs = "a";
  for (int i = 0; i < 390; ++i) attrs += ".b";
  inputs.push_back(attrs);
  std::string calls = "f";
  for (int i = 0; i < 390; ++i) calls += "(a)";
  inputs.push_back(calls);
  std::string sum = "a";
  for (int i = 0; i < 5000; ++i) sum += " + a";
  inputs.push_back(sum);
  std::string lambdas;
  for (int i = 0; i < 190; ++i) lambdas += "lambda: ";
  inputs.push_back(lambdas + "a");
  for (const std::string& in : inputs) {
    run_on_small_stack([&] {
      auto r = format_module("x((\n" + in + "\n))\n", 80, Newline::Lf);
      if (!r) {
        EXPECT_NE(r.error().message.find("nested"), std::string::npos) << r.error().message;
      }
    });
  }
}

TEST(ParseAlone, BlanksAroundButNoTopLevelLineBreak) {
  auto ok = parse_alone("\n  a + b  \n");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->root()->range.start, 3u);
  auto bad = parse_alone(" a\n+ b");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().range.start, 3u);  // the "+"
  EXPECT_TRUE(parse_alone("(a\n+ b)"));
}

TEST(CommentRecords, NeighboursAndSameLine) {
  auto t = parse_alone("f(a,  # one\n  # two\n  b)  #three ");
  ASSERT_TRUE(t);
  auto records = comment_records(*t);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], (CommentRecord{"one", "OP:,", "NAME:b", true}));
  EXPECT_EQ(records[1], (CommentRecord{"two", "OP:,", "NAME:b", false}));
  EXPECT_EQ(records[2], (CommentRecord{"three", "OP:)", std::nullopt, true}));
  EXPECT_EQ(comment_description(records[2]), "three|Some(\"OP:)\")|true|None");
  auto first = parse_alone("# lead\n'a\"\\\\'");
  ASSERT_TRUE(first);
  EXPECT_EQ(comment_description(comment_records(*first)[0]), "lead|None|false|Some(\"STRING:'a\\\"\\\\\\\\'\")");
}

// Neighbours as the layout may place a comment: after the last item of brackets it follows a
// comma, written or not; on an operator's line, before or after the operator, it follows the
// operator (its last word); anywhere else it names the tokens around it.
TEST(CommentRecords, NeighboursAsTheLayoutPlacesThem) {
  struct Case { const char* expr; CommentRecord record; } cases[] = {
      {"[a, b  # c\n]", {"c", "OP:,", "OP:]", true}},
      {"[a, b,  # c\n]", {"c", "OP:,", "OP:]", true}},
      {"f(a  # c\n)", {"c", "OP:,", "OP:)", true}},
      {"(a  # c\n,)", {"c", "OP:,", "OP:)", true}},
      {"[a, b\n# c\n]", {"c", "OP:,", "OP:]", false}},
      {"[  # c\n]", {"c", "OP:[", "OP:]", true}},
      {"[a,  # c\nb]", {"c", "OP:,", "NAME:b", true}},
      {"(a +  # c\nb)", {"c", "OP:+", "NAME:b", true}},
      {"(a  # c\n+ b)", {"c", "OP:+", "NAME:b", true}},
      {"(a not  # c\nin b)", {"c", "NAME:in", "NAME:b", true}},
      {"(a  # c\nnot in b)", {"c", "NAME:in", "NAME:b", true}},
      {"(a is  # c\nnot b)", {"c", "NAME:not", "NAME:b", true}},
      {"(0x1f ==  # c\nb)", {"c", "OP:==", "NAME:b", true}},
      // a comment on a line of its own keeps its neighbours
      {"(a +\n# c\nb)", {"c", "OP:+", "NAME:b", false}},
      {"(a\n# c\n+ b)", {"c", "NAME:a", "OP:+", false}},
      // unary operators, star arguments and the `in` of a comprehension are no binary operators
      {"(-  # c\na)", {"c", "OP:-", "NAME:a", true}},
      {"f(*  # c\na)", {"c", "OP:*", "NAME:a", true}},
      {"(not  # c\na)", {"c", "NAME:not", "NAME:a", true}},
      {"[x for x in  # c\ny]", {"c", "NAME:in", "NAME:y", true}},
      {"[x for x in y if a in  # c\nb]", {"c", "NAME:in", "NAME:b", true}},
  };
  for (const auto& c : cases) {
    auto t = parse_alone(c.expr);
    ASSERT_TRUE(t) << c.expr;
    auto records = comment_records(*t);
    ASSERT_EQ(records.size(), 1u) << c.expr;
    EXPECT_EQ(comment_description(records[0]), comment_description(c.record)) << c.expr;
  }
}

// What the template formatter does with a result: cut the expression out of the wrapper,
// drop the common indentation and the wrapper's parentheses when the inside parses alone.
std::string dedent_trim(std::string_view s) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '\n') {
      lines.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  size_t common = std::string::npos;
  for (const auto& l : lines) {
    size_t n = l.find_first_not_of(" \t");
    if (n != std::string::npos) common = std::min(common, n);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i].size() >= common ? lines[i].substr(common) : lines[i];
  }
  size_t b = out.find_first_not_of(" \t\n");
  size_t e = out.find_last_not_of(" \t\n");
  return b == std::string::npos ? "" : out.substr(b, e - b + 1);
}

std::string cut(std::string_view expr, uint32_t width) {
  auto r = format_module("x((\n" + std::string(expr) + "\n))\n", width + 2, Newline::Lf);
  EXPECT_TRUE(r) << r.error().message;
  std::string out = r.value();
  std::string mid = dedent_trim(out.substr(2, out.size() - 4));
  if (mid.size() >= 2 && mid.front() == '(' && mid.back() == ')') {
    std::string inner = dedent_trim(mid.substr(1, mid.size() - 2));
    if (parse_alone(inner)) return inner;
  }
  return mid;
}

TEST(CallerContract, CommentsKeepTheirRecordsWhereTheLayoutAllows) {
  struct Case { const char* expr; uint32_t width; const char* out; bool same_records; } cases[] = {
      {"a+b", 94, "a + b", true},
      {"(x for x in y)", 94, "(x for x in y)", true},  // a generator keeps its parentheses
      {"a+b", 0, "(\n  a\n  + b\n)", true},
      {"f(a,  # c\nb)", 94, "f(\n  a,  # c\n  b,\n)", true},
      // a comment after the last item follows a comma, written or not
      {"[a, b  # c\n]", 94, "[\n  a,\n  b,  # c\n]", true},
      {"{1: 2, 3: -700   # c\n}", 94, "{\n  1: 2,\n  3: -700,  # c\n}", true},
      // a comment after an operator moves to the end of the left operand's line
      {"(a and  # c\n b)", 94, "(\n  a  # c\n  and b\n)", true},
      {"(a +  # c\n b)", 94, "(\n  a  # c\n  + b\n)", true},
      {"(x or\n 1 <= y < 2 or  # c\n z == 'H')", 94, "(\n  x\n  or 1 <= y < 2  # c\n  or z == 'H'\n)", true},
      // unless an arithmetic operator begins its line: then the comment stays after it
      {"(a\n +  # c\n b)", 94, "(\n  a\n  +  # c\n  b\n)", true},
      {"(a  # x\n +  # c\n b)", 94, "(\n  a  # x\n  +  # c\n  b\n)", true},
      // and so it does where the left operand's line ends with a comment already
      {"(a  # x\n or  # c\n b)", 94, "(\n  a  # x\n  or  # c\n  b\n)", true},
      // a comment after `for`, `in` or `if` stays there, what follows on the next line
      {"[x for  # c\n x in y if  # d\n z]", 94, "[\n  x\n  for  # c\n  x in y\n  if  # d\n  z\n]", true},
      {"(x if  # c\n y else z)", 94, "(\n  x\n  if  # c\n  y\n  else z\n)", true},
      // a comment before a comma goes after it: other neighbours
      {"f(a  # c\n, b)", 94, "f(\n  a,  # c\n  b,\n)", false},
      {"a  # c", 94, "a  # c", true},
      {"f(x,  # c\n  y)[z]", 94, "f(\n  x,  # c\n  y,\n)[z]", true},
      {"[a for k,  # c\n v in d]", 94, "[\n  a\n  for k,  # c\n  v in d\n]", true},
      {"f(a,  - #c\nb)", 66, "f(\n  a,\n  -  # c\n  b,\n)", true},
      {"f(a  # c\n(), b[  # d\ni])", 94, "f(\n  a  # c\n  (),\n  b[  # d\n    i\n  ],\n)", true},
      {"f(a  # c\n.b)", 94, "f(\n  a  # c\n  .b\n)", true},
  };
  for (const auto& c : cases) {
    std::string got = cut(c.expr, c.width);
    EXPECT_EQ(got, c.out) << c.expr;
    auto before = parse_alone(c.expr);
    auto after = parse_alone(got);
    ASSERT_TRUE(before && after) << c.expr;
    EXPECT_EQ(comparable_text(*before).value(), comparable_text(*after).value()) << c.expr;
    EXPECT_EQ(comment_records(*before) == comment_records(*after), c.same_records) << c.expr;
  }
}

TEST(ComparableText, FailuresKeepTheirMessages) {
  pysyntax::Tree empty{""};
  EXPECT_EQ(comparable_text(empty).error().message, "empty tree");
  pysyntax::Tree deep{""};
  pysyntax::Expr* e = deep.make_name("x", {});
  for (int i = 0; i < 5000; ++i) e = deep.add(pysyntax::UnaryOpExpr{pysyntax::UnaryOperator::USub, e}, {});
  deep.set_root(e);
  EXPECT_EQ(comparable_text(deep).error().message, "expression is nested too deeply to compare");
}

// Joining an implicit concatenation keeps its value: a short octal escape before an octal
// digit keeps the parts apart, as a digit after it would extend the escape.
TEST(FormatModule, JoinedConcatenationsKeepTheirValue) {
  struct Case { const char* expr; const char* out; } cases[] = {
      {R"("a\6" "1")", R"(x(("a\6" "1")))"},
      {R"("a\06" "" "7")", R"(x(("a\06" "" "7")))"},
      {R"(b"\6" b"1")", R"(x((b"\6" b"1")))"},
      {R"("tr\6" f"1<ow")", R"(x(("tr\6" f"1<ow")))"},
      {R"(f"a\6" "1" < b)", R"(x((f"a\6" "1" < b)))"},
      // Complete escapes, escaped backslashes and other digits join.
      {R"("a\006" "1")", R"(x(("a\0061")))"},
      {R"("a\\6" "1")", R"(x(("a\\61")))"},
      {R"("a\6" "8")", R"(x(("a\68")))"},
      {R"("a\6" f"{x}1")", R"(x((f"a\6{x}1")))"},
  };
  for (const auto& c : cases) {
    std::string out = fmt(c.expr, 94);
    EXPECT_EQ(out, std::string(c.out) + "\n") << c.expr;
    auto before = parse_alone("x((\n" + std::string(c.expr) + "\n))\n");
    auto after = parse_alone(out);
    ASSERT_TRUE(before && after) << c.expr;
    EXPECT_EQ(comparable_text(*before).value(), comparable_text(*after).value()) << c.expr;
  }
}

TEST(ComparableText, IgnoresLayout) {
  auto a = parse_alone("(a, 0x10, 'x')");
  auto b = parse_alone("a,16,\"x\"  # c");
  auto c = parse_alone("a, 16, 'y'");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(comparable_text(*a).value(), comparable_text(*b).value());
  EXPECT_NE(comparable_text(*a).value(), comparable_text(*c).value());
}

// A comment after a unary operator, `.`, `else`, `await` or `yield`, or between a value and
// its `.`, call or subscript brackets, stays there and what follows starts the next line, so the comment keeps
// its neighbours; formatting any result again changes nothing, whether the operand ends the
// argument list or not.
TEST(FormatModule, CommentsFormatToAFixedPointOnTheFirstPass) {
  struct Case { const char* expr; uint32_t width; const char* out; } cases[] = {
      {"0(a.d- + #@ c\nb)", 80, "x(\n  (\n    0(\n      a.d\n      - +  # @ c\n      b\n    )\n  )\n)\n"},
      {"a - - #c\nf(x)", 80, "x(\n  (\n    a\n    - -  # c\n    f(x)\n  )\n)\n"},
      {"not #c\nb", 80, "x(\n  (\n    not  # c\n    b\n  )\n)\n"},
      {"- #c\nb #d", 80, "x(\n  (\n    -  # c\n    b  # d\n  )\n)\n"},
      {"f(a,  + #c\nb)", 68, "x(\n  (\n    f(\n      a,\n      +  # c\n      b,\n    )\n  )\n)\n"},
      {"f(a,  not #c\nb)", 68, "x(\n  (\n    f(\n      a,\n      not  # c\n      b,\n    )\n  )\n)\n"},
      {"f(+ #c\nb)", 68, "x(\n  (\n    f(\n      +  # c\n      b\n    )\n  )\n)\n"},
      {"[x for x in - #c\ny]", 68, "x(\n  (\n    [\n      x\n      for x in -  # c\n      y\n    ]\n  )\n)\n"},
      // After a comment on a line of its own there is no line of the left operand to move a
      // comment of the operator to: it stays after the operator.
      {"a\n# own\n+ # c\nb", 80, "x(\n  (\n    a\n    # own\n    +  # c\n    b\n  )\n)\n"},
      {"l @ + #c\na\n# own\n+ # d\nb", 80,
       "x(\n  (\n    l\n    @ +  # c\n    a\n    # own\n    +  # d\n    b\n  )\n)\n"},
      {"4 + B.# c\nbcc", 80, "x(\n  (\n    4\n    + B.  # c\n    bcc\n  )\n)\n"},
      {"b if c else# c\nd", 80, "x(\n  (\n    b\n    if c\n    else  # c\n    d\n  )\n)\n"},
      {"b not# c\nin c", 80, "x(\n  (\n    b  # c\n    not in c\n  )\n)\n"},
      {"lambda x:# c\n1", 10, "x(\n  (\n    lambda x: (  # c\n      1\n    )\n  )\n)\n"},
      {"tbv-\na#-tbv-\n()", 116, "x(\n  (\n    tbv\n    - a  # -tbv-\n    ()\n  )\n)\n"},
      {"a  # c\n[i] + b", 80, "x(\n  (\n    a  # c\n    [i]\n    + b\n  )\n)\n"},
      {"f(a)  # c\n(b)  # d\n[e]", 80, "x(\n  (\n    f(a)  # c\n    (b)  # d\n    [e]\n  )\n)\n"},
      {"(a)#c\n(b1 & b2 & b3 & b4)", 26, "x(\n  (\n    (a)  # c\n    (b1 & b2 & b3 & b4)\n  )\n)\n"},
      {"a.b(c).d  # c\n(e).f()", 80, "x(\n  (\n    a.b(c)\n    .d  # c\n    (e)\n    .f()\n  )\n)\n"},
      {"tbv-\na#c\n.b.c", 116, "x(\n  (\n    tbv\n    - a  # c\n    .b.c\n  )\n)\n"},
      {"a  # c\n.  # d\nb", 80, "x(\n  (\n    a  # c\n    .  # d\n    b\n  )\n)\n"},
      {"a.b  # c\n.c(d).e(f).g()", 80, "x(\n  (\n    a.b  # c\n    .c(d)\n    .e(f)\n    .g()\n  )\n)\n"},
      {"tbv-\nawait#c\na", 116, "x(\n  (\n    tbv\n    - await  # c\n    a\n  )\n)\n"},
      {"(yield#c\nfrom#d\na)", 80, "x(\n  (\n    yield  # c\n    from  # d\n    a\n  )\n)\n"},
      {"(yield#c\na, b)", 2, "x(\n  (\n    yield  # c\n    (\n      a,\n      b,\n    )\n  )\n)\n"},
      // The line break after the comment separates a number from its `.` as parentheses would.
      {"tbv-\n1#c\n.real", 116, "x(\n  (\n    tbv\n    - 1  # c\n    .real\n  )\n)\n"},
      {"1\n# own\n.real", 80, "x(\n  (\n    1\n    # own\n    .real\n  )\n)\n"},
      {"(a:=#c\n(b))", 80, "x(\n  (\n    a :=  # c\n    (b)\n  )\n)\n"},
      // The colon of a lambda whose parameters end with `**k` or a comma.
      {"lambda **k:#c\n \"text\"", 19, "x(\n  (\n    lambda **k: (  # c\n      \"text\"\n    )\n  )\n)\n"},
      {"lambda x,:#c\n1", 10, "x(\n  (\n    lambda x: (  # c\n      1\n    )\n  )\n)\n"},
      {"lambda: lambda:#c\n1", 28, "x(\n  (\n    lambda: (\n      lambda: 1  # c\n    )\n  )\n)\n"},
      {"lambda: (a  # c\n)", 28, "x(\n  (\n    lambda: (\n      a  # c\n    )\n  )\n)\n"},
      {"[lambda: (b)  # c\nfor a in c]", 28, "x(\n  (\n    [\n      lambda: (b)  # c\n      for a in c\n    ]\n  )\n)\n"},
      // A comment after a generator's parentheses: they stay, the comment after them.
      {"(a for x in y)#c", 80, "x(\n  (\n    (a for x in y)  # c\n  )\n)\n"},
      {"{a#c\n: (b)}", 80, "x(\n  (\n    {\n      a  # c\n      : (b)\n    }\n  )\n)\n"},
      {"{a:#c\n(b1 & b2)}", 80, "x(\n  (\n    {\n      a:  # c\n      (b1 & b2)\n    }\n  )\n)\n"},
      {"{a#c\n:b for a in c}", 80, "x(\n  (\n    {\n      a  # c\n      : b\n      for a in c\n    }\n  )\n)\n"},
      // A number in a call chain gets parentheses, which count as written ones.
      {"7 .c(b).dddddddddddddddddddd", 20, "x(\n  (\n    (7)\n    .c(b)\n    .dddddddddddddddddddd\n  )\n)\n"},
      {"lambda x=1#c\n: 1", 80, "x(\n  (\n    lambda x=1  # c\n    : 1\n  )\n)\n"},
      // A comment after a dropped parenthesis that follows a comment on a line of its own.
      {"(a\n# c\n)  # d", 80, "x(\n  (\n    a\n    # c\n    # d\n  )\n)\n"},
      {"(9\t\n##\tt#(\n\t)#!", 116, "x(\n  (\n    9\n    # #\tt#(\n    #!\n  )\n)\n"},
      // A comment of a no-break space alone is blank.
      {"a\n#\xC2\xA0\n#\xC2\xA0" "b", 80, "x(\n  (\n    a\n    #\n    # b\n  )\n)\n"},
      // A trailing comment at the end of the operand after a concatenation breaks what holds
      // the chain, not the chain: the concatenation is joined as on the next pass.
      {"f,\"s\"\"x \"<\"ffffffff\"-_  # c", 32, "x(\n  (\n    f,\n    \"sx \" < \"ffffffff\" - _,  # c\n  )\n)\n"},
      {"g(f,\"s\" \"x \" | a + b  # c\n)", 80, "x(\n  (\n    g(\n      f,\n      \"sx \" | a + b,  # c\n    )\n  )\n)\n"},
      // A trailing comment waiting for the line break counts in the width of what follows.
      {"f(k=#c\n(b1 & b2 & b3 & b4))", 26,
       "x(\n  (\n    f(\n      k=(  # c\n        b1 & b2 & b3 & b4\n      )\n    )\n  )\n)\n"},
  };
  for (const auto& c : cases) {
    std::string once = fmt(c.expr, c.width);
    EXPECT_EQ(once, c.out) << c.expr;
    auto twice = format_module(once, c.width, Newline::Lf);
    ASSERT_TRUE(twice) << c.expr;
    EXPECT_EQ(twice.value(), once) << c.expr;
  }
}

// "pyfmt@" MAJOR "." MINOR "." PATCH "+" ten lower-case hex digits.
bool is_provider_identity(std::string_view id) {
  constexpr std::string_view kPrefix = "pyfmt@";
  if (id.substr(0, kPrefix.size()) != kPrefix) return false;
  size_t i = kPrefix.size();
  for (char separator : {'.', '.', '+'}) {
    const size_t start = i;
    while (i < id.size() && id[i] >= '0' && id[i] <= '9') ++i;
    if (i == start || i >= id.size() || id[i] != separator) return false;
    ++i;
  }
  const std::string_view hash = id.substr(i);
  return hash.size() == 10 &&
         hash.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(Identity, FixedForm) {
  std::string id = kProviderIdentity;
  EXPECT_TRUE(is_provider_identity(id)) << id;
  for (std::string_view bad : {"pyfmt@1.2.3+abcdef012", "pyfmt@1.2+abcdef0123", "pyfmt@1.2.3-abcdef0123",
                               "pyfmt@1.2.3+ABCDEF0123", "pyfmt@.2.3+abcdef0123", "ruff@1.2.3+abcdef0123"})
    EXPECT_FALSE(is_provider_identity(bad)) << bad;
  EXPECT_EQ(id.size(), 22u);
  EXPECT_EQ(token_kind_name(pysyntax::Tok::Comma), "OP");
}

}  // namespace
}  // namespace velto::pyformat
