#include "bindings/template_parser/syntax_tree.hpp"

#include "template_parser/ast/debug_text.hpp"

#include <optional>
#include <string>
#include <vector>

namespace velto::bindings::template_parser {

using py::Ref;

namespace {

// ---- docstrings ----------------------------------------------------------------------------

constexpr const char kTokenDoc[] =
    "Token(content, start_index, end_index, line_col)\n--\n\n"
    "Represents a section in the template string.\n\n"
    "The section may represent anything from variable references, Python expressions,\n"
    "entire components or tags, plain text, or even comments.";
constexpr const char kCommentDoc[] =
    "Comment(token, value)\n--\n\n"
    "Represents a template comment like `{# ... #}` or `<!-- ... -->`\n\n"
    "- `{# ... #}` comments are NOT included in the output.\n"
    "- `<!-- ... -->` comments ARE included in the output, and treated as text.";
constexpr const char kTextDoc[] = "Text(token)\n--\n\nRepresents plain text in a template";
constexpr const char kExprDoc[] =
    "Expr(token, value, used_variables, comments)\n--\n\n"
    "Represents a template expression `{{ ... }}`";
constexpr const char kHtmlAttrKindDoc[] =
    "The kind of HTML attribute, determining how it should be processed";
constexpr const char kHtmlAttrDoc[] =
    "HtmlAttr(token, key, value, inner_value, quote_char, kind, comments, used_variables, "
    "fill_data_pattern=None)\n--\n\n"
    "Represents an HTML attribute\n\n"
    "Attributes can be:\n"
    "- Key-value pairs: `key=\"value\"`, `key='value'`, `key=value`\n"
    "- Boolean attributes: `disabled` (no value)";
constexpr const char kHtmlStartTagDoc[] =
    "HtmlStartTag(token, name, attrs, is_self_closing, comments)\n--\n\n"
    "Represents an HTML tag (start tag, or self-closing tag)";
constexpr const char kHtmlEndTagDoc[] =
    "HtmlEndTag(token, name, comments)\n--\n\nRepresents an HTML end tag";
constexpr const char kFillDataFieldDoc[] =
    "FillDataField(source, target)\n--\n\n"
    "One source-to-target field in a `<y-fill data=\"{ ... }\">` binding.";
constexpr const char kFillDataPatternDoc[] =
    "FillDataPattern(token, whole, fields, rest)\n--\n\n"
    "Parsed binding form for a `<y-fill>` `data` attribute.";
constexpr const char kStaticNamedSlotDoc[] =
    "StaticNamedSlot(token, required)\n--\n\n"
    "Represents a slot WITH KNOWN NAME, defined by a `<y-slot>` tag\n\n"
    "At runtime, this will be used to validate whether the slots defined in the template\n"
    "match the slots defined on the component.\n\n"
    "E.g. if we had Python component:\n"
    "```py\n"
    "class Table(Component):\n"
    "    class Slots:\n"
    "        foo: str\n"
    "        bar: str\n"
    "```\n\n"
    "And the template contained:\n\n"
    "```html\n"
    "<y-table>\n"
    "    <y-slot name=\"foo\">\n"
    "        ...\n"
    "    </y-slot>\n"
    "    <y-slot name=\"fee\">\n"
    "        ...\n"
    "    </y-slot>\n"
    "</y-table>\n"
    "```\n\n"
    "Then we can infer and raise as error that the component declared \"bar\",\n"
    "but \"bar\" is missing, and instead there's \"fee\".";
constexpr const char kNodeDoc[] =
    "Represents a node in the template tree (AST version)\n\n"
    "A node can be:\n"
    "- An HTML element: `<div>...</div>`, `<img/>`\n"
    "- A component: `<y-MyComp>...</y-MyComp>`, `<y-img/>`";
constexpr const char kNodeWithBodyDoc[] =
    "Node_WithBody(start_tag, end_tag, body, used_variables, introduced_variables, comments, "
    "contains_fills)\n--\n\n";
constexpr const char kNodeSelfClosingDoc[] =
    "Node_SelfClosing(start_tag, used_variables, introduced_variables, comments, "
    "contains_fills)\n--\n\n";
constexpr const char kTemplateElementDoc[] = "Represents a single element in a template";
constexpr const char kTemplateDoc[] =
    "Template(elements, comments, used_variables, slots)\n--\n\n"
    "Represents a complete parsed template";

constexpr const char kTagTokenDoc[] =
    "Token containing the entire tag span including `<`, `>`, and `/` delimiters";
constexpr const char kTagNameDoc[] = "The name of the tag";
constexpr const char kTagCommentsDoc[] = "All comments found in the tag";

// ---- field access ----------------------------------------------------------------------

template <class T, auto Member>
auto field(const T& v) {
  return v.*Member;  // a copy
}

#define VELTO_FIELD(T, f, doc) \
  PyGetSetDef { #f, &py::getter<T, &field<T, &T::f>>, nullptr, doc, nullptr }
#define VELTO_GETSET_END \
  PyGetSetDef { nullptr, nullptr, nullptr, nullptr, nullptr }

// The printed form "Name(field=debug text, ...)".
class Repr {
 public:
  explicit Repr(const char* name) : out_(name) { out_ += '('; }
  template <class V>
  Repr& operator()(const char* name, const V& value) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += '=';
    ast::append_debug(out_, value);
    return *this;
  }
  std::string done() {
    out_ += ')';
    return std::move(out_);
  }

 private:
  std::string out_;
  bool first_ = true;
};

template <class T>
void add_record_slots(py::ClassSpec& spec, newfunc ctor, bool compare) {
  spec.basicsize = sizeof(py::Instance<T>);
  spec.slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<T>)});
  if (ctor) {
    spec.slots.push_back({Py_tp_new, reinterpret_cast<void*>(ctor)});
  } else {
    spec.instantiable = false;
  }
  if (compare)
    spec.slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_slot<T>)});
}

