/*
 * Builds the Python classes that mirror the parsed template tree, and the functions that wrap tree
 * values in them. Each class is one row of the VELTO_SYNTAX_TREE_CLASSES list. Plain records are
 * built from field tables; HtmlAttrKind has fixed values stored on the class; Node and
 * TemplateElement are union families. In each family, a base class Python cannot construct is
 * subclassed by one class per variant. A class object is created on first request: define_class
 * creates its base first, and after the class is stored, the row's fill function adds its class
 * attributes. The *_to_object functions choose the variant class from the value's alternative and
 * wrap a shared copy of the value.
 */
#include "bindings/template_parser/syntax_tree.hpp"

#include "bindings/py/record_fields.hpp"
#include "template_parser/template_parser.hpp"

#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velto::bindings::template_parser {

using py::Ref;

namespace {

// ---- docstrings ----------------------------------------------------------------------------

constexpr const char kTokenDoc[] =
    "Represents a section in the template string.\n\n"
    "The section may represent anything from variable references, Python expressions,\n"
    "entire components or tags, plain text, or even comments.";
constexpr const char kCommentDoc[] =
    "Represents a template comment like `{# ... #}` or `<!-- ... -->`\n\n"
    "- `{# ... #}` comments are NOT included in the output.\n"
    "- `<!-- ... -->` comments ARE included in the output, and treated as text.";
constexpr const char kTextDoc[] = "Represents plain text in a template";
constexpr const char kExprDoc[] =
    "Represents a template expression `{{ ... }}`";
constexpr const char kHtmlAttrKindDoc[] =
    "The kind of HTML attribute, determining how it should be processed";
constexpr const char kHtmlAttrDoc[] =
    "Represents an HTML attribute\n\n"
    "Attributes can be:\n"
    "- Key-value pairs: `key=\"value\"`, `key='value'`, `key=value`\n"
    "- Boolean attributes: `disabled` (no value)";
constexpr const char kHtmlStartTagDoc[] =
    "Represents an HTML tag (start tag, or self-closing tag)";
constexpr const char kHtmlEndTagDoc[] = "Represents an HTML end tag";
constexpr const char kFillDataFieldDoc[] =
    "One source-to-target field in a `<y-fill data=\"{ ... }\">` binding.";
constexpr const char kFillDataPatternDoc[] =
    "Parsed binding form for a `<y-fill>` `data` attribute.";
constexpr const char kStaticNamedSlotDoc[] =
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
constexpr const char kTemplateElementDoc[] = "Represents a single element in a template";
constexpr const char kTemplateDoc[] =
    "Represents a complete parsed template";

constexpr const char kTagTokenDoc[] =
    "Token containing the entire tag span including `<`, `>`, and `/` delimiters";
constexpr const char kTagNameDoc[] = "The name of the tag";
constexpr const char kTagCommentsDoc[] = "All comments found in the tag";

// ---- record classes from their field tables ----------------------------------------------

using py::field;
using py::kFieldNoneIsEmpty;
using py::kFieldNotInRepr;
using py::kFieldOptional;

// Printed forms show nested values as their debug text.
struct DebugRepr {
  // Record printers call append_value for every nested value; tables that mix in DebugRepr send
  // each one to ast::append_debug.
  template <class V>
  static void append_value(std::string& out, const V& value) {
    ast::append_debug(out, value);
  }
};

// Shared by the record classes and HtmlAttrKind: the instance size and destructor come from the
// held type T.
template <class T>
void add_record_slots(py::ClassSpec& spec, newfunc ctor, bool compare) {
  spec.basicsize = py::instance_size<T>();
  spec.slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<T>)});
  // Without a constructor the class cannot be created from Python, so its instances come only from
  // C++ code such as the tree wrappers or fill functions.
  if (ctor) {
    spec.slots.push_back({Py_tp_new, reinterpret_cast<void*>(ctor)});
  } else {
    spec.instantiable = false;
  }
  // Comparison compares the held T values, so two wrappers of equal values compare equal even when
  // they are distinct objects.
  if (compare)
    spec.slots.push_back({Py_tp_richcompare, reinterpret_cast<void*>(&py::richcompare_slot<T>)});
}

// Builds a tp_repr slot entry from a function that takes the held value and returns the printed
// text.
#define VELTO_REPR_SLOT(T, fn) \
  PyType_Slot { Py_tp_repr, reinterpret_cast<void*>(&py::repr_slot<T, &fn>) }

