/*
 * Writes each HtmlAttr through a ValueWriter as a constructor call, with the class chosen from its
 * kind. Meta attributes have no class: check_attribute_kinds reports them as an error, and
 * write_attribute_tuple leaves them out. Each call's arguments are positional: source and span,
 * then key, then value, then used variables. The value is one of four things: a fill binding, a
 * template fragment's body, True for a bare attribute, or the quoted text.
 */
#include "template_parser/compiler/attributes.hpp"

#include <string>

#include "template_parser/compiler/values.hpp"
#include "template_parser/lang/identifier.hpp"
#include "template_parser/parser/fragments.hpp"

namespace velto::template_parser::compiler {

namespace {

using lang::ValueWriter;

void write_fill_binding(ValueWriter& out, const ast::FillDataPattern& pattern) {
  // A binding of the whole slot data writes only its normalized name, not a FillDataBinding call.
  if (pattern.whole) {
    out.triple_quoted(lang::normalize_identifier(pattern.whole->content));
    return;
  }
  // This writes FillDataBinding(((source, target), ...), rest).
  out.open_call("FillDataBinding");
  out.open_tuple();
  for (const ast::FillDataField& f : pattern.fields) {
    // The key read from the slot data stays as written; the variable it binds is compared
    // as Python compares identifiers.
    out.open_tuple();
    out.quoted(f.source.content);
    out.quoted(lang::normalize_identifier(f.target.content));
    out.close();
  }
  out.close();
  // When no rest name is given, the rest argument is an empty string.
  out.quoted(pattern.rest ? lang::normalize_identifier(pattern.rest->content) : std::string());
  out.close();
}

void write_attribute_value(ValueWriter& out, const ast::HtmlAttr& attr) {
  if (attr.fill_data_pattern) return write_fill_binding(out, *attr.fill_data_pattern);
  if (attr.kind == ast::HtmlAttrKind::Template) {
    // A template attribute without a value is written as an empty string. When
    // template_fragment_body recognises the content, only its body is written; otherwise the raw
    // content is.
    if (!attr.inner_value) return out.triple_quoted({});
    if (auto fragment = parser::template_fragment_body(attr.inner_value->content))
      return out.triple_quoted(fragment->body);
    return out.triple_quoted(attr.inner_value->content);
  }
  // An attribute written with no value or with an empty one, such as `disabled` or `disabled=""`,
  // is written as True.
  if (!attr.inner_value || attr.inner_value->content.empty()) return out.boolean(true);
  out.triple_quoted(attr.inner_value->content);
}

}  // namespace

const char* attribute_class(ast::HtmlAttrKind kind) {
  switch (kind) {
    case ast::HtmlAttrKind::Static: return "StaticHtmlAttr";
    case ast::HtmlAttrKind::Expression: return "ExprHtmlAttr";
    case ast::HtmlAttrKind::Template: return "TemplateHtmlAttr";
    case ast::HtmlAttrKind::Meta: break;
  }
  // A null result marks Meta, and both the kind check and the tuple writer depend on it.
  return nullptr;
}

void write_attribute(ValueWriter& out, std::string_view class_name, const ast::HtmlAttr& attr) {
  out.open_call(class_name);
  write_source_and_span(out, attr.token.start_index(), attr.token.end_index());
  out.triple_quoted(attr.key.content);
  write_attribute_value(out, attr);
  write_token_texts(out, attr.used_variables);
  out.close();
}

CompileResult<support::Unit> check_attribute_kinds(std::span<const ast::HtmlAttr> attrs) {
  for (const ast::HtmlAttr& attr : attrs) {
    if (!attribute_class(attr.kind)) {
      return value_error("Internal error: '#y-*' attribute '" + attr.key.content +
                         "' reached ordinary attribute compilation");
    }
  }
  return support::Unit{};
}

void write_attribute_tuple(ValueWriter& out, std::span<const ast::HtmlAttr> attrs) {
  out.open_tuple();
  for (const ast::HtmlAttr& attr : attrs)
    if (const char* name = attribute_class(attr.kind)) write_attribute(out, name, attr);
  out.close();
}

}  // namespace velto::template_parser::compiler
