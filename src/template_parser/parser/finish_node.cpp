#include "template_parser/parser/finish_node.hpp"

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
    if (!name_attr->inner_value) return slot;
    s.token = *name_attr->inner_value;
  } else {
    s.token = tag.token;
    s.token.content = "default";
  }
  s.required = false;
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
                        std::vector<OpenElement>& open, ast::Template& root,
                        std::vector<ast::TemplateElement>& elements, const ParseContext& ctx) {
  ast::Node& node = *ast::node_if(element);
  ast::Template& target = open.empty() ? root : open.back().body;
  const rules::OpenTagNames open_names{
      open.data(), open.size(), [](const void* items, size_t i) -> std::string_view {
        return static_cast<const OpenElement*>(items)[i].start.tag.name.content;
      }};
  // A fill never stands in a root body: it needs a component around it.
  const size_t first = open.empty() ? 0 : open.back().first_element;
  const rules::NodePlace place{open_names,
                               std::span<const ast::TemplateElement>(elements).subspan(first),
                               !open.empty() && open.back().holds_fill, body_has_fills};
  auto checked = rules::validate_finished_node(node, place, *ctx.tag_rules);
  if (!checked) return fail(checked_error(std::move(checked).error(), ctx));
  if (node_end_tag(node)) set_contains_fills(node, *checked);  // a node with a body
  const ast::HtmlStartTag& tag = node_start_tag(node);
  if (!open.empty()) {
    OpenElement& parent = open.back();
    if (tag.name.content == "y-fill") {
      parent.holds_fill = true;
      parent.fills_within = true;
    } else if (*checked && rules::is_control_flow_tag(tag.name.content)) {
      parent.fills_within = true;
    }
  }
  if (tag.name.content == "y-slot") {
    if (auto slot = static_slot_of(tag)) target.slots.push_back(std::move(*slot));
  }
  target.slots.insert(target.slots.end(), std::make_move_iterator(slots.begin()),
                      std::make_move_iterator(slots.end()));
  if (const ast::Template* body = node_body(std::as_const(node))) {
    target.slots.insert(target.slots.end(), body->slots.begin(), body->slots.end());
  }
  const auto& comments = node_comments(node);
  target.comments.insert(target.comments.end(), comments.begin(), comments.end());
  elements.push_back(std::move(element));
  return support::Unit{};
}

std::vector<ast::TemplateElement> take_elements(std::vector<ast::TemplateElement>& elements,
                                                size_t first) {
  // Elements that are the whole stack (the root's, at the end) take the stack itself when it
  // holds little spare room, instead of a copy.
  if (first == 0 && elements.capacity() - elements.size() <= elements.size() / 4 + 4)
    return std::exchange(elements, {});
  std::vector<ast::TemplateElement> out;
  out.reserve(elements.size() - first);
  out.insert(out.end(), std::make_move_iterator(elements.begin() + static_cast<ptrdiff_t>(first)),
             std::make_move_iterator(elements.end()));
  elements.resize(first);
  return out;
}

}  // namespace velto::template_parser::parser
