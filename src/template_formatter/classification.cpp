#include "template_formatter/classification.hpp"

#include <algorithm>
#include <array>
#include <variant>

#include "html/elements.hpp"
#include "support/ascii.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

using support::ascii_iequals;

// Elements laid out on lines of their own: a layout set, not one of HTML's, so it keeps its own
// list. It holds the elements that close a p (the table's kClosesParagraph) but center,
// listing, plaintext and xmp, which the layout leaves inline, and adds on purpose the
// document's parts (html, head, body), the table's parts and script and style, whose bodies
// are code.
constexpr std::array<std::string_view, 50> kBlockElements = {
    "address", "article",  "aside",  "blockquote", "body",   "caption", "colgroup", "dd",
    "details", "dialog",   "dir",    "div",        "dl",     "dt",      "fieldset", "figcaption",
    "figure",  "footer",   "form",   "h1",         "h2",     "h3",      "h4",       "h5",
    "h6",      "head",     "header", "hgroup",     "hr",     "html",    "li",       "main",
    "menu",    "nav",      "ol",     "p",          "pre",    "script",  "search",   "section",
    "style",   "summary",  "table",  "tbody",      "td",     "tfoot",   "th",       "thead",
    "tr",      "ul"};

bool is_transparent_text(std::string_view text) {
  return is_html_blank(text) || (text.starts_with("<!--") && text.ends_with("-->"));
}

// The control kind of a node whose tag name is not a control tag: its first y-elif, y-else
// or y-if attribute, else its first y-empty or y-for attribute.
ControlTagKind control_attribute_kind(const ast::HtmlStartTag& tag) {
  for (const ast::HtmlAttr& attr : tag.attrs) {
    const std::string_view key = attr.key.content;
    if (key == "y-elif" || key == "y-else" || key == "y-if") return control_tag_kind(key);
  }
  for (const ast::HtmlAttr& attr : tag.attrs) {
    const std::string_view key = attr.key.content;
    if (key == "y-empty" || key == "y-for") return control_tag_kind(key);
  }
  return ControlTagKind::NotControl;
}

bool has_loop_attribute(const ast::HtmlStartTag& tag) {
  return std::any_of(tag.attrs.begin(), tag.attrs.end(), [](const ast::HtmlAttr& a) {
    return a.key.content == "y-empty" || a.key.content == "y-for";
  });
}

bool is_block_child(std::string_view name, std::optional<std::string_view> parent) {
  if (parent) {
    if (ascii_iequals(*parent, "select") &&
        (ascii_iequals(name, "optgroup") || ascii_iequals(name, "option")))
      return true;
    if (ascii_iequals(*parent, "optgroup") && ascii_iequals(name, "option")) return true;
  }
  return is_block_element_name(name);
}

// Pass 1 for one element, except the classes of a control tag with a body, which come from
// its children. Returns that body when the caller still has to classify it.
const ast::Template* classify_element(const ast::TemplateElement& element,
                                      std::optional<std::string_view> parent,
                                      BodyItemLayout& out) {
  out = BodyItemLayout{};
  if (ast::is_expr(element)) return nullptr;
  if (const auto* text = std::get_if<ast::Text>(&element.value)) {
    const std::string_view t = text->token.content;
    if (is_transparent_text(t)) {
      out.leading = LayoutClass::Transparent;
      out.trailing = LayoutClass::Block;
    } else if (!parent && t.size() > 1 && (t.starts_with("<!") || t.starts_with("<?")) &&
               t.ends_with(">")) {
      out.leading = out.trailing = LayoutClass::Block;
    }
    return nullptr;
  }
  const auto& node = ast::as_node(element);
  const ast::HtmlStartTag& tag = node.start_tag();
  const std::string_view name = tag.name.content;
  out.control = control_tag_kind(name);
  out.is_control_tag = out.control != ControlTagKind::NotControl;
  if (!out.is_control_tag) {
    out.control = control_attribute_kind(tag);
    const LayoutClass c = is_block_child(name, parent) ? LayoutClass::Block : LayoutClass::Inline;
    out.leading = out.trailing = c;
    return nullptr;
  }
  if (const auto* with_body = std::get_if<ast::Node::WithBody>(&node.value))
    return &with_body->body.get();
  out.leading = LayoutClass::Transparent;
  out.trailing = LayoutClass::SelfClosingControl;
  return nullptr;
}

// The classes of a control tag from its classified children: the first child not
// transparent at its start, the last child transparent at neither end.
void take_children_classes(const std::vector<BodyItemLayout>& children, BodyItemLayout& out) {
  out.leading = LayoutClass::Transparent;
  out.trailing = LayoutClass::Block;
  for (const BodyItemLayout& c : children) {
    if (c.leading != LayoutClass::Transparent) {
      out.leading = c.leading;
      break;
    }
  }
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    if (it->leading != LayoutClass::Transparent && it->trailing != LayoutClass::Transparent) {
      out.trailing = it->trailing;
      break;
    }
  }
}

