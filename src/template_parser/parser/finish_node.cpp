/*
 * Hands each finished element to the body of the innermost open element, or to the root body.
 * finish_node runs the tag checks, sets the parent's fill flags, and appends the element, its
 * static slots and its comments to BodyStacks. When a body closes, take_elements and the copy
 * functions cut that body's share from the stacks, starting at the body's first index. Elements
 * leave the stack, but comments and slots stay, so every enclosing body lists them again.
 */
#include "template_parser/parser/finish_node.hpp"

#include <algorithm>
#include <utility>

#include "template_parser/parser/tree_access.hpp"
#include "template_parser/rules/control_flow.hpp"
#include "template_parser/rules/node_validation.hpp"

namespace velto::template_parser::parser {

namespace {

// The static slot a `<y-slot>` defines, if its name is known when parsing: the last of
// `y-name`, `y-bind` and `name` decides; none of them means the default slot.
std::optional<ast::StaticNamedSlot> static_slot_of(const ast::HtmlStartTag& tag) {
  std::optional<ast::StaticNamedSlot> slot;
  const ast::HtmlAttr* name_attr = nullptr;
  bool dynamic = false;
  // Walks back from the last attribute, so the last of them decides. For example, `name="a"
  // y-bind=...` gives no static slot, while `y-bind=... name="a"` gives slot a.
  for (auto it = tag.attrs.rbegin(); it != tag.attrs.rend(); ++it) {
    const auto& key = it->key.content;
    if (key == "y-name" || key == "y-bind") {
      dynamic = true;
      break;
    }
    if (key == "name") {
      name_attr = &*it;
      break;
    }
  }
  if (dynamic) return slot;
  ast::StaticNamedSlot s;
  if (name_attr) {
    // A `name` attribute without a value yields no static slot.
    if (!name_attr->inner_value) return slot;
    s.token = *name_attr->inner_value;
  } else {
    s.token = tag.token;
    s.token.content = "default";
  }
  s.required = false;
  // required is decided the same way: a last `required` makes it true, a last `y-required` or
  // `y-bind` leaves it unknown (nullopt), and none of them leaves it false.
  for (auto it = tag.attrs.rbegin(); it != tag.attrs.rend(); ++it) {
    const auto& key = it->key.content;
    if (key == "required") {
      s.required = true;
      break;
    }
    if (key == "y-required" || key == "y-bind") {
      s.required = std::nullopt;
      break;
    }
  }
  slot = std::move(s);
  return slot;
}

}  // namespace

ParseStatus finish_node(ast::TemplateElement&& element, bool body_has_fills,
                        std::vector<ast::StaticNamedSlot>&& slots,
                        std::vector<OpenElement>& open, BodyStacks& stacks,
                        const ParseContext& ctx) {
  ast::Node& node = *ast::node_if(element);
  const rules::OpenTagNames open_names{
      open.data(), open.size(), [](const void* items, size_t i) -> std::string_view {
        return static_cast<const OpenElement*>(items)[i].start.tag.name.content;
      }};
  // A fill never stands in a root body: it needs a component around it.
  const size_t first = open.empty() ? 0 : open.back().first_element;
  const rules::NodePlace place{open_names,
                               std::span<const ast::TemplateElement>(stacks.elements).subspan(first),
                               !open.empty() && open.back().holds_fill, body_has_fills};
  // Validation runs before open or stacks are touched, so a failure leaves both unchanged.
  auto checked = rules::validate_finished_node(node, place, *ctx.tag_rules);
  if (!checked) return fail(checked_error(std::move(checked).error(), ctx));
  if (node_end_tag(node)) set_contains_fills(node, *checked);  // a node with a body
  const ast::HtmlStartTag& tag = node_start_tag(node);
  if (!open.empty()) {
    OpenElement& parent = open.back();
    // A `y-fill` marks its parent as holding a fill directly. A control-flow tag marks only fills
    // within, and only when its check result is true.
    if (tag.name.content == "y-fill") {
      parent.holds_fill = true;
      parent.fills_within = true;
    } else if (*checked && rules::is_control_flow_tag(tag.name.content)) {
      parent.fills_within = true;
    }
  }
  // The enclosing body lists the node's own slots before its body's, which stand on the
  // stack already: the own ones go in front of them.
  const ast::Template* body = node_body(std::as_const(node));
  const size_t body_slots = body ? body->slots.size() : 0;
  // Worked case: slots [A, B1, B2], where B1 and B2 belong to the body, give body_slots 2 and
  // own_slots 1. A static slot s and a passed slot X make [A, B1, B2, s, X], and the rotate turns
  // this into [A, s, X, B1, B2].
  const size_t own_slots = stacks.slots.size() - body_slots;
  if (tag.name.content == "y-slot") {
    if (auto slot = static_slot_of(tag)) stacks.slots.push_back(std::move(*slot));
  }
  stacks.slots.insert(stacks.slots.end(), std::make_move_iterator(slots.begin()),
                      std::make_move_iterator(slots.end()));
  if (body_slots != 0) {
    const auto at = stacks.slots.begin() + static_cast<ptrdiff_t>(own_slots);
    std::rotate(at, at + static_cast<ptrdiff_t>(body_slots), stacks.slots.end());
  }
  // So do the body's comments, but the node's list begins with them.
  const auto& own = node_comments(node);
  // node_comments begins with the body's comments, which are already on the stack. If the body has
  // 2 and the node lists 5, only the last 3 are appended.
  const size_t body_comments = body ? body->comments.size() : 0;
  stacks.comments.insert(stacks.comments.end(),
                         own.begin() + static_cast<ptrdiff_t>(body_comments), own.end());
  stacks.elements.push_back(std::move(element));
  return support::Unit{};
}

ast::List<ast::TemplateElement> take_elements(BodyStacks& stacks, size_t first) {
  auto& elements = stacks.elements;
  const auto from = elements.begin() + static_cast<ptrdiff_t>(first);
  ast::List<ast::TemplateElement> out(std::make_move_iterator(from),
                                      std::make_move_iterator(elements.end()));
  // The moved-from tail is erased so that the next body's first index lines up with the stack
  // again.
  elements.erase(from, elements.end());
  return out;
}

// This copies rather than removes, because the enclosing bodies still need these entries.
ast::List<ast::Comment> copy_comments(const BodyStacks& stacks, size_t first) {
  return ast::List<ast::Comment>(stacks.comments.begin() + static_cast<ptrdiff_t>(first),
                                 stacks.comments.end());
}

ast::List<ast::StaticNamedSlot> copy_slots(const BodyStacks& stacks, size_t first) {
  return ast::List<ast::StaticNamedSlot>(stacks.slots.begin() + static_cast<ptrdiff_t>(first),
                                         stacks.slots.end());
}

}  // namespace velto::template_parser::parser
