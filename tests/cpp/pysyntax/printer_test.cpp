/*
 * Checks the printer in several ways: literals copied from source, repr-style quoting for
 * generated strings and bytes, and nodes built with Tree's factory methods. The local Sandbox pass
 * rewrites a parsed tree in place, turning names, attributes, subscripts, slices, calls, walrus
 * expressions and f-strings into helper calls. Each helper call takes context, source and the
 * node's byte range before its own arguments. sandboxed parses, runs the pass and prints, so the
 * expected strings show both the rewrite and how the printer handles nodes mixed from source and
 * construction. The last tests pin Tree::text on bad ranges and Tree::relocate.
 */
#include <gtest/gtest.h>

#include <string>

#include "pysyntax/walk.hpp"
#include "support/depth_guard.hpp"
#include "test_helpers.hpp"

using namespace velto::pysyntax;
using velto::pysyntax::testing::parse_ok;
using velto::pysyntax::testing::printed;

// Literals keep their source spelling: prefixes, quotes, number case and underscores. Trailing
// commas drop, a top-level tuple prints bare, comments disappear and implicitly joined pieces are
// rejoined with one space.
TEST(Printer, SourceLiteralsAreVerbatim) {
  struct Case {
    const char* source;
    const char* printed;
  } cases[] = {
      {"x + \"a\"", "x + \"a\""},
      {"('a'\n  r\"b\")", "'a' r\"b\""},
      {"f'{x!r:>{w}}' 'y'", "f'{x!r:>{w}}' 'y'"},
      {"t\"{a}\"", "t\"{a}\""},
      {"0XFF + 1_000 + 1E5J", "0XFF + 1_000 + 1E5J"},
      {"b'\\x00'", "b'\\x00'"},
      {"[1, 2,]", "[1, 2]"},
      {"{1: 2,}", "{1: 2}"},
      {"(1,)", "1,"},
      {"()", "()"},
      {"f(a,)", "f(a)"},
      {"x  # comment", "x"},
  };
  for (const auto& c : cases) EXPECT_EQ(printed(c.source), c.printed) << c.source;
}

// Quoting follows Python's repr. Single quotes are used unless the value holds a ' and no ", and a
// value holding both stays single-quoted with ' escaped. Control characters and some invisible or
// surrogate code points become escapes, while printable non-ASCII text is kept.
TEST(Printer, GeneratedStringsUseReprQuoting) {
  struct Case {
    const char* value;
    const char* repr;
  } cases[] = {
      {"my_var", "'my_var'"},
      {"it's {}", "\"it's {}\""},
      {"say \"hi\"", "'say \"hi\"'"},
      {"both ' and \"", "'both \\' and \"'"},
      {"tab\there\nnew\\", "'tab\\there\\nnew\\\\'"},
      {"\x01\x7f", "'\\x01\\x7f'"},
      {"é中😀", "'é中😀'"},
      {"\xe2\x80\x8b\xc2\xa0\xe2\x80\xa8", "'\\u200b\\xa0\\u2028'"},
      {"\xed\xa0\x80", "'\\ud800'"},
      {"", "''"},
  };
  for (const auto& c : cases) EXPECT_EQ(python_string_repr(c.value), c.repr) << c.value;
  // The explicit length of 4 keeps the embedded NUL. The value has ' but no ", so the repr
  // switches to double quotes.
  EXPECT_EQ(python_bytes_repr(std::string("a'\0\xff", 4)), "b\"a'\\x00\\xff\"");
}

