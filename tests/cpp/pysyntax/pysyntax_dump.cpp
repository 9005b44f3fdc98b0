// Reads one expression per input line (hex-encoded UTF-8) and prints one JSON object per line:
// the parse result with every node's byte range in field order, the printed form and the
// comparable form; or the error. Driven by tests/python/test_pysyntax_differential.py.

#include <cstdio>
#include <iostream>
#include <string>

#include "pysyntax/parser.hpp"
#include "pysyntax/printer.hpp"
#include "pysyntax/render.hpp"
#include "pysyntax/walk.hpp"

using namespace velto::pysyntax;

namespace {

std::string json_string(std::string_view s) {
  std::string out = "\"";
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    if (c == '"') out += "\\\"";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else out.push_back(ch);
  }
  return out + "\"";
}

// Reads two hex digits per byte and ignores a trailing odd digit. std::stoi throws on a pair that
// is not hex, which ends the program.
std::string hex_decode(const std::string& h) {
  std::string out;
  for (size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<char>(std::stoi(h.substr(i, 2), nullptr, 16)));
  return out;
}

// Collects the node entries as comma-separated JSON arrays [name, start, end, string depth]. first
// tracks whether a comma is needed.
struct Dumper {
  std::string out;
  bool first = true;
  void entry(std::string_view name, TextRange r, int in_string) {
    if (!first) out += ",";
    first = false;
    out += "[";
    out += json_string(name);
    for (uint32_t v : {r.start, r.end, static_cast<uint32_t>(in_string)}) {
      out += ",";
      out += std::to_string(v);
    }
    out += "]";
  }
  // Literal pieces get an entry only. Each field emits its expression, then its format spec entry
  // and the spec's own elements at the same depth.
  void elements(std::vector<InterpolatedElement>& els, int depth) {
    for (auto& el : els) {
      if (el.is_literal()) {
        entry("InterpolatedStringLiteralElement", el.range, depth);
        continue;
      }
      entry("InterpolatedElement", el.range, depth);
      expr(el.expression, depth);
      if (el.has_format_spec) {
        entry("InterpolatedStringFormatSpec", el.format_spec_range, depth);
        elements(el.format_spec, depth);
      }
    }
  }
  // Each part kind maps to its own entry name. Only f-string and t-string parts have interpolated
  // elements to walk.
  void parts(std::vector<StringPart>& ps, int depth) {
    for (auto& p : ps) {
      switch (p.kind) {
        case StringKind::Str: entry("StringLiteral", p.range, depth); break;
        case StringKind::Bytes: entry("BytesLiteral", p.range, depth); break;
        case StringKind::FString: entry("FString", p.range, depth); elements(p.elements, depth); break;
        case StringKind::TString: entry("TString", p.range, depth); elements(p.elements, depth); break;
      }
    }
  }
  void generators(std::vector<Comprehension>& gens, int depth) {
    for (auto& c : gens) {
      entry("Comprehension", c.range, depth);
      expr(c.target, depth);
      expr(c.iter, depth);
      for (auto* x : c.ifs) expr(x, depth);
    }
  }
  // The depth rises only when entering a literal's parts, so the last number counts string
  // nesting. Comprehensions and calls are walked by hand to emit the Comprehension, Arguments and
  // Keyword entries, which are not Expr nodes. Every other kind falls back to for_each_child.
  void expr(Expr* e, int depth) {
    entry(std::string("Expr") + std::string(kind_name(e->kind())), e->range, depth);
    switch (e->kind()) {
      case ExprKind::StringLiteral: parts(e->as<StringLiteralExpr>()->parts, depth + 1); return;
      case ExprKind::BytesLiteral: parts(e->as<BytesLiteralExpr>()->parts, depth + 1); return;
      case ExprKind::FString: parts(e->as<FStringExpr>()->parts, depth + 1); return;
      case ExprKind::TString: parts(e->as<TStringExpr>()->parts, depth + 1); return;
      case ExprKind::ListComp: expr(e->as<ListCompExpr>()->elt, depth); generators(e->as<ListCompExpr>()->generators, depth); return;
      case ExprKind::SetComp: expr(e->as<SetCompExpr>()->elt, depth); generators(e->as<SetCompExpr>()->generators, depth); return;
      case ExprKind::Generator: expr(e->as<GeneratorExpr>()->elt, depth); generators(e->as<GeneratorExpr>()->generators, depth); return;
      case ExprKind::DictComp:
        expr(e->as<DictCompExpr>()->key, depth);
        expr(e->as<DictCompExpr>()->value, depth);
        generators(e->as<DictCompExpr>()->generators, depth);
        return;
      case ExprKind::Call: {
        auto& c = *e->as<CallExpr>();
        expr(c.func, depth);
        entry("Arguments", c.arguments.range, depth);
        for (auto* a : c.arguments.args) expr(a, depth);
        for (auto& k : c.arguments.keywords) {
          entry("Keyword", k.range, depth);
          expr(k.value, depth);
        }
        return;
      }
      default:
        for_each_child(*e, [&](Expr*& child) { expr(child, depth); });
    }
  }
};

}  // namespace

int main() {
  std::string line;
  // One JSON object is written for each input line, in order.
  while (std::getline(std::cin, line)) {
    std::string src = hex_decode(line);
    auto tree = parse_expression(src);
    if (!tree) {
      const ParseError& err = tree.error();
      // Failures print the error display and its byte range as their own fields.
      std::cout << "{\"ok\":false,\"error\":" << json_string(err.display()) << ",\"range\":[" << err.range.start
                << "," << err.range.end << "]}\n";
      continue;
    }
    Dumper d;
    d.expr(tree->root(), 0);
    // A print or comparable failure becomes a string in the JSON, "ERROR: " plus the message or an
    // empty string, rather than ending the run.
    auto printed = print_expression(*tree, *tree->root());
    auto comparable = comparable_form(*tree, *tree->root());
    std::cout << "{\"ok\":true,\"nodes\":[" << d.out << "],\"print\":"
              << json_string(printed ? *printed : "ERROR: " + printed.error().message)
              << ",\"comparable\":" << json_string(comparable ? *comparable : "") << ",\"debug\":"
              << json_string(debug_render(*tree, *tree->root())) << "}\n";
    // Flushing after each line lets a driver that reads line by line get each answer before it
    // sends the next input.
    std::cout.flush();
  }
  return 0;
}
