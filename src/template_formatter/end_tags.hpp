#pragma once
// Comments inside end tags (`</div {# note #} >`): their association with the end tag, and
// the protection of the stretches of the tag that lie in a disabled scope. An end tag starts
// with the state at the end of its element's body; changes inside it stay inside it.

#include <cstdint>
#include <vector>

#include "template_formatter/errors.hpp"
#include "template_formatter/source_model.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace ast = template_parser::ast;

// Associates each comment of the end tag with placement EndTag, the end tag token as owner
// and its name as anchor (both moved by `base`). The first failure is returned.
FormatStatus register_end_tag_comments(SourceModel& model, const ast::HtmlEndTag& end_tag,
                                       uint32_t base);

// Appends (closed) the stretches from the end of the name to the final `>` that lie in a
// disabled state: the gaps between comments, and the ordinary comments, while disabled.
// Directives are read with `read_directive`; "fmt: skip" fails with "'fmt: skip' inside an
// end tag has no formatting target" (kind Suppression, range = the comment). The ranges
// appended before a failure stay in the list.
FormatStatus protect_end_tag_ranges(const ast::HtmlEndTag& end_tag, uint32_t base, bool enabled,
                                    std::vector<ProtectedRange>& protected_ranges);

}  // namespace velto::template_formatter
