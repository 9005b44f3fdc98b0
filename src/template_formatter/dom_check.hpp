#pragma once
// The browser's view of a formatting: an HTML5 tree builder reads the input and the output as
// a browser reads the pages they render, and the two DOMs must be the same. The formatter
// plans its white space from the template's own tree; where HTML's tree construction nests
// the elements otherwise (a block that closes a `p` and the formatting elements inside it, a
// `/>` on a non-void element, table parts outside a table), new white space can move
// elements in the DOM.
//
// The page as a browser reads it: a `y-…` tag is an unknown element, a `{{ … }}` one neutral
// text character, a `{# … #}` nothing (one blank inside a tag), and an attribute value that
// the formatter lays out as code or as a nested template one neutral value. The DOMs are
// compared in a canonical form: text of only white space is dropped, other text has its runs
// of white space collapsed to one blank, except inside pre, textarea and listing, where it is
// kept exactly; script and style text is left out (the embedded formatters rewrite it, under
// checks of their own); comments are left out; elements and their attributes are compared in
// order.

#include <string_view>

#include "template_formatter/errors.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace ast = template_parser::ast;

// Succeeds when the DOMs of `before` and `after` agree; else a Verification error whose
// range is that of the first element of `before` whose place in the DOM differs:
//   "formatted template moves the formatting element <{name}> in the browser DOM: a block
//    closes it and the HTML parser re-opens it around the new white space"
//   "formatted template moves <{name}> in the browser DOM: it is written self-closed, but
//    <{name}> is not a void element, so the HTML parser keeps it open"
//   "formatted template changes the browser DOM at <{name}>"
//   "formatted template changes the browser DOM" (no range: a difference outside elements)
// A page nested deeper than the check reads (about a thousand open elements) is refused with
// "template nests too deeply for the browser DOM check", one whose DOM outgrows several
// hundred bytes a byte of text with "template is too large for the browser DOM check" (both
// kind Verification, no range).
// Nothing recurses: any nesting depth is fine.
FormatStatus check_browser_dom(std::string_view before, const ast::Template& before_tree, std::string_view after,
                               const ast::Template& after_tree);

// Whether the template holds an element whose place in the DOM new white space can change:
// one that tree construction closes or re-opens implicitly, moves out of a table, or reads
// otherwise than the template (`/>` on a non-void element, markup the template keeps as
// text). False means that the check above would succeed for any formatting of the template
// that keeps its tree and adds or removes only white space between its items.
bool may_differ_in_browser(const ast::Template& tree);

}  // namespace velto::template_formatter