TEST(Printer, NodesBuiltByAPass) {
  // The source text is empty and every generated node gets range 0..0, so the printer must render
  // these nodes from their data alone.
  Tree t{""};
  const TextRange r{0, 0};
  Expr* pos = t.make_tuple({t.make_int(0, r), t.make_int(6, r)}, r, true);
  Expr* call = t.make_call(t.make_name("variable", r),
                           {t.make_name("context", r), t.make_name("source", r), pos, t.make_string("my_var", r)},
                           {}, r);
  // add wraps any ExprData alternative in a new node of the tree.
  Expr* sum = t.add(BinOpExpr{call, Operator::Add, t.make_int(1, r)}, r);
  auto p = print_expression(t, *sum);
  ASSERT_TRUE(p.ok());
  EXPECT_EQ(p.value(), "variable(context, source, (0, 6), 'my_var') + 1");

  // A bare tuple at the top stays bare; nested or as an argument it gets parentheses.
  Expr* inner = t.make_tuple({t.make_none(r), t.make_string("", r)}, r, false);
  Expr* outer = t.make_tuple({t.make_name("a", r), inner}, r, false);
  EXPECT_EQ(print_expression(t, *outer).value(), "a, (None, '')");
  Expr* method = t.make_call(t.make_attribute(t.make_string(">{}", r), "format", r), {t.make_name("w", r)}, {}, r);
  EXPECT_EQ(print_expression(t, *method).value(), "'>{}'.format(w)");
  Keyword kw{r, Identifier{"a", r}, t.make_name("x", r)};
  Keyword splat{r, std::nullopt, t.make_name("kw", r)};
  Expr* with_keywords = t.make_call(t.make_name("f", r), {t.add(StarredExpr{t.make_name("args", r)}, r)}, {kw, splat}, r);
  EXPECT_EQ(print_expression(t, *with_keywords).value(), "f(*args, a=x, **kw)");
  Expr* set = t.add(SetExpr{}, r);
  // An empty set prints as {*()} because {} would read as a dict.
  EXPECT_EQ(print_expression(t, *set).value(), "{*()}");
  Expr* ipy = t.add(IpyEscapeCommandExpr{}, r);
  // Printing an IpyEscapeCommand node returns an error rather than text.
  EXPECT_FALSE(print_expression(t, *ipy).ok());
}

namespace {

// A small sandboxing pass over the tree API, in the way a rewriting pass uses it: walk the
// children by slot, rewrite them first, then replace the node itself in place.
class Sandbox {
 public:
  // Keeps a reference to the tree, so the tree must outlive the pass.
  explicit Sandbox(Tree& t) : t_(t) {}

  // Rewrites the node that slot points to by replacing e->data in place, so parents keep pointing
  // at the same node. It returns false only when the depth guard trips. A walrus visits only its
  // value, so the target stays a name string. f-strings are handled before the generic child walk
  // because their expressions sit inside string parts.
  bool visit(Expr*& slot) {
    velto::support::DepthGuard guard(depth_);
    if (!guard.ok()) return false;
    Expr* e = slot;
    if (auto* n = e->as<NamedExpr>()) {
      if (!visit(n->value)) return false;
      // The parser accepts only a plain name as walrus target, as the Errors test shows, so this
      // cast is non-null for parsed trees.
      std::string name = n->target->as<NameExpr>()->id;
      e->data = helper("assign", e->range, {t_.make_string(name, e->range), n->value});
      return true;
    }
    if (e->kind() == ExprKind::FString) return format(e);
    bool ok = true;
    // The && stops visiting further children once one visit has failed.
    for_each_child(*e, [&](Expr*& child) { ok = ok && visit(child); });
    if (!ok) return false;
    if (auto* n = e->as<NameExpr>()) {
      // The id is copied first because assigning e->data destroys the NameExpr that n points into.
      std::string id = n->id;
      e->data = helper("variable", e->range, {t_.make_string(id, e->range)});
    } else if (auto* a = e->as<AttributeExpr>()) {
      e->data = helper("attribute", e->range, {a->value, t_.make_string(a->attr.id, e->range)});
    } else if (auto* s = e->as<SubscriptExpr>()) {
      e->data = helper("subscript", e->range, {s->value, s->slice});
    } else if (auto* s = e->as<SliceExpr>()) {
      // Missing bounds become None, so "a[:]" turns into slice(context, source, (2, 3), None,
      // None, None).
      auto or_none = [&](Expr* x) { return x ? x : t_.make_none(e->range); };
      e->data = helper("slice", e->range, {or_none(s->lower), or_none(s->upper), or_none(s->step)});
    } else if (auto* c = e->as<CallExpr>()) {
      // The callee becomes the first own argument. Starred arguments stay StarredExpr entries, and
      // keywords move over with their values already rewritten by the child walk.
      std::vector<Expr*> args{c->func};
      args.insert(args.end(), c->arguments.args.begin(), c->arguments.args.end());
      CallExpr wrapped = make(std::string("call"), e->range, std::move(args));
      wrapped.arguments.keywords = std::move(c->arguments.keywords);
      e->data = std::move(wrapped);
    }
    return true;
  }