// One row of the class table (class_rows below): the class's name, its spec (full name,
// docstring, getters, slots), the union class it derives from (null: object) and what is
// added to the class once it is stored (class attributes, __match_args__).
struct ClassRow {
  const char* name = nullptr;
  py::ClassSpec spec;
  // A getter rather than a class pointer, so define_class can create the base class on demand.
  PyTypeObject* (*base)() = nullptr;
  // Runs after the class object is stored, which lets it create classes that need this class as
  // their base.
  int (*fill)(PyObject*) = nullptr;
};

// The getters, slots and base are left empty for the row builders to fill in.
ClassRow named_row(const char* name, const char* full_name, const char* doc) {
  ClassRow row;
  row.name = name;
  row.spec.full_name = full_name;
  row.spec.doc = doc;
  return row;
}

// The row of a class whose getters come from the field table Tr.
template <class Tr>
ClassRow table_row() {
  // The name, full name and docstring all come from the field table.
  ClassRow row = named_row(Tr::name, py::record_full_name<Tr>(), py::record_doc<Tr>());
  row.spec.getset = py::record_getset<Tr>();
  return row;
}

// A record class of table Tr: constructor, getters, repr, comparison.
template <class Tr>
ClassRow record_row() {
  using Held = typename Tr::Held;
  ClassRow row = table_row<Tr>();
  // The constructor parses the arguments with the table's signature and builds the record from
  // them; comparison is enabled.
  add_record_slots<Held>(row.spec,
                         &py::new_slot<Held, py::record_signature<Tr>, py::record_build<Tr>>, true);
  row.spec.slots.push_back(VELTO_REPR_SLOT(Held, py::record_repr<Tr>));
  return row;
}

// ---- Token --------------------------------------------------------------------------------

struct TokenTable : py::RecordBase<ast::Token> {
  static constexpr const char* name = "Token";
  static constexpr const char* doc = kTokenDoc;
  // The three position fields are given a setter as well as a getter; content has only its getter.
  static constexpr auto fields = std::make_tuple(
      field("content", &ast::Token::content, "String content of the token"),
      field("start_index", &ast::Token::start_index, &ast::Token::set_start_index,
            "Start index in the original input string"),
      field("end_index", &ast::Token::end_index, &ast::Token::set_end_index,
            "End index in the original input string"),
      field("line_col", &ast::Token::line_col, &ast::Token::set_line_col, "Line and column number"));
  // A token prints in Python's style; the content is written as it is, without escapes.
  static void append_value(std::string& out, const ast::TokenText& s) {
    // The text goes out verbatim between single quotes, so content it's prints as 'it's' with no
    // escaping.
    out += '\'';
    out += s.view();
    out += '\'';
  }
  // Indices print as plain decimals, e.g. 12.
  static void append_value(std::string& out, size_t n) { out += std::to_string(n); }
  static void append_value(std::string& out, const std::pair<size_t, size_t>& p) {
    out += '(';
    out += std::to_string(p.first);
    out += ", ";
    out += std::to_string(p.second);
    out += ')';
  }
};

// ---- Comment, Text, Expr --------------------------------------------------------------------

struct CommentTable : py::RecordBase<ast::Comment>, DebugRepr {
  static constexpr const char* name = "Comment";
  static constexpr const char* doc = kCommentDoc;
  static constexpr auto fields = std::make_tuple(
      field("token", &ast::Comment::token,
            "Token containing the entire comment span including `{# #}` or `<!-- ... -->` "
            "delimiters"),
      field("value", &ast::Comment::value, "Token for the comment text (without the delimiters)"));
};

struct TextTable : py::RecordBase<ast::Text>, DebugRepr {
  static constexpr const char* name = "Text";
  static constexpr const char* doc = kTextDoc;
  static constexpr auto fields = std::make_tuple(
      field("token", &ast::Text::token, "Token containing the text content and position information"));
};

struct ExprTable : py::RecordBase<ast::Expr>, DebugRepr {
  static constexpr const char* name = "Expr";
  static constexpr const char* doc = kExprDoc;
  static constexpr auto fields = std::make_tuple(
      field("token", &ast::Expr::token,
            "Token containing the entire expression span including `{{ }}` delimiters"),
      field("value", &ast::Expr::value, "A single value inside the expression with optional filters"),
      field("used_variables", &ast::Expr::used_variables,
            "Variables that are used from the outside context"),
      field("comments", &ast::Expr::comments, "Comments found in the original source"));
};

