#pragma once
// Byte ranges into the parsed text, and the parse error value.

#include <cstdint>
#include <string>

namespace velto::pysyntax {

struct TextRange {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t length() const { return end - start; }
  bool operator==(const TextRange&) const = default;
};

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