#define VELTO_REPR_SLOT(T, fn) \
  PyType_Slot { Py_tp_repr, reinterpret_cast<void*>(&py::repr_slot<T, &fn>) }

// Defines X_class(), the owner of the class object.
#define VELTO_CLASS(fn, class_name, create, fill)                                     \
  py::ClassObject& fn##_class() {                                                     \
    static py::ClassObject c(class_name, create, fill);                               \
    return c;                                                                         \
  }

// A simple record class: constructor, getters, repr, comparison.
template <class T, const py::Signature& (*Sig)(), bool (*Build)(const py::Signature&, PyObject**, T&),
          std::string (*ReprFn)(const T&)>
Ref record_class(const char* full_name, const char* doc, PyGetSetDef* getset) {
  py::ClassSpec spec;
  spec.full_name = full_name;
  spec.doc = doc;
  spec.getset = getset;
  add_record_slots<T>(spec, &py::new_slot<T, Sig, Build>, true);
  spec.slots.push_back({Py_tp_repr, reinterpret_cast<void*>(&py::repr_slot<T, ReprFn>)});
  return py::create_class(spec, nullptr);
}

// ---- Token --------------------------------------------------------------------------------

const py::Signature& token_sig() {
  static const py::Signature s("Token.__new__()",
                               {{"content"}, {"start_index"}, {"end_index"}, {"line_col"}});
  return s;
}
bool token_build(const py::Signature& sig, PyObject** a, ast::Token& t) {
  return py::convert_args(sig, a, t.content, t.start_index, t.end_index, t.line_col);
}
std::string token_repr(const ast::Token& t) {
  // The content is written as it is, without escapes.
  return "Token(content='" + t.content + "', start_index=" + std::to_string(t.start_index) +
         ", end_index=" + std::to_string(t.end_index) + ", line_col=(" +
         std::to_string(t.line_col.first) + ", " + std::to_string(t.line_col.second) + "))";
}
PyGetSetDef kTokenGetset[] = {
    VELTO_FIELD(ast::Token, content, "String content of the token"),
    VELTO_FIELD(ast::Token, start_index, "Start index in the original input string"),
    VELTO_FIELD(ast::Token, end_index, "End index in the original input string"),
    VELTO_FIELD(ast::Token, line_col, "Line and column number"),
    VELTO_GETSET_END,
};
Ref create_token() {
  return record_class<ast::Token, token_sig, token_build, token_repr>("builtins.Token", kTokenDoc,
                                                                       kTokenGetset);
}
VELTO_CLASS(token, "Token", create_token, nullptr)

// ---- Comment ------------------------------------------------------------------------------

const py::Signature& comment_sig() {
  static const py::Signature s("Comment.__new__()", {{"token"}, {"value"}});
  return s;
}
bool comment_build(const py::Signature& sig, PyObject** a, ast::Comment& c) {
  return py::convert_args(sig, a, c.token, c.value);
}
std::string comment_repr(const ast::Comment& c) {
  return Repr("Comment")("token", c.token)("value", c.value).done();
}
PyGetSetDef kCommentGetset[] = {
    VELTO_FIELD(ast::Comment, token,
                "Token containing the entire comment span including `{# #}` or `<!-- ... -->` "
                "delimiters"),
    VELTO_FIELD(ast::Comment, value, "Token for the comment text (without the delimiters)"),
    VELTO_GETSET_END,
};
Ref create_comment() {
  return record_class<ast::Comment, comment_sig, comment_build, comment_repr>(
      "builtins.Comment", kCommentDoc, kCommentGetset);
}
VELTO_CLASS(comment, "Comment", create_comment, nullptr)

// ---- Text ---------------------------------------------------------------------------------

const py::Signature& text_sig() {
  static const py::Signature s("Text.__new__()", {{"token"}});
  return s;
}
bool text_build(const py::Signature& sig, PyObject** a, ast::Text& t) {
  return py::convert_args(sig, a, t.token);
}
std::string text_repr(const ast::Text& t) { return Repr("Text")("token", t.token).done(); }
PyGetSetDef kTextGetset[] = {
    VELTO_FIELD(ast::Text, token, "Token containing the text content and position information"),
    VELTO_GETSET_END,
};
Ref create_text() {
  return record_class<ast::Text, text_sig, text_build, text_repr>("builtins.Text", kTextDoc,
                                                                   kTextGetset);
}
VELTO_CLASS(text, "Text", create_text, nullptr)