// ---- HtmlAttrKind -------------------------------------------------------------------------

std::string kind_repr(const ast::HtmlAttrKind& k) {
  // The printed form uses the same kind_name that fill_html_attr_kind uses for the class attribute
  // names, so the repr names the attribute holding an equal value.
  return std::string("HtmlAttrKind::") + ast::kind_name(k);
}
PyObject* kind_int(PyObject* self) {
  return py::guard([&] {
    // __int__ gives the underlying value of the enum.
    return PyLong_FromLong(static_cast<long>(py::value_of<ast::HtmlAttrKind>(self)));
  });
}
int fill_html_attr_kind(PyObject* type) {
  PyTypeObject* tp = reinterpret_cast<PyTypeObject*>(type);
  // All four kinds are listed here, and each becomes a class attribute holding its own instance.
  // Python code gets kinds only from these attributes and from parsed attributes.
  for (ast::HtmlAttrKind k : {ast::HtmlAttrKind::Static, ast::HtmlAttrKind::Expression,
                              ast::HtmlAttrKind::Template, ast::HtmlAttrKind::Meta})
    if (py::set_class_attribute(type, ast::kind_name(k), py::new_instance(tp, ast::HtmlAttrKind(k))) < 0)
      return -1;
  return 0;
}
ClassRow html_attr_kind_row() {
  ClassRow row = named_row("HtmlAttrKind", "builtins.HtmlAttrKind", kHtmlAttrKindDoc);
  // No constructor, but comparison is on, so attr.kind == HtmlAttrKind.<name> compares the held
  // values.
  add_record_slots<ast::HtmlAttrKind>(row.spec, nullptr, true);
  row.spec.slots.push_back(VELTO_REPR_SLOT(ast::HtmlAttrKind, kind_repr));
  row.spec.slots.push_back({Py_nb_int, reinterpret_cast<void*>(&kind_int)});
  // The kind instances can only be made once the class exists, hence the fill function rather than
  // slots.
  row.fill = fill_html_attr_kind;
  return row;
}

// ---- FillDataField, FillDataPattern -----------------------------------------------------

struct FillDataFieldTable : py::RecordBase<ast::FillDataField>, DebugRepr {
  static constexpr const char* name = "FillDataField";
  static constexpr const char* doc = kFillDataFieldDoc;
  static constexpr auto fields = std::make_tuple(
      field("source", &ast::FillDataField::source, "Slot-data key read by this field."),
      field("target", &ast::FillDataField::target, "Template variable introduced for the field value."));
};

struct FillDataPatternTable : py::RecordBase<ast::FillDataPattern>, DebugRepr {
  static constexpr const char* name = "FillDataPattern";
  static constexpr const char* doc = kFillDataPatternDoc;
  static constexpr auto fields = std::make_tuple(
      field("token", &ast::FillDataPattern::token, "Token containing the complete binding expression."),
      field("whole", &ast::FillDataPattern::whole,
            "Variable receiving the whole slot-data record, for `data=\"data\"`."),
      field("fields", &ast::FillDataPattern::fields, "Selected fields, empty for a whole-record binding."),
      field("rest", &ast::FillDataPattern::rest,
            "Variable receiving unselected fields after `**`, when present."));
};

// ---- HtmlAttr -----------------------------------------------------------------------------

struct HtmlAttrTable : py::RecordBase<ast::HtmlAttr>, DebugRepr {
  static constexpr const char* name = "HtmlAttr";
  static constexpr const char* doc = kHtmlAttrDoc;
  static constexpr auto fields = std::make_tuple(
      field("token", &ast::HtmlAttr::token, "Token containing the entire attribute span"),
      field("key", &ast::HtmlAttr::key, "The attribute key/name"),
      field("value", &ast::HtmlAttr::value,
            "The attribute value with quotes (None for boolean attributes)"),
      field("inner_value", &ast::HtmlAttr::inner_value,
            "The attribute value without quotes (None for boolean attributes)"),
      field("quote_char", &ast::HtmlAttr::quote_char,
            "Whether the value is quoted, e.g. `key=\"value\"` or `key='value'`"),
      field("kind", &ast::HtmlAttr::kind, "The kind of attribute, determining how it should be processed"),
      field("comments", &ast::HtmlAttr::comments, "All comments found in the attribute"),
      field("used_variables", &ast::HtmlAttr::used_variables, "All variables used in the attribute"),
      field("fill_data_pattern", &ast::HtmlAttr::fill_data_pattern,
            "Parsed binding for a direct `<y-fill data=\"...\">` attribute.", kFieldOptional));
};

