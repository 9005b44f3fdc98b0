/*
 * Builds two structural texts of an expression tree with one recursive Renderer. The debug form
 * keeps each number and string part as written; the comparable form normalises numbers and merges
 * adjacent literal text of a string. Each node is written as its kind name followed by its fields
 * in parentheses, with list fields in brackets. A depth guard replaces too-deep subtrees with
 * "..." and sets too_deep; comparable_form turns that into a PrintError, while debug_render keeps
 * the partial text. comparable_equal compares two comparable forms.
 */
#include "pysyntax/render.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <type_traits>
#include <variant>

#include "pysyntax/printer.hpp"
#include "pysyntax/walk.hpp"
#include "support/ascii.hpp"
#include "support/depth_guard.hpp"

namespace velto::pysyntax {

using support::Err;
using support::Result;

namespace {

// Decimal digits of an integer literal written in any base, for comparison.
std::string integer_decimal(std::string_view text) {
  // Underscores are dropped and letters lowered, so 0X_FF becomes 0xff before the base is read.
  std::string digits;
  for (char c : text) {
    if (c != '_') digits.push_back(support::ascii_lower(c));
  }
  unsigned base = 10;
  size_t i = 0;
  if (digits.size() > 1 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'o' || digits[1] == 'b')) {
    base = digits[1] == 'x' ? 16 : digits[1] == 'o' ? 8 : 2;
    i = 2;
  }
  // Little-endian limbs of 10^9.
  std::vector<uint32_t> limbs{0};
  // Each digit multiplies the whole number by the base and adds itself, in base 10^9 limbs so any
  // length fits; 0xff runs 0, then 15, then 15*16+15 = 255.
  for (; i < digits.size(); ++i) {
    char c = digits[i];
    unsigned d = c <= '9' ? static_cast<unsigned>(c - '0') : static_cast<unsigned>(c - 'a' + 10);
    uint64_t carry = d;
    for (auto& l : limbs) {
      uint64_t v = static_cast<uint64_t>(l) * base + carry;
      l = static_cast<uint32_t>(v % 1000000000u);
      carry = v / 1000000000u;
    }
    if (carry) limbs.push_back(static_cast<uint32_t>(carry));
  }
  // The top limb is written without padding and every lower limb as nine digits: limbs {1, 2} give
  // "2" + "000000001".
  std::string out = std::to_string(limbs.back());
  for (size_t k = limbs.size() - 1; k-- > 0;) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%09u", limbs[k]);
    out += buf;
  }
  return out;
}

std::string float_text(std::string_view text) {
  std::string clean;
  for (char c : text) {
    if (c != '_') clean.push_back(c);
  }
  double v = 0;
  // An overflowing text such as 1e400 gets result_out_of_range and is written as inf.
  auto res = std::from_chars(clean.data(), clean.data() + clean.size(), v);
  if (res.ec == std::errc::result_out_of_range) return "inf";
  char buf[40];
  // %.17g writes the parsed double the same way whatever its spelling, so 1.50, 15e-1 and 1_5e-1
  // all give 1.5.
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string out = buf;
  // Keep floats apart from integers of the same value.
  if (out.find_first_of(".en") == std::string::npos) out += ".0";
  return out;
}

std::string normalized_number(const NumberLiteralExpr& n) {
  switch (n.kind) {
    case NumberKind::Int: return integer_decimal(n.text);
    case NumberKind::Float: return float_text(n.text);
    // The trailing j or J is dropped before the float part is normalised: 1_0J gives 10.0j.
    case NumberKind::Complex: return float_text(std::string_view(n.text).substr(0, n.text.size() - 1)) + "j";
  }
  return n.text;
}

// Writes one node at a time into out, recursing through expr for child nodes; comparable_ chooses
// between the two forms.
class Renderer {
 public:
  Renderer(const Tree& t, bool comparable) : t_(t), comparable_(comparable) {}
  std::string out;
  // Set when any subtree was cut by the depth guard; out still holds the partial text.
  bool too_deep = false;