// ---- Expr ---------------------------------------------------------------------------------

const py::Signature& expr_sig() {
  static const py::Signature s("Expr.__new__()",
                               {{"token"}, {"value"}, {"used_variables"}, {"comments"}});
  return s;
}
bool expr_build(const py::Signature& sig, PyObject** a, ast::Expr& e) {
  return py::convert_args(sig, a, e.token, e.value, e.used_variables, e.comments);
}
std::string expr_repr(const ast::Expr& e) {
  return Repr("Expr")("token", e.token)("value", e.value)("used_variables", e.used_variables)(
             "comments", e.comments)
      .done();
}
PyGetSetDef kExprGetset[] = {
    VELTO_FIELD(ast::Expr, token,
                "Token containing the entire expression span including `{{ }}` delimiters"),
    VELTO_FIELD(ast::Expr, value, "A single value inside the expression with optional filters"),
    VELTO_FIELD(ast::Expr, used_variables, "Variables that are used from the outside context"),
    VELTO_FIELD(ast::Expr, comments, "Comments found in the original source"),
    VELTO_GETSET_END,
};
Ref create_expr() {
  return record_class<ast::Expr, expr_sig, expr_build, expr_repr>("builtins.Expr", kExprDoc,
                                                                   kExprGetset);
}
VELTO_CLASS(expr, "Expr", create_expr, nullptr)

// ---- HtmlAttrKind -------------------------------------------------------------------------

std::string kind_repr(const ast::HtmlAttrKind& k) {
  return std::string("HtmlAttrKind::") + ast::kind_name(k);
}
PyObject* kind_int(PyObject* self) {
  return py::guard([&] {
    return PyLong_FromLong(static_cast<long>(py::value_of<ast::HtmlAttrKind>(self)));
  });
}
Ref create_html_attr_kind() {
  py::ClassSpec spec;
  spec.full_name = "builtins.HtmlAttrKind";
  spec.doc = kHtmlAttrKindDoc;
  add_record_slots<ast::HtmlAttrKind>(spec, nullptr, true);
  spec.slots.push_back(VELTO_REPR_SLOT(ast::HtmlAttrKind, kind_repr));
  spec.slots.push_back({Py_nb_int, reinterpret_cast<void*>(&kind_int)});
  return py::create_class(spec, nullptr);
}
int fill_html_attr_kind(PyObject* type) {
  PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type);
  for (ast::HtmlAttrKind k : {ast::HtmlAttrKind::Static, ast::HtmlAttrKind::Expression,
                              ast::HtmlAttrKind::Template, ast::HtmlAttrKind::Meta})
    if (py::set_class_attribute(type, ast::kind_name(k), py::new_instance(tp, ast::HtmlAttrKind(k))) < 0)
      return -1;
  return 0;
}
VELTO_CLASS(html_attr_kind, "HtmlAttrKind", create_html_attr_kind, fill_html_attr_kind)

// ---- FillDataField, FillDataPattern -----------------------------------------------------

const py::Signature& fill_data_field_sig() {
  static const py::Signature s("FillDataField.__new__()", {{"source"}, {"target"}});
  return s;
}
bool fill_data_field_build(const py::Signature& sig, PyObject** a, ast::FillDataField& f) {
  return py::convert_args(sig, a, f.source, f.target);
}
std::string fill_data_field_repr(const ast::FillDataField& f) {
  return Repr("FillDataField")("source", f.source)("target", f.target).done();
}
PyGetSetDef kFillDataFieldGetset[] = {
    VELTO_FIELD(ast::FillDataField, source, "Slot-data key read by this field."),
    VELTO_FIELD(ast::FillDataField, target, "Template variable introduced for the field value."),
    VELTO_GETSET_END,
};
Ref create_fill_data_field() {
  return record_class<ast::FillDataField, fill_data_field_sig, fill_data_field_build,
                      fill_data_field_repr>("builtins.FillDataField", kFillDataFieldDoc,
                                            kFillDataFieldGetset);
}
VELTO_CLASS(fill_data_field, "FillDataField", create_fill_data_field, nullptr)

