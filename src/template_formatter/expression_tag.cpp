#include "template_formatter/expression_tag.hpp"

#include "template_formatter/positions.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

std::string layout_expression_tag(std::string_view formatted, uint32_t indent,
                                  std::string_view newline, bool force_block) {
  if (!force_block && !has_line_break(formatted))
    return "{{ " + std::string(trim_html_space(formatted)) + " }}";
  std::string storage;
  std::string_view text = normalize_newlines(formatted, storage);
  // Lines as a line iterator reads them: a final line break ends the last line and opens
  // no empty one.
  if (text.ends_with('\n')) text.remove_suffix(1);
  const std::string prefix(indent + 2, ' ');
  std::string out = "{{";
  out.reserve(formatted.size() + 8 + indent);
  size_t start = 0;
  while (true) {
    const size_t end = text.find('\n', start);
    out += newline;
    out += prefix;
    out += text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  out += newline;
  out.append(indent, ' ');
  out += "}}";
  return out;
}

}  // namespace velto::template_formatter
