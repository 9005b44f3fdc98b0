#pragma once
// What every target shares: the bytes as text, taken only when they are valid UTF-8, since
// the binding layer hands the core nothing else.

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

}  // namespace velto::fuzz
