#pragma once
// Source slices (the string type of the Fluent syntax trees, fluent/source_slice.hpp), the
// checked view of a slice's text, string maps and the compiler's internal invariant failure.
//
// Contract
// - A broken invariant (a slice or offset off a character boundary, a parser failure without
//   an error) is no input error: invariant_failure throws InvariantFailure (a std::logic_error),
//   which unwinds to the entry of the compiler's or the catalog's face that was called (and
//   poisons a held compiler state on its way, state.hpp). There without_invariant_failures
//   turns it into a diagnostic with broken_invariant set and the failure's text as message,
//   which the binding raises as its internal-error exception: nothing throws out of the library.
// - new_source_slice copies once; every later cut shares that copy.

#include "fluent/source_slice.hpp"
#include "i18n/format/diagnostic.hpp"
#include "support/json.hpp"

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velto::i18n::compiler {

using fluent::SourceSlice;

class InvariantFailure : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

[[noreturn]] void invariant_failure(std::string message);

// The diagnostic of a broken invariant: no code of its own (""), `message`, broken_invariant set.
format::I18nDiagnostic broken_invariant_diagnostic(std::string message);

// Runs the body of a face entry (returning an I18nResult): an InvariantFailure thrown inside
// it comes back as broken_invariant_diagnostic(its text).
template <class F>
auto without_invariant_failures(F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const InvariantFailure& failure) {
    return support::make_err(broken_invariant_diagnostic(failure.what()));
  }
}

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
