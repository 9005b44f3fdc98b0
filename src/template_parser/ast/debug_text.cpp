/*
 * Renders the parser's syntax tree as nested debug text: records come out as "Name { field: value,
 * ... }", lists in square brackets, and optionals as "None" or "Some(...)". Each tree type has its
 * own append_debug overload, and the Fields helper writes the braces and separators. A node with a
 * body is written in three pieces: the head, then the nested elements, then the tails. The
 * element-list overload walks those bodies with an explicit stack, so one node's text is spread
 * over many loop turns. Characters and token text are escaped through the support quoting helpers.
 */
#include "template_parser/ast/debug_text.hpp"

#include "support/quoted.hpp"

namespace velto::template_parser::ast {

namespace {

template <class T>
void append_list(std::string& out, std::span<const T> items) {
  // A comma goes before every item except the first, so an empty span gives "[]" and one item
  // gives "[x]".
  out += '[';
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    append_debug(out, items[i]);
  }
  out += ']';
}

template <class T>
void append_optional(std::string& out, const T& v) {
  // Takes any type that tests as bool and dereferences with *, so it serves both std::optional and
  // OptionalBox.
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug(out, *v);
  out += ')';
}

// "name: value" pairs of a record, one at a time.
class Fields {
 public:
  // Writes the record name and its opening brace at once, so a record with no fields prints as
  // "Name {  }". For example, Fields(out, "Comment")("token", t)("value", v).close() gives
  // "Comment { token: ..., value: ... }".
  Fields(std::string& out, const char* name) : out_(out) {
    out_ += name;
    out_ += " { ";
  }
  template <class T>
  Fields& operator()(const char* name, const T& value) {
    next(name);
    append_debug(out_, value);
    return *this;
  }
  // Writes only the separator and the label, so the caller can write the value some other way, as
  // the Token overload does for its quoted content.
  void next(const char* name) {
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
  }
  void close() { out_ += " }"; }

 private:
  std::string& out_;
  bool first_ = true;
};

// Ends just after "body: " and leaves the record open, so the caller must write the body and then
// call append_with_body_tail.
void append_with_body_head(std::string& out, const Node::WithBody& n) {
  out += "WithBody { start_tag: ";
  append_debug(out, n.start_tag);
  out += ", end_tag: ";
  append_debug(out, n.end_tag);
  out += ", body: ";
}

// Closes the WithBody record that append_with_body_head opened. Both the recursive path and the
// stack walk use these two halves, so changing either one changes both outputs.
void append_with_body_tail(std::string& out, const Node::WithBody& n) {
  out += ", used_variables: ";
  append_debug(out, n.used_variables);
  out += ", introduced_variables: ";
  append_debug(out, n.introduced_variables);
  out += ", comments: ";
  append_debug(out, n.comments);
  out += ", contains_fills: ";
  append_debug(out, n.contains_fills);
  out += " }";
}

// Closes a Template record whose "Template { elements: [...]" part the caller has already written.
void append_template_tail(std::string& out, const Template& t) {
  out += ", comments: ";
  append_debug(out, t.comments);
  out += ", used_variables: ";
  append_debug(out, t.used_variables);
  out += ", slots: ";
  append_debug(out, t.slots);
  out += " }";
}

// An element that holds no nested template.
void append_flat_element(std::string& out, const TemplateElement& e) {
  // A body-bearing node must not reach here, because its body would be lost. Anything that is
  // neither a node nor an expression is taken to be Text, and std::get throws if it is not.
  if (const Node* n = node_if(e)) {
    out += "Node(";
    append_debug(out, *n);  // a SelfClosing node
    out += ')';
  } else if (const Expr* x = expr_if(e)) {
    out += "Expr(";
    append_debug(out, *x);
    out += ')';
  } else {
    out += "Text(";
    append_debug(out, std::get<Text>(e.value));
    out += ')';
  }
}

// Returns null for an expression, a text, or a self-closing node.
const Node::WithBody* with_body(const TemplateElement& e) {
  const Node* n = node_if(e);
  return n ? std::get_if<Node::WithBody>(&n->value) : nullptr;
}

}  // namespace

const char* kind_name(HtmlAttrKind kind) {
  switch (kind) {
    case HtmlAttrKind::Static: return "Static";
    case HtmlAttrKind::Expression: return "Expression";
    case HtmlAttrKind::Template: return "Template";
    case HtmlAttrKind::Meta: return "Meta";
  }
  // Reached only for an enum value outside the four cases above.
  return "Static";
}

void append_debug_char(std::string& out, char32_t c) {
  // The character is wrapped in single quotes, and the escaping is told that a single quote is the
  // delimiter.
  out += '\'';
  support::append_escaped_char(out, c, '\'');
  out += '\'';
}

void append_debug(std::string& out, bool v) { out += v ? "true" : "false"; }
void append_debug(std::string& out, size_t v) { out += std::to_string(v); }
void append_debug(std::string& out, const std::pair<size_t, size_t>& v) {
  out += '(';
  append_debug(out, v.first);
  out += ", ";
  append_debug(out, v.second);
  out += ')';
}

void append_debug(std::string& out, const Token& v) {
  Fields f(out, "Token");
  // The content is quoted text, not a plain value, so it is written through next() plus
  // append_quoted.
  f.next("content");
  support::append_quoted(out, v.content);
  f("start_index", v.start_index())("end_index", v.end_index())("line_col", v.line_col()).close();
}

void append_debug(std::string& out, const Comment& v) {
  Fields(out, "Comment")("token", v.token)("value", v.value).close();
}

