#pragma once
// Writing a `{{ }}` expression tag around an already formatted Python expression.

#include <cstdint>
#include <string>
#include <string_view>

namespace velto::template_formatter {

// `formatted` is the formatted expression, `indent` the column of the line holding the tag,
// `newline` the template's line break, `force_block` true when the tag as written spans
// lines. One line, "{{ " + trimmed text + " }}", unless `force_block` or the text holds a
// line break; then the block form: "{{", newline, each line of the text (line breaks
// normalised) after indent + 2 spaces, joined by newline, newline, indent spaces, "}}".
std::string layout_expression_tag(std::string_view formatted, uint32_t indent,
                                  std::string_view newline, bool force_block);

}  // namespace velto::template_formatter
