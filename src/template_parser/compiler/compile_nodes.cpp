#include "template_parser/compiler/compile_nodes.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "template_parser/ast/storage.hpp"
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
using Elements = ast::List<ast::TemplateElement>;
using lang::ValueWriter;

// ---- pass 1: control-flow attributes become control-flow nodes around their tag --------
// (done for each element as the walk of pass 2 reaches it)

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
  t.set_start_index(at.start_index());
  t.set_end_index(at.start_index() + text.size());
  t.set_line_col(at.line_col());
  t.content = std::move(text);
  return t;
}

// The wrapper holds a copy of the node's own fields; its body stays shared with the template.
CompileResult<ast::Node> wrap_in_control_node(ast::Node node, size_t index) {
  ast::HtmlStartTag& tag = start_tag_of(node);
  ast::HtmlAttr control = std::move(tag.attrs[index]);
  tag.attrs.erase(tag.attrs.begin() + static_cast<std::ptrdiff_t>(index));
  const std::string control_name(control.key.content);
  auto structural = structural_attribute(control_name);
  if (!structural) return support::make_err(std::move(structural).error());

  ast::List<ast::Token>& used = used_variables_of(node);
  used.erase(std::remove_if(used.begin(), used.end(),
                            [&](const ast::Token& t) {
                              return std::find(control.used_variables.begin(),
                                               control.used_variables.end(),
                                               t) != control.used_variables.end();
                            }),
             used.end());
  ast::List<ast::Token> introduced;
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

// The control attribute that pass 1 lifts off the node, if any.
std::optional<size_t> lifted_control_attribute(const ast::Node& node) {
  const ast::HtmlStartTag& tag = node.start_tag();
  if (rules::is_control_flow_tag(tag.name.content)) return std::nullopt;
  return control_attribute_index(tag);
}

// The start-tag name the node has after pass 1: the lifted control attribute's name, else
// its own.
std::string_view rewritten_name(const ast::Node& node) {
  const std::optional<size_t> index = lifted_control_attribute(node);
  const ast::HtmlStartTag& tag = node.start_tag();
  return index ? std::string_view(tag.attrs[*index].key.content) : std::string_view(tag.name.content);
}

// The node after pass 1: the node itself, or the control node made around it. Each element
// is rewritten when the walk reaches it, so a template without control attributes costs no
// copy at all; a made node lives in `ctx.made` while its element is compiled.
CompileResult<const ast::Node*> rewritten_node(CompileContext& ctx, const ast::Node& node) {
  const std::optional<size_t> index = lifted_control_attribute(node);
  if (!index) return &node;
  auto wrapped = wrap_in_control_node(node, *index);
  if (!wrapped) return support::make_err(std::move(wrapped).error());
  return &ast::as_node(ctx.made.emplace_back(ast::TemplateElement{std::move(*wrapped)}));
}

// ---- pass 2: compilation, written as it goes; adjacent texts merge in the writer -----------

void write_expression(ValueWriter& out, const ast::Expr& expr) {
  out.open_call("ExprNode");
  write_source_and_span(out, expr.token.start_index(), expr.token.end_index());
  out.triple_quoted(expr.value.content);
  write_token_texts(out, expr.used_variables);
  out.close();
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
  return text && support::is_white_space_text(text->token.content);
}

// One branch: (span, attributes, body, introduced names).
Status compile_branch(CompileContext& ctx, const ast::Node& node) {
  if (auto checked = check_attribute_kinds(start_tag_of(node).attrs); !checked) return checked;
  ValueWriter& out = ctx.out;
  out.open_tuple();
  write_node_span(out, node);
  write_attribute_tuple(out, start_tag_of(node).attrs);
  if (const ast::Template* tpl = body_of(node)) {
    // The branch's list lies inside the call, the branch tuple and the branches tuple.
    if (auto body = compile_nested_body(ctx, *tpl, 4); !body) return body;
  } else {
    out.open_list();
    out.close();
  }
  write_normalized_unique_names(out, introduced_variables_of(node));
  out.close();
  return Unit{};
}

Status compile_control_group(CompileContext& ctx, const std::vector<const ast::Node*>& group,
                             const ControlGroupKind& kind) {
  const std::string call_name = kind.call_name;
  const std::string leader(kind.leader);
  if (group.empty())
    return value_error(call_name + " requires at least one node (" + leader + ")");
  if (group.front()->start_tag().name.content != kind.leader)
    return value_error("First node in " + call_name + " group must be " + leader);

  ctx.out.open_call(kind.call_name);
  ctx.out.raw("source");
  ctx.out.open_tuple();
  for (const ast::Node* node : group)
    if (auto branch = compile_branch(ctx, *node); !branch) return branch;
  ctx.out.close();
  // The names every branch reads, each kept once as written.
  UniqueNames used;
  for (const ast::Node* node : group)
    for (const ast::Token& t : used_variables_of(*node)) used.add(t.content);
  write_names(ctx.out, used);
  ctx.out.close();
  return Unit{};
}

// Compiles the group that `leader` (the node of `elements[i]`) leads and returns the index
// after it. Blank texts between the group's nodes are dropped; blank texts after its last
// node are kept.
CompileResult<size_t> compile_group_at(CompileContext& ctx, const Elements& elements, size_t i,
                                       const ast::Node& leader, const ControlGroupKind& kind) {
  std::vector<const ast::Node*> group{&leader};
  size_t held_from = i + 1;
  size_t next = i + 1;
  while (next < elements.size()) {
    if (is_blank_text(elements[next])) {
      ++next;
      continue;
    }
    const auto* node = ast::node_if(elements[next]);
    if (!node) break;
    const std::string_view name = rewritten_name(*node);
    if (std::find(kind.continuations.begin(), kind.continuations.end(), name) ==
        kind.continuations.end())
      break;
    auto member = rewritten_node(ctx, *node);
    if (!member) return support::make_err(std::move(member).error());
    group.push_back(*member);
    held_from = ++next;
  }
  if (auto call = compile_control_group(ctx, group, kind); !call)
    return support::make_err(std::move(call).error());
  for (size_t h = held_from; h < next; ++h)
    ctx.out.text(std::get<ast::Text>(elements[h].value).token.content);
  return next;
}

void compile_raw_block(ValueWriter& out, const ast::Node& node) {
  const ast::Template* body = body_of(node);
  if (!body) return;
  for (const ast::TemplateElement& e : body->elements)
    if (const auto* text = std::get_if<ast::Text>(&e.value)) out.text(text->token.content);
}

struct Step {
  size_t next;                   // the next element to compile
  std::optional<OpenBody> body;  // the body of a plain element, compiled next
};

// Compiles `elements[i]`.
CompileResult<Step> compile_element_at(CompileContext& ctx, const Elements& elements, size_t i) {
  const ast::TemplateElement& element = elements[i];
  if (const auto* text = std::get_if<ast::Text>(&element.value)) {
    ctx.out.text(text->token.content);
    return Step{i + 1, std::nullopt};
  }
  if (const auto* expr = ast::expr_if(element)) {
    write_expression(ctx.out, *expr);
    return Step{i + 1, std::nullopt};
  }
  auto rewritten = rewritten_node(ctx, ast::as_node(element));
  if (!rewritten) return support::make_err(std::move(rewritten).error());
  const ast::Node& node = **rewritten;
  const std::string_view name = node.start_tag().name.content;
  if (name == "y-for" || name == "y-if") {
    auto next = compile_group_at(ctx, elements, i, node, name == "y-for" ? kForGroup : kIfGroup);
    if (!next) return support::make_err(std::move(next).error());
    return Step{*next, std::nullopt};
  }
  CompileResult<std::optional<OpenBody>> body = std::optional<OpenBody>();
  Status done = Unit{};
  if (name == "y-slot") {
    done = compile_slot_fill_node(ctx, node, "SlotNode");
  } else if (name == "y-fill") {
    done = compile_slot_fill_node(ctx, node, "FillNode");
  } else if (name == "y-raw") {
    compile_raw_block(ctx.out, node);
  } else if (rules::is_prefixed_name(name, "component")) {
    done = compile_dynamic_component(ctx, node);
  } else if (rules::is_prefixed_name(name, "element")) {
    body = compile_dynamic_element(ctx, node);
  } else if (name.starts_with("y-")) {
    done = compile_component_node(ctx, node, "range");
  } else {
    body = compile_plain_element(ctx, plain_element(node));
  }
  if (!done) return support::make_err(std::move(done).error());
  if (!body) return support::make_err(std::move(body).error());
  return Step{i + 1, std::move(*body)};
}

// Opens a level for `elements` on the walk's stack, whose levels from `base` on belong to
// the body being compiled.
Status open_level(CompileContext& ctx, size_t base, uint32_t outer_depth, const Elements& elements,
                  std::optional<std::string_view> end_name) {
  const size_t depth = ctx.levels.size() - base;
  if (outer_depth + depth + 1 > kMaxBodyDepth) {
    return value_error("template nesting is too deep to compile: elements may be nested at "
                       "most " + std::to_string(kMaxBodyDepth) + " levels");
  }
  ctx.levels.push_back(BodyLevel{&elements, 0, end_name.value_or(std::string_view()), end_name.has_value()});
  ctx.body_depth = outer_depth + static_cast<uint32_t>(depth + 1);
  return Unit{};
}

// A body and the plain-element bodies inside it, walked with an explicit stack: a plain
// element's body is written inline between its tags.
Status compile_body(CompileContext& ctx, const Elements& elements) {
  const size_t base = ctx.levels.size();
  const uint32_t outer_depth = ctx.body_depth;
  auto fail = [&](TemplateCompileError error) -> Status {
    ctx.levels.resize(base);
    ctx.body_depth = outer_depth;
    return support::make_err(std::move(error));
  };
  if (auto opened = open_level(ctx, base, outer_depth, elements, std::nullopt); !opened)
    return fail(std::move(opened).error());
  while (ctx.levels.size() > base) {
    BodyLevel& level = ctx.levels.back();
    if (level.next >= level.elements->size()) {
      if (level.has_end_tag) write_end_tag(ctx.out, level.end_name);
      ctx.levels.pop_back();
      ctx.body_depth = outer_depth + static_cast<uint32_t>(ctx.levels.size() - base);
      continue;
    }
    // The level may move: nested bodies push onto the same stack (and pop before returning).
    const size_t made = ctx.made.size();
    ast::prefetch_next_element(*level.elements, level.next);
    auto step = compile_element_at(ctx, *level.elements, level.next);
    if (!step) return fail(std::move(step).error());
    ctx.levels.back().next = step->next;
    if (!step->body) {
      // The nodes made for the elements just compiled are done with: released now, so that
      // a block of the compile's storage goes back (to be cut again) once all of its are.
      while (ctx.made.size() > made) ctx.made.pop_back();
    } else {
      auto opened = open_level(ctx, base, outer_depth, *step->body->elements, step->body->end_name);
      if (!opened) return fail(std::move(opened).error());
    }
  }
  ctx.body_depth = outer_depth;
  return Unit{};
}

}  // namespace

