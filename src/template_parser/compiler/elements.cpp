/*
 * Writes the values of plain elements, dynamic tags, slots, fills and components into the shared
 * ValueWriter. A plain element becomes literal tag text, unless one of its written attributes is
 * dynamic, in which case all of them go into a single ElementAttrsNode call; its body is not
 * compiled here but handed back as an OpenBody for the caller's walk. Slot, fill and component
 * calls are built in three steps: a head that opens the call, a body compiled as a nested list,
 * and a tail that closes it. A dynamic component or element with a static `is` is rewritten into
 * an ordinary component or plain element and goes through the same routines; otherwise it is
 * compiled as a component call.
 */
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
using lang::ValueWriter;

// The only meta attributes the compiler knows; any other `#y-*` name reaching it fails as an
// internal error.
constexpr std::string_view kKey = "#y-key";
constexpr std::string_view kIgnore = "#y-ignore";

bool is_meta(const ast::HtmlAttr& attr) { return attr.kind == ast::HtmlAttrKind::Meta; }

// An attribute whose value is only known at run time, or that the runtime must see.
bool is_dynamic_attribute(const ast::HtmlAttr& attr) {
  // Expression and template values must be evaluated by the runtime, so their key does not matter.
  if (attr.kind == ast::HtmlAttrKind::Expression || attr.kind == ast::HtmlAttrKind::Template)
    return true;
  const std::string_view key = attr.key.content;
  // These prefixes make an attribute dynamic even when its value is literal text.
  if (key.starts_with("@y-") || key.starts_with(":y-") || key.starts_with("$y-")) return true;
  // The size test guards the substr; the comparison ignores ASCII case, so `DATA-YEV-x` counts as
  // well.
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
  // Either form alone, or neither, passes; only a tag carrying both is refused, as a SyntaxError.
  if (plain && prefixed)
    return syntax_error("<" + tag.name.content + "> accepts either 'is' or 'y-is', not both");
  return Unit{};
}

// The tag named by a static `is`; none under `y-bind`, or when `is` is absent or empty.
std::optional<std::string_view> static_is_value(const ast::HtmlStartTag& tag) {
  // A `y-bind` anywhere on the tag blocks static resolution, even when a literal `is` is also
  // present.
  for (const ast::HtmlAttr& a : tag.attrs)
    if (a.key.content == "y-bind") return std::nullopt;
  // The first `is` with a non-empty inner value wins; a bare `is` or `is=""` is skipped, and later
  // ones are never read.
  for (const ast::HtmlAttr& a : tag.attrs) {
    if (rules::is_dynamic_tag_is_attribute(tag.name.content, a.key.content) && a.inner_value &&
        !a.inner_value->content.empty())
      return a.inner_value->content;
  }
  return std::nullopt;
}

template <class Pred>
void erase_attributes(ast::HtmlStartTag& tag, Pred pred) {
  // Erase-remove: the attributes that stay keep their order.
  tag.attrs.erase(std::remove_if(tag.attrs.begin(), tag.attrs.end(), pred), tag.attrs.end());
}

// An attribute the plain element writes: an ordinary one, and not an `is` that named the
// tag of a `y-element`.
bool is_written_ordinary(const PlainElement& element, const ast::HtmlAttr& a) {
  // The `is` test ignores ASCII case, so `IS` is dropped as well; meta attributes are never
  // written as ordinary ones.
  return !is_meta(a) && !(element.drop_is_attributes && support::ascii_iequals(a.key.content, "is"));
}

// The body of a slot, fill or component: a list inside the call.
Status write_node_body(CompileContext& ctx, const ast::Node& node) {
  const ast::Template* body = body_of(node);
  if (!body) {
    // A body-less node still gets an empty list, so the call's later arguments keep their
    // positions.
    ctx.out.open_list();
    ctx.out.close();
    return Unit{};
  }
  // Two brackets: this list and the call it sits in.
  return compile_nested_body(ctx, *body, 2);
}


// The ElementAttrsNode call of a plain element with a dynamic attribute: every ordinary
// attribute compiled, and the names they read.
[[gnu::noinline]] void write_element_attrs_call(ValueWriter& out, const PlainElement& element) {
  const ast::HtmlStartTag& tag = start_tag_of(*element.node);
  UniqueNames used;
  // Names come only from attributes that are written, so an attribute that is left out adds no
  // name.
  for (const ast::HtmlAttr& a : tag.attrs)
    if (is_written_ordinary(element, a)) used.add_normalized(a.used_variables);
  out.open_call("ElementAttrsNode");
  // The span covers the start tag alone, not the whole element.
  write_source_and_span(out, tag.token.start_index(), tag.token.end_index());
  out.open_tuple();
  // The same filter as for the names; meta attributes, whose class is null, never reach
  // write_attribute.
  for (const ast::HtmlAttr& a : tag.attrs)
    if (is_written_ordinary(element, a)) write_attribute(out, attribute_class(a.kind), a);
  out.close();
  write_names(out, used);
  out.close();
}

