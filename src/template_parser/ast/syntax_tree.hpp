#pragma once
// The syntax tree of a parsed template: records with value semantics (no parent links, no
// cycles). Positions are Tokens: UTF-8 byte offsets into the complete parsed text (end
// exclusive) and a 1-based (line, column), columns in characters.
//
// A tree nests through Node::WithBody::body, a SharedTemplate: copies of a tree share their
// nested bodies until one of them changes one (copy on write), so copying a Template costs
// its top level only. A hostile template can nest very deeply, so Template's equality and
// destruction walk the tree iteratively; nothing else in the tree recurses.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "template_parser/ast/box.hpp"
#include "template_parser/ast/list.hpp"
#include "template_parser/ast/token_text.hpp"

namespace velto::template_parser::ast {

namespace token_detail {

// The positions of a token whose values do not all fit in 32 bits, shared by its copies
// (the count is atomic because trees are shared across threads).
struct WidePositions {
  std::atomic<size_t> refs;
  size_t start_index;
  size_t end_index;
  size_t line;
  size_t column;
};

void release(WidePositions* wide) noexcept;

}  // namespace token_detail

// Positions are machine words: the parser only makes 32-bit offsets, but a Token built from
// Python may carry any unsigned value its caller gives. The parser's tokens view the parsed
// text (TokenText); a token built by code holds a copy of its own.
//
// Tokens are the most numerous values of a tree, so the positions are held in four 32-bit
// words. A token with a value that does not fit (only one built by code can have one) keeps
// all four in a shared record instead, marked by kWide in the column word.
struct Token {
  TokenText content;

  Token() noexcept = default;
  Token(TokenText text, size_t start_index, size_t end_index, std::pair<size_t, size_t> line_col)
      : content(std::move(text)) {
    if (fit_in_words(start_index, end_index, line_col.first, line_col.second)) {
      store_words(start_index, end_index, line_col.first, line_col.second);
    } else {
      assign(start_index, end_index, line_col.first, line_col.second);
    }
  }
  Token(const Token& o) noexcept : content(o.content), words_(o.words_), line_(o.line_), column_(o.column_) {
    retain();
  }
  // The positions stay with the moved-from token, as the words they were.
  Token(Token&& o) noexcept
      : content(std::move(o.content)), words_(o.words_), line_(o.line_), column_(o.column_) {
    retain();
  }
  Token& operator=(const Token& o) noexcept {
    content = o.content;
    copy_positions(o);
    return *this;
  }
  Token& operator=(Token&& o) noexcept {
    content = std::move(o.content);
    copy_positions(o);
    return *this;
  }
  ~Token() {
    if (is_wide() && words_.wide) token_detail::release(words_.wide);
  }

  size_t start_index() const noexcept { return is_wide() ? words_.wide->start_index : words_.span[0]; }
  size_t end_index() const noexcept { return is_wide() ? words_.wide->end_index : words_.span[1]; }
  // (line, column)
  std::pair<size_t, size_t> line_col() const noexcept {
    if (is_wide()) return {words_.wide->line, words_.wide->column};
    return {line_, column_};
  }

  void set_start_index(size_t v) {
    if (!is_wide() && v <= UINT32_MAX) {
      words_.span[0] = static_cast<uint32_t>(v);
    } else {
      const auto [line, column] = line_col();
      assign(v, end_index(), line, column);
    }
  }
  void set_end_index(size_t v) {
    if (!is_wide() && v <= UINT32_MAX) {
      words_.span[1] = static_cast<uint32_t>(v);
    } else {
      const auto [line, column] = line_col();
      assign(start_index(), v, line, column);
    }
  }
  void set_line_col(std::pair<size_t, size_t> v) {
    if (!is_wide() && v.first <= UINT32_MAX && v.second < kWide) {
      line_ = static_cast<uint32_t>(v.first);
      column_ = static_cast<uint32_t>(v.second);
    } else {
      assign(start_index(), end_index(), v.first, v.second);
    }
  }

  friend bool operator==(const Token& a, const Token& b) noexcept {
    return a.content == b.content && a.start_index() == b.start_index() &&
           a.end_index() == b.end_index() && a.line_col() == b.line_col();
  }

