#pragma once
// Hand-over of a finished element to the body that encloses it.

#include <vector>

#include "template_parser/parser/context.hpp"
#include "template_parser/parser/tags.hpp"
#include "template_parser/rules/check_error.hpp"

namespace velto::template_parser::parser {

// One entry of the tree builder's stack of open elements.
struct OpenElement {
  StartTag start;  // the start tag with what it introduces and its slots
  ast::Template body;  // its elements wait on the builder's element stack until it closes
  size_t first_element = 0;  // where its elements begin on that stack
  size_t first_comment = 0;  // where its comments begin on the builder's comment stack
  bool holds_fill = false;  // a `<y-fill>` is among the body's elements
  // ... or inside the body of a control-flow tag among them, at any depth
  bool fills_within = false;
};

// A tag check's failure as a parse error at its span.
inline TemplateParseError checked_error(rules::CheckError e, const ParseContext& ctx) {
  return error_at_absolute(std::move(e.message), e.start, e.end, ctx);
}

// Every finished element passes here: the tag-level checks run on it, then it joins the body
// of the innermost open element (or the root body) with its static slots, comments and used
// variables. The elements of all open bodies wait on `elements`, innermost last (the root's
// first), so that each body gets its list in one exact allocation when it closes; so do the
// comments their lists take, on `comments`, where the first `held` comments of the node (its
// body's) already stand. On failure nothing is changed.
// `body_has_fills` tells whether the node's body holds fills, directly or inside control-flow
// tags (what OpenElement::fills_within records); false for a node without a body.
// `element` holds the node, in the box it keeps in the tree.
ParseStatus finish_node(ast::TemplateElement&& element, bool body_has_fills,
                        std::vector<ast::StaticNamedSlot>&& slots, size_t held,
                        std::vector<OpenElement>& open, ast::Template& root,
                        std::vector<ast::TemplateElement>& elements,
                        std::vector<ast::Comment>& comments, const ParseContext& ctx);

// The elements of `elements` from `first` on, moved into a list of their own (of their exact
// size) and taken off.
ast::List<ast::TemplateElement> take_elements(std::vector<ast::TemplateElement>& elements,
                                                size_t first);

}  // namespace velto::template_parser::parser
