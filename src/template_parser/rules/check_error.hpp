#pragma once
// The failure of a tag check: a message attached to a span of the complete template text.
// The parser turns it into its positioned parse error (or an unpositioned one when the span
// cannot be placed in the source).

#include <cstdint>
#include <string>

#include "support/result.hpp"
#include "template_parser/ast/syntax_tree.hpp"

namespace velto::template_parser::rules {

struct CheckError {
  std::string message;
  uint32_t start = 0;  // absolute UTF-8 byte offsets, end exclusive
  uint32_t end = 0;
};

using CheckStatus = support::Result<support::Unit, CheckError>;

// Checks run on the parser's own tokens, whose offsets always fit in 32 bits.
inline support::Err<CheckError> check_failed(std::string message, const ast::Token& at) {
  return support::make_err(CheckError{std::move(message), static_cast<uint32_t>(at.start_index()),
                                      static_cast<uint32_t>(at.end_index())});
}

inline CheckStatus check_passed() { return support::Unit{}; }

}  // namespace velto::template_parser::rules
