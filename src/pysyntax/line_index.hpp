#pragma once
// Line index of Python source: "\n", "\r\n" and a lone "\r" each end a line; columns count
// characters, both 1-based.

#include <string_view>

#include "support/line_index.hpp"

namespace velto::pysyntax {

inline support::LineIndex make_line_index(std::string_view text) {
  return support::LineIndex(text, support::LineBreaks::Universal);
}

}  // namespace velto::pysyntax