support::Err<TemplateCompileError> too_many_brackets_error() {
  return value_error("template nesting is too deep: its generated Python source would nest "
                     "more than " + std::to_string(kMaxPythonBracketDepth) +
                     " brackets, the most Python accepts");
}

Status compile_nested_body(CompileContext& ctx, const ast::Template& body, uint32_t added_brackets) {
  // Refused before recursing: deeper bodies could only give source Python cannot read.
  if (ctx.brackets + added_brackets > kMaxPythonBracketDepth) return too_many_brackets_error();
  ctx.brackets += added_brackets;
  ctx.out.open_list();
  auto written = compile_body(ctx, body.elements);
  if (written) ctx.out.close();  // after a failure nothing written counts
  ctx.brackets -= added_brackets;
  return written;
}

CompileResult<lang::SourceBuffer> compile_template_nodes(const ast::Template& tpl,
                                                         lang::SourceBuffer storage) {
  // The nodes made around lifted tags live only while the template is compiled: they are cut
  // from blocks of the compile's own, each going back as a whole, instead of one allocation each.
  const ast::TreeStorage scratch(64 * 1024);
  CompileContext ctx;
  ctx.out = lang::ValueWriter(std::move(storage));
  if (!tpl.elements.empty()) {
    // The source runs about 2.7 times the template text: one allocation instead of a chain
    // of doublings, each copying what is written; room never written is never touched. A
    // tree built by hand may claim any offset, so the guess is bounded.
    const size_t text_end = std::min<size_t>(element_end(tpl.elements.back()), size_t{1} << 28);
    ctx.out.reserve(text_end * 3 + 4096);
  }
  ctx.out.open_list();
  if (auto written = compile_body(ctx, tpl.elements); !written)
    return support::make_err(std::move(written).error());
  ctx.out.close();
  if (ctx.out.deepest() > kMaxPythonBracketDepth) return too_many_brackets_error();
  return std::move(ctx.out).take();
}

}  // namespace velto::template_parser::compiler