// ---- HtmlStartTag, HtmlEndTag -----------------------------------------------------------

struct HtmlStartTagTable : py::RecordBase<ast::HtmlStartTag>, DebugRepr {
  static constexpr const char* name = "HtmlStartTag";
  static constexpr const char* doc = kHtmlStartTagDoc;
  static constexpr auto fields = std::make_tuple(
      field("token", &ast::HtmlStartTag::token, kTagTokenDoc),
      field("name", &ast::HtmlStartTag::name, kTagNameDoc),
      field("attrs", &ast::HtmlStartTag::attrs, "The attributes of the tag"),
      field("is_self_closing", &ast::HtmlStartTag::is_self_closing, "Whether the tag is self-closing"),
      field("comments", &ast::HtmlStartTag::comments, kTagCommentsDoc));
};

struct HtmlEndTagTable : py::RecordBase<ast::HtmlEndTag>, DebugRepr {
  static constexpr const char* name = "HtmlEndTag";
  static constexpr const char* doc = kHtmlEndTagDoc;
  static constexpr auto fields = std::make_tuple(
      field("token", &ast::HtmlEndTag::token, kTagTokenDoc),
      field("name", &ast::HtmlEndTag::name, kTagNameDoc),
      field("comments", &ast::HtmlEndTag::comments, kTagCommentsDoc));
};

// ---- StaticNamedSlot ----------------------------------------------------------------------

struct StaticNamedSlotTable : py::RecordBase<ast::StaticNamedSlot>, DebugRepr {
  static constexpr const char* name = "StaticNamedSlot";
  static constexpr const char* doc = kStaticNamedSlotDoc;
  static constexpr auto fields = std::make_tuple(
      field("token", &ast::StaticNamedSlot::token,
            "Token containing the slot name (from the `name` attribute's inner value)"),
      field("required", &ast::StaticNamedSlot::required,
            "Whether this slot is required\n"
            "- `None`: unknown (no explicit `required` attribute, but has `y-bind` or "
            "`y-required`)\n"
            "- `Some(true)`: required (has `required` attribute)\n"
            "- `Some(false)`: not required (no `required` attribute, nor `y-bind`, nor "
            "`y-required`)"));
};

// ---- Template -----------------------------------------------------------------------------

struct TemplateTable : py::RecordBase<ast::Template>, DebugRepr {
  static constexpr const char* name = "Template";
  static constexpr const char* doc = kTemplateDoc;
  // comments and slots also take None, for an empty list. The comments are left out of the
  // printed form at this level; nested bodies show them.
  static constexpr auto fields = std::make_tuple(
      field("elements", &ast::Template::elements, "The elements in the template"),
      field("comments", &ast::Template::comments,
            "All comments found in the template at any nesting level.",
            kFieldNoneIsEmpty | kFieldNotInRepr),
      field("used_variables", &ast::Template::used_variables,
            "Context variables that this Template needs (used variables from all tags and "
            "expressions)"),
      field("slots", &ast::Template::slots,
            "All slots defined by `<y-slot>` tags (with static names) found in the template "
            "(at any nesting level)",
            kFieldNoneIsEmpty));
};

// ---- Node and its variants ------------------------------------------------------------------

// The variant classes hold an ast::Node; their tables list the fields of one alternative.
template <class R>
struct NodeVariantTable : DebugRepr {
  using Held = ast::Node;
  using Record = R;
  // Variant classes have empty docstrings; their Python names come from each table's `name`.
  static constexpr const char* doc = "";
  static constexpr bool match_args = true;
  // The variant getters read alternative R of the held Node. A variant class only ever holds R,
  // because its constructor stores R and node_to_object picks the class by alternative.
  static const Record& record(const Held& n) {
    const auto* v = std::get_if<R>(&n.value);
    if (!v) py::internal_failure("a Node variant object holds another variant");
    return *v;
  }
  // Constructing a variant replaces the Node's whole value with the new alternative.
  static void store(Record&& r, Held& n) { n.value = std::move(r); }
};