// What a slot, fill or component call holds before its body:
// Call(source, span, (attributes,), ...
void write_call_head(ValueWriter& out, std::string_view call_name, const ast::Node& node) {
  // The call stays open: the caller writes the body and then a tail that closes it.
  out.open_call(call_name);
  out.raw("source");
  write_node_span(out, node);
  write_attribute_tuple(out, start_tag_of(node).attrs);
}

// ... , (used,), (introduced,)) after the body of a slot or fill.
void write_slot_fill_tail(ValueWriter& out, const ast::Node& node) {
  write_normalized_unique_names(out, used_variables_of(node));
  write_normalized_unique_names(out, introduced_variables_of(node));
  // Closes the call opened by write_call_head.
  out.close();
}

// ... , (used,), """name""", contains_fills[, metadata]) after the body of a component.
[[gnu::noinline]] Status write_component_tail(ValueWriter& out, const ast::Node& node,
                                              std::string_view kind_word) {
  const ast::HtmlStartTag& tag = start_tag_of(node);
  const ast::HtmlAttr* key = nullptr;
  bool ignore = false;
  // Meta attributes are checked before anything of the tail is written; only `#y-key` and
  // `#y-ignore` may appear, each at most once.
  for (const ast::HtmlAttr& a : tag.attrs) {
    if (!is_meta(a)) continue;
    const bool is_key = a.key.content == kKey;
    if (!is_key && a.key.content != kIgnore) {
      return value_error("Internal error: unexpected '#y-*' attribute '" + a.key.content +
                         "' on component tag");
    }
    // For a key, a duplicate is a second pointer; for ignore, the flag is already set.
    if (is_key ? key != nullptr : ignore)
      return value_error("Internal error: duplicate '" + a.key.content + "' metadata on component tag");
    if (is_key)
      key = &a;
    else
      ignore = true;
  }
  write_normalized_unique_names(out, used_variables_of(node));
  // Drops the `y-` prefix that compile_component_node checked and lowercases the rest: `y-MyCard`
  // gives """mycard""".
  out.triple_quoted(support::ascii_lowercase(std::string_view(tag.name.content).substr(2)));
  out.boolean(contains_fills_of(node));
  // The metadata tuple is written only when a meta attribute exists, e.g. ("range", ("key",
  // ExprHtmlAttr(...)), ("morph", "ignore")); otherwise the call ends with contains_fills.
  if (key || ignore) {
    out.open_tuple();
    out.quoted(kind_word);
    if (key) {
      out.open_tuple();
      out.quoted("key");
      write_attribute(out, "ExprHtmlAttr", *key);
      out.close();
    }
    if (ignore) {
      out.open_tuple();
      out.quoted("morph");
      out.quoted("ignore");
      out.close();
    }
    out.close();
  }
  // Closes the ComponentNode call opened by write_call_head.
  out.close();
  return Unit{};
}

}  // namespace

bool is_valid_tag_name(std::string_view text) {
  // An ASCII letter first, then letters, digits, `-`, `.` or `_`: `h1` and `my-tag` pass, `1h`,
  // `my tag` and the empty string fail.
  if (text.empty() || !support::is_ascii_letter(text.front())) return false;
  return std::all_of(text.begin() + 1, text.end(), [](char c) {
    return support::is_ascii_letter(c) || support::is_ascii_digit(c) || c == '-' || c == '.' || c == '_';
  });
}

bool has_meaningful_children(const ast::List<ast::TemplateElement>& elements) {
  return std::any_of(elements.begin(), elements.end(), [](const ast::TemplateElement& e) {
    const auto* text = std::get_if<ast::Text>(&e.value);
    // Any expression or node counts, even an empty one; only whitespace-only text does not.
    return !text || !support::is_white_space_text(text->token.content);
  });
}

