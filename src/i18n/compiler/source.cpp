/*
 * Throws invariant failures and builds their diagnostic, copies source text into a slice after the
 * 32-bit check, checks a slice's range and boundaries before viewing it, and writes string maps as
 * JSON objects.
 */
#include "i18n/compiler/source.hpp"

#include "support/utf8.hpp"

namespace velto::i18n::compiler {

void invariant_failure(std::string message) { throw InvariantFailure(std::move(message)); }

format::I18nDiagnostic broken_invariant_diagnostic(std::string message) {
  format::I18nDiagnostic d;
  d.message = std::move(message);
  d.broken_invariant = true;
  return d;
}

SourceSlice new_source_slice(std::string_view text) {
  if (!support::fits_offsets(text)) invariant_failure("source text exceeds 32-bit offsets");
  return SourceSlice::copy_of(text);
}

std::string_view source_text(const SourceSlice& slice) {
  const auto& shared = slice.shared_text();
  // Without shared text the length is 0, so only base == start == end passes; from and to are then
  // 0 and the empty view is returned.
  size_t length = shared ? shared->size() : 0;
  if (slice.base() > slice.start() || slice.start() > slice.end() ||
      static_cast<uint64_t>(slice.end()) > static_cast<uint64_t>(slice.base()) + length) {
    invariant_failure("source slice range is out of bounds");
  }
  size_t from = slice.start() - slice.base();
  size_t to = slice.end() - slice.base();
  auto boundary = [&](size_t at) {
    // Position 0 and the end count as boundaries without reading a byte; a UTF-8 continuation byte
    // at a cut would split a character.
    return at == 0 || at == length || !support::is_utf8_continuation(static_cast<unsigned char>((*shared)[at]));
  };
  if (!boundary(from) || !boundary(to)) invariant_failure("source slice is not on a character boundary");
  if (!shared) return {};
  return std::string_view(*shared).substr(from, to - from);
}

void write_string_map_entries(const StringMap& map, support::json::Writer& writer) {
  writer.begin_object();
  for (const auto& [key, value] : map) {
    writer.key(key);
    writer.string(value);
  }
  writer.end_object();
}

}  // namespace velto::i18n::compiler