const py::Signature& fill_data_pattern_sig() {
  static const py::Signature s("FillDataPattern.__new__()",
                               {{"token"}, {"whole"}, {"fields"}, {"rest"}});
  return s;
}
bool fill_data_pattern_build(const py::Signature& sig, PyObject** a, ast::FillDataPattern& p) {
  return py::convert_args(sig, a, p.token, p.whole, p.fields, p.rest);
}
std::string fill_data_pattern_repr(const ast::FillDataPattern& p) {
  return Repr("FillDataPattern")("token", p.token)("whole", p.whole)("fields", p.fields)(
             "rest", p.rest)
      .done();
}
PyGetSetDef kFillDataPatternGetset[] = {
    VELTO_FIELD(ast::FillDataPattern, token, "Token containing the complete binding expression."),
    VELTO_FIELD(ast::FillDataPattern, whole,
                "Variable receiving the whole slot-data record, for `data=\"data\"`."),
    VELTO_FIELD(ast::FillDataPattern, fields, "Selected fields, empty for a whole-record binding."),
    VELTO_FIELD(ast::FillDataPattern, rest,
                "Variable receiving unselected fields after `**`, when present."),
    VELTO_GETSET_END,
};
Ref create_fill_data_pattern() {
  return record_class<ast::FillDataPattern, fill_data_pattern_sig, fill_data_pattern_build,
                      fill_data_pattern_repr>("builtins.FillDataPattern", kFillDataPatternDoc,
                                              kFillDataPatternGetset);
}
VELTO_CLASS(fill_data_pattern, "FillDataPattern", create_fill_data_pattern, nullptr)

// ---- HtmlAttr -----------------------------------------------------------------------------

const py::Signature& html_attr_sig() {
  static const py::Signature s("HtmlAttr.__new__()",
                               {{"token"}, {"key"}, {"value"}, {"inner_value"}, {"quote_char"},
                                {"kind"}, {"comments"}, {"used_variables"},
                                {"fill_data_pattern", py::Param::Optional}});
  return s;
}
bool html_attr_build(const py::Signature& sig, PyObject** a, ast::HtmlAttr& h) {
  return py::convert_args(sig, a, h.token, h.key, h.value, h.inner_value, h.quote_char, h.kind,
                          h.comments, h.used_variables, h.fill_data_pattern);
}
std::string html_attr_repr(const ast::HtmlAttr& h) {
  return Repr("HtmlAttr")("token", h.token)("key", h.key)("value", h.value)(
             "inner_value", h.inner_value)("quote_char", h.quote_char)("kind", h.kind)(
             "comments", h.comments)("used_variables", h.used_variables)(
             "fill_data_pattern", h.fill_data_pattern)
      .done();
}
PyGetSetDef kHtmlAttrGetset[] = {
    VELTO_FIELD(ast::HtmlAttr, token, "Token containing the entire attribute span"),
    VELTO_FIELD(ast::HtmlAttr, key, "The attribute key/name"),
    VELTO_FIELD(ast::HtmlAttr, value, "The attribute value with quotes (None for boolean attributes)"),
    VELTO_FIELD(ast::HtmlAttr, inner_value,
                "The attribute value without quotes (None for boolean attributes)"),
    VELTO_FIELD(ast::HtmlAttr, quote_char,
                "Whether the value is quoted, e.g. `key=\"value\"` or `key='value'`"),
    VELTO_FIELD(ast::HtmlAttr, kind, "The kind of attribute, determining how it should be processed"),
    VELTO_FIELD(ast::HtmlAttr, comments, "All comments found in the attribute"),
    VELTO_FIELD(ast::HtmlAttr, used_variables, "All variables used in the attribute"),
    VELTO_FIELD(ast::HtmlAttr, fill_data_pattern,
                "Parsed binding for a direct `<y-fill data=\"...\">` attribute."),
    VELTO_GETSET_END,
};
Ref create_html_attr() {
  return record_class<ast::HtmlAttr, html_attr_sig, html_attr_build, html_attr_repr>(
      "builtins.HtmlAttr", kHtmlAttrDoc, kHtmlAttrGetset);
}
VELTO_CLASS(html_attr, "HtmlAttr", create_html_attr, nullptr)

// ---- HtmlStartTag, HtmlEndTag -----------------------------------------------------------

const py::Signature& html_start_tag_sig() {
  static const py::Signature s("HtmlStartTag.__new__()",
                               {{"token"}, {"name"}, {"attrs"}, {"is_self_closing"}, {"comments"}});
  return s;
}
bool html_start_tag_build(const py::Signature& sig, PyObject** a, ast::HtmlStartTag& t) {
  return py::convert_args(sig, a, t.token, t.name, t.attrs, t.is_self_closing, t.comments);
}
std::string html_start_tag_repr(const ast::HtmlStartTag& t) {
  return Repr("HtmlStartTag")("token", t.token)("name", t.name)("attrs", t.attrs)(
             "is_self_closing", t.is_self_closing)("comments", t.comments)
      .done();
}
PyGetSetDef kHtmlStartTagGetset[] = {
    VELTO_FIELD(ast::HtmlStartTag, token, kTagTokenDoc),
    VELTO_FIELD(ast::HtmlStartTag, name, kTagNameDoc),
    VELTO_FIELD(ast::HtmlStartTag, attrs, "The attributes of the tag"),
    VELTO_FIELD(ast::HtmlStartTag, is_self_closing, "Whether the tag is self-closing"),
    VELTO_FIELD(ast::HtmlStartTag, comments, kTagCommentsDoc),
    VELTO_GETSET_END,
};
Ref create_html_start_tag() {
  return record_class<ast::HtmlStartTag, html_start_tag_sig, html_start_tag_build,
                      html_start_tag_repr>("builtins.HtmlStartTag", kHtmlStartTagDoc,
                                           kHtmlStartTagGetset);
}
VELTO_CLASS(html_start_tag, "HtmlStartTag", create_html_start_tag, nullptr)

