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
  // Where its elements, comments and slots begin on the builder's BodyStacks.
  size_t first_element = 0;
  size_t first_comment = 0;
  size_t first_slot = 0;
  bool holds_fill = false;  // a `<y-fill>` is among the body's elements
  // ... or inside the body of a control-flow tag among them, at any depth
  bool fills_within = false;
};

// What the root body and every open body gather until they close, innermost body last, so
// that each body makes each of its lists once, at its final size: its elements, and the
// comments and static slots its lists take. A body lists those of every depth, so a closed
// body's comments and slots stay here for its ancestors' lists (as copies in its own).
struct BodyStacks {
  std::vector<ast::TemplateElement> elements;
  std::vector<ast::Comment> comments;
  std::vector<ast::StaticNamedSlot> slots;
};

// A tag check's failure as a parse error at its span.
inline TemplateParseError checked_error(rules::CheckError e, const ParseContext& ctx) {
  return error_at_absolute(std::move(e.message), e.start, e.end, ctx);
}

// Every finished element passes here: the tag-level checks run on it, then it joins the body
// of the innermost open element (or the root body) with its static slots, comments and used
// variables, all of which it adds to `stacks`. A node with a body finds its body's comments
// and slots there already (its lists are copies of them). On failure nothing is changed.
// `body_has_fills` tells whether the node's body holds fills, directly or inside control-flow
// tags (what OpenElement::fills_within records); false for a node without a body.
// `element` holds the node, in the box it keeps in the tree.
ParseStatus finish_node(ast::TemplateElement&& element, bool body_has_fills,
                        std::vector<ast::StaticNamedSlot>&& slots,
                        std::vector<OpenElement>& open, BodyStacks& stacks,
                        const ParseContext& ctx);

// The elements of `stacks` from `first` on, moved into a list of their own (of their exact
// size) and taken off.
ast::List<ast::TemplateElement> take_elements(BodyStacks& stacks, size_t first);
// The comments (slots) of `stacks` from `first` on, copied into a list of their exact size:
// they stay, as the enclosing bodies list them too.
ast::List<ast::Comment> copy_comments(const BodyStacks& stacks, size_t first);
ast::List<ast::StaticNamedSlot> copy_slots(const BodyStacks& stacks, size_t first);

}  // namespace velto::template_parser::parser