struct WithBodyTable : NodeVariantTable<ast::Node::WithBody> {
  static constexpr const char* name = "Node_WithBody";
  // repr_name is the printed prefix, e.g. Node::WithBody(...), while `name` is the Python class
  // name Node_WithBody.
  static constexpr const char* repr_name = "Node::WithBody";
  static constexpr auto fields = std::make_tuple(
      field("start_tag", &Record::start_tag, ""), field("end_tag", &Record::end_tag, ""),
      field("body", &Record::body, ""), field("used_variables", &Record::used_variables, ""),
      field("introduced_variables", &Record::introduced_variables, ""),
      field("comments", &Record::comments, ""),
      field("contains_fills", &Record::contains_fills, "", kFieldNotInRepr));
};

struct SelfClosingTable : NodeVariantTable<ast::Node::SelfClosing> {
  static constexpr const char* name = "Node_SelfClosing";
  static constexpr const char* repr_name = "Node::SelfClosing";
  static constexpr auto fields = std::make_tuple(
      field("start_tag", &Record::start_tag, ""), field("used_variables", &Record::used_variables, ""),
      field("introduced_variables", &Record::introduced_variables, ""),
      field("comments", &Record::comments, ""),
      field("contains_fills", &Record::contains_fills, "", kFieldNotInRepr));
};

// Both variants have a start tag, so `name` works on any Node through the base getter.
std::string node_name(const ast::Node& n) { return std::string(n.start_tag().name.content); }

std::string node_repr(const ast::Node& n) {
  // Any Node that does not hold SelfClosing is printed with the WithBody table; the variant
  // classes inherit this repr from Node.
  if (std::holds_alternative<ast::Node::SelfClosing>(n.value)) return py::record_repr<SelfClosingTable>(n);
  return py::record_repr<WithBodyTable>(n);
}