 private:
  Tree& t_;
  // Shared by every recursive visit, so DepthGuard sees the total depth.
  velto::support::DepthCounter depth_;

  // Builds name(context, source, (start, end), own...). For "my_var" at 0..6 it gives
  // variable(context, source, (0, 6), 'my_var').
  CallExpr make(const std::string& name, TextRange r, std::vector<Expr*> own) {
    std::vector<Expr*> args{t_.make_name("context", r), t_.make_name("source", r),
                            t_.make_tuple({t_.make_int(r.start, r), t_.make_int(r.end, r)}, r, true)};
    args.insert(args.end(), own.begin(), own.end());
    return CallExpr{t_.make_name(name, r), Arguments{r, std::move(args), {}}};
  }
  CallExpr helper(const char* name, TextRange r, std::vector<Expr*> own) { return make(name, r, std::move(own)); }

  // Flattens a format spec into text with a "{}" for each nested field and collects those field
  // expressions in order. For f"{x:>{w}}" this gives ">{}" and [w].
  bool spec(std::vector<InterpolatedElement>& els, std::string& text, std::vector<Expr*>& nested) {
    for (auto& el : els) {
      if (el.is_literal()) {
        text += el.literal;
        continue;
      }
      if (!visit(el.expression)) return false;
      text += "{}";
      nested.push_back(el.expression);
    }
    return true;
  }

  // Joins the literal text of every part into one template, putting "{}" for each field. Each
  // field becomes a tuple of (expression, conversion letter or None, spec). The spec is a string,
  // or a tuple of the spec text and its nested fields when it has any. For "Hello {price!r:.2f}"
  // the template is 'Hello {}' and the field is (price, 'r', '.2f').
  bool format(Expr* e) {
    std::string text;
    std::vector<Expr*> fields;
    for (auto& part : e->as<FStringExpr>()->parts) {
      // Plain string parts joined to an f-string add their text to the template, so "a" f"{b}"
      // gives 'a{}'.
      if (part.kind == StringKind::Str) text += part.value;
      for (auto& el : part.elements) {
        if (el.is_literal()) {
          text += el.literal;
          continue;
        }
        if (!visit(el.expression)) return false;
        text += "{}";
        Expr* conv = el.conversion ? t_.make_string(std::string(1, el.conversion), e->range) : t_.make_none(e->range);
        std::string spec_text;
        std::vector<Expr*> nested;
        if (!spec(el.format_spec, spec_text, nested)) return false;
        Expr* spec_value = t_.make_string(spec_text, e->range);
        if (!nested.empty()) {
          nested.insert(nested.begin(), spec_value);
          spec_value = t_.make_tuple(nested, e->range, false);
        }
        fields.push_back(t_.make_tuple({el.expression, conv, spec_value}, e->range, false));
      }
    }
    std::vector<Expr*> own{t_.make_string(text, e->range)};
    own.insert(own.end(), fields.begin(), fields.end());
    e->data = helper("format", e->range, std::move(own));
    return true;
  }
};

// Returns a marker instead of failing when there is no root, the pass hits the depth limit, or
// printing fails.
std::string sandboxed(const std::string& source) {
  Tree t = parse_ok(source);
  if (!t.root()) return "<no tree>";
  Expr* root = t.root();
  if (!Sandbox(t).visit(root)) return "<too deep>";
  auto p = print_expression(t, *root);
  return p.ok() ? p.value() : "<print error>";
}

}  // namespace

