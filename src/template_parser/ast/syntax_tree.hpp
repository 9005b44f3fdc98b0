#pragma once
// The syntax tree of a parsed template: records with value semantics (no parent links, no
// cycles). Positions are Tokens: UTF-8 byte offsets into the complete parsed text (end
// exclusive) and a 1-based (line, column), columns in characters.
//
// A tree nests through Node::WithBody::body, a SharedTemplate: copies of a tree share their
// nested bodies until one of them changes one (copy on write), so copying a Template costs
// its top level only. A hostile template can nest very deeply, so Template's equality and
// destruction walk the tree iteratively; nothing else in the tree recurses.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "template_parser/ast/token_text.hpp"

namespace velto::template_parser::ast {

// Positions are machine words: the parser only makes 32-bit offsets, but a Token built from
// Python may carry any unsigned value its caller gives. The parser's tokens view the parsed
// text (TokenText); a token built by code holds a copy of its own.
struct Token {
  TokenText content;
  size_t start_index = 0;
  size_t end_index = 0;
  std::pair<size_t, size_t> line_col{0, 0};  // (line, column)
  bool operator==(const Token&) const = default;
};

// `{# ... #}`, `<!-- ... -->`, or a Python `#` comment inside an expression.
struct Comment {
  Token token;  // with its delimiters
  Token value;  // without them
  bool operator==(const Comment&) const = default;
};

struct Text {
  Token token;
  bool operator==(const Text&) const = default;
};

// A `{{ ... }}` expression.
struct Expr {
  Token token;
  Token value;
  std::vector<Token> used_variables;
  std::vector<Comment> comments;
  bool operator==(const Expr&) const = default;
};

enum class HtmlAttrKind : uint8_t { Static = 0, Expression = 1, Template = 2, Meta = 3 };

struct FillDataField {
  Token source;
  Token target;
  bool operator==(const FillDataField&) const = default;
};

// The binding of a `<y-fill data="...">` attribute.
struct FillDataPattern {
  Token token;
  std::optional<Token> whole;
  std::vector<FillDataField> fields;
  std::optional<Token> rest;
  bool operator==(const FillDataPattern&) const = default;
};

struct HtmlAttr {
  Token token;
  Token key;
  std::optional<Token> value;        // with quotes
  std::optional<Token> inner_value;  // without quotes
  std::optional<char32_t> quote_char;
  HtmlAttrKind kind = HtmlAttrKind::Static;
  std::vector<Comment> comments;
  std::vector<Token> used_variables;
  std::optional<FillDataPattern> fill_data_pattern;
  bool operator==(const HtmlAttr&) const = default;
};

struct HtmlStartTag {
  Token token;
  Token name;
  std::vector<HtmlAttr> attrs;
  bool is_self_closing = false;
  std::vector<Comment> comments;
  bool operator==(const HtmlStartTag&) const = default;
};

struct HtmlEndTag {
  Token token;
  Token name;
  std::vector<Comment> comments;
  bool operator==(const HtmlEndTag&) const = default;
};

struct StaticNamedSlot {
  Token token;
  std::optional<bool> required;  // absent: undetermined
  bool operator==(const StaticNamedSlot&) const = default;
};

struct TemplateElement;

struct Template {
  std::vector<TemplateElement> elements;
  std::vector<Comment> comments;          // at any depth
  std::vector<Token> used_variables;
  std::vector<StaticNamedSlot> slots;     // at any depth

  Template();
  Template(std::vector<TemplateElement> elements, std::vector<Comment> comments,
           std::vector<Token> used_variables, std::vector<StaticNamedSlot> slots);
  Template(const Template& other);
  Template(Template&& other) noexcept;
  Template& operator=(const Template& other);
  Template& operator=(Template&& other) noexcept;
  ~Template();
};

bool operator==(const Template& a, const Template& b);

// The body of a WithBody node: an immutable Template shared by the copies of the node. Reads
// see the Template; mut() first gives this node a copy of its own (only the top level is
// copied: the nested bodies stay shared) when another node holds the same one.
class SharedTemplate {
 public:
  SharedTemplate() = default;  // an empty Template
  SharedTemplate(Template value);  // NOLINT: a Template converts implicitly

  const Template& get() const;
  const Template& operator*() const { return get(); }
  const Template* operator->() const { return &get(); }
  Template& mut();

 private:
  friend struct Template;
  std::shared_ptr<Template> value_;  // null for an empty Template
};

bool operator==(const SharedTemplate& a, const SharedTemplate& b);

// An element with a start tag, a body and an end tag.
struct NodeWithBody {
  HtmlStartTag start_tag;
  HtmlEndTag end_tag;
  SharedTemplate body;
  std::vector<Token> used_variables;
  std::vector<Token> introduced_variables;
  std::vector<Comment> comments;
  bool contains_fills = false;
};

// An element written as one tag.
struct NodeSelfClosing {
  HtmlStartTag start_tag;
  std::vector<Token> used_variables;
  std::vector<Token> introduced_variables;
  std::vector<Comment> comments;
  bool contains_fills = false;
  bool operator==(const NodeSelfClosing&) const = default;
};

// An HTML element or a component.
struct Node {
  using WithBody = NodeWithBody;
  using SelfClosing = NodeSelfClosing;

  std::variant<WithBody, SelfClosing> value;

  const HtmlStartTag& start_tag() const;
};

bool operator==(const Node::WithBody& a, const Node::WithBody& b);
bool operator==(const Node& a, const Node& b);

// A value held out of line with value semantics: a copy copies the value (for a Node that
// is its top level: bodies are shared), a move moves the pointer. A moved-from box holds
// nothing and may only be destroyed or assigned to.
template <class T>
class Box {
 public:
  Box() : p_(std::make_unique<T>()) {}
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}  // NOLINT: a T converts implicitly
  Box(const Box& o) : p_(std::make_unique<T>(*o)) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = std::make_unique<T>(*o);
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;

  T& operator*() { return *p_; }
  const T& operator*() const { return *p_; }
  T* operator->() { return p_.get(); }
  const T* operator->() const { return p_.get(); }
  T* get() { return p_.get(); }
  const T* get() const { return p_.get(); }

  friend bool operator==(const Box& a, const Box& b) { return *a == *b; }

 private:
  std::unique_ptr<T> p_;
};

struct TemplateElement {
  // Variant order: Node, Expr, Text. Most elements are texts, so the large Node is held out
  // of line; read it through node_if / as_node / is_node.
  std::variant<Box<Node>, Expr, Text> value;
};

bool operator==(const TemplateElement& a, const TemplateElement& b);

// The element's Node, or null when it is an Expr or a Text.
inline const Node* node_if(const TemplateElement& e) {
  const Box<Node>* b = std::get_if<Box<Node>>(&e.value);
  return b ? b->get() : nullptr;
}
inline Node* node_if(TemplateElement& e) {
  Box<Node>* b = std::get_if<Box<Node>>(&e.value);
  return b ? b->get() : nullptr;
}
inline bool is_node(const TemplateElement& e) { return e.value.index() == 0; }
// The element's Node; std::bad_variant_access when it has none.
inline const Node& as_node(const TemplateElement& e) { return *std::get<Box<Node>>(e.value); }
inline Node& as_node(TemplateElement& e) { return *std::get<Box<Node>>(e.value); }

}  // namespace velto::template_parser::ast
