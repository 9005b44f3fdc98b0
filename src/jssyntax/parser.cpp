// parse_module, the parser's entry: input checks, the tree's arena and the error order. The
// parse functions live in parser_*.cpp, one file per concern, over parser_internal.hpp.

#include "jssyntax/parser.hpp"

#include <algorithm>
#include <memory>

#include "jssyntax/parser_internal.hpp"
#include "support/utf8.hpp"

namespace velto::jssyntax {

support::Result<Tree, InputError> parse_module(std::string_view source, const ParseOptions& options) {
  if (!support::fits_offsets(source))
    return support::make_err(InputError{"source text is longer than 4294967295 bytes"});
  Tree tree;
  tree.arena = std::make_unique<Arena>();
  tree.source = source;
  detail::Parser p(source, *tree.arena, tree.errors, options);
  tree.program = p.parse_program();
  std::stable_sort(tree.errors.begin(), tree.errors.end(),
                   [](const SyntaxError& x, const SyntaxError& y) { return x.start < y.start; });
  return tree;
}

}  // namespace velto::jssyntax