TEST(Printer, RewrittenTreesPrintInTheSandboxStyle) {
  struct Case {
    const char* source;
    const char* printed;
  } cases[] = {
      {"my_var + 1", "variable(context, source, (0, 6), 'my_var') + 1"},
      {"foo(1, a=x)",
       "call(context, source, (0, 11), variable(context, source, (0, 3), 'foo'), 1, a=variable(context, source, (9, 10), 'x'))"},
      {"obj.attr", "attribute(context, source, (0, 8), variable(context, source, (0, 3), 'obj'), 'attr')"},
      {"obj[1:10:2]",
       "subscript(context, source, (0, 11), variable(context, source, (0, 3), 'obj'), slice(context, source, (4, 10), 1, 10, 2))"},
      {"(x := 5)", "assign(context, source, (1, 7), 'x', 5)"},
      {"f(*args, **kw)",
       "call(context, source, (0, 14), variable(context, source, (0, 1), 'f'), *variable(context, source, (3, 7), 'args'), "
       "**variable(context, source, (11, 13), 'kw'))"},
      {"a, b", "variable(context, source, (0, 1), 'a'), variable(context, source, (3, 4), 'b')"},
      {"x + \"a\"", "variable(context, source, (0, 1), 'x') + \"a\""},
      {"42", "42"},
      {"f\"Hello {price!r:.2f}\"",
       "format(context, source, (0, 22), 'Hello {}', (variable(context, source, (9, 14), 'price'), 'r', '.2f'))"},
      {"f\"{x:>{w}}\"",
       "format(context, source, (0, 11), '{}', (variable(context, source, (3, 4), 'x'), None, ('>{}', variable(context, source, (7, 8), 'w'))))"},
      {"f\"it's {x}\"", "format(context, source, (0, 11), \"it's {}\", (variable(context, source, (8, 9), 'x'), None, ''))"},
      {"\"a\" f\"{b}\"", "format(context, source, (0, 10), 'a{}', (variable(context, source, (7, 8), 'b'), None, ''))"},
      {"f\"{{x}} {y}\"", "format(context, source, (0, 12), '{x} {}', (variable(context, source, (9, 10), 'y'), None, ''))"},
      {"-a.b ** c[d]",
       "-attribute(context, source, (1, 4), variable(context, source, (1, 2), 'a'), 'b') ** "
       "subscript(context, source, (8, 12), variable(context, source, (8, 9), 'c'), variable(context, source, (10, 11), 'd'))"},
      {"[y for y in (lambda: z)()]",
       "[variable(context, source, (1, 2), 'y') for variable(context, source, (7, 8), 'y') in "
       "call(context, source, (12, 25), lambda: variable(context, source, (21, 22), 'z'))]"},
  };
  // Lambda bodies and comprehension targets are rewritten as well, because the pass reaches them
  // through for_each_child.
  for (const auto& c : cases) EXPECT_EQ(sandboxed(c.source), c.printed) << c.source;
}

// text returns an empty string for any range not fully inside the source or reversed, rather than
// clamping it. So 2..9 on "abc" is empty, not "c".
TEST(Printer, RangesOutsideTheSourceReadAsEmpty) {
  Tree t{"abc"};
  EXPECT_EQ(t.text({1, 3}), "bc");
  EXPECT_EQ(t.text({2, 9}), "");
  EXPECT_EQ(t.text({7, 9}), "");
  EXPECT_EQ(t.text({3, 1}), "");
}

TEST(Printer, RelocateWrapsANodeInPlace) {
  Tree t = parse_ok("a + b");
  Expr* left = t.root()->as<BinOpExpr>()->left;
  // relocate returns a node with left's former contents, here the name a. That frees left to be
  // overwritten with a wrapper that refers to it.
  Expr* old = t.relocate(left);
  left->data = CallExpr{t.make_name("wrap", left->range), Arguments{left->range, {old}, {}}};
  EXPECT_EQ(print_expression(t, *t.root()).value(), "wrap(a) + b");
}
