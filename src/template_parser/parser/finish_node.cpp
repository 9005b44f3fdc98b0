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
                        std::vector<ast::StaticNamedSlot>&& slots, size_t held,
                        std::vector<OpenElement>& open, ast::Template& root,
                        std::vector<ast::TemplateElement>& elements,
                        std::vector<ast::Comment>& comments, const ParseContext& ctx) {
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
  const auto& own = node_comments(node);
  comments.insert(comments.end(), own.begin() + static_cast<ptrdiff_t>(held), own.end());
  elements.push_back(std::move(element));
  return support::Unit{};
}

ast::List<ast::TemplateElement> take_elements(std::vector<ast::TemplateElement>& elements,
                                              size_t first) {
  const auto from = elements.begin() + static_cast<ptrdiff_t>(first);
  ast::List<ast::TemplateElement> out(std::make_move_iterator(from),
                                      std::make_move_iterator(elements.end()));
  elements.erase(from, elements.end());
  return out;
}

}  // namespace velto::template_parser::parser
