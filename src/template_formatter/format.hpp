#pragma once
// The formatter's entry for whole templates. Formatting is a pure function of the text: no
// options, no state between calls. Every call formats twice and accepts the result only
// when both runs agree, the output keeps the layout contract (structure and comments),
// reparses, keeps the comment inventory, the protected bytes and the verbatim bodies,
// formatting it again changes nothing, and a browser builds the same DOM from it as from the
// input (dom_check.hpp). A refusal is a FormatError; the input is never changed partly.

#include <string>
#include <string_view>

#include "template_formatter/errors.hpp"
#include "template_formatter/source_model.hpp"

namespace velto::template_formatter {

// The result of the pass loop: the formatted text, and the model of the input as the first
// pass built it (before any edit).
struct PassOutput {
  std::string text;
  SourceModel model;
  size_t passes = 0;  // the passes that changed the text
};

// Parses, builds the model, applies its edits and repeats until the text stops changing,
// at most (wrap groups + line breaks + replacements of the first model + 2) passes.
FormatResult<PassOutput> run_format_passes(std::string_view text);

FormatResult<std::string> format_and_verify(std::string_view text);

}  // namespace velto::template_formatter
