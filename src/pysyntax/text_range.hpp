#pragma once
// Byte ranges into the parsed text, and the parse error value.

#include <cstdint>
#include <string>

#include "support/byte_range.hpp"

namespace velto::pysyntax {

using TextRange = support::ByteRange;

struct ParseError {
  std::string message;  // a description that never quotes the source
  TextRange range;
  // "{message} at byte range {start}..{end}"
  std::string display() const {
    return message + " at byte range " + std::to_string(range.start) + ".." +
           std::to_string(range.end);
  }
};

}  // namespace velto::pysyntax
