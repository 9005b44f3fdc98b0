#pragma once
// Python classes of the template syntax tree (template_parser submodule). Each instance holds
// one immutable record of template_parser/ast through a shared pointer (py::SharesRecord):
// constructors copy their arguments in (nested bodies stay shared, ast::SharedTemplate), and
// an attribute read makes new objects that share the parts of the record they show, aliasing
// into it. So a read costs the objects it returns and a construction the level it builds,
// while every object behaves as an independent value: no record ever changes. Each record
// class is described by one field table (bindings/py/record_fields.hpp) in syntax_tree.cpp,
// and every class by one row of its class table there, which one routine defines.
//
// Class-object getters: X_type_object() returns the class (creating it on first use) and
// treats a failure as an internal failure; X_type_object_or_error() returns null with the
// creation error set, for the module registration.

#include "bindings/py/classes.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::bindings::template_parser {

namespace ast = velto::template_parser::ast;

#define VELTO_CLASS_GETTERS(fn)          \
  PyTypeObject* fn##_type_object();      \
  PyTypeObject* fn##_type_object_or_error();

VELTO_CLASS_GETTERS(token)
VELTO_CLASS_GETTERS(comment)
VELTO_CLASS_GETTERS(text)
VELTO_CLASS_GETTERS(expr)
VELTO_CLASS_GETTERS(html_attr_kind)
VELTO_CLASS_GETTERS(html_attr)
VELTO_CLASS_GETTERS(html_start_tag)
VELTO_CLASS_GETTERS(html_end_tag)
VELTO_CLASS_GETTERS(fill_data_field)
VELTO_CLASS_GETTERS(fill_data_pattern)
VELTO_CLASS_GETTERS(static_named_slot)
VELTO_CLASS_GETTERS(node)
VELTO_CLASS_GETTERS(node_with_body)
VELTO_CLASS_GETTERS(node_self_closing)
VELTO_CLASS_GETTERS(template_element)
VELTO_CLASS_GETTERS(template_element_node)
VELTO_CLASS_GETTERS(template_element_expr)
VELTO_CLASS_GETTERS(template_element_text)
VELTO_CLASS_GETTERS(template)

#undef VELTO_CLASS_GETTERS

// A new Template instance owning `tpl` (nothing inside is converted now), or null with
// the allocation error set.
py::Ref create_template_object(ast::Template tpl);
// A new Node_WithBody or Node_SelfClosing instance owning `node` (or sharing it).
py::Ref node_to_object(ast::Node node);
py::Ref node_to_object(std::shared_ptr<const ast::Node> node);
// A new TemplateElement_Node / _Expr / _Text instance owning `element` (or sharing it).
py::Ref template_element_to_object(ast::TemplateElement element);
py::Ref template_element_to_object(std::shared_ptr<const ast::TemplateElement> element);
// A new list of new element instances, item i made from values[i].
py::Ref template_elements_to_list(std::vector<ast::TemplateElement> values);

}  // namespace velto::bindings::template_parser

