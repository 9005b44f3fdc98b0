#pragma once
// The state of a strict parse result, shared by number and temporal parsing. Written in
// JSON as the words "valid", "incomplete", "invalid" and "ambiguous".

#include <cstdint>
#include <string_view>

namespace velto::i18n {

enum class ParseState : uint8_t { Valid, Incomplete, Invalid, Ambiguous };

constexpr std::string_view word(ParseState state) {
  switch (state) {
    case ParseState::Valid: return "valid";
    case ParseState::Incomplete: return "incomplete";
    case ParseState::Invalid: return "invalid";
    case ParseState::Ambiguous: return "ambiguous";
  }
  return "invalid";
}

}  // namespace velto::i18n
