#include "template_parser/compiler/elements.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "support/ascii.hpp"
#include "template_parser/compiler/attributes.hpp"
#include "template_parser/compiler/node_fields.hpp"
#include "template_parser/compiler/values.hpp"
#include "template_parser/parser/fragments.hpp"
#include "template_parser/rules/attribute_tests.hpp"
#include "template_parser/rules/text.hpp"

namespace velto::template_parser::compiler {

namespace {

using support::Unit;

constexpr std::string_view kKey = "#y-key";
constexpr std::string_view kIgnore = "#y-ignore";

bool is_meta(const ast::HtmlAttr& attr) { return attr.kind == ast::HtmlAttrKind::Meta; }

// An attribute whose value is only known at run time, or that the runtime must see.
bool is_dynamic_attribute(const ast::HtmlAttr& attr) {
  if (attr.kind == ast::HtmlAttrKind::Expression || attr.kind == ast::HtmlAttrKind::Template)
    return true;
  const std::string_view key = attr.key.content;
  if (key.starts_with("@y-") || key.starts_with(":y-") || key.starts_with("$y-")) return true;
  return key.size() >= 9 && support::ascii_iequals(key.substr(0, 9), "data-yev-");
}

// The check both dynamic tags make first.
CompileResult<Unit> check_single_is_form(const ast::HtmlStartTag& tag) {
  const std::string_view name = tag.name.content;
  bool plain = false;
  bool prefixed = false;
  for (const ast::HtmlAttr& a : tag.attrs) {
    plain = plain || rules::is_dynamic_tag_is_attribute(name, a.key.content);
    prefixed = prefixed || rules::is_dynamic_tag_y_is_attribute(name, a.key.content);
  }
  if (plain && prefixed)
    return syntax_error("<" + tag.name.content + "> accepts either 'is' or 'y-is', not both");
  return Unit{};
}

// The tag named by a static `is`; none under `y-bind`, or when `is` is absent or empty.
std::optional<std::string> static_is_value(const ast::HtmlStartTag& tag) {
  for (const ast::HtmlAttr& a : tag.attrs)
    if (a.key.content == "y-bind") return std::nullopt;
  for (const ast::HtmlAttr& a : tag.attrs) {
    if (rules::is_dynamic_tag_is_attribute(tag.name.content, a.key.content) && a.inner_value &&
        !a.inner_value->content.empty())
      return a.inner_value->content;
  }
  return std::nullopt;
}

// The ordinary attributes (copied) and the `#y-*` ones (borrowed from `tag`), each in order.
struct SplitAttributes {
  std::vector<ast::HtmlAttr> ordinary;
  std::vector<const ast::HtmlAttr*> meta;
};

SplitAttributes split_attributes(const ast::HtmlStartTag& tag) {
  SplitAttributes out;
  for (const ast::HtmlAttr& a : tag.attrs) {
    if (is_meta(a))
      out.meta.push_back(&a);
    else
      out.ordinary.push_back(a);
  }
  return out;
}

template <class Pred>
void erase_attributes(ast::HtmlStartTag& tag, Pred pred) {
  tag.attrs.erase(std::remove_if(tag.attrs.begin(), tag.attrs.end(), pred), tag.attrs.end());
}

std::string end_tag_text(const std::string& name) { return "</" + name + ">"; }

// The body of a slot, fill or component: a list inside the call.
CompileResult<std::vector<PyValue>> compile_node_body(CompileContext& ctx, const ast::Node& node) {
  const ast::Template* body = body_of(node);
  if (!body) return std::vector<PyValue>{};
  return compile_nested_body(ctx, *body, 2);
}

}  // namespace

bool is_valid_tag_name(std::string_view text) {
  if (text.empty() || !support::is_ascii_letter(text.front())) return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return support::is_ascii_letter(c) || support::is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
  });
}

bool has_meaningful_children(const std::vector<ast::TemplateElement>& elements) {
  return std::any_of(elements.begin(), elements.end(), [](const ast::TemplateElement& e) {
    const auto* text = std::get_if<ast::Text>(&e.value);
    return !text || !rules::is_blank(text->token.content);
  });
}

