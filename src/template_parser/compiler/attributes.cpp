#include "template_parser/compiler/attributes.hpp"

#include <string>
#include <utility>

#include "template_parser/compiler/values.hpp"
#include "template_parser/lang/identifier.hpp"
#include "template_parser/parser/fragments.hpp"

namespace velto::template_parser::compiler {

namespace {

PyValue fill_binding_value(const ast::FillDataPattern& pattern) {
  if (pattern.whole) return PyValue::triple_quoted(lang::normalize_identifier(pattern.whole->content));
  std::vector<PyValue> fields;
  fields.reserve(pattern.fields.size());
  for (const ast::FillDataField& f : pattern.fields) {
    std::vector<PyValue> pair;
    pair.reserve(2);
    // The key read from the slot data stays as written; the variable it binds is compared
    // as Python compares identifiers.
    pair.push_back(PyValue::quoted(f.source.content));
    pair.push_back(PyValue::quoted(lang::normalize_identifier(f.target.content)));
    fields.push_back(PyValue::tuple(std::move(pair)));
  }
  std::vector<PyValue> args;
  args.reserve(2);
  args.push_back(PyValue::tuple(std::move(fields)));
  args.push_back(PyValue::quoted(pattern.rest ? lang::normalize_identifier(pattern.rest->content)
                                              : std::string()));
  return PyValue::call("FillDataBinding", std::move(args));
}

PyValue attribute_value(const ast::HtmlAttr& attr) {
  if (attr.fill_data_pattern) return fill_binding_value(*attr.fill_data_pattern);
  if (attr.kind == ast::HtmlAttrKind::Template) {
    if (!attr.inner_value) return PyValue::triple_quoted(std::string());
    if (auto fragment = parser::template_fragment_body(attr.inner_value->content))
      return PyValue::triple_quoted(std::string(fragment->body));
    return PyValue::triple_quoted(attr.inner_value->content);
  }
  if (!attr.inner_value || attr.inner_value->content.empty()) return PyValue::boolean(true);
  return PyValue::triple_quoted(attr.inner_value->content);
}

const char* class_for_kind(ast::HtmlAttrKind kind) {
  switch (kind) {
    case ast::HtmlAttrKind::Static: return "StaticHtmlAttr";
    case ast::HtmlAttrKind::Expression: return "ExprHtmlAttr";
    case ast::HtmlAttrKind::Template: return "TemplateHtmlAttr";
    case ast::HtmlAttrKind::Meta: break;
  }
  return nullptr;
}

}  // namespace

PyValue compile_attribute(std::string_view class_name, const ast::HtmlAttr& attr) {
  std::vector<PyValue> args;
  args.reserve(5);
  args.push_back(source_argument());
  args.push_back(span_value(attr.token.start_index, attr.token.end_index));
  args.push_back(PyValue::triple_quoted(attr.key.content));
  args.push_back(attribute_value(attr));
  args.push_back(token_texts_tuple(attr.used_variables));
  return PyValue::call(std::string(class_name), std::move(args));
}

CompileResult<support::Unit> check_attribute_kinds(const std::vector<ast::HtmlAttr>& attrs) {
  for (const ast::HtmlAttr& attr : attrs) {
    if (!class_for_kind(attr.kind)) {
      return value_error("Internal error: '#y-*' attribute '" + attr.key.content +
                         "' reached ordinary attribute compilation");
    }
  }
  return support::Unit{};
}

CompileResult<std::vector<PyValue>> compile_attribute_list(const std::vector<ast::HtmlAttr>& attrs) {
  if (auto checked = check_attribute_kinds(attrs); !checked)
    return support::make_err(std::move(checked).error());
  std::vector<PyValue> out;
  out.reserve(attrs.size());
  for (const ast::HtmlAttr& attr : attrs) out.push_back(compile_attribute(class_for_kind(attr.kind), attr));
  return out;
}

}  // namespace velto::template_parser::compiler