const py::Signature& html_end_tag_sig() {
  static const py::Signature s("HtmlEndTag.__new__()", {{"token"}, {"name"}, {"comments"}});
  return s;
}
bool html_end_tag_build(const py::Signature& sig, PyObject** a, ast::HtmlEndTag& t) {
  return py::convert_args(sig, a, t.token, t.name, t.comments);
}
std::string html_end_tag_repr(const ast::HtmlEndTag& t) {
  return Repr("HtmlEndTag")("token", t.token)("name", t.name)("comments", t.comments).done();
}
PyGetSetDef kHtmlEndTagGetset[] = {
    VELTO_FIELD(ast::HtmlEndTag, token, kTagTokenDoc),
    VELTO_FIELD(ast::HtmlEndTag, name, kTagNameDoc),
    VELTO_FIELD(ast::HtmlEndTag, comments, kTagCommentsDoc),
    VELTO_GETSET_END,
};
Ref create_html_end_tag() {
  return record_class<ast::HtmlEndTag, html_end_tag_sig, html_end_tag_build, html_end_tag_repr>(
      "builtins.HtmlEndTag", kHtmlEndTagDoc, kHtmlEndTagGetset);
}
VELTO_CLASS(html_end_tag, "HtmlEndTag", create_html_end_tag, nullptr)

// ---- StaticNamedSlot ----------------------------------------------------------------------

const py::Signature& static_named_slot_sig() {
  static const py::Signature s("StaticNamedSlot.__new__()", {{"token"}, {"required"}});
  return s;
}
bool static_named_slot_build(const py::Signature& sig, PyObject** a, ast::StaticNamedSlot& s) {
  return py::convert_args(sig, a, s.token, s.required);
}
std::string static_named_slot_repr(const ast::StaticNamedSlot& s) {
  return Repr("StaticNamedSlot")("token", s.token)("required", s.required).done();
}
PyGetSetDef kStaticNamedSlotGetset[] = {
    VELTO_FIELD(ast::StaticNamedSlot, token,
                "Token containing the slot name (from the `name` attribute's inner value)"),
    VELTO_FIELD(ast::StaticNamedSlot, required,
                "Whether this slot is required\n"
                "- `None`: unknown (no explicit `required` attribute, but has `y-bind` or "
                "`y-required`)\n"
                "- `Some(true)`: required (has `required` attribute)\n"
                "- `Some(false)`: not required (no `required` attribute, nor `y-bind`, nor "
                "`y-required`)"),
    VELTO_GETSET_END,
};
Ref create_static_named_slot() {
  return record_class<ast::StaticNamedSlot, static_named_slot_sig, static_named_slot_build,
                      static_named_slot_repr>("builtins.StaticNamedSlot", kStaticNamedSlotDoc,
                                              kStaticNamedSlotGetset);
}
VELTO_CLASS(static_named_slot, "StaticNamedSlot", create_static_named_slot, nullptr)

// ---- Template -----------------------------------------------------------------------------

const py::Signature& template_sig() {
  static const py::Signature s("Template.__new__()",
                               {{"elements"}, {"comments"}, {"used_variables"}, {"slots"}});
  return s;
}
bool template_build(const py::Signature& sig, PyObject** a, ast::Template& t) {
  // comments and slots also take None, for an empty list.
  std::optional<std::vector<ast::Comment>> comments;
  std::optional<std::vector<ast::StaticNamedSlot>> slots;
  if (!py::convert_args(sig, a, t.elements, comments, t.used_variables, slots)) return false;
  if (comments) t.comments = std::move(*comments);
  if (slots) t.slots = std::move(*slots);
  return true;
}
std::string template_repr(const ast::Template& t) {
  // The comments are left out at this level; nested bodies show them.
  return Repr("Template")("elements", t.elements)("used_variables", t.used_variables)(
             "slots", t.slots)
      .done();
}
PyGetSetDef kTemplateGetset[] = {
    VELTO_FIELD(ast::Template, elements, "The elements in the template"),
    VELTO_FIELD(ast::Template, comments, "All comments found in the template at any nesting level."),
    VELTO_FIELD(ast::Template, used_variables,
                "Context variables that this Template needs (used variables from all tags and "
                "expressions)"),
    VELTO_FIELD(ast::Template, slots,
                "All slots defined by `<y-slot>` tags (with static names) found in the template "
                "(at any nesting level)"),
    VELTO_GETSET_END,
};
Ref create_template() {
  return record_class<ast::Template, template_sig, template_build, template_repr>(
      "builtins.Template", kTemplateDoc, kTemplateGetset);
}
VELTO_CLASS(template, "Template", create_template, nullptr)

// ---- Node and its variants ------------------------------------------------------------------