CompileResult<std::optional<OpenBody>> compile_plain_element(const ast::Node& node,
                                                             std::vector<PyValue>& out) {
  const ast::HtmlStartTag& tag = start_tag_of(node);
  const std::string& name = tag.name.content;
  out.push_back(PyValue::triple_quoted("<" + name));

  auto [ordinary, meta] = split_attributes(tag);

  if (std::none_of(ordinary.begin(), ordinary.end(), is_dynamic_attribute)) {
    for (const ast::HtmlAttr& a : ordinary) {
      // An empty value means the same as a bare name.
      if (a.value && a.inner_value && !a.inner_value->content.empty())
        out.push_back(PyValue::triple_quoted(" " + a.key.content + "=" + a.value->content));
      else
        out.push_back(PyValue::triple_quoted(" " + a.key.content));
    }
  } else {
    std::vector<ast::Token> used;
    for (const ast::HtmlAttr& a : ordinary)
      used.insert(used.end(), a.used_variables.begin(), a.used_variables.end());
    auto attrs = compile_attribute_list(ordinary);
    if (!attrs) return support::make_err(std::move(attrs).error());
    std::vector<PyValue> args;
    args.reserve(4);
    args.push_back(source_argument());
    args.push_back(span_value(tag.token.start_index, tag.token.end_index));
    args.push_back(PyValue::tuple(std::move(*attrs)));
    args.push_back(names_tuple(normalized_unique_names(used)));
    out.push_back(PyValue::call("ElementAttrsNode", std::move(args)));
  }

  for (const ast::HtmlAttr* a : meta) {
    if (a->key.content == kKey) {
      if (!a->inner_value || rules::is_blank(a->inner_value->content)) {
        return value_error("Internal error: '#y-key' reached the compiler without its "
                           "expression value");
      }
      std::vector<PyValue> args;
      args.push_back(compile_attribute("ExprHtmlAttr", *a));
      out.push_back(PyValue::call("ElementKeyNode", std::move(args)));
    } else if (a->key.content == kIgnore) {
      out.push_back(PyValue::triple_quoted(" data-velto-morph=\"ignore\""));
    } else {
      return value_error("Internal error: unexpected '#y-*' attribute '" + a->key.content +
                         "' reached the compiler (the parser accepts only '#y-key' and "
                         "'#y-ignore')");
    }
  }

  out.push_back(PyValue::triple_quoted(body_of(node) || !parser::is_void_element(name) ? ">" : "/>"));
  // The body is the template's (shared by any copy of the node), alive for the whole walk.
  if (const ast::Template* body = body_of(node))
    return std::optional<OpenBody>(OpenBody{&body->elements, end_tag_text(name)});
  if (!parser::is_void_element(name)) out.push_back(PyValue::triple_quoted(end_tag_text(name)));
  return std::optional<OpenBody>();
}

// The calls are assembled apart from the walk into the body, so that the frames the
// walk recurses through stay small.
[[gnu::noinline]] PyValue slot_fill_call(const ast::Node& node, std::vector<PyValue> body,
                                         std::string_view call_name) {
  auto attrs = compile_attribute_list(start_tag_of(node).attrs);  // checked before the body
  std::vector<PyValue> args;
  args.reserve(6);
  args.push_back(source_argument());
  args.push_back(node_span(node));
  args.push_back(PyValue::tuple(attrs ? std::move(*attrs) : std::vector<PyValue>()));
  args.push_back(PyValue::list(std::move(body)));
  args.push_back(names_tuple(normalized_unique_names(used_variables_of(node))));
  args.push_back(names_tuple(normalized_unique_names(introduced_variables_of(node))));
  return PyValue::call(std::string(call_name), std::move(args));
}

CompileResult<PyValue> compile_slot_fill_node(CompileContext& ctx, const ast::Node& node,
                                              std::string_view call_name) {
  if (auto checked = check_attribute_kinds(start_tag_of(node).attrs); !checked)
    return support::make_err(std::move(checked).error());
  auto body = compile_node_body(ctx, node);
  if (!body) return support::make_err(std::move(body).error());
  return slot_fill_call(node, std::move(*body), call_name);
}