// Record classes: Convert<T> (bindings/py/convert.hpp) takes instances of these classes and
// turns records into new instances sharing them.
namespace velto::bindings::py {

#define VELTO_RECORD_CLASS(T, class_name, fn)                                           \
  template <>                                                                          \
  struct SharesRecord<T> : std::true_type {};                                          \
  template <>                                                                          \
  struct RecordClass<T> {                                                              \
    static constexpr const char* name = class_name;                                    \
    static PyTypeObject* type() { return velto::bindings::template_parser::fn##_type_object(); } \
  };

VELTO_RECORD_CLASS(velto::template_parser::ast::Token, "Token", token)
VELTO_RECORD_CLASS(velto::template_parser::ast::Comment, "Comment", comment)
VELTO_RECORD_CLASS(velto::template_parser::ast::Text, "Text", text)
VELTO_RECORD_CLASS(velto::template_parser::ast::Expr, "Expr", expr)
VELTO_RECORD_CLASS(velto::template_parser::ast::HtmlAttrKind, "HtmlAttrKind", html_attr_kind)
VELTO_RECORD_CLASS(velto::template_parser::ast::HtmlAttr, "HtmlAttr", html_attr)
VELTO_RECORD_CLASS(velto::template_parser::ast::HtmlStartTag, "HtmlStartTag", html_start_tag)
VELTO_RECORD_CLASS(velto::template_parser::ast::HtmlEndTag, "HtmlEndTag", html_end_tag)
VELTO_RECORD_CLASS(velto::template_parser::ast::FillDataField, "FillDataField", fill_data_field)
VELTO_RECORD_CLASS(velto::template_parser::ast::FillDataPattern, "FillDataPattern", fill_data_pattern)
VELTO_RECORD_CLASS(velto::template_parser::ast::StaticNamedSlot, "StaticNamedSlot", static_named_slot)
VELTO_RECORD_CLASS(velto::template_parser::ast::Template, "Template", template)

#undef VELTO_RECORD_CLASS

template <>
struct SharesRecord<velto::template_parser::ast::Node> : std::true_type {};
template <>
struct RecordClass<velto::template_parser::ast::Node> {
  static constexpr const char* name = "Node";
  static PyTypeObject* type() { return velto::bindings::template_parser::node_type_object(); }
  static Ref wrap(std::shared_ptr<const velto::template_parser::ast::Node> v) {
    return velto::bindings::template_parser::node_to_object(std::move(v));
  }
};

// A token's text reads as a new str made from the view and is given as a str, stored as a
// copy of its own.
template <>
struct Convert<velto::template_parser::ast::TokenText> {
  static bool from(PyObject* obj, velto::template_parser::ast::TokenText& out) {
    std::string_view text;
    if (!text_view_from(obj, text)) return false;
    out = velto::template_parser::ast::TokenText(text);
    return true;
  }
  static Ref to(const velto::template_parser::ast::TokenText& value) { return text_to(value); }
};

// The tree's own optionals (out of line, or a token with an absent state) convert as the
// std::optional they stand for (None when empty).
template <class Optional, class T>
struct ConvertTreeOptional {
  static bool from(PyObject* obj, Optional& out) {
    std::optional<T> value;
    if (!Convert<std::optional<T>>::from(obj, value)) return false;
    out = std::move(value);
    return true;
  }
  static Ref to(const Optional& v) {
    if (!v) return Ref::borrow(Py_None);
    return Convert<T>::to(*v);
  }
  static Ref to_view(const RecordOwner& owner, const Optional& v) {
    if (!v) return Ref::borrow(Py_None);
    return view_to(owner, *v);
  }
};
template <class T>
struct Convert<velto::template_parser::ast::OptionalBox<T>>
    : ConvertTreeOptional<velto::template_parser::ast::OptionalBox<T>, T> {};
template <>
struct Convert<velto::template_parser::ast::OptionalToken>
    : ConvertTreeOptional<velto::template_parser::ast::OptionalToken, velto::template_parser::ast::Token> {};

// The tree's lists convert as the std::vector they stand for (a Python list).
template <class T>
struct Convert<velto::template_parser::ast::List<T>> {
  using List = velto::template_parser::ast::List<T>;
  static bool from(PyObject* obj, List& out) {
    std::vector<T> items;
    if (!Convert<std::vector<T>>::from(obj, items)) return false;
    out = std::move(items);
    return true;
  }
  static Ref to(const List& values) { return Convert<std::vector<T>>::to(values.to_vector()); }
  static Ref to_view(const RecordOwner& owner, const List& values) {
    return list_of(values.size(), [&](size_t i) { return view_to(owner, values[i]); });
  }
};

// A node's body converts as a Template: taking one copies the Template's top level (its
// nested bodies stay shared with the instance); reading one gives a Template sharing it.
template <>
struct Convert<velto::template_parser::ast::SharedTemplate> {
  using Template = velto::template_parser::ast::Template;
  static bool from(PyObject* obj, velto::template_parser::ast::SharedTemplate& out) {
    Template value;
    if (!Convert<Template>::from(obj, value)) return false;
    out = std::move(value);
    return true;
  }
  static Ref to(const velto::template_parser::ast::SharedTemplate& value) {
    return Convert<Template>::to(value.get());
  }
  static Ref to_view(const RecordOwner& owner,
                     const velto::template_parser::ast::SharedTemplate& value) {
    return Convert<Template>::to_view(owner, value.get());
  }
};

template <>
struct SharesRecord<velto::template_parser::ast::TemplateElement> : std::true_type {};
template <>
struct RecordClass<velto::template_parser::ast::TemplateElement> {
  static constexpr const char* name = "TemplateElement";
  static PyTypeObject* type() {
    return velto::bindings::template_parser::template_element_type_object();
  }
  static Ref wrap(std::shared_ptr<const velto::template_parser::ast::TemplateElement> v) {
    return velto::bindings::template_parser::template_element_to_object(std::move(v));
  }
};

}  // namespace velto::bindings::py