  void expr(const Expr* e) {
    if (!e) {
      s("None");
      return;
    }
    // The guard counts nesting in depth_. Past the limit the subtree becomes "...", but the rest
    // of the tree is still written.
    support::DepthGuard guard(depth_);
    if (!guard.ok()) {
      too_deep = true;
      s("...");
      return;
    }
    s(kind_name(e->kind()));
    s("(");
    fields(*e);
    s(")");
  }

 private:
  const Tree& t_;
  bool comparable_;
  support::DepthCounter depth_;

  void s(std::string_view x) { out += x; }
  void field(const char* name) {
    // No separator is written right after "(" or "[", so the first field of a node or list needs
    // no special case.
    if (!out.empty() && out.back() != '(' && out.back() != '[') s(", ");
    s(name);
    s("=");
  }
  void exprs(const char* name, const std::vector<Expr*>& xs) {
    field(name);
    s("[");
    for (size_t i = 0; i < xs.size(); ++i) {
      if (i) s(", ");
      expr(xs[i]);
    }
    s("]");
  }
  void one(const char* name, const Expr* e) {
    field(name);
    expr(e);
  }
  void str(const char* name, std::string_view v) {
    field(name);
    s(python_string_repr(v));
  }

  void generators(const std::vector<Comprehension>& gens) {
    field("generators");
    s("[");
    for (size_t i = 0; i < gens.size(); ++i) {
      if (i) s(", ");
      s("comprehension(");
      one("target", gens[i].target);
      one("iter", gens[i].iter);
      exprs("ifs", gens[i].ifs);
      field("is_async");
      s(gens[i].is_async ? "True" : "False");
      s(")");
    }
    s("]");
  }

  void parameter_list(const char* name, const std::vector<Parameter>& ps) {
    field(name);
    s("[");
    for (size_t i = 0; i < ps.size(); ++i) {
      if (i) s(", ");
      parameter(ps[i]);
    }
    s("]");
  }
  void parameter(const Parameter& p) {
    s("arg(");
    str("name", p.name.id);
    if (p.default_value) one("default", p.default_value);
    s(")");
  }
  void optional_parameter(const char* name, const std::optional<Parameter>& p) {
    field(name);
    if (p) {
      parameter(*p);
    } else {
      s("None");
    }
  }

  // Interpolated elements; for the comparable form adjacent literal text is merged, so that
  // concatenation and escapes do not matter.
  void elements(const std::vector<InterpolatedElement>& els, std::string& pending, bool& first) {
    for (const auto& el : els) {
      if (el.is_literal()) {
        if (comparable_) {
          // Literal text joins pending, which the caller shares across string parts, and is
          // written only when an interpolation or the end of the list flushes it.
          pending += el.literal;
        } else {
          sep(first);
          s("Literal(");
          s(python_string_repr(el.literal));
          s(")");
        }
        continue;
      }
      flush(pending, first);
      sep(first);
      s("Interpolation(");
      one("expression", el.expression);
      if (el.debug_text) {
        const DebugText& d = *el.debug_text;
        // The debug text is rebuilt from its three source ranges, keeping their text as written.
        std::string text = std::string(t_.text(d.leading)) + std::string(t_.text(d.expression)) +
                           std::string(t_.text(d.trailing));
        str("debug_text", text);
      }
      if (el.conversion) {
        field("conversion");
        s("'");
        out.push_back(el.conversion);
        s("'");
      }
      if (el.has_format_spec) {
        field("format_spec");
        s("[");
        // The format spec gets its own pending text, so its literals never merge with the text
        // around the field.
        std::string inner_pending;
        bool inner_first = true;
        elements(el.format_spec, inner_pending, inner_first);
        flush(inner_pending, inner_first);
        s("]");
      }
      s(")");
    }
  }
  void sep(bool& first) {
    if (!first) s(", ");
    first = false;
  }
  // Empty pending text writes nothing, so empty literal text leaves no Literal entry.
  void flush(std::string& pending, bool& first) {
    if (pending.empty()) return;
    sep(first);
    s("Literal(");
    s(python_string_repr(pending));
    s(")");
    pending.clear();
  }