const ast::Node::WithBody& with_body_of(const ast::Node& n) {
  const auto* v = std::get_if<ast::Node::WithBody>(&n.value);
  if (!v) py::internal_failure("a Node_WithBody object holds another variant");
  return *v;
}
const ast::Node::SelfClosing& self_closing_of(const ast::Node& n) {
  const auto* v = std::get_if<ast::Node::SelfClosing>(&n.value);
  if (!v) py::internal_failure("a Node_SelfClosing object holds another variant");
  return *v;
}
template <auto Member>
auto with_body_field(const ast::Node& n) {
  return with_body_of(n).*Member;
}
template <auto Member>
auto self_closing_field(const ast::Node& n) {
  return self_closing_of(n).*Member;
}
std::string node_name(const ast::Node& n) { return n.start_tag().name.content; }

std::string node_repr(const ast::Node& n) {
  if (const auto* s = std::get_if<ast::Node::SelfClosing>(&n.value))
    return Repr("Node::SelfClosing")("start_tag", s->start_tag)("used_variables", s->used_variables)(
               "introduced_variables", s->introduced_variables)("comments", s->comments)
        .done();
  const ast::Node::WithBody& w = with_body_of(n);
  return Repr("Node::WithBody")("start_tag", w.start_tag)("end_tag", w.end_tag)("body", w.body)(
             "used_variables", w.used_variables)("introduced_variables", w.introduced_variables)(
             "comments", w.comments)
      .done();
}

PyGetSetDef kNodeGetset[] = {
    {"name", &py::getter<ast::Node, &node_name>, nullptr, "Get the name of the node", nullptr},
    VELTO_GETSET_END,
};

// Classes whose instances hold an ast::Node (the base and its variants).
void add_node_slots(py::ClassSpec& spec) {
  spec.basicsize = sizeof(py::Instance<ast::Node>);
  spec.slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<ast::Node>)});
}

Ref create_node() {
  py::ClassSpec spec;
  spec.full_name = "builtins.Node";
  spec.doc = kNodeDoc;
  spec.subclassable = true;
  spec.instantiable = false;
  spec.getset = kNodeGetset;
  add_node_slots(spec);
  spec.slots.push_back(VELTO_REPR_SLOT(ast::Node, node_repr));
  return py::create_class(spec, nullptr);
}
int fill_node(PyObject* type) {
  if (py::set_class_attribute(type, "WithBody",
                              Ref::borrow(reinterpret_cast<PyObject*>(node_with_body_type_object_or_error()))) < 0)
    return -1;
  return py::set_class_attribute(
      type, "SelfClosing", Ref::borrow(reinterpret_cast<PyObject*>(node_self_closing_type_object_or_error())));
}
VELTO_CLASS(node, "Node", create_node, fill_node)

int set_match_args(PyObject* type, std::initializer_list<const char*> names) {
  Ref tuple = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(names.size())));
  if (tuple) {
    Py_ssize_t i = 0;
    for (const char* n : names) {
      PyObject* s = PyUnicode_FromString(n);
      if (!s) {
        tuple.reset();
        break;
      }
      PyTuple_SET_ITEM(tuple.get(), i++, s);
    }
  }
  return py::set_class_attribute(type, "__match_args__", std::move(tuple));
}

Ref create_variant(const char* full_name, const char* doc, PyTypeObject* base, newfunc ctor,
                   PyGetSetDef* getset, void (*add_slots)(py::ClassSpec&)) {
  if (!base) return {};
  py::ClassSpec spec;
  spec.full_name = full_name;
  spec.doc = doc;
  spec.getset = getset;
  add_slots(spec);
  spec.slots.push_back({Py_tp_new, reinterpret_cast<void*>(ctor)});
  return py::create_class(spec, reinterpret_cast<PyObject*>(base));
}