 private:
  friend class OptionalToken;
  static constexpr uint32_t kWide = UINT32_MAX;

  // The absent value of an OptionalToken: wide without a record. Nothing reads its positions.
  struct AbsentTag {};
  explicit Token(AbsentTag) noexcept : words_{.wide = nullptr}, column_(kWide) {}
  bool is_absent() const noexcept { return is_wide() && !words_.wide; }

  static bool fit_in_words(size_t start_index, size_t end_index, size_t line, size_t column) noexcept {
    return start_index <= UINT32_MAX && end_index <= UINT32_MAX && line <= UINT32_MAX && column < kWide;
  }
  // Only when every value fits (a record held before is the caller's to release).
  void store_words(size_t start_index, size_t end_index, size_t line, size_t column) noexcept {
    words_.span[0] = static_cast<uint32_t>(start_index);
    words_.span[1] = static_cast<uint32_t>(end_index);
    line_ = static_cast<uint32_t>(line);
    column_ = static_cast<uint32_t>(column);
  }
  bool is_wide() const noexcept { return column_ == kWide; }
  void retain() noexcept {
    if (is_wide() && words_.wide) words_.wide->refs.fetch_add(1, std::memory_order_relaxed);
  }
  // The record of `o` is retained before this one's is released: `o` may be this token.
  void copy_positions(const Token& o) noexcept {
    const Words old = words_;
    const bool had_record = is_wide() && words_.wide;
    words_ = o.words_;
    line_ = o.line_;
    column_ = o.column_;
    retain();
    if (had_record) token_detail::release(old.wide);
  }
  // Stores the four values, in words when they fit (a new record otherwise).
  void assign(size_t start_index, size_t end_index, size_t line, size_t column);

  union Words {
    uint32_t span[2];  // start, end
    token_detail::WidePositions* wide;
  };
  Words words_{{0, 0}};
  uint32_t line_ = 0;
  uint32_t column_ = 0;  // kWide: every value is in *words_.wide
};

static_assert(sizeof(Token) == 32, "a token is a text and four 32-bit words");

// std::optional<Token> in the size of a Token: the absent value is a state no token has.
class OptionalToken {
 public:
  OptionalToken() noexcept : token_(Token::AbsentTag{}) {}
  OptionalToken(std::nullopt_t) noexcept : OptionalToken() {}  // NOLINT
  OptionalToken(Token token) noexcept : token_(std::move(token)) {}  // NOLINT
  OptionalToken(std::optional<Token> token) noexcept  // NOLINT
      : token_(token ? std::move(*token) : Token(Token::AbsentTag{})) {}

  OptionalToken& operator=(std::nullopt_t) noexcept {
    reset();
    return *this;
  }
  OptionalToken& operator=(const Token& token) noexcept {
    token_ = token;
    return *this;
  }
  OptionalToken& operator=(Token&& token) noexcept {
    token_ = std::move(token);
    return *this;
  }

  bool has_value() const noexcept { return !token_.is_absent(); }
  explicit operator bool() const noexcept { return has_value(); }
  void reset() noexcept { token_ = Token(Token::AbsentTag{}); }
  template <class... Args>
  Token& emplace(Args&&... args) {
    token_ = Token(std::forward<Args>(args)...);
    return token_;
  }

  Token& operator*() noexcept { return token_; }
  const Token& operator*() const noexcept { return token_; }
  Token* operator->() noexcept { return &token_; }
  const Token* operator->() const noexcept { return &token_; }
  const Token& value() const {
    if (!has_value()) throw std::bad_optional_access();
    return token_;
  }

  friend bool operator==(const OptionalToken& a, const OptionalToken& b) noexcept {
    return a.has_value() == b.has_value() && (!a.has_value() || a.token_ == b.token_);
  }

 private:
  Token token_;
};

static_assert(sizeof(OptionalToken) == sizeof(Token));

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
  List<Token> used_variables;
  List<Comment> comments;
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
  OptionalToken whole;
  List<FillDataField> fields;
  OptionalToken rest;
  bool operator==(const FillDataPattern&) const = default;
};

