#pragma once
// What every target shares: the bytes as text, taken only when they are valid UTF-8, since
// the binding layer hands the core nothing else; and the check that an i18n result is no
// broken invariant.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "support/utf8.hpp"

namespace velto::fuzz {

inline std::optional<std::string_view> text_input(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!support::is_valid_utf8(text)) return std::nullopt;
  return text;
}

// A broken invariant of the i18n libraries comes back as a diagnostic marked broken_invariant
// rather than as an exception; for a fuzz target it is a crash all the same.
template <class R>
const R& no_broken_invariant(const R& result) {
  if (!result.ok() && result.error().broken_invariant) __builtin_trap();
  return result;
}

}  // namespace velto::fuzz