CompileResult<std::optional<OpenBody>> compile_plain_element(CompileContext& ctx,
                                                             const PlainElement& element) {
  ValueWriter& out = ctx.out;
  const ast::HtmlStartTag& tag = start_tag_of(*element.node);
  const std::string_view name = element.name;
  // The start tag is written in pieces; the writer merges adjacent texts into one string.
  out.text("<");
  out.text(name);

  bool dynamic = false;
  // One dynamic written attribute moves all written attributes into the call, in their template
  // order.
  for (const ast::HtmlAttr& a : tag.attrs)
    dynamic = dynamic || (is_written_ordinary(element, a) && is_dynamic_attribute(a));
  if (!dynamic) {
    for (const ast::HtmlAttr& a : tag.attrs) {
      if (!is_written_ordinary(element, a)) continue;
      out.text(" ");
      out.text(a.key.content);
      // An empty value means the same as a bare name.
      if (a.value && a.inner_value && !a.inner_value->content.empty()) {
        out.text("=");
        out.text(a.value->content);
      }
    }
  } else {
    write_element_attrs_call(out, element);
  }

  // Meta attributes come after the ordinary ones, so the key call or the ignore marker follows
  // them inside the start tag.
  for (const ast::HtmlAttr& a : tag.attrs) {
    if (!is_meta(a)) continue;
    if (a.key.content == kKey) {
      if (!a.inner_value || support::is_white_space_text(a.inner_value->content)) {
        return value_error("Internal error: '#y-key' reached the compiler without its "
                           "expression value");
      }
      out.open_call("ElementKeyNode");
      write_attribute(out, "ExprHtmlAttr", a);
      out.close();
    } else if (a.key.content == kIgnore) {
      // Written as literal text inside the start tag, whatever the other attributes were.
      out.text(" data-velto-morph=\"ignore\"");
    } else {
      return value_error("Internal error: unexpected '#y-*' attribute '" + a.key.content +
                         "' reached the compiler (the parser accepts only '#y-key' and "
                         "'#y-ignore')");
    }
  }

  // as_self_closing drops the body, so a void `y-element` is written as a single tag.
  const ast::Template* body = element.as_self_closing ? nullptr : body_of(*element.node);
  // A void name with a body is not treated as void: it gets `>`, its body and an end tag.
  const bool is_void = !body && parser::is_void_element(name);
  out.text(is_void ? "/>" : ">");
  // The body is the template's, alive for the whole walk.
  if (body) return std::optional<OpenBody>(OpenBody{&body->elements, name});
  // A non-void element without a body is closed at once: a self-closed `<div/>` becomes
  // `<div></div>`.
  if (!is_void) write_end_tag(out, name);
  return std::optional<OpenBody>();
}

Status compile_slot_fill_node(CompileContext& ctx, const ast::Node& node, std::string_view call_name) {
  // A meta attribute fails here, before any part of the call is written.
  if (auto checked = check_attribute_kinds(start_tag_of(node).attrs); !checked) return checked;
  write_call_head(ctx.out, call_name, node);
  if (auto body = write_node_body(ctx, node); !body) return body;
  write_slot_fill_tail(ctx.out, node);
  return Unit{};
}

Status compile_component_node(CompileContext& ctx, const ast::Node& node, std::string_view kind_word) {
  const auto& name = start_tag_of(node).name.content;
  if (name.size() < 2 || !name.starts_with("y-"))
    return value_error("Component node must start with 'y-' prefix: " + name);
  write_call_head(ctx.out, "ComponentNode", node);
  if (auto body = write_node_body(ctx, node); !body) return body;
  // The tail may still fail on a bad meta attribute after the body has been written.
  return write_component_tail(ctx.out, node, kind_word);
}

Status compile_dynamic_component(CompileContext& ctx, const ast::Node& node) {
  const ast::HtmlStartTag& tag = start_tag_of(node);
  // The either-or check comes before any resolution, so a tag with both forms fails even without a
  // static value.
  if (auto checked = check_single_is_form(tag); !checked) return checked;
  auto value = static_is_value(tag);
  if (!value) return compile_component_node(ctx, node, "range");
  // The resolved component: a copy of the node's own fields, its body still shared.
  ast::Node resolved = node;
  ast::HtmlStartTag& resolved_tag = start_tag_of(resolved);
  // `<y-component is="card">` is compiled as `y-card`, whose tail then writes """card""".
  resolved_tag.name.content = "y-" + std::string(*value);
  // Only keys equal to `is` in exact case are removed; `y-is` and the other attributes stay.
  erase_attributes(resolved_tag, [](const ast::HtmlAttr& a) { return a.key.content == "is"; });
  return compile_component_node(ctx, resolved, "range");
}

CompileResult<std::optional<OpenBody>> compile_dynamic_element(CompileContext& ctx,
                                                               const ast::Node& node) {
  const ast::HtmlStartTag& tag = start_tag_of(node);
  if (auto checked = check_single_is_form(tag); !checked)
    return support::make_err(std::move(checked).error());
  const std::optional<std::string_view> value = static_is_value(tag);
  // With fills inside, or no static tag name, the tag stays a component of kind "element"; its
  // body is compiled inside that call, so no OpenBody goes back to the walk.
  if (contains_fills_of(node) || !value) {
    auto component = compile_component_node(ctx, node, "element");
    if (!component) return support::make_err(std::move(component).error());
    return std::optional<OpenBody>();
  }
  // The name is checked only on the static path, as a SyntaxError, before anything of the element
  // is written.
  if (!is_valid_tag_name(*value)) {
    std::string message = "<y-element>: ";
    support::append_quoted(message, *value);
    message += " is not a valid HTML tag name";
    return syntax_error(std::move(message));
  }
  // The plain element named by `is`, without its `is` attributes; a void element is written
  // as one tag, its blank body dropped with its end tag.
  PlainElement element{&node, *value, true, false};
  // `<y-element is="br">  </y-element>` becomes `<br/>`; any child other than blank text is
  // refused.
  if (parser::is_void_element(*value)) {
    if (const ast::Template* body = body_of(node)) {
      if (has_meaningful_children(body->elements)) {
        return syntax_error("<y-element>: void element '" + std::string(*value) +
                            "' cannot have children");
      }
      element.as_self_closing = true;
    }
  }
  return compile_plain_element(ctx, element);
}

}  // namespace velto::template_parser::compiler