[[gnu::noinline]] CompileResult<PyValue> component_call(const ast::Node& node,
                                                        std::vector<PyValue> body,
                                                        std::string_view kind_word) {
  const ast::HtmlStartTag& tag = start_tag_of(node);
  auto [ordinary, meta] = split_attributes(tag);
  auto attrs = compile_attribute_list(ordinary);  // ordinary attributes always compile
  const ast::HtmlAttr* key = nullptr;
  bool ignore = false;
  for (const ast::HtmlAttr* a : meta) {
    const bool is_key = a->key.content == kKey;
    if (!is_key && a->key.content != kIgnore) {
      return value_error("Internal error: unexpected '#y-*' attribute '" + a->key.content +
                         "' on component tag");
    }
    if (is_key ? key != nullptr : ignore)
      return value_error("Internal error: duplicate '" + a->key.content + "' metadata on component tag");
    if (is_key)
      key = a;
    else
      ignore = true;
  }

  std::vector<PyValue> args;
  args.reserve(8);
  args.push_back(source_argument());
  args.push_back(node_span(node));
  args.push_back(PyValue::tuple(attrs ? std::move(*attrs) : std::vector<PyValue>()));
  args.push_back(PyValue::list(std::move(body)));
  args.push_back(names_tuple(normalized_unique_names(used_variables_of(node))));
  args.push_back(PyValue::triple_quoted(support::ascii_lowercase(std::string_view(tag.name.content).substr(2))));
  args.push_back(PyValue::boolean(contains_fills_of(node)));
  if (key || ignore) {
    std::vector<PyValue> metadata;
    metadata.push_back(PyValue::quoted(std::string(kind_word)));
    if (key) {
      std::vector<PyValue> entry;
      entry.push_back(PyValue::quoted("key"));
      entry.push_back(compile_attribute("ExprHtmlAttr", *key));
      metadata.push_back(PyValue::tuple(std::move(entry)));
    }
    if (ignore) {
      std::vector<PyValue> entry;
      entry.push_back(PyValue::quoted("morph"));
      entry.push_back(PyValue::quoted("ignore"));
      metadata.push_back(PyValue::tuple(std::move(entry)));
    }
    args.push_back(PyValue::tuple(std::move(metadata)));
  }
  return PyValue::call("ComponentNode", std::move(args));
}

CompileResult<PyValue> compile_component_node(CompileContext& ctx, const ast::Node& node,
                                              std::string_view kind_word) {
  const std::string& name = start_tag_of(node).name.content;
  if (name.size() < 2 || !name.starts_with("y-"))
    return value_error("Component node must start with 'y-' prefix: " + name);
  auto body = compile_node_body(ctx, node);
  if (!body) return support::make_err(std::move(body).error());
  return component_call(node, std::move(*body), kind_word);
}

CompileResult<PyValue> compile_dynamic_component(CompileContext& ctx, const ast::Node& node) {
  const ast::HtmlStartTag& tag = start_tag_of(node);
  if (auto checked = check_single_is_form(tag); !checked) return support::make_err(std::move(checked).error());
  auto value = static_is_value(tag);
  if (!value) return compile_component_node(ctx, node, "range");
  // The resolved component: a copy of the node's own fields, its body still shared.
  ast::Node resolved = node;
  ast::HtmlStartTag& resolved_tag = start_tag_of(resolved);
  resolved_tag.name.content = "y-" + *value;
  erase_attributes(resolved_tag, [](const ast::HtmlAttr& a) { return a.key.content == "is"; });
  return compile_component_node(ctx, resolved, "range");
}

CompileResult<std::optional<OpenBody>> compile_dynamic_element(CompileContext& ctx,
                                                               const ast::Node& original,
                                                               std::vector<PyValue>& out) {
  const ast::HtmlStartTag& tag = start_tag_of(original);
  if (auto checked = check_single_is_form(tag); !checked)
    return support::make_err(std::move(checked).error());
  std::optional<std::string> value = static_is_value(tag);
  if (contains_fills_of(original) || !value) {
    auto component = compile_component_node(ctx, original, "element");
    if (!component) return support::make_err(std::move(component).error());
    out.push_back(std::move(*component));
    return std::optional<OpenBody>();
  }
  if (!is_valid_tag_name(*value)) {
    std::string message = "<y-element>: ";
    rules::append_quoted(message, *value);
    message += " is not a valid HTML tag name";
    return syntax_error(std::move(message));
  }
  // The plain element: a copy of the node's own fields, its body still shared.
  ast::Node node = original;
  ast::HtmlStartTag& plain_tag = start_tag_of(node);
  plain_tag.name.content = *value;
  erase_attributes(plain_tag,
                   [](const ast::HtmlAttr& a) { return support::ascii_iequals(a.key.content, "is"); });
  if (parser::is_void_element(*value)) {
    if (auto* with_body = std::get_if<ast::Node::WithBody>(&node.value)) {
      if (has_meaningful_children(with_body->body->elements)) {
        return syntax_error("<y-element>: void element '" + *value + "' cannot have children");
      }
      // A void element is written as one tag; the blank body goes with its end tag.
      ast::Node::SelfClosing self_closing{std::move(with_body->start_tag),
                                          std::move(with_body->used_variables),
                                          std::move(with_body->introduced_variables),
                                          std::move(with_body->comments),
                                          with_body->contains_fills};
      node.value = std::move(self_closing);
    }
  }
  return compile_plain_element(node, out);
}

}  // namespace velto::template_parser::compiler
