#pragma once
// Shared fixtures of the formatter tests: parsing a template as the formatter does, and
// running a check on a thread with a small stack.

#include <gtest/gtest.h>
#include <string>

#include "small_stack.hpp"

#include "template_formatter/errors.hpp"
#include "template_parser/parser/parse.hpp"
#include "concat.hpp"

namespace velto::template_formatter::testing {

namespace ast = template_parser::ast;

// The formatter's parse: no language, no caller rules.
inline ast::Template parse(const std::string& text) {
  auto r = template_parser::parser::parse_template_source(text, std::nullopt, nullptr);
  if (!r) {
    ADD_FAILURE() << text << " -> " << template_parser::parser::display_parse_error(r.error());
    return {};
  }
  return std::move(*r);
}

// The element's node, for templates whose shape the test knows.
inline const ast::Node& node_at(const ast::Template& t, size_t i) {
  return ast::as_node(t.elements.at(i));
}
inline const ast::Node::WithBody& with_body_at(const ast::Template& t, size_t i) {
  return std::get<ast::Node::WithBody>(node_at(t, i).value);
}

using velto::testing::run_on_small_stack;

// "kind|message|start..end" of an error, or "ok".
template <class T>
std::string outcome(const FormatResult<T>& r) {
  if (r) return "ok";
  const FormatError& e = r.error();
  std::string s = std::to_string(static_cast<int>(e.kind)) + "|" + e.message;
  if (e.range) s += velto::testing::concat("|", std::to_string(e.range->start), "..", std::to_string(e.range->end));
  return s;
}

}  // namespace velto::template_formatter::testing
