#pragma once
// Parser of ECMAScript 2024 modules (strict mode, top-level await, imports and exports; no JSX,
// no TypeScript). One call builds one tree in its own arena and collects the early errors; a
// grammar error ends the parse, so a tree with errors may be incomplete.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "jssyntax/ast.hpp"
#include "support/depth_guard.hpp"
#include "support/result.hpp"

namespace velto::jssyntax {

struct SyntaxError {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string message;
};

struct ParseOptions {
  // Nesting limit of statements, expressions and patterns; beyond it the parse fails with
  // an ordinary error.
  uint32_t max_depth = support::kDefaultMaxDepth;
};

// Identifier names and string values without escapes point into the source text, so the text
// must outlive the tree; decoded values live in the arena.
struct Tree {
  std::unique_ptr<Arena> arena;
  const Node* program = nullptr;  // never null, even after a grammar error
  std::string_view source;        // the parsed text (borrowed)
  std::vector<SyntaxError> errors;
  bool ok() const { return errors.empty(); }
};

// Refusal of the input itself (the text is longer than 32-bit offsets can address).
struct InputError {
  std::string message;
};

support::Result<Tree, InputError> parse_module(std::string_view source,
                                               const ParseOptions& options = {});

}  // namespace velto::jssyntax