// A null-terminated getter table for the base class, giving only `name`.
PyGetSetDef kNodeGetset[] = {
    {"name", &py::getter<ast::Node, &node_name>, nullptr, "Get the name of the node", nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Classes whose instances hold an ast::Node (the base and its variants).
void add_node_slots(py::ClassSpec& spec) {
  // The base and its variants share this layout, so a variant instance is a valid ast::Node for
  // the base class's getters and repr.
  spec.basicsize = py::instance_size<ast::Node>();
  spec.slots.push_back({Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<ast::Node>)});
}

int fill_node(PyObject* type) {
  // Fill runs after Node is stored, so when a variant is created and asks for its base, it gets
  // this class instead of starting Node's creation again.
  if (py::set_class_attribute(type, "WithBody",
                              Ref::borrow(reinterpret_cast<PyObject*>(node_with_body_type_object_or_error()))) < 0)
    return -1;
  // After this, Node.WithBody and Node.SelfClosing refer to the variant classes.
  return py::set_class_attribute(
      type, "SelfClosing", Ref::borrow(reinterpret_cast<PyObject*>(node_self_closing_type_object_or_error())));
}
ClassRow node_row() {
  ClassRow row = named_row("Node", "builtins.Node", kNodeDoc);
  // Subclassable, so the variant classes can derive from it. Not instantiable, so only the
  // variants have constructors.
  row.spec.subclassable = true;
  row.spec.instantiable = false;
  row.spec.getset = kNodeGetset;
  add_node_slots(row.spec);
  row.spec.slots.push_back(VELTO_REPR_SLOT(ast::Node, node_repr));
  row.fill = fill_node;
  return row;
}

// A Node variant of table Tr: a subclass of Node with its constructor and getters (the
// printed form and comparison come from Node).
template <class Tr>
ClassRow node_variant_row() {
  // The getters come from the variant's table, and the instance holds a whole ast::Node, not just
  // the alternative.
  ClassRow row = table_row<Tr>();
  add_node_slots(row.spec);
  // The table's build stores the alternative into the Node, so a newly constructed variant always
  // holds its own alternative.
  row.spec.slots.push_back({Py_tp_new, reinterpret_cast<void*>(
                                           &py::new_slot<ast::Node, py::record_signature<Tr>, py::record_build<Tr>>)});
  row.base = node_type_object_or_error;
  // Sets __match_args__ from the table's fields, so the variants can be matched by position in a
  // match statement.
  row.fill = py::set_record_match_args<Tr>;
  return row;
}

// ---- TemplateElement and its variants -------------------------------------------------------

constexpr const char* kElementVariantNames[] = {"Node", "Expr", "Text"};

// An alternative of an element's variant as the record it shows (the Node is boxed).
template <class V>
const V& unboxed(const V& v) {
  // Alternatives that are not boxed are shown as they are.
  return v;
}
template <class T>
const T& unboxed(const ast::Box<T>& b) {
  // The Node alternative is stored in a Box and is unwrapped here, so printing and wrapping see
  // the Node record itself.
  return *b;
}

std::string template_element_repr(const ast::TemplateElement& e) {
  // For an Expr element the result is TemplateElement::Expr(...), where the brackets hold the
  // Expr's debug text.
  std::string out = "TemplateElement::";
  out += kElementVariantNames[e.value.index()];
  out += '(';
  std::visit([&](const auto& v) { ast::append_debug(out, unboxed(v)); }, e.value);
  out += ')';
  return out;
}

// The wrapped record of a variant object of index I, as a new object sharing it.
template <size_t I>
Ref element_value(PyObject* self) {
  // The element is held through shared ownership, and the record is passed on as the owner of the
  // new view.
  const auto& record = py::record_of<ast::TemplateElement>(self);
  const auto* v = std::get_if<I>(&record->value);
  // Cannot happen for elements made by element_build or template_element_to_object, which keep
  // class and index in step.
  if (!v) py::internal_failure("a TemplateElement variant object holds another variant");
  return py::view_to(py::RecordOwner(record), unboxed(*v));
}

template <size_t I>
PyObject* element_get_0(PyObject* self, void*) {
  return py::guard([&] { return element_value<I>(self).release(); });
}

// Every variant reads as a one-item tuple, so len is always 1.
Py_ssize_t element_length(PyObject*) { return 1; }

template <size_t I>
PyObject* element_subscript(PyObject* self, PyObject* key) {
  return py::guard([&]() -> PyObject* {
    size_t idx = 0;
    // A key that does not convert to a size is reported as an error of the argument named idx.
    if (!py::size_from(key, idx)) {
      py::arg_error("idx");
      return nullptr;
    }
    // Only 0 is a valid index; e[1] raises IndexError with the message Python gives for tuples.
    if (idx != 0) return py::raise(PyExc_IndexError, "tuple index out of range");
    return element_value<I>(self).release();
  });
}

void add_element_slots(py::ClassSpec& spec) {
  // The same layout for the base and the three variants, which makes every variant instance a
  // valid element for the base's repr.
  spec.basicsize = py::instance_size<ast::TemplateElement>();
  spec.slots.push_back(
      {Py_tp_dealloc, reinterpret_cast<void*>(&py::dealloc_instance<ast::TemplateElement>)});
}

int fill_template_element(PyObject* type) {
  // Calling the variant getters here creates those classes. They can find TemplateElement as their
  // base because fill runs only after TemplateElement is stored.
  PyTypeObject* variants[] = {template_element_node_type_object_or_error(),
                              template_element_expr_type_object_or_error(),
                              template_element_text_type_object_or_error()};
  // Three variants, in the same order as kElementVariantNames.
  for (size_t i = 0; i < 3; ++i)
    if (py::set_class_attribute(type, kElementVariantNames[i],
                                Ref::borrow(reinterpret_cast<PyObject*>(variants[i]))) < 0)
      return -1;
  return 0;
}
ClassRow template_element_row() {
  ClassRow row = named_row("TemplateElement", "builtins.TemplateElement", kTemplateElementDoc);
  row.spec.subclassable = true;
  // Only the three variant classes construct elements.
  row.spec.instantiable = false;
  add_element_slots(row.spec);
  row.spec.slots.push_back(VELTO_REPR_SLOT(ast::TemplateElement, template_element_repr));
  row.fill = fill_template_element;
  return row;
}

template <size_t I>
struct ElementVariant;
template <>
struct ElementVariant<0> {
  using Held = ast::Node;
  static constexpr const char* name = "TemplateElement_Node";
  static constexpr const char* full_name = "builtins.TemplateElement_Node";
  // A docstring that starts with "name(_0)\n--\n\n" gives CPython the text signature it shows
  // through inspect.
  static constexpr const char* doc = "TemplateElement_Node(_0)\n--\n\n";
  // The callable name is the one the signature uses in argument errors.
  static constexpr const char* callable = "TemplateElement_Node.__new__()";
};
template <>
struct ElementVariant<1> {
  using Held = ast::Expr;
  static constexpr const char* name = "TemplateElement_Expr";
  static constexpr const char* full_name = "builtins.TemplateElement_Expr";
  static constexpr const char* doc = "TemplateElement_Expr(_0)\n--\n\n";
  static constexpr const char* callable = "TemplateElement_Expr.__new__()";
};
template <>
struct ElementVariant<2> {
  using Held = ast::Text;
  static constexpr const char* name = "TemplateElement_Text";
  static constexpr const char* full_name = "builtins.TemplateElement_Text";
  static constexpr const char* doc = "TemplateElement_Text(_0)\n--\n\n";
  static constexpr const char* callable = "TemplateElement_Text.__new__()";
};

template <size_t I>
const py::Signature& element_sig() {
  // One signature per variant, built on first use.
  static const py::Signature s(ElementVariant<I>::callable, {{"_0"}});
  return s;
}
template <size_t I>
bool element_build(const py::Signature& sig, PyObject** a, ast::TemplateElement& out) {
  // _0 is converted to the held type, then stored at index I, so a variant object always holds its
  // own alternative.
  typename ElementVariant<I>::Held held;
  if (!py::convert_args(sig, a, held)) return false;
  out.value.template emplace<I>(std::move(held));
  return true;
}

// One getter table per variant; `_0` reads the unboxed value through element_value.
template <size_t I>
PyGetSetDef element_getset[] = {
    {"_0", &element_get_0<I>, nullptr, nullptr, nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

int fill_element_variant(PyObject* type) {
  // Sets __match_args__ to ("_0",), so case TemplateElement_Expr(e) binds the Expr to e.
  return py::set_class_attribute(type, "__match_args__", Ref::steal(Py_BuildValue("(s)", "_0")));
}

// The TemplateElement variant of index I: a subclass of TemplateElement that reads as a
// one-item tuple (`_0`, len, [0]).
template <size_t I>
ClassRow element_variant_row() {
  using V = ElementVariant<I>;
  ClassRow row = named_row(V::name, V::full_name, V::doc);
  row.spec.getset = element_getset<I>;
  add_element_slots(row.spec);
  row.spec.slots.push_back(
      {Py_tp_new, reinterpret_cast<void*>(&py::new_slot<ast::TemplateElement, element_sig<I>, element_build<I>>)});
  // The mapping slots make len(e) and e[0] behave as on a one-item tuple.
  row.spec.slots.push_back({Py_mp_length, reinterpret_cast<void*>(&element_length)});
  row.spec.slots.push_back({Py_mp_subscript, reinterpret_cast<void*>(&element_subscript<I>)});
  // TemplateElement is created first when needed, since define_class asks for the base before
  // building the variant.
  row.base = template_element_type_object_or_error;
  row.fill = fill_element_variant;
  return row;
}

// ---- the class table --------------------------------------------------------------------

// Every class of the tree: the stem of its getters (X_type_object) and its row.
#define VELTO_SYNTAX_TREE_CLASSES(X)                              \
  X(token, record_row<TokenTable>())                              \
  X(comment, record_row<CommentTable>())                          \
  X(text, record_row<TextTable>())                                \
  X(expr, record_row<ExprTable>())                                \
  X(html_attr_kind, html_attr_kind_row())                         \
  X(html_attr, record_row<HtmlAttrTable>())                       \
  X(html_start_tag, record_row<HtmlStartTagTable>())              \
  X(html_end_tag, record_row<HtmlEndTagTable>())                  \
  X(fill_data_field, record_row<FillDataFieldTable>())            \
  X(fill_data_pattern, record_row<FillDataPatternTable>())        \
  X(static_named_slot, record_row<StaticNamedSlotTable>())        \
  X(node, node_row())                                             \
  X(node_with_body, node_variant_row<WithBodyTable>())            \
  X(node_self_closing, node_variant_row<SelfClosingTable>())      \
  X(template_element, template_element_row())                     \
  X(template_element_node, element_variant_row<0>())              \
  X(template_element_expr, element_variant_row<1>())              \
  X(template_element_text, element_variant_row<2>())              \
  X(template, record_row<TemplateTable>())

// Each stem gives one enumerator in list order, and kClassCount counts them: 19 classes.
#define VELTO_CLASS_ID(fn, row) k_##fn,
enum ClassId : size_t { VELTO_SYNTAX_TREE_CLASSES(VELTO_CLASS_ID) kClassCount };
#undef VELTO_CLASS_ID

// The rows in ClassId order, built on first use.
const ClassRow* class_rows() {
#define VELTO_CLASS_ROW(fn, row) row,
  // Built once, on the first call, in ClassId order; C++ makes the initialization of a static
  // local run exactly once.
  static const ClassRow rows[] = {VELTO_SYNTAX_TREE_CLASSES(VELTO_CLASS_ROW)};
#undef VELTO_CLASS_ROW
  // Keeps the rows and the enum the same length, so indexing by ClassId stays within the array.
  static_assert(std::size(rows) == kClassCount);
  return rows;
}

// The one definition routine: the class of row I, derived from its base class (created
// first when needed).
template <size_t I>
Ref define_class() {
  const ClassRow& row = class_rows()[I];
  PyObject* base = nullptr;
  if (row.base) {
    // If the base cannot be created, its error is left set and the null result is returned without
    // creating this class.
    base = reinterpret_cast<PyObject*>(row.base());
    if (!base) return {};
  }
  // Base null means the class derives from object.
  return py::create_class(row.spec, base);
}

// The owners of the class objects, one per row.
template <size_t... I>
py::ClassObject& class_object(ClassId id, std::index_sequence<I...>) {
  // One owner per row, built from the row's name, its define_class instance and its fill function;
  // objects[id] is the owner of class id.
  static py::ClassObject objects[] = {
      py::ClassObject(class_rows()[I].name, &define_class<I>, class_rows()[I].fill)...};
  return objects[id];
}
py::ClassObject& class_object(ClassId id) {
  return class_object(id, std::make_index_sequence<kClassCount>{});
}

}  // namespace

// Two getters for each stem: fn_type_object returns class_object(...).get(), while
// fn_type_object_or_error returns get_or_error(), which yields null with an error set on failure.
#define VELTO_DEFINE_GETTERS(fn, row)                                                          \
  PyTypeObject* fn##_type_object() { return class_object(k_##fn).get(); }                     \
  PyTypeObject* fn##_type_object_or_error() { return class_object(k_##fn).get_or_error(); }
VELTO_SYNTAX_TREE_CLASSES(VELTO_DEFINE_GETTERS)
#undef VELTO_DEFINE_GETTERS
#undef VELTO_SYNTAX_TREE_CLASSES

Ref create_template_object(ast::Template tpl) {
  // The parsed tree is moved into the new instance, and the class is reached through the plain
  // getter.
  return py::new_instance(template_type_object(), std::move(tpl));
}

Ref node_to_object(ast::Node node) {
  // An owned node is moved into shared storage, and the shared overload then wraps it.
  return node_to_object(std::make_shared<const ast::Node>(std::move(node)));
}

Ref node_to_object(std::shared_ptr<const ast::Node> node) {
  // The class is chosen by alternative, as in node_repr: WithBody, otherwise SelfClosing.
  PyTypeObject* type = std::holds_alternative<ast::Node::WithBody>(node->value)
                           ? node_with_body_type_object()
                           : node_self_closing_type_object();
  return py::new_shared_instance(type, std::move(node));
}

Ref template_element_to_object(ast::TemplateElement element) {
  return template_element_to_object(std::make_shared<const ast::TemplateElement>(std::move(element)));
}

Ref template_element_to_object(std::shared_ptr<const ast::TemplateElement> element) {
  // In kElementVariantNames order, so value.index() picks the class; for example, an Expr element
  // (index 1) becomes TemplateElement_Expr.
  PyTypeObject* types[] = {template_element_node_type_object(), template_element_expr_type_object(),
                           template_element_text_type_object()};
  PyTypeObject* type = types[element->value.index()];
  // The instance shares the element rather than holding a copy of it.
  return py::new_shared_instance(type, std::move(element));
}

Ref template_elements_to_list(std::vector<ast::TemplateElement> values) {
  // The vector is converted as a whole by the Convert specialization for element vectors.
  return py::Convert<std::vector<ast::TemplateElement>>::to(std::move(values));
}

}  // namespace velto::bindings::template_parser
