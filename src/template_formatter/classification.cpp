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

// element_body_class, told whether the name is a block element name.
BodyClass body_class(std::string_view name, bool block_name) {
  // Text that browsers render as written (pre, textarea, listing, xmp, plaintext: the table's
  // exact-text elements) keeps its body; so do script and style, whose bodies are code, and
  // y-raw.
  if (html::has_trait(name, html::kExactText) || name == "y-raw" || ascii_iequals(name, "style") ||
      ascii_iequals(name, "script"))
    return BodyClass::Preserved;
  if (control_tag_kind(name) != ControlTagKind::NotControl || name == "y-fill")
    return BodyClass::Block;
  if (block_name || ascii_iequals(name, "optgroup") || ascii_iequals(name, "select"))
    return BodyClass::Block;
  return BodyClass::Inline;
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

// Whether an element takes part in control chains: all but white space and comments, so that
// a chain may span them. `l` is its pass-1 record.
bool takes_part(const BodyItemLayout& l) {
  return l.control != ControlTagKind::NotControl || l.leading != LayoutClass::Transparent;
}

size_t next_taking_part(const BodyItemLayout* layouts, size_t k, size_t n) {
  while (k < n && !takes_part(layouts[k])) ++k;
  return k;
}

// The For and If chains of a body, from its elements' pass-1 records: a For with the next
// element taking part when that is an Empty, an If with the Elifs that follow and a first
// Else. `f(first, last, closed)` gets each chain's first and last member and whether its
// closing member is there; every other element is a chain of its own and is not reported.
template <class F>
void for_each_chain(const BodyItemLayout* layouts, size_t n, F&& f) {
  size_t k = next_taking_part(layouts, 0, n);
  while (k < n) {
    const ControlTagKind head = layouts[k].control;
    size_t last = k;
    size_t m = next_taking_part(layouts, k + 1, n);
    bool closed = false;
    if (head == ControlTagKind::For) {
      if (m < n && layouts[m].control == ControlTagKind::Empty) {
        last = m;
        closed = true;
        m = next_taking_part(layouts, m + 1, n);
      }
    } else if (head == ControlTagKind::If) {
      while (m < n && layouts[m].control == ControlTagKind::Elif) {
        last = m;
        m = next_taking_part(layouts, m + 1, n);
      }
      if (m < n && layouts[m].control == ControlTagKind::Else) {
        last = m;
        closed = true;
        m = next_taking_part(layouts, m + 1, n);
      }
    } else {
      k = m;
      continue;
    }
    f(k, last, closed);
    k = m;
  }
}

// Pass 2: a For chain (with its Empty) or an If chain (with its Elifs and Else) is block at
// an end only when every branch, a missing closing one included, is block there.
void classify_chains(std::vector<BodyItemLayout>& layouts) {
  for_each_chain(layouts.data(), layouts.size(), [&](size_t first, size_t last, bool closed) {
    bool leading_block = closed;
    bool trailing_block = closed;
    for (size_t m = first; m <= last; ++m) {
      const BodyItemLayout& l = layouts[m];
      if (!takes_part(l)) continue;
      const bool transparent = l.leading == LayoutClass::Transparent;
      leading_block = leading_block && l.leading == LayoutClass::Block;
      trailing_block = trailing_block && !transparent && l.trailing == LayoutClass::Block;
    }
    for (size_t m = first; m <= last; ++m) {
      BodyItemLayout& l = layouts[m];
      if (!takes_part(l)) continue;
      l.leading = leading_block ? LayoutClass::Block : LayoutClass::Inline;
      l.trailing = trailing_block ? LayoutClass::Block : LayoutClass::Inline;
    }
  });
}

// --- The rendered flow, for script and style ---------------------------------------------
//
// White space written next to an element that renders nothing joins whatever stands beyond
// it, so whether a line break there shows depends on what the flow holds on both sides,
// looking through such elements, through control tags (which render as one of their
// branches) and out of bodies that render in their parent's flow.

// How the rendered flow meets one end of an item, ordered from harmless to harmful so that
// a chain takes the largest of its branches.
enum class Flow : uint8_t {
  Space = 0,    // a block boundary, or white space already there: more does not show
  Nothing = 1,  // the item may render nothing there (script, style, an HTML comment, an
                // absent branch): what lies beyond decides
  Glued = 2,    // inline content with no white space
};

struct FlowEnds {
  Flow leading = Flow::Space;
  Flow trailing = Flow::Space;
};

Flow larger(Flow a, Flow b) { return a < b ? b : a; }

bool renders_nothing(std::string_view name) {
  return ascii_iequals(name, "script") || ascii_iequals(name, "style");
}

// Whether the element is a control tag with a body, from its pass-1 record.
bool opens_body(const ast::TemplateElement& element, const BodyItemLayout& l) {
  return l.is_control_tag && std::holds_alternative<ast::Node::WithBody>(ast::as_node(element).value);
}

// The ends of an element from its pass-1 record `l`; not for a control tag with a body,
// whose ends are those of its body.
FlowEnds element_flow(const ast::TemplateElement& element, const BodyItemLayout& l) {
  if (ast::is_expr(element)) return {Flow::Glued, Flow::Glued};
  if (const auto* text = std::get_if<ast::Text>(&element.value)) {
    const std::string_view t = text->token.content;
    if (l.leading == LayoutClass::Transparent)
      return is_html_blank(t) ? FlowEnds{} : FlowEnds{Flow::Nothing, Flow::Nothing};
    const auto end = [](char c) { return is_html_space(c) ? Flow::Space : Flow::Glued; };
    return {end(t.front()), end(t.back())};
  }
  if (l.is_control_tag || renders_nothing(ast::as_node(element).start_tag().name.content))
    return {Flow::Nothing, Flow::Nothing};  // a self-closing control tag, script, style
  return l.leading == LayoutClass::Block ? FlowEnds{} : FlowEnds{Flow::Glued, Flow::Glued};
}

// The units of a body as the flow meets them, in order: each control chain one unit whose
// ends are the largest of its branches' (with Nothing for a missing closing branch), the
// white space and comments between its members passed over; every other element a unit of
// its own. `f(first, last, ends)` gets each unit's first and last element and its ends.
template <class F>
void for_each_flow_unit(const BodyItemLayout* layouts, const FlowEnds* ends, size_t n, F&& f) {
  size_t i = 0;
  for_each_chain(layouts, n, [&](size_t first, size_t last, bool closed) {
    for (; i < first; ++i) f(i, i, ends[i]);
    const Flow missing = closed ? Flow::Space : Flow::Nothing;
    FlowEnds unit{missing, missing};
    for (size_t m = first; m <= last; ++m) {
      if (!takes_part(layouts[m])) continue;
      unit.leading = larger(unit.leading, ends[m].leading);
      unit.trailing = larger(unit.trailing, ends[m].trailing);
    }
    f(first, last, unit);
    i = last + 1;
  });
  for (; i < n; ++i) f(i, i, ends[i]);
}

// The ends of a body: those of its first and last units that render something there.
FlowEnds body_flow_ends(const BodyItemLayout* layouts, const FlowEnds* ends, size_t n) {
  FlowEnds out{Flow::Nothing, Flow::Nothing};
  for_each_flow_unit(layouts, ends, n, [&](size_t, size_t, FlowEnds unit) {
    if (out.leading == Flow::Nothing) out.leading = unit.leading;
    if (unit.trailing != Flow::Nothing) out.trailing = unit.trailing;
  });
  return out;
}

// The control-tag bodies the classification opens, in the order it opens them: each body's
// ends, and how many of them its subtree holds (itself included).
struct ControlBodies {
  std::vector<FlowEnds> ends;
  std::vector<size_t> size;
};

// Adds the body of the control tag `name` and the control-tag bodies within it to `out`.
// Without recursion, as the classification.
void add_control_bodies(const ast::Template& body, std::string_view name, ControlBodies& out) {
  struct Frame {
    const ast::List<ast::TemplateElement>* elements;
    std::string_view parent;
    size_t slot;   // in `out`
    size_t start;  // its elements' records in `layouts` and `ends`
    size_t next = 0;
  };
  // The records of the elements of every open body, each body's after its owner's.
  std::vector<BodyItemLayout> layouts;
  std::vector<FlowEnds> ends;
  out.ends.emplace_back();
  out.size.emplace_back();
  std::vector<Frame> stack{Frame{&body.elements, name, out.ends.size() - 1, 0}};
  while (true) {
    Frame& frame = stack.back();
    if (frame.next == frame.elements->size()) {
      const size_t n = frame.elements->size();
      const FlowEnds ends_of_body = body_flow_ends(layouts.data() + frame.start, ends.data() + frame.start, n);
      out.ends[frame.slot] = ends_of_body;
      out.size[frame.slot] = out.ends.size() - frame.slot;
      if (stack.size() == 1) return;
      layouts.resize(frame.start);
      ends.resize(frame.start);
      ends.back() = ends_of_body;  // the control tag's
      stack.pop_back();
      ++stack.back().next;
      continue;
    }
    const ast::TemplateElement& element = (*frame.elements)[frame.next];
    BodyItemLayout& l = layouts.emplace_back();
    ends.emplace_back();
    if (const ast::Template* inner = classify_element(element, frame.parent, l)) {
      const std::string_view inner_name = ast::as_node(element).start_tag().name.content;
      out.ends.emplace_back();
      out.size.emplace_back();
      // `frame` is not used after this
      stack.push_back(Frame{&inner->elements, inner_name, out.ends.size() - 1, layouts.size()});
      continue;
    }
    ends.back() = element_flow(element, l);
    ++frame.next;
  }
}

// A script or style between inline content with no white space on either side is inline,
// so that no line break is planned next to it; and a body that renders in this body's flow
// is given the flow around it (a loop's body follows itself too). `around` is the flow just
// outside the element's unit.
void place_in_flow(const ast::TemplateElement& element, FlowEnds own, FlowContext around, BodyItemLayout& out) {
  out.body_flow = FlowContext{};
  const auto* node = ast::node_if(element);
  if (!node) return;
  const ast::HtmlStartTag& tag = node->start_tag();
  const std::string_view name = tag.name.content;
  if (renders_nothing(name) && around.glued_before && around.glued_after)
    out.leading = out.trailing = LayoutClass::Inline;
  if (!std::holds_alternative<ast::Node::WithBody>(node->value)) return;
  // (an element pass 1 found block has a block name, or is an option in a select: its body
  // does not render in this flow either)
  if (!out.is_control_tag && (out.leading == LayoutClass::Block || body_class(name, false) != BodyClass::Inline))
    return;
  out.body_flow = around;
  const bool loop = out.control == ControlTagKind::For ||
                    std::any_of(tag.attrs.begin(), tag.attrs.end(),
                                [](const ast::HtmlAttr& a) { return a.key.content == "y-for"; });
  if (loop) {
    out.body_flow.glued_before = out.body_flow.glued_before || own.trailing == Flow::Glued;
    out.body_flow.glued_after = out.body_flow.glued_after || own.leading == Flow::Glued;
  }
}

// Places every element of a body in the flow, from their pass-1 records and ends, given the
// flow around the body. A unit whose end renders nothing passes on what lies beyond it.
void place_body_in_flow(const ast::List<ast::TemplateElement>& elements, BodyItemLayout* layouts,
                        const FlowEnds* ends, FlowContext body) {
  const size_t n = elements.size();
  bool before = body.glued_before;
  size_t waiting = 0;  // the elements from here on wait for what follows them
  for_each_flow_unit(layouts, ends, n, [&](size_t first, size_t last, FlowEnds unit) {
    if (unit.leading != Flow::Nothing) {
      for (; waiting < first; ++waiting) layouts[waiting].body_flow.glued_after = unit.leading == Flow::Glued;
    }
    for (size_t i = first; i <= last; ++i) layouts[i].body_flow.glued_before = before;
    if (unit.trailing != Flow::Nothing) before = unit.trailing == Flow::Glued;
  });
  for (; waiting < n; ++waiting) layouts[waiting].body_flow.glued_after = body.glued_after;
  for (size_t i = 0; i < n; ++i) place_in_flow(elements[i], ends[i], layouts[i].body_flow, layouts[i]);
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

BodyClass element_body_class(std::string_view name) { return body_class(name, is_block_element_name(name)); }

std::vector<BodyItemLayout> classify_body_layout(const ast::List<ast::TemplateElement>& elements,
                                                 std::optional<std::string_view> parent_name, FlowContext flow) {
  ControlBodies control;  // filled as the top body's frame meets its control tags
  // One frame per body being classified; a control tag with a body opens a frame for its
  // children, and its own classes are taken when that frame is done. A frame classifies its
  // elements and places them in the flow when it opens; `child` is the slot in `control` of
  // its next control tag with a body.
  struct Frame {
    const ast::List<ast::TemplateElement>* elements;
    std::optional<std::string_view> parent;
    std::vector<BodyItemLayout> layouts;
    size_t child = 0;
    size_t next = 0;
  };
  std::vector<FlowEnds> ends;
  const auto open = [&](const ast::List<ast::TemplateElement>& body, std::optional<std::string_view> parent,
                        FlowContext around, size_t child) {
    Frame frame{&body, parent, std::vector<BodyItemLayout>(body.size()), child, 0};
    bool placed = false;  // whether an element's classes or body depend on the flow
    for (size_t i = 0; i < body.size(); ++i) {
      if (const ast::Template* inner = classify_element(body[i], parent, frame.layouts[i])) {
        if (child == control.ends.size())
          add_control_bodies(*inner, ast::as_node(body[i]).start_tag().name.content, control);
        child += control.size[child];
        placed = true;
      } else if (const auto* node = ast::node_if(body[i])) {
        const bool inline_body = frame.layouts[i].leading != LayoutClass::Block &&
                                 std::holds_alternative<ast::Node::WithBody>(node->value);
        placed = placed || inline_body || renders_nothing(node->start_tag().name.content);
      }
    }
    if (placed) {
      ends.resize(body.size());
      child = frame.child;
      for (size_t i = 0; i < body.size(); ++i) {
        if (opens_body(body[i], frame.layouts[i])) {
          ends[i] = control.ends[child];
          child += control.size[child];
        } else {
          ends[i] = element_flow(body[i], frame.layouts[i]);
        }
      }
      place_body_in_flow(body, frame.layouts.data(), ends.data(), around);
    }
    for (size_t i = 0; i < body.size(); ++i)
      if (!opens_body(body[i], frame.layouts[i])) finish_element(body[i], frame.layouts[i]);
    return frame;
  };
  std::vector<Frame> stack;
  stack.push_back(open(elements, parent_name, flow, 0));
  while (true) {
    Frame& frame = stack.back();
    const size_t n = frame.elements->size();
    while (frame.next < n && !opens_body((*frame.elements)[frame.next], frame.layouts[frame.next])) ++frame.next;
    if (frame.next == n) {
      classify_chains(frame.layouts);
      if (stack.size() == 1) break;
      std::vector<BodyItemLayout> children = std::move(frame.layouts);
      stack.pop_back();
      Frame& owner = stack.back();
      const size_t i = owner.next++;
      take_children_classes(children, owner.layouts[i]);
      finish_element((*owner.elements)[i], owner.layouts[i]);
      owner.child += control.size[owner.child];
      continue;
    }
    const ast::TemplateElement& element = (*frame.elements)[frame.next];
    const std::string_view name = ast::as_node(element).start_tag().name.content;
    const FlowContext around = frame.layouts[frame.next].body_flow;
    const size_t slot = frame.child;
    const auto& with_body = std::get<ast::Node::WithBody>(ast::as_node(element).value);
    stack.push_back(open(with_body.body.get().elements, name, around, slot + 1));  // `frame` is not used after this
  }
  return std::move(stack.back().layouts);
}

}  // namespace velto::template_formatter
