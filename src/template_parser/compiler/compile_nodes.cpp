#include "template_parser/compiler/compile_nodes.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "template_parser/compiler/attributes.hpp"
#include "template_parser/compiler/compile_context.hpp"
#include "template_parser/compiler/elements.hpp"
#include "template_parser/compiler/node_fields.hpp"
#include "template_parser/compiler/values.hpp"
#include "template_parser/lang/identifier.hpp"
#include "template_parser/rules/builtin_rules.hpp"
#include "template_parser/rules/control_flow.hpp"
#include "template_parser/rules/text.hpp"

namespace velto::template_parser::compiler {

namespace {

using support::Unit;
using Elements = std::vector<ast::TemplateElement>;
// The elements of one body as the compiler walks them: borrowed from the template, or made
// by the compiler (ctx.made).
using ElementList = std::vector<const ast::TemplateElement*>;

// ---- pass 1: control-flow attributes become control-flow nodes around their tag --------

// The attribute to lift off the tag: an if-family one first, so that it ends up outside a
// for-family one on the same tag.
std::optional<size_t> control_attribute_index(const ast::HtmlStartTag& tag) {
  auto find = [&](std::initializer_list<std::string_view> names) -> std::optional<size_t> {
    for (size_t i = 0; i < tag.attrs.size(); ++i)
      for (std::string_view n : names)
        if (tag.attrs[i].key.content == n) return i;
    return std::nullopt;
  };
  if (auto i = find({"y-elif", "y-else", "y-if"})) return i;
  return find({"y-empty", "y-for"});
}

// The attribute a control tag carries its value under (`cond`, `each`), or none.
CompileResult<std::optional<std::string>> structural_attribute(const std::string& control) {
  const rules::TagRules* rules = rules::builtin_tag_rules(control);
  const std::string prefix = "Unexpected TagRules for control flow tag '" + control + "': ";
  if (!rules) return value_error(prefix + "not found in rules");
  if (!rules->allowed_attrs) return value_error(prefix + "allows any attributes");
  const auto& groups = *rules->allowed_attrs;
  if (groups.size() > 1 || (groups.size() == 1 && groups[0].size() != 1))
    return value_error(prefix + "tag allows multiple attributes, expected at most one");
  if (groups.empty() || groups[0].empty()) return std::optional<std::string>();
  return std::optional<std::string>(groups[0][0]);
}

ast::Token renamed_token(const ast::Token& at, std::string text) {
  ast::Token t;
  t.start_index = at.start_index;
  t.end_index = at.start_index + text.size();
  t.line_col = at.line_col;
  t.content = std::move(text);
  return t;
}

// The wrapper holds a copy of the node's own fields; its body stays shared with the template.
CompileResult<ast::Node> wrap_in_control_node(ast::Node node, size_t index) {
  ast::HtmlStartTag& tag = start_tag_of(node);
  ast::HtmlAttr control = std::move(tag.attrs[index]);
  tag.attrs.erase(tag.attrs.begin() + static_cast<std::ptrdiff_t>(index));
  const std::string control_name = control.key.content;
  auto structural = structural_attribute(control_name);
  if (!structural) return support::make_err(std::move(structural).error());

  std::vector<ast::Token>& used = used_variables_of(node);
  used.erase(std::remove_if(used.begin(), used.end(),
                            [&](const ast::Token& t) {
                              return std::find(control.used_variables.begin(),
                                               control.used_variables.end(),
                                               t) != control.used_variables.end();
                            }),
             used.end());
  std::vector<ast::Token> introduced;
  if (control_name == "y-for") introduced = std::exchange(introduced_variables_of(node), {});

  ast::Node::WithBody wrapper;
  wrapper.start_tag.token = tag.token;
  wrapper.start_tag.name = renamed_token(control.key, control_name);
  wrapper.used_variables = std::move(used);
  wrapper.used_variables.insert(wrapper.used_variables.end(), control.used_variables.begin(),
                                control.used_variables.end());
  wrapper.introduced_variables = std::move(introduced);
  if (*structural) {
    control.key = renamed_token(control.key, std::move(**structural));
    wrapper.start_tag.attrs.push_back(std::move(control));
  }
  // The wrapper spans exactly the tag it wraps.
  const auto* with_body = std::get_if<ast::Node::WithBody>(&node.value);
  const ast::Token& end = with_body ? with_body->end_tag.token : tag.token;
  wrapper.end_tag.token = end;
  wrapper.end_tag.token.content = "</" + control_name + ">";
  wrapper.end_tag.name = end;
  wrapper.end_tag.name.content = control_name;
  wrapper.body.mut().elements.push_back(ast::TemplateElement{std::move(node)});
  return ast::Node{std::move(wrapper)};
}

CompileResult<Unit> rewrite_control_attributes(CompileContext& ctx, ElementList& elements) {
  for (const ast::TemplateElement*& element : elements) {
    const auto* node = std::get_if<ast::Node>(&element->value);
    if (!node) continue;
    const ast::HtmlStartTag& tag = node->start_tag();
    if (rules::is_control_flow_tag(tag.name.content)) continue;
    const std::optional<size_t> index = control_attribute_index(tag);
    if (!index) continue;
    auto wrapped = wrap_in_control_node(*node, *index);
    if (!wrapped) return support::make_err(std::move(wrapped).error());
    element = &ctx.made.emplace_back(ast::TemplateElement{std::move(*wrapped)});
  }
  return Unit{};
}

// ---- pass 2: compilation ------------------------------------------------------------------

PyValue compile_expression(const ast::Expr& expr) {
  std::vector<PyValue> args;
  args.reserve(4);
  args.push_back(source_argument());
  args.push_back(span_value(expr.token.start_index, expr.token.end_index));
  args.push_back(PyValue::triple_quoted(expr.value.content));
  args.push_back(token_texts_tuple(expr.used_variables));
  return PyValue::call("ExprNode", std::move(args));
}

struct ControlGroupKind {
  const char* call_name;
  std::string_view leader;
  std::initializer_list<std::string_view> continuations;
};

const ControlGroupKind kIfGroup{"IfNode", "y-if", {"y-elif", "y-else"}};
const ControlGroupKind kForGroup{"ForNode", "y-for", {"y-empty"}};

bool is_blank_text(const ast::TemplateElement& element) {
  const auto* text = std::get_if<ast::Text>(&element.value);
  return text && rules::is_blank(text->token.content);
}

// One branch: (span, attributes, body, introduced names); assembled apart from the walk
// into the body, so that the frames the walk recurses through stay small.
[[gnu::noinline]] PyValue branch_value(const ast::Node& node, std::vector<PyValue> body) {
  auto attrs = compile_attribute_list(start_tag_of(node).attrs);  // checked before the body
  std::vector<PyValue> items;
  items.reserve(4);
  items.push_back(node_span(node));
  items.push_back(PyValue::tuple(attrs ? std::move(*attrs) : std::vector<PyValue>()));
  items.push_back(PyValue::list(std::move(body)));
  items.push_back(names_tuple(normalized_unique_names(introduced_variables_of(node))));
  return PyValue::tuple(std::move(items));
}

CompileResult<PyValue> compile_branch(CompileContext& ctx, const ast::Node& node) {
  if (auto checked = check_attribute_kinds(start_tag_of(node).attrs); !checked)
    return support::make_err(std::move(checked).error());
  const ast::Template* tpl = body_of(node);
  if (!tpl) return branch_value(node, {});
  // The branch's list lies inside the call, the branch tuple and the branches tuple.
  auto body = compile_nested_body(ctx, *tpl, 4);
  if (!body) return support::make_err(std::move(body).error());
  return branch_value(node, std::move(*body));
}

CompileResult<PyValue> compile_control_group(CompileContext& ctx,
                                             const std::vector<const ast::Node*>& group,
                                             const ControlGroupKind& kind) {
  const std::string call_name = kind.call_name;
  const std::string leader(kind.leader);
  if (group.empty())
    return value_error(call_name + " requires at least one node (" + leader + ")");
  if (group.front()->start_tag().name.content != kind.leader)
    return value_error("First node in " + call_name + " group must be " + leader);

  // The names every branch reads, each kept once as written.
  std::vector<std::string> used;
  lang::StringSet seen;
  for (const ast::Node* node : group) {
    for (const ast::Token& t : used_variables_of(*node)) {
      if (lang::string_set_contains(seen, t.content)) continue;
      seen.insert(t.content);
      used.push_back(t.content);
    }
  }
  std::vector<PyValue> branches;
  branches.reserve(group.size());
  for (const ast::Node* node : group) {
    auto branch = compile_branch(ctx, *node);
    if (!branch) return branch;
    branches.push_back(std::move(*branch));
  }
  std::vector<PyValue> args;
  args.reserve(3);
  args.push_back(source_argument());
  args.push_back(PyValue::tuple(std::move(branches)));
  args.push_back(names_tuple(std::move(used)));
  return PyValue::call(call_name, std::move(args));
}

// Compiles the group that `elements[i]` leads and returns the index after it. Blank texts
// between the group's nodes are dropped; blank texts after its last node are kept.
CompileResult<size_t> compile_group_at(CompileContext& ctx, const ElementList& elements, size_t i,
                                       const ControlGroupKind& kind, std::vector<PyValue>& out) {
  std::vector<const ast::Node*> group;
  group.push_back(&std::get<ast::Node>(elements[i]->value));
  size_t held_from = i + 1;
  size_t next = i + 1;
  while (next < elements.size()) {
    if (is_blank_text(*elements[next])) {
      ++next;
      continue;
    }
    const auto* node = std::get_if<ast::Node>(&elements[next]->value);
    if (!node) break;
    const std::string& name = node->start_tag().name.content;
    if (std::find(kind.continuations.begin(), kind.continuations.end(), name) ==
        kind.continuations.end())
      break;
    group.push_back(node);
    held_from = ++next;
  }
  auto call = compile_control_group(ctx, group, kind);
  if (!call) return support::make_err(std::move(call).error());
  out.push_back(std::move(*call));
  for (size_t h = held_from; h < next; ++h)
    out.push_back(PyValue::triple_quoted(std::get<ast::Text>(elements[h]->value).token.content));
  return next;
}

void compile_raw_block(const ast::Node& node, std::vector<PyValue>& out) {
  const ast::Template* body = body_of(node);
  if (!body) return;
  for (const ast::TemplateElement& e : body->elements)
    if (const auto* text = std::get_if<ast::Text>(&e.value))
      out.push_back(PyValue::triple_quoted(text->token.content));
}

CompileResult<Unit> push_value(CompileResult<PyValue> value, std::vector<PyValue>& out) {
  if (!value) return support::make_err(std::move(value).error());
  out.push_back(std::move(*value));
  return Unit{};
}

struct Step {
  size_t next;                   // the next element to compile
  std::optional<OpenBody> body;  // the body of a plain element, compiled next
};

// Compiles `elements[i]`.
CompileResult<Step> compile_element_at(CompileContext& ctx, const ElementList& elements, size_t i,
                                       std::vector<PyValue>& out) {
  const ast::TemplateElement& element = *elements[i];
  if (const auto* text = std::get_if<ast::Text>(&element.value)) {
    out.push_back(PyValue::triple_quoted(text->token.content));
    return Step{i + 1, std::nullopt};
  }
  if (const auto* expr = std::get_if<ast::Expr>(&element.value)) {
    out.push_back(compile_expression(*expr));
    return Step{i + 1, std::nullopt};
  }
  const ast::Node& node = std::get<ast::Node>(element.value);
  const std::string_view name = node.start_tag().name.content;
  if (name == "y-for" || name == "y-if") {
    auto next = compile_group_at(ctx, elements, i, name == "y-for" ? kForGroup : kIfGroup, out);
    if (!next) return support::make_err(std::move(next).error());
    return Step{*next, std::nullopt};
  }
  CompileResult<std::optional<OpenBody>> body = std::optional<OpenBody>();
  CompileResult<Unit> done = Unit{};
  if (name == "y-slot") {
    done = push_value(compile_slot_fill_node(ctx, node, "SlotNode"), out);
  } else if (name == "y-fill") {
    done = push_value(compile_slot_fill_node(ctx, node, "FillNode"), out);
  } else if (name == "y-raw") {
    compile_raw_block(node, out);
  } else if (rules::is_prefixed_name(name, "component")) {
    done = push_value(compile_dynamic_component(ctx, node), out);
  } else if (rules::is_prefixed_name(name, "element")) {
    body = compile_dynamic_element(ctx, node, out);
  } else if (name.starts_with("y-")) {
    done = push_value(compile_component_node(ctx, node, "range"), out);
  } else {
    body = compile_plain_element(node, out);
  }
  if (!done) return support::make_err(std::move(done).error());
  if (!body) return support::make_err(std::move(body).error());
  return Step{i + 1, std::move(*body)};
}

// ---- pass 3: adjacent texts merge ---------------------------------------------------------

std::vector<PyValue> merge_texts(std::vector<PyValue> values) {
  std::vector<PyValue> out;
  out.reserve(values.size());
  std::optional<PyValue> pending;  // a run of texts of one quoting form
  auto flush = [&] {
    if (pending) out.push_back(std::move(*pending));
    pending.reset();
  };
  for (PyValue& v : values) {
    const bool text = v.kind == PyValue::Kind::TripleQuoted || v.kind == PyValue::Kind::Quoted;
    if (text && pending && pending->kind == v.kind) {
      pending->text += v.text;
      continue;
    }
    flush();
    if (text)
      pending = std::move(v);
    else
      out.push_back(std::move(v));
  }
  flush();
  return out;
}

// A body and the plain-element bodies inside it, walked with an explicit stack: a plain
// element's body is written inline between its tags.
CompileResult<std::vector<PyValue>> compile_body(CompileContext& ctx, const Elements& elements) {
  struct Level {
    ElementList elements;
    size_t next = 0;
    std::string end_text;  // written when the level is done (empty for the body itself)
  };
  std::vector<PyValue> values;
  std::vector<Level> levels;
  const uint32_t outer_depth = ctx.body_depth;
  auto open_level = [&](const Elements& borrowed, std::string end_text) -> CompileResult<Unit> {
    if (outer_depth + levels.size() + 1 > kMaxBodyDepth) {
      return value_error("template nesting is too deep to compile: elements may be nested at "
                         "most " + std::to_string(kMaxBodyDepth) + " levels");
    }
    ElementList level_elements;
    level_elements.reserve(borrowed.size());
    for (const ast::TemplateElement& e : borrowed) level_elements.push_back(&e);
    if (auto rewritten = rewrite_control_attributes(ctx, level_elements); !rewritten)
      return rewritten;
    levels.push_back(Level{std::move(level_elements), 0, std::move(end_text)});
    ctx.body_depth = outer_depth + static_cast<uint32_t>(levels.size());
    return Unit{};
  };
  if (auto opened = open_level(elements, std::string()); !opened)
    return support::make_err(std::move(opened).error());
  while (!levels.empty()) {
    Level& level = levels.back();
    if (level.next >= level.elements.size()) {
      if (!level.end_text.empty()) values.push_back(PyValue::triple_quoted(std::move(level.end_text)));
      levels.pop_back();
      ctx.body_depth = outer_depth + static_cast<uint32_t>(levels.size());
      continue;
    }
    auto step = compile_element_at(ctx, level.elements, level.next, values);
    if (!step) {
      ctx.body_depth = outer_depth;
      return support::make_err(std::move(step).error());
    }
    level.next = step->next;
    if (step->body) {
      auto opened = open_level(*step->body->elements, std::move(step->body->end_text));
      if (!opened) {
        ctx.body_depth = outer_depth;
        return support::make_err(std::move(opened).error());
      }
    }
  }
  ctx.body_depth = outer_depth;
  return merge_texts(std::move(values));
}

}  // namespace

support::Err<TemplateCompileError> too_many_brackets_error() {
  return value_error("template nesting is too deep: its generated Python source would nest "
                     "more than " + std::to_string(kMaxPythonBracketDepth) +
                     " brackets, the most Python accepts");
}

CompileResult<std::vector<PyValue>> compile_nested_body(CompileContext& ctx,
                                                        const ast::Template& body,
                                                        uint32_t added_brackets) {
  // Refused before recursing: deeper bodies could only give source Python cannot read.
  if (ctx.brackets + added_brackets > kMaxPythonBracketDepth) return too_many_brackets_error();
  ctx.brackets += added_brackets;
  auto values = compile_body(ctx, body.elements);
  ctx.brackets -= added_brackets;
  return values;
}

uint32_t rendered_bracket_depth(const std::vector<PyValue>& values) {
  uint32_t deepest = 1;
  std::vector<std::pair<const PyValue*, uint32_t>> stack;
  for (const PyValue& v : values) stack.emplace_back(&v, 1);
  while (!stack.empty()) {
    auto [value, outer] = stack.back();
    stack.pop_back();
    switch (value->kind) {
      case PyValue::Kind::Tuple:
      case PyValue::Kind::List:
      case PyValue::Kind::Call:
        deepest = std::max(deepest, outer + 1);
        for (const PyValue& item : value->items) stack.emplace_back(&item, outer + 1);
        break;
      default: break;
    }
  }
  return deepest;
}

CompileResult<std::vector<PyValue>> compile_template_nodes(const ast::Template& tpl) {
  CompileContext ctx;
  auto values = compile_body(ctx, tpl.elements);
  if (!values) return values;
  if (rendered_bracket_depth(*values) > kMaxPythonBracketDepth) return too_many_brackets_error();
  return values;
}

}  // namespace velto::template_parser::compiler