void append_debug(std::string& out, const Text& v) { Fields(out, "Text")("token", v.token).close(); }

void append_debug(std::string& out, const Expr& v) {
  Fields(out, "Expr")("token", v.token)("value", v.value)("used_variables", v.used_variables)(
      "comments", v.comments)
      .close();
}

void append_debug(std::string& out, HtmlAttrKind v) { out += kind_name(v); }

void append_debug(std::string& out, const HtmlAttr& v) {
  Fields(out, "HtmlAttr")("token", v.token)("key", v.key)("value", v.value)(
      "inner_value", v.inner_value)("quote_char", v.quote_char)("kind", v.kind)(
      "comments", v.comments)("used_variables", v.used_variables)(
      "fill_data_pattern", v.fill_data_pattern)
      .close();
}

void append_debug(std::string& out, const FillDataField& v) {
  Fields(out, "FillDataField")("source", v.source)("target", v.target).close();
}

void append_debug(std::string& out, const FillDataPattern& v) {
  Fields(out, "FillDataPattern")("token", v.token)("whole", v.whole)("fields", v.fields)(
      "rest", v.rest)
      .close();
}

void append_debug(std::string& out, const HtmlStartTag& v) {
  Fields(out, "HtmlStartTag")("token", v.token)("name", v.name)("attrs", v.attrs)(
      "is_self_closing", v.is_self_closing)("comments", v.comments)
      .close();
}

void append_debug(std::string& out, const HtmlEndTag& v) {
  Fields(out, "HtmlEndTag")("token", v.token)("name", v.name)("comments", v.comments).close();
}

void append_debug(std::string& out, const StaticNamedSlot& v) {
  Fields(out, "StaticNamedSlot")("token", v.token)("required", v.required).close();
}

void append_debug(std::string& out, const Node& v) {
  if (const Node::SelfClosing* s = std::get_if<Node::SelfClosing>(&v.value)) {
    Fields(out, "SelfClosing")("start_tag", s->start_tag)("used_variables", s->used_variables)(
        "introduced_variables", s->introduced_variables)("comments", s->comments)(
        "contains_fills", s->contains_fills)
        .close();
    return;
  }
  // Any node that is not SelfClosing is taken to be WithBody, and std::get throws otherwise.
  const Node::WithBody& n = std::get<Node::WithBody>(v.value);
  append_with_body_head(out, n);
  append_debug(out, n.body.get());
  append_with_body_tail(out, n);
}

void append_debug(std::string& out, const TemplateElement& v) {
  // A body node is wrapped in "Node(" here so that its text matches what the stack walk in the
  // list overload writes.
  if (const Node::WithBody* n = with_body(v)) {
    out += "Node(";
    append_with_body_head(out, *n);
    append_debug(out, n->body.get());
    append_with_body_tail(out, *n);
    out += ')';
    return;
  }
  append_flat_element(out, v);
}

void append_debug(std::string& out, const Template& v) {
  out += "Template { elements: ";
  append_debug(out, v.elements);
  append_template_tail(out, v);
}

// The one walk that descends into nested templates; it keeps its own stack instead of
// recursing.
void append_debug(std::string& out, const List<TemplateElement>& elements) {
  // One frame per element list still being written, with the index of its next element.
  struct Frame {
    const List<TemplateElement>* elements;
    size_t next;
    const Node::WithBody* node;  // owner of this list, null for the outermost one
  };
  std::vector<Frame> stack{{&elements, 0, nullptr}};
  out += '[';
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next < top.elements->size()) {
      const TemplateElement& e = (*top.elements)[top.next];
      // The increment happens inside the test, so the comma check sees the element's own index.
      if (top.next++ > 0) out += ", ";
      if (const Node::WithBody* n = with_body(e)) {
        out += "Node(";
        append_with_body_head(out, *n);
        // This opens the nested Template and its element list. When that frame is popped, the pop
        // branch closes them in this order: "]", then the template tail, then the node tail, then
        // ")".
        out += "Template { elements: [";
        stack.push_back({&n->body->elements, 0, n});  // `top` is not used after this
      } else {
        append_flat_element(out, e);
      }
      continue;
    }
    // The owner is copied out first, because pop_back destroys the frame that top refers to.
    const Node::WithBody* node = top.node;
    stack.pop_back();
    out += ']';
    // The outermost frame has no owner, so popping it writes only the closing bracket of the
    // top-level list.
    if (node) {
      append_template_tail(out, node->body.get());
      append_with_body_tail(out, *node);
      out += ')';
    }
  }
}

void append_debug(std::string& out, std::span<const Token> v) { append_list(out, v); }
void append_debug(std::string& out, std::span<const Comment> v) { append_list(out, v); }
void append_debug(std::string& out, std::span<const HtmlAttr> v) { append_list(out, v); }
void append_debug(std::string& out, std::span<const FillDataField> v) { append_list(out, v); }
void append_debug(std::string& out, std::span<const StaticNamedSlot> v) { append_list(out, v); }
void append_debug(std::string& out, const OptionalToken& v) { append_optional(out, v); }
void append_debug(std::string& out, const std::optional<bool>& v) { append_optional(out, v); }
void append_debug(std::string& out, const OptionalBox<FillDataPattern>& v) {
  append_optional(out, v);
}
// Kept apart from append_optional so that the character is written in quotes through
// append_debug_char.
void append_debug(std::string& out, const std::optional<char32_t>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  append_debug_char(out, *v);
  out += ')';
}

}  // namespace velto::template_parser::ast