void finish_element(const ast::TemplateElement& element, BodyItemLayout& out) {
  const auto* node = ast::node_if(element);
  if (!node) return;
  const bool conditional = out.control == ControlTagKind::If ||
                           out.control == ControlTagKind::Elif ||
                           out.control == ControlTagKind::Else;
  if (conditional && has_loop_attribute(node->start_tag())) out.leading = LayoutClass::Transparent;
}

// Pass 2: a For chain (with its Empty) or an If chain (with its Elifs and Else) is block at
// an end only when every branch, a missing closing one included, is block there.
void classify_chains(std::vector<BodyItemLayout>& layouts) {
  std::vector<size_t> listed;
  for (size_t i = 0; i < layouts.size(); ++i) {
    if (layouts[i].control == ControlTagKind::NotControl &&
        layouts[i].leading == LayoutClass::Transparent)
      continue;
    listed.push_back(i);
  }
  size_t k = 0;
  while (k < listed.size()) {
    const ControlTagKind head = layouts[listed[k]].control;
    size_t end = k + 1;
    bool closed = false;
    if (head == ControlTagKind::For) {
      if (end < listed.size() && layouts[listed[end]].control == ControlTagKind::Empty) {
        ++end;
        closed = true;
      }
    } else if (head == ControlTagKind::If) {
      while (end < listed.size() && layouts[listed[end]].control == ControlTagKind::Elif) ++end;
      if (end < listed.size() && layouts[listed[end]].control == ControlTagKind::Else) {
        ++end;
        closed = true;
      }
    } else {
      k = end;
      continue;
    }
    bool leading_block = closed;
    bool trailing_block = closed;
    for (size_t m = k; m < end; ++m) {
      const BodyItemLayout& l = layouts[listed[m]];
      const bool transparent = l.leading == LayoutClass::Transparent;
      leading_block = leading_block && l.leading == LayoutClass::Block;
      trailing_block = trailing_block && !transparent && l.trailing == LayoutClass::Block;
    }
    for (size_t m = k; m < end; ++m) {
      BodyItemLayout& l = layouts[listed[m]];
      l.leading = leading_block ? LayoutClass::Block : LayoutClass::Inline;
      l.trailing = trailing_block ? LayoutClass::Block : LayoutClass::Inline;
    }
    k = end;
  }
}

}  // namespace

ControlTagKind control_tag_kind(std::string_view name) {
  if (name == "y-if") return ControlTagKind::If;
  if (name == "y-elif") return ControlTagKind::Elif;
  if (name == "y-else") return ControlTagKind::Else;
  if (name == "y-for") return ControlTagKind::For;
  if (name == "y-empty") return ControlTagKind::Empty;
  return ControlTagKind::NotControl;
}

bool is_block_element_name(std::string_view name) {
  return std::any_of(kBlockElements.begin(), kBlockElements.end(),
                     [&](std::string_view block) { return ascii_iequals(name, block); });
}

BodyClass element_body_class(std::string_view name) {
  // Text that browsers render as written (pre, textarea, listing, xmp, plaintext: the table's
  // exact-text elements) keeps its body; so do script and style, whose bodies are code, and
  // y-raw.
  if (html::has_trait(name, html::kExactText) || name == "y-raw" || ascii_iequals(name, "style") ||
      ascii_iequals(name, "script"))
    return BodyClass::Preserved;
  if (control_tag_kind(name) != ControlTagKind::NotControl || name == "y-fill")
    return BodyClass::Block;
  if (is_block_element_name(name) || ascii_iequals(name, "optgroup") ||
      ascii_iequals(name, "select"))
    return BodyClass::Block;
  return BodyClass::Inline;
}

std::vector<BodyItemLayout> classify_body_layout(const ast::List<ast::TemplateElement>& elements,
                                                 std::optional<std::string_view> parent_name) {
  // One frame per body being classified; a control tag with a body opens a frame for its
  // children, and its own classes are taken when that frame is done.
  struct Frame {
    const ast::List<ast::TemplateElement>* elements;
    std::optional<std::string_view> parent;
    std::vector<BodyItemLayout> layouts;
    size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{&elements, parent_name, {}, 0});
  stack.back().layouts.resize(elements.size());
  while (true) {
    Frame& frame = stack.back();
    if (frame.next == frame.elements->size()) {
      classify_chains(frame.layouts);
      if (stack.size() == 1) break;
      std::vector<BodyItemLayout> children = std::move(frame.layouts);
      stack.pop_back();
      Frame& owner = stack.back();
      const size_t i = owner.next++;
      take_children_classes(children, owner.layouts[i]);
      finish_element((*owner.elements)[i], owner.layouts[i]);
      continue;
    }
    const ast::TemplateElement& element = (*frame.elements)[frame.next];
    const ast::Template* body = classify_element(element, frame.parent, frame.layouts[frame.next]);
    if (!body) {
      finish_element(element, frame.layouts[frame.next]);
      ++frame.next;
      continue;
    }
    const std::string_view name = ast::as_node(element).start_tag().name.content;
    Frame child{&body->elements, name, {}, 0};
    child.layouts.resize(body->elements.size());
    stack.push_back(std::move(child));  // `frame` is not used after this
  }
  return std::move(stack.back().layouts);
}

}  // namespace velto::template_formatter