const py::Signature& with_body_sig() {
  static const py::Signature s("Node_WithBody.__new__()",
                               {{"start_tag"}, {"end_tag"}, {"body"}, {"used_variables"},
                                {"introduced_variables"}, {"comments"}, {"contains_fills"}});
  return s;
}
bool with_body_build(const py::Signature& sig, PyObject** a, ast::Node& out) {
  ast::Node::WithBody n;
  if (!py::convert_args(sig, a, n.start_tag, n.end_tag, n.body, n.used_variables,
                        n.introduced_variables, n.comments, n.contains_fills))
    return false;
  out.value = std::move(n);
  return true;
}
#define VELTO_WITH_BODY_FIELD(f) \
  PyGetSetDef { #f, &py::getter<ast::Node, &with_body_field<&ast::Node::WithBody::f>>, nullptr, "", nullptr }
PyGetSetDef kWithBodyGetset[] = {
    VELTO_WITH_BODY_FIELD(start_tag),      VELTO_WITH_BODY_FIELD(end_tag),
    VELTO_WITH_BODY_FIELD(body),           VELTO_WITH_BODY_FIELD(used_variables),
    VELTO_WITH_BODY_FIELD(introduced_variables), VELTO_WITH_BODY_FIELD(comments),
    VELTO_WITH_BODY_FIELD(contains_fills), VELTO_GETSET_END,
};
Ref create_node_with_body() {
  return create_variant("builtins.Node_WithBody", kNodeWithBodyDoc, node_type_object_or_error(),
                        &py::new_slot<ast::Node, with_body_sig, with_body_build>, kWithBodyGetset,
                        add_node_slots);
}
int fill_node_with_body(PyObject* type) {
  return set_match_args(type, {"start_tag", "end_tag", "body", "used_variables",
                               "introduced_variables", "comments", "contains_fills"});
}
VELTO_CLASS(node_with_body, "Node_WithBody", create_node_with_body, fill_node_with_body)

const py::Signature& self_closing_sig() {
  static const py::Signature s("Node_SelfClosing.__new__()",
                               {{"start_tag"}, {"used_variables"}, {"introduced_variables"},
                                {"comments"}, {"contains_fills"}});
  return s;
}
bool self_closing_build(const py::Signature& sig, PyObject** a, ast::Node& out) {
  ast::Node::SelfClosing n;
  if (!py::convert_args(sig, a, n.start_tag, n.used_variables, n.introduced_variables, n.comments,
                        n.contains_fills))
    return false;
  out.value = std::move(n);
  return true;
}
#define VELTO_SELF_CLOSING_FIELD(f) \
  PyGetSetDef { #f, &py::getter<ast::Node, &self_closing_field<&ast::Node::SelfClosing::f>>, nullptr, "", nullptr }
PyGetSetDef kSelfClosingGetset[] = {
    VELTO_SELF_CLOSING_FIELD(start_tag),   VELTO_SELF_CLOSING_FIELD(used_variables),
    VELTO_SELF_CLOSING_FIELD(introduced_variables), VELTO_SELF_CLOSING_FIELD(comments),
    VELTO_SELF_CLOSING_FIELD(contains_fills), VELTO_GETSET_END,
};
Ref create_node_self_closing() {
  return create_variant("builtins.Node_SelfClosing", kNodeSelfClosingDoc,
                        node_type_object_or_error(),
                        &py::new_slot<ast::Node, self_closing_sig, self_closing_build>,
                        kSelfClosingGetset, add_node_slots);
}
int fill_node_self_closing(PyObject* type) {
  return set_match_args(type, {"start_tag", "used_variables", "introduced_variables", "comments",
                               "contains_fills"});
}
VELTO_CLASS(node_self_closing, "Node_SelfClosing", create_node_self_closing, fill_node_self_closing)

// ---- TemplateElement and its variants -------------------------------------------------------

constexpr const char* kElementVariantNames[] = {"Node", "Expr", "Text"};

std::string template_element_repr(const ast::TemplateElement& e) {
  std::string out = "TemplateElement::";
  out += kElementVariantNames[e.value.index()];
  out += '(';
  std::visit([&](const auto& v) { ast::append_debug(out, v); }, e.value);
  out += ')';
  return out;
}

// The wrapped record of a variant object of index I, copied into a new object.
template <size_t I>
Ref element_value(PyObject* self) {
  const ast::TemplateElement& e = py::value_of<ast::TemplateElement>(self);
  const auto* v = std::get_if<I>(&e.value);
  if (!v) py::internal_failure("a TemplateElement variant object holds another variant");
  auto copy = *v;
  return py::Convert<decltype(copy)>::to(std::move(copy));
}

template <size_t I>
PyObject* element_get_0(PyObject* self, void*) {
  return py::guard([&] { return element_value<I>(self).release(); });
}

Py_ssize_t element_length(PyObject*) { return 1; }

template <size_t I>
PyObject* element_subscript(PyObject* self, PyObject* key) {
  return py::guard([&]() -> PyObject* {
    size_t idx = 0;
    if (!py::size_from(key, idx)) {
      py::arg_error("idx");
      return nullptr;
    }
    if (idx != 0) return py::raise(PyExc_IndexError, "tuple index out of range");
    return element_value<I>(self).release();
  });
}

void add_element_slots(py::ClassSpec& spec) {
  spec.basicsize = sizeof(py::Instance<ast::TemplateElement>);
  spec.slots.push_back(
      {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<ast::TemplateElement>)});
}

Ref create_template_element() {
  py::ClassSpec spec;
  spec.full_name = "builtins.TemplateElement";
  spec.doc = kTemplateElementDoc;
  spec.subclassable = true;
  spec.instantiable = false;
  add_element_slots(spec);
  spec.slots.push_back(VELTO_REPR_SLOT(ast::TemplateElement, template_element_repr));
  return py::create_class(spec, nullptr);
}
int fill_template_element(PyObject* type) {
  PyTypeObject* variants[] = {template_element_node_type_object_or_error(),
                              template_element_expr_type_object_or_error(),
                              template_element_text_type_object_or_error()};
  for (size_t i = 0; i < 3; ++i)
    if (py::set_class_attribute(type, kElementVariantNames[i],
                                Ref::borrow(reinterpret_cast<PyObject*>(variants[i]))) < 0)
      return -1;
  return 0;
}
VELTO_CLASS(template_element, "TemplateElement", create_template_element, fill_template_element)

template <size_t I>
struct ElementVariant;
template <>
struct ElementVariant<0> {
  using Held = ast::Node;
  static constexpr const char* callable = "TemplateElement_Node.__new__()";
};
template <>
struct ElementVariant<1> {
  using Held = ast::Expr;
  static constexpr const char* callable = "TemplateElement_Expr.__new__()";
};
template <>
struct ElementVariant<2> {
  using Held = ast::Text;
  static constexpr const char* callable = "TemplateElement_Text.__new__()";
};

template <size_t I>
const py::Signature& element_sig() {
  static const py::Signature s(ElementVariant<I>::callable, {{"_0"}});
  return s;
}
template <size_t I>
bool element_build(const py::Signature& sig, PyObject** a, ast::TemplateElement& out) {
  typename ElementVariant<I>::Held held;
  if (!py::convert_args(sig, a, held)) return false;
  out.value.template emplace<I>(std::move(held));
  return true;
}

template <size_t I>
PyGetSetDef element_getset[] = {
    {"_0", &element_get_0<I>, nullptr, nullptr, nullptr},
    VELTO_GETSET_END,
};

template <size_t I>
Ref create_element_variant(const char* full_name, const char* doc) {
  PyTypeObject* base = template_element_type_object_or_error();
  if (!base) return {};
  py::ClassSpec spec;
  spec.full_name = full_name;
  spec.doc = doc;
  spec.getset = element_getset<I>;
  add_element_slots(spec);
  spec.slots.push_back(
      {Py_tp_new, reinterpret_cast<void*>(&py::new_slot<ast::TemplateElement, element_sig<I>, element_build<I>>)});
  spec.slots.push_back({Py_mp_length, reinterpret_cast<void*>(&element_length)});
  spec.slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(&element_subscript<I>)});
  return py::create_class(spec, reinterpret_cast<PyObject*>(base));
}
int fill_element_variant(PyObject* type) { return set_match_args(type, {"_0"}); }

