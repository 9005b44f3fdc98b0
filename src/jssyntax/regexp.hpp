#pragma once
// Early errors of regular expression literals: the flags and the pattern syntax (with the
// Unicode `u` and set `v` modes).

#include <cstdint>
#include <string_view>
#include <vector>

#include "jssyntax/parser.hpp"

namespace velto::jssyntax {

// Checks `flags` and `pattern` of a literal whose pattern starts at byte `pattern_start` of the
// source; appends at most one error for the pattern and one for the flags.
void validate_regexp(std::string_view pattern, std::string_view flags, uint32_t pattern_start,
                     std::vector<SyntaxError>& errors);

}  // namespace velto::jssyntax
