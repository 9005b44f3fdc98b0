#pragma once
// Parses one Python expression (Python 3.14, single-expression mode: the input of `eval`).

#include <cstdint>
#include <string>
#include <string_view>

#include "pysyntax/ast.hpp"
#include "support/result.hpp"

namespace velto::pysyntax {

struct ParseOptions {
  // Nesting limit of the recursive descent; deeper input is an ordinary parse error.
  uint32_t max_depth = 200;
  // Height limit of the finished tree (long attribute chains nest without recursion in the
  // parser, but every pass over the tree recurses). The links of a chain of one binary
  // operator level count once: passes walk them in a loop (walk.hpp). Leaves room for passes
  // that wrap nodes, under support::kDefaultMaxDepth.
  uint32_t max_height = 400;
};

// The tree owns a copy of `source`; every range in it is a byte range into that copy.
support::Result<Tree, ParseError> parse_expression(std::string_view source,
                                                   const ParseOptions& options = {});
// The same, the tree taking `source` over instead of a copy.
support::Result<Tree, ParseError> parse_owned_expression(std::string&& source,
                                                   const ParseOptions& options = {});
// The same into `tree`, a tree made from the source that holds no nodes yet; on failure the
// tree is not to be used. Saves moving the tree out through the results of several callers.
support::Result<support::Unit, ParseError> parse_into(Tree& tree, const ParseOptions& options = {});

}  // namespace velto::pysyntax