struct HtmlAttr {
  Token token;
  Token key;
  OptionalToken value;        // with quotes
  OptionalToken inner_value;  // without quotes
  std::optional<char32_t> quote_char;
  HtmlAttrKind kind = HtmlAttrKind::Static;
  List<Comment> comments;
  List<Token> used_variables;
  OptionalBox<FillDataPattern> fill_data_pattern;  // out of line: few attributes have one
  bool operator==(const HtmlAttr&) const = default;
};

struct HtmlStartTag {
  Token token;
  Token name;
  List<HtmlAttr> attrs;
  bool is_self_closing = false;
  List<Comment> comments;
  bool operator==(const HtmlStartTag&) const = default;
};

struct HtmlEndTag {
  Token token;
  Token name;
  List<Comment> comments;
  bool operator==(const HtmlEndTag&) const = default;
};

struct StaticNamedSlot {
  Token token;
  std::optional<bool> required;  // absent: undetermined
  bool operator==(const StaticNamedSlot&) const = default;
};

struct TemplateElement;

struct Template {
  List<TemplateElement> elements;
  List<Comment> comments;          // at any depth
  List<Token> used_variables;
  List<StaticNamedSlot> slots;     // at any depth

  Template();
  Template(List<TemplateElement> elements, List<Comment> comments,
           List<Token> used_variables, List<StaticNamedSlot> slots);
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
  List<Token> used_variables;
  List<Token> introduced_variables;
  List<Comment> comments;
  bool contains_fills = false;
};

// An element written as one tag.
struct NodeSelfClosing {
  HtmlStartTag start_tag;
  List<Token> used_variables;
  List<Token> introduced_variables;
  List<Comment> comments;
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

struct TemplateElement {
  // Variant order: Node, Expr, Text. Most elements are texts (one Token), so the larger Node
  // and Expr are held out of line; read them through node_if / as_node / is_node and
  // expr_if / as_expr / is_expr.
  std::variant<Box<Node>, Box<Expr>, Text> value;
};

bool operator==(const TemplateElement& a, const TemplateElement& b);

namespace element_detail {
template <class T, class E>
auto* boxed_if(E& e) {
  auto* b = std::get_if<Box<T>>(&e.value);
  return b ? b->get() : nullptr;
}
}  // namespace element_detail

// The element's Node (Expr), or null when it holds another alternative.
inline const Node* node_if(const TemplateElement& e) { return element_detail::boxed_if<Node>(e); }
inline Node* node_if(TemplateElement& e) { return element_detail::boxed_if<Node>(e); }
inline const Expr* expr_if(const TemplateElement& e) { return element_detail::boxed_if<Expr>(e); }
inline Expr* expr_if(TemplateElement& e) { return element_detail::boxed_if<Expr>(e); }
// Starts loading into the cache the memory of the element after `elements[i]` and of all it
// holds, for a walk that goes through a tree in document order. A parse makes an element's
// values before the element's own box, each cut from its storage just after the last, so
// that memory runs from the end of the box before it to the end of its own; a walk over a
// large tree otherwise waits on memory at nearly every node. Only a hint: for elements made
// otherwise it loads memory that may not be read.
void prefetch_next_element(const List<TemplateElement>& elements, size_t i) noexcept;

// The records' sizes, which the tree's memory per input byte follows: a list is one pointer.
static_assert(sizeof(Expr) == 80);
static_assert(sizeof(HtmlAttr) == 168);
static_assert(sizeof(HtmlStartTag) == 88);
static_assert(sizeof(HtmlEndTag) == 72);
static_assert(sizeof(Template) == 32);
static_assert(sizeof(NodeWithBody) == 208);
static_assert(sizeof(TemplateElement) == 40);

inline bool is_node(const TemplateElement& e) { return e.value.index() == 0; }
inline bool is_expr(const TemplateElement& e) { return e.value.index() == 1; }
// The element's Node (Expr); std::bad_variant_access when it holds another alternative.
inline const Node& as_node(const TemplateElement& e) { return *std::get<Box<Node>>(e.value); }
inline Node& as_node(TemplateElement& e) { return *std::get<Box<Node>>(e.value); }
inline const Expr& as_expr(const TemplateElement& e) { return *std::get<Box<Expr>>(e.value); }
inline Expr& as_expr(TemplateElement& e) { return *std::get<Box<Expr>>(e.value); }

}  // namespace velto::template_parser::ast
