#pragma once
// Attribute values that are code: Python expressions (attributes of kind Expression and
// `#y-key`), loop clauses (`y-for` on any tag, `each` on `<y-for>`) and `<y-fill>` data
// bindings. Each is formatted and becomes an edit of the text between its quotes; quotes,
// keys and the spacing between attributes belong to the start tag's layout. A value that
// cannot be written back safely is left as it is; one the Python formatter would change in
// meaning fails the format.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "template_formatter/edits.hpp"
#include "template_formatter/errors.hpp"
#include "template_formatter/python_expression.hpp"
#include "template_formatter/source_model.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace ast = template_parser::ast;

struct ValueEdit : ByteRange {  // the inner value in the document
  std::string text;
};

// `document` is the complete text, `base` the position of the parsed text in it, `indent`
// the element's column, `newline` the document's line break (template_newline). Values whose
// inner range overlaps a protected range are skipped.
// Loop-clause errors (kind Verification, no range):
//   "Velto accepted a y-for clause that the formatter provider rejected: {}"
//   "Python expression provider returned an invalid y-for wrapper: {}"
//   "Python provider removed the y-for keyword", "Python provider removed the y-for close",
//   "Python provider returned invalid y-for token ranges",
//   "Python expression provider returned an invalid y-for clause: {}",
//   "Python expression provider changed the y-for syntax tree",
//   "Python expression provider changed y-for comments"
FormatResult<std::vector<ValueEdit>> format_attribute_values(
    std::string_view document, uint32_t base, const ast::HtmlStartTag& tag, uint32_t indent,
    std::string_view newline, const ProtectedIndex& protected_ranges, PythonFormatCache& cache);

}  // namespace velto::template_formatter
