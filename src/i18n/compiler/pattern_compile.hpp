#pragma once
// Compilation of one authored Fluent pattern into the compiled Fluent text of a bundle:
// references become internal ids, variables go through VELTO_TEXT / SLOT, NUMBER and
// DATETIME keep a literal profile, numeric selects become VELTO_PLURAL with canonical exact
// keys. Every operation carries its authored range and its range in the compiled text.
//
// Contract
// - The output is the pattern text of one entry "id = text\n". A pattern holding a line
//   break is written in block form: "\n" and an indent before its first line and every
//   following non-blank line (4 spaces for message values, 8 for variant values), so the
//   load-time parse gives back the same text and no line can start an entry, attribute or
//   variant. Operation ranges are relative to the pattern text, indentation included.
// - Variants are written one per line: "\n    " ["*"] "[" key "] " value, then a final "\n".
// - The first failure ends the compile; located diagnostics carry the entry's path and the
//   output's message id.
// - Nesting is bounded (the parser already refuses deeper trees); excess is an invariant
//   failure.

#include "i18n/compiler/stages.hpp"

#include <string_view>

namespace velto::i18n::compiler {

struct MessageCompileContext {
  StringMap contract;  // variable name -> source type name
};

// True when `text` (one text element) can be written into compiled text as it stands: no
// brace, no line break except a final one, and, when it starts a line, no "[", "*" or "."
// first. Authored trees always pass; link units are checked with it on read.
bool text_element_is_safe(std::string_view text, bool starts_line);

// A profile holds only ASCII letters, digits, "-" and "_".
bool has_invalid_profile_char(std::string_view text);

}  // namespace velto::i18n::compiler
