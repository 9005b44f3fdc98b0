#pragma once
// The browser's view of a formatting: an HTML5 tree builder reads the input and the output as
// a browser reads the pages they render, where the template lands, and the two DOMs must be
// the same. The formatter plans its white space from the template's own tree; where HTML's
// tree construction nests the elements otherwise (a block that closes a `p` and the
// formatting elements inside it, a `/>` on a non-void element, table parts outside a table),
// new white space can move elements in the DOM.
//
// Where a template lands: one whose first element (past blank text, comments, `{{ … }}`, fills
// and slots; control-flow tags render as their bodies) is a table part is a fragment of the
// table, section, row or column group it belongs in; an `option` or `optgroup`, of a select;
// one that starts with a doctype or `<html>`, a document in the mode its doctype gives;
// anything else, of a body in no-quirks mode. The body of a fill, of a slot (its fallback) or
// of a component lands where the component puts it: one whose first element is a table part
// or an option is read by the same rule as a fragment of its own, and the page around it holds
// the element empty.
//
// The page as a browser reads it: a `y-…` tag is an unknown element (one written self-closed
// ends where it is written), a control-flow tag nothing, a `{{ … }}` either one neutral text
// character or nothing (both readings must keep the DOM), a `{# … #}` nothing (one blank
// inside a tag), and an attribute value that the formatter lays out as code or as a nested
// template one neutral value. The DOMs are compared in a canonical form: text of only white
// space is dropped, other text has its runs of white space collapsed to one blank and the
// blanks at its ends dropped, except where text renders as written (pre, textarea, listing,
// xmp, plaintext), where it is kept exactly; script and style text is left out (the embedded
// formatters rewrite it, under checks of their own); comments are left out; elements, and
// the attributes tree construction reads, are compared in order (the layout contract compares
// the others). A page that holds a noscript is read with scripting on and off: as markup (with
// scripting off) its DOM is compared like any other, as raw text (with scripting on) only where
// it ends.

#include <optional>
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
//   "formatted template changes the browser DOM" (with the range of the template's root item
//    where the difference starts, when no element holds it)
// A page nested deeper than the check reads (about a thousand open elements) is refused with
// "template nests too deeply for the browser DOM check", one whose DOMs held at once (a
// reading's input and output) outgrow 32 MiB and 512 bytes a byte of the template with
// "template is too large for the browser DOM check" (both kind Verification, no range).
// The output is parsed only where the input's DOM is not the template's own tree, and the
// empty reading of `{{ … }}` only where it may build other elements than the reading as text,
// in the input or in the output. Nothing recurses: any nesting depth is fine.
FormatStatus check_browser_dom(std::string_view before, const ast::Template& before_tree, std::string_view after,
                               const ast::Template& after_tree);

// The same comparison with the output always parsed in both readings, and the tests that let
// the check skip the output's parse and the empty reading (for tests: check_browser_dom uses
// them).
FormatStatus compare_browser_doms(std::string_view before, const ast::Template& before_tree, std::string_view after,
                                  const ast::Template& after_tree);
bool dom_is_the_templates_tree(std::string_view text, const ast::Template& tree);
bool empty_reading_builds_the_same_elements(std::string_view text, const ast::Template& tree);

// For tests of the bound: the largest count of the model of the tree builder over a page
// (text reading, no limit), and the depth of the DOM the builder made of it, for the page and
// scripting mode where the count comes closest to the depth.
struct BrowserDepths {
  size_t counted;
  size_t built;
};
std::optional<BrowserDepths> browser_depths(std::string_view text, const ast::Template& tree);

}  // namespace velto::template_formatter
