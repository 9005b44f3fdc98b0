#pragma once
// Shared helpers of the jssyntax tests: parse + analyse in one call and a compact tree dump.

#include <string>
#include <string_view>

#include "jssyntax/jssyntax.hpp"

namespace jstest {

using namespace velto::jssyntax;

// All errors (parser, then scope analysis) of `src`; empty when it is a valid module.
inline std::string first_error(std::string_view src) {
  auto tree = parse_module(src);
  if (!tree.ok()) return tree.error().message;
  if (!tree->errors.empty()) return tree->errors[0].message;
  Semantic sem = analyze(*tree);
  if (!sem.errors.empty()) return sem.errors[0].message;
  return "";
}

// "Kind[start,end](children...)" with identifier names and literal values inline.
inline void dump_into(const Node* n, std::string& out) {
  out += node_kind_name(n->kind);
  switch (n->kind) {
    case NodeKind::IdentifierReference: case NodeKind::BindingIdentifier:
    case NodeKind::IdentifierName: case NodeKind::PrivateIdentifier: case NodeKind::StringLiteral:
      out.append(1, ':').append(n->text());
      break;
    default: break;
  }
  out.append(1, '[').append(std::to_string(n->start)).append(1, ',');
  out.append(std::to_string(n->end)).append(1, ']');
  bool any = false;
  for_each_child(*n, [&](const Node* c) {
    out += any ? " " : "(";
    any = true;
    dump_into(c, out);
  });
  if (any) out += ")";
}

inline std::string dump(const Node* n) {
  std::string out;
  dump_into(n, out);
  return out;
}

// Dump of the first statement's expression (or the first statement).
inline std::string dump_first(std::string_view src) {
  auto tree = parse_module(src);
  if (!tree.ok() || !tree->errors.empty()) return "error: " + first_error(src);
  const Node* st = tree->program->item(0);
  if (!st) return "empty";
  return dump(st->kind == NodeKind::ExpressionStatement ? st->expression() : st);
}

}  // namespace jstest
