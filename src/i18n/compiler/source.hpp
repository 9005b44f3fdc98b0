#pragma once
// Source slices (the string type of the Fluent syntax trees, fluent/source_slice.hpp), the
// checked view of a slice's text, string maps and the compiler's internal invariant failure.
//
// Contract
// - A broken invariant (a slice or offset off a character boundary, a parser failure without
//   an error) is no input error: invariant_failure throws std::logic_error, which the binding
//   layer's entry guard raises as its internal-error exception (and which poisons a held
//   compiler state, state.hpp).
// - new_source_slice copies once; every later cut shares that copy.

#include "fluent/source_slice.hpp"
#include "support/json.hpp"

#include <map>
#include <string>
#include <string_view>

namespace velto::i18n::compiler {

using fluent::SourceSlice;

[[noreturn]] void invariant_failure(std::string message);

// A slice over a new shared copy of `text`: start 0, end = its length, base 0. `text` must fit
// in 32-bit offsets (callers refuse larger sources first; otherwise an invariant failure).
SourceSlice new_source_slice(std::string_view text);

// The slice's text after checking base <= start <= end <= base + length and that start and
// end fall on character boundaries of the shared text (invariant failure otherwise).
std::string_view source_text(const SourceSlice& slice);

// Ordered text -> text map, ascending byte order of the key.
using StringMap = std::map<std::string, std::string>;

// Writes the map as {"key":"value",...} at the writer's position ({} when empty). Failures are
// the writer's (test writer.ok()).
void write_string_map_entries(const StringMap& map, support::json::Writer& writer);

}  // namespace velto::i18n::compiler