  void interpolated(const std::vector<StringPart>& parts) {
    field("elements");
    s("[");
    std::string pending;
    bool first = true;
    for (const auto& p : parts) {
      // In the comparable form a plain string part joins the same pending text as f-string
      // literals, so "a" f"{x}" and f"a{x}" render alike.
      if (p.kind == StringKind::Str) {
        if (comparable_) {
          pending += p.value;
        } else {
          sep(first);
          s("Literal(");
          s(python_string_repr(p.value));
          s(")");
        }
      } else {
        elements(p.elements, pending, first);
      }
    }
    flush(pending, first);
    s("]");
  }

  // The node's fields, one function per kind.
  void fields(const Expr& e) {
    std::visit(
        [this, &e](const auto& node) {
          // Binary operations take the loop in binary_chain rather than a render overload.
          if constexpr (std::is_same_v<std::decay_t<decltype(node)>, BinOpExpr>) {
            binary_chain(e);
          } else {
            render(node);
          }
        },
        e.data);
  }

  void render(const BoolOpExpr& b) {
    field("op");
    s(b.op == BoolOperator::And ? "And" : "Or");
    exprs("values", b.values);
  }
  void render(const NamedExpr& n) {
    one("target", n.target);
    one("value", n.value);
  }
  // The fields of a binary operation with the chain of its level below it (walk.hpp), in a
  // loop: each link opens "BinOp(" where its parent's chain operand goes, and closes after
  // its own side operand.
  void binary_chain(const Expr& top) {
    // The links are walked here rather than through expr, so a long chain takes one depth guard
    // level rather than one per link.
    const std::vector<const Expr*> links = chain_links(top);
    auto op = [&](const Expr* link) {
      field("op");
      s(operator_name(link->as<BinOpExpr>()->op));
    };
    // A power chain leans right. For 2**3**4 the links are the top and 3**4, giving left=2, op,
    // right=BinOp(left=3, op, right=4), with one ")" closed after the last right operand.
    if (top.as<BinOpExpr>()->op == Operator::Pow) {
      for (size_t i = 0; i < links.size(); ++i) {
        if (i) s("BinOp(");
        one("left", links[i]->as<BinOpExpr>()->left);
        op(links[i]);
        field("right");
      }
      expr(links.back()->as<BinOpExpr>()->right);
      for (size_t i = 1; i < links.size(); ++i) s(")");
      return;
    }
    // Other operators lean left. For a-b-c the links are the top and a-b. The first loop writes
    // left=BinOp(left=, the deepest left operand a follows, and the second loop writes op and
    // right from the deepest link outward, closing each inner BinOp: left=BinOp(left=a, op,
    // right=b), op, right=c.
    for (size_t i = 0; i < links.size(); ++i) {
      field("left");
      if (i + 1 < links.size()) s("BinOp(");
    }
    expr(links.back()->as<BinOpExpr>()->left);
    for (size_t i = links.size(); i-- > 0;) {
      op(links[i]);
      one("right", links[i]->as<BinOpExpr>()->right);
      if (i) s(")");
    }
  }

