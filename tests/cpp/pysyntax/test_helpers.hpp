#pragma once
// Shared helpers of the pysyntax tests.

#include <gtest/gtest.h>

#include <string>

#include "pysyntax/parser.hpp"
#include "pysyntax/printer.hpp"
#include "pysyntax/render.hpp"

namespace velto::pysyntax::testing {

// Parses `source`, failing the test (and returning an empty tree) when it does not parse.
inline Tree parse_ok(const std::string& source) {
  auto r = parse_expression(source);
  EXPECT_TRUE(r.ok()) << source << ": " << (r.ok() ? "" : r.error().display());
  if (!r.ok()) return Tree{""};
  return std::move(r.value());
}

// The error display of `source`, or "<parsed>".
inline std::string error_of(const std::string& source, ParseOptions options = {}) {
  auto r = parse_expression(source, options);
  return r.ok() ? "<parsed>" : r.error().display();
}

inline std::string printed(const std::string& source) {
  Tree t = parse_ok(source);
  if (!t.root()) return "<no tree>";
  auto p = print_expression(t, *t.root());
  return p.ok() ? p.value() : "<print error: " + p.error().message + ">";
}

inline std::string comparable(const std::string& source) {
  Tree t = parse_ok(source);
  if (!t.root()) return "<no tree>";
  auto c = comparable_form(t, *t.root());
  return c.ok() ? c.value() : "<error>";
}

}  // namespace velto::pysyntax::testing
