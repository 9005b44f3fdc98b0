#pragma once
// Splits Python expression source into tokens, f-strings and t-strings included (their
// literal text, replacement fields and format specs come out as separate tokens, as
// in Python 3.12 and later).

#include <string_view>
#include <vector>

#include "pysyntax/tokens.hpp"
#include "support/result.hpp"

namespace velto::pysyntax {

// Every token including comments and non-logical newlines, ending with ENDMARKER.
support::Result<std::vector<Token>, ParseError> tokenize(std::string_view source);
// The same into `storage` (cleared first, its capacity kept); without capacity, into the
// storage the thread's last tree left.
support::Result<std::vector<Token>, ParseError> tokenize(std::string_view source,
                                                         std::vector<Token>&& storage);

// True when the code point may start / continue an identifier (XID_Start plus "_",
// XID_Continue).
bool is_identifier_start(char32_t cp);
bool is_identifier_continue(char32_t cp);

}  // namespace velto::pysyntax