  void render(const UnaryOpExpr& u) {
    field("op");
    s(operator_name(u.op));
    one("operand", u.operand);
  }
  void render(const LambdaExpr& l) {
    // A lambda without a parameter list writes only its body.
    if (l.parameters) {
      const Parameters& p = *l.parameters;
      parameter_list("posonly", p.posonly);
      parameter_list("args", p.args);
      optional_parameter("vararg", p.vararg);
      parameter_list("kwonly", p.kwonly);
      optional_parameter("kwarg", p.kwarg);
    }
    one("body", l.body);
  }
  void render(const IfExpr& i) {
    one("test", i.test);
    one("body", i.body);
    one("orelse", i.orelse);
  }
  void render(const DictExpr& d) {
    field("items");
    s("[");
    for (size_t i = 0; i < d.items.size(); ++i) {
      if (i) s(", ");
      s("(");
      // A null key prints None.
      expr(d.items[i].key);
      s(", ");
      expr(d.items[i].value);
      s(")");
    }
    s("]");
  }
  void render(const SetExpr& st) { exprs("elts", st.elts); }
  void render(const ListCompExpr& c) {
    one("elt", c.elt);
    generators(c.generators);
  }
  void render(const SetCompExpr& c) {
    one("elt", c.elt);
    generators(c.generators);
  }
  void render(const DictCompExpr& c) {
    one("key", c.key);
    one("value", c.value);
    generators(c.generators);
  }
  void render(const GeneratorExpr& g) {
    one("elt", g.elt);
    generators(g.generators);
  }
  void render(const AwaitExpr& a) { one("value", a.value); }
  void render(const YieldExpr& y) { one("value", y.value); }
  void render(const YieldFromExpr& y) { one("value", y.value); }
  void render(const CompareExpr& c) {
    one("left", c.left);
    field("ops");
    s("[");
    for (size_t i = 0; i < c.ops.size(); ++i) {
      if (i) s(", ");
      s(operator_name(c.ops[i]));
    }
    s("]");
    exprs("comparators", c.comparators);
  }
  void render(const CallExpr& c) {
    one("func", c.func);
    exprs("args", c.arguments.args);
    field("keywords");
    s("[");
    for (size_t i = 0; i < c.arguments.keywords.size(); ++i) {
      if (i) s(", ");
      const Keyword& k = c.arguments.keywords[i];
      s("keyword(");
      // A keyword without arg writes arg=None.
      if (k.arg) {
        str("arg", k.arg->id);
      } else {
        field("arg");
        s("None");
      }
      one("value", k.value);
      s(")");
    }
    s("]");
  }
  void render(const FStringExpr& f) { interpolated(f.parts); }
  void render(const TStringExpr& t) { interpolated(t.parts); }
  void render(const StringLiteralExpr& st) { str("value", st.value); }
  void render(const BytesLiteralExpr& b) {
    field("value");
    s(python_bytes_repr(b.value));
  }
  void render(const NumberLiteralExpr& n) {
    field("value");
    // Only the comparable form normalises; the debug form keeps the source spelling.
    s(comparable_ ? normalized_number(n) : n.text);
  }
  void render(const BooleanLiteralExpr& b) {
    field("value");
    s(b.value ? "True" : "False");
  }
  // These kinds have no fields and render as their kind name followed by "()".
  void render(const NoneLiteralExpr&) {}
  void render(const EllipsisLiteralExpr&) {}
  void render(const IpyEscapeCommandExpr&) {}
  void render(const AttributeExpr& a) {
    one("value", a.value);
    str("attr", a.attr.id);
  }
  void render(const SubscriptExpr& sub) {
    one("value", sub.value);
    one("slice", sub.slice);
  }
  void render(const StarredExpr& st) { one("value", st.value); }
  void render(const NameExpr& n) { str("id", n.id); }
  void render(const ListExpr& l) { exprs("elts", l.elts); }
  void render(const TupleExpr& t) { exprs("elts", t.elts); }
  void render(const SliceExpr& sl) {
    one("lower", sl.lower);
    one("upper", sl.upper);
    one("step", sl.step);
  }
};

}  // namespace

std::string debug_render(const Tree& tree, const Expr& expr) {
  Renderer r(tree, false);
  r.expr(&expr);
  return std::move(r.out);
}

Result<std::string, PrintError> comparable_form(const Tree& tree, const Expr& expr) {
  Renderer r(tree, true);
  r.expr(&expr);
  // A cut tree fails even though out holds text, since "..." could make different trees look
  // equal.
  if (r.too_deep) return Err<PrintError>{PrintError{"expression is nested too deeply to compare"}};
  return std::move(r.out);
}

bool comparable_equal(const Tree& a, const Expr& ea, const Tree& b, const Expr& eb) {
  auto x = comparable_form(a, ea);
  auto y = comparable_form(b, eb);
  // A failure on either side gives false, so a tree nested too deeply never compares equal, even
  // to itself.
  return x && y && *x == *y;
}

}  // namespace velto::pysyntax
