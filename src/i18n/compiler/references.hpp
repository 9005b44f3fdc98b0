#pragma once
// The walkers over one authored pattern that the reference graph follows: the public
// references (message and attribute keys), the private terms and the first use of a variable.
//
// Contract
// - Every walk is in document order and looks into placeables, nested placeables, the
//   selector and then every variant of a select, the positional and then the named arguments
//   of function calls and the arguments of term references. Repeats are kept.
// - They only read the pattern and cannot fail; their depth is that of the tree, which the
//   parser (and the link-unit reader) bound.

#include "fluent/ast.hpp"
#include "i18n/compiler/ranges.hpp"
#include "i18n/compiler/stages.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::compiler {

std::vector<CompileOutput> collect_message_references(const fluent::Pattern& pattern);
std::vector<std::string> collect_term_references(const fluent::Pattern& pattern);
// The range of the name (without "$") of the first reference to `name`.
std::optional<ByteRange> find_variable_span(const fluent::Pattern& pattern, std::string_view name);

// A pattern key ("id" or "id.attr") as an output.
CompileOutput output_from_key(std::string_view key);

}  // namespace velto::i18n::compiler