Ref create_template_element_node() {
  return create_element_variant<0>("builtins.TemplateElement_Node", "TemplateElement_Node(_0)\n--\n\n");
}
Ref create_template_element_expr() {
  return create_element_variant<1>("builtins.TemplateElement_Expr", "TemplateElement_Expr(_0)\n--\n\n");
}
Ref create_template_element_text() {
  return create_element_variant<2>("builtins.TemplateElement_Text", "TemplateElement_Text(_0)\n--\n\n");
}
VELTO_CLASS(template_element_node, "TemplateElement_Node", create_template_element_node,
            fill_element_variant)
VELTO_CLASS(template_element_expr, "TemplateElement_Expr", create_template_element_expr,
            fill_element_variant)
VELTO_CLASS(template_element_text, "TemplateElement_Text", create_template_element_text,
            fill_element_variant)

}  // namespace

#define VELTO_DEFINE_GETTERS(fn)                                                      \
  PyTypeObject* fn##_type_object() { return fn##_class().get(); }                     \
  PyTypeObject* fn##_type_object_or_error() { return fn##_class().get_or_error(); }

VELTO_DEFINE_GETTERS(token)
VELTO_DEFINE_GETTERS(comment)
VELTO_DEFINE_GETTERS(text)
VELTO_DEFINE_GETTERS(expr)
VELTO_DEFINE_GETTERS(html_attr_kind)
VELTO_DEFINE_GETTERS(html_attr)
VELTO_DEFINE_GETTERS(html_start_tag)
VELTO_DEFINE_GETTERS(html_end_tag)
VELTO_DEFINE_GETTERS(fill_data_field)
VELTO_DEFINE_GETTERS(fill_data_pattern)
VELTO_DEFINE_GETTERS(static_named_slot)
VELTO_DEFINE_GETTERS(node)
VELTO_DEFINE_GETTERS(node_with_body)
VELTO_DEFINE_GETTERS(node_self_closing)
VELTO_DEFINE_GETTERS(template_element)
VELTO_DEFINE_GETTERS(template_element_node)
VELTO_DEFINE_GETTERS(template_element_expr)
VELTO_DEFINE_GETTERS(template_element_text)
VELTO_DEFINE_GETTERS(template)

Ref create_template_object(ast::Template tpl) {
  return py::new_instance(template_type_object(), std::move(tpl));
}

Ref node_to_object(ast::Node node) {
  PyTypeObject* type = std::holds_alternative<ast::Node::WithBody>(node.value)
                           ? node_with_body_type_object()
                           : node_self_closing_type_object();
  return py::new_instance(type, std::move(node));
}

Ref template_element_to_object(ast::TemplateElement element) {
  PyTypeObject* types[] = {template_element_node_type_object(), template_element_expr_type_object(),
                           template_element_text_type_object()};
  return py::new_instance(types[element.value.index()], std::move(element));
}

Ref template_elements_to_list(std::vector<ast::TemplateElement> values) {
  return py::Convert<std::vector<ast::TemplateElement>>::to(std::move(values));
}

}  // namespace velto::bindings::template_parser
