#pragma once
// Syntax tree of an ECMAScript module. Nodes live in one Arena per parse; every node carries
// its [start, end) UTF-8 byte span into the parsed text. Node shapes follow ESTree, with two
// additions: parenthesised expressions are ParenthesizedExpression nodes (the span includes the
// parentheses), and identifiers come in four kinds (reference, binding, name, private).
//
// Child slots. Every node has up to four child pointers `a`..`d` and one child list `items`.
// `c` and `d` live in a tail after the node, and only the kinds that use them have it (see
// NodeTail): most nodes need two slots at most, and a smaller node keeps a large tree's walks
// in the cache. The source order of the children is always: a, items..., b, c, d. Absent children are null;
// holes of array literals and patterns are null entries of `items`. The parser fills the
// slots as the table below places them; everything else reads children through the named
// accessors of Node (`test()`, `body()`, `callee()`, ..., and `list()` for `items`).
//
//   Program                  items = statements
//   ExpressionStatement      a = expression; flag Directive on prologue strings
//   BlockStatement           items = statements
//   EmptyStatement, DebuggerStatement
//   WithStatement            a = object, b = body
//   ReturnStatement          a = argument?
//   LabeledStatement         a = label (IdentifierName), b = body
//   BreakStatement           a = label?    ContinueStatement  a = label?
//   IfStatement              a = test, b = consequent, c = alternate?
//   SwitchStatement          a = discriminant, items = SwitchCase
//   SwitchCase               a = test? (null for default), items = consequent
//   ThrowStatement           a = argument
//   TryStatement             a = block, b = handler (CatchClause)?, c = finalizer?
//   CatchClause              a = param?, b = body
//   WhileStatement           a = test, b = body
//   DoWhileStatement         a = body, b = test
//   ForStatement             a = init?, b = test?, c = update?, d = body
//   ForInStatement           a = left, b = right, c = body
//   ForOfStatement           a = left, b = right, c = body; flag Await for `for await`
//   VariableDeclaration      items = VariableDeclarator; op = DeclKind
//   VariableDeclarator       a = id (pattern), b = init?
//   FunctionDeclaration, FunctionExpression, ArrowFunctionExpression
//                            a = id?, items = params, b = body (BlockStatement, or an
//                            expression for an arrow with flag ExpressionBody);
//                            flags Async, Generator
//   ClassDeclaration, ClassExpression
//                            a = id?, b = superClass?, c = ClassBody
//   ClassBody                items = MethodDefinition / PropertyDefinition / StaticBlock
//   MethodDefinition         a = key, b = value (FunctionExpression); op = MethodKind;
//                            flags Static, Computed
//   PropertyDefinition       a = key, b = value?; flags Static, Computed
//   StaticBlock              items = statements
//   Identifier kinds         text = name (escapes decoded)
//   PrivateIdentifier        text = name without '#'
//   StringLiteral            text = value (decoded; lone surrogates become U+FFFD)
//   NumericLiteral           number = value;  BigIntLiteral  text = digits as written
//   BooleanLiteral           flag True when `true`;  NullLiteral
//   RegExpLiteral            text = pattern, text2 = flags
//   TemplateLiteral          items = TemplateElement, expression, TemplateElement, ...
//   TemplateElement          text = cooked value (flag InvalidEscape when it has none),
//                            text2 = raw text; flag Tail on the last one
//   TaggedTemplateExpression a = tag, b = quasi (TemplateLiteral)
//   ThisExpression, Super
//   ArrayExpression          items = elements (null for holes, SpreadElement)
//   ObjectExpression         items = Property / SpreadElement
//   Property                 a = key, b = value; op = PropertyKind; flags Computed,
//                            Shorthand, Method. In an ObjectPattern the value is a pattern.
//   UnaryExpression          op = UnaryOp, a = argument
//   UpdateExpression         op = UpdateOp, a = argument; flag Prefix
//   BinaryExpression         op = BinaryOp, a = left (PrivateIdentifier for `#x in o`), b
//   LogicalExpression        op = LogicalOp, a, b
//   AssignmentExpression     op = AssignOp, a = target (pattern or simple target), b
//   ConditionalExpression    a = test, b = consequent, c = alternate
//   CallExpression           a = callee, items = arguments; flag Optional for `?.(`
//   NewExpression            a = callee, items = arguments
//   MemberExpression         a = object, b = property; flags Computed, Optional
//   ChainExpression          a = expression (the optional chain)
//   SequenceExpression       items = expressions
//   YieldExpression          a = argument?; flag Delegate
//   AwaitExpression          a = argument
//   SpreadElement            a = argument
//   ParenthesizedExpression  a = expression
//   MetaProperty             a = meta, b = property (both IdentifierName)
//   ImportExpression         a = source
//   ObjectPattern            items = Property / RestElement
//   ArrayPattern             items = elements (null for holes)
//   RestElement              a = argument
//   AssignmentPattern        a = left, b = right
//   ImportDeclaration        items = specifiers, b = source
//   ImportSpecifier          a = imported (IdentifierName or StringLiteral), b = local
//   ImportDefaultSpecifier, ImportNamespaceSpecifier   b = local
//   ExportNamedDeclaration   a = declaration?, items = ExportSpecifier, b = source?
//   ExportSpecifier          a = local, b = exported (IdentifierName or StringLiteral);
//                            without a source the local is an IdentifierReference
//   ExportDefaultDeclaration a = declaration or expression
//   ExportAllDeclaration     a = exported?, b = source

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/byte_range.hpp"

namespace velto::jssyntax {

enum class NodeKind : uint8_t {
  Program,
  // statements
  ExpressionStatement, BlockStatement, EmptyStatement, DebuggerStatement, WithStatement,
  ReturnStatement, LabeledStatement, BreakStatement, ContinueStatement, IfStatement,
  SwitchStatement, SwitchCase, ThrowStatement, TryStatement, CatchClause, WhileStatement,
  DoWhileStatement, ForStatement, ForInStatement, ForOfStatement, VariableDeclaration,
  VariableDeclarator,
  // functions and classes
  FunctionDeclaration, FunctionExpression, ArrowFunctionExpression, ClassDeclaration,
  ClassExpression, ClassBody, MethodDefinition, PropertyDefinition, StaticBlock,
  // identifiers and literals
  IdentifierReference, BindingIdentifier, IdentifierName, PrivateIdentifier, StringLiteral,
  NumericLiteral, BigIntLiteral, BooleanLiteral, NullLiteral, RegExpLiteral, TemplateLiteral,
  TemplateElement, TaggedTemplateExpression,
  // expressions
  ThisExpression, Super, ArrayExpression, ObjectExpression, Property, UnaryExpression,
  UpdateExpression, BinaryExpression, LogicalExpression, AssignmentExpression,
  ConditionalExpression, CallExpression, NewExpression, MemberExpression, ChainExpression,
  SequenceExpression, YieldExpression, AwaitExpression, SpreadElement,
  ParenthesizedExpression, MetaProperty, ImportExpression,
  // patterns
  ObjectPattern, ArrayPattern, RestElement, AssignmentPattern,
  // modules
  ImportDeclaration, ImportSpecifier, ImportDefaultSpecifier, ImportNamespaceSpecifier,
  ExportNamedDeclaration, ExportSpecifier, ExportDefaultDeclaration, ExportAllDeclaration,
};

// Name of a kind as ESTree spells it ("IdentifierReference" etc. for the identifier kinds).
std::string_view node_kind_name(NodeKind kind);

namespace flag {
inline constexpr uint16_t Computed = 1 << 0;
inline constexpr uint16_t Optional = 1 << 1;
inline constexpr uint16_t Shorthand = 1 << 2;
inline constexpr uint16_t Method = 1 << 3;
inline constexpr uint16_t Static = 1 << 4;
inline constexpr uint16_t Async = 1 << 5;
inline constexpr uint16_t Generator = 1 << 6;
inline constexpr uint16_t Prefix = 1 << 7;
inline constexpr uint16_t Delegate = 1 << 8;
inline constexpr uint16_t Tail = 1 << 9;
inline constexpr uint16_t ExpressionBody = 1 << 10;
inline constexpr uint16_t Await = 1 << 11;
inline constexpr uint16_t InvalidEscape = 1 << 12;
inline constexpr uint16_t Directive = 1 << 13;
inline constexpr uint16_t True = 1 << 14;
}  // namespace flag

enum class DeclKind : uint8_t { Var, Let, Const };
enum class MethodKind : uint8_t { Method, Constructor, Get, Set };
enum class PropertyKind : uint8_t { Init, Get, Set };
enum class UnaryOp : uint8_t { Minus, Plus, Not, BitNot, Typeof, Void, Delete };
enum class UpdateOp : uint8_t { Increment, Decrement };
enum class BinaryOp : uint8_t {
  Eq, NotEq, StrictEq, StrictNotEq, Lt, LtEq, Gt, GtEq, Shl, Sar, Shr, Add, Sub, Mul, Div,
  Mod, Exp, BitOr, BitXor, BitAnd, In, Instanceof,
};
enum class LogicalOp : uint8_t { Or, And, Coalesce };
enum class AssignOp : uint8_t {
  Assign, Add, Sub, Mul, Div, Mod, Exp, Shl, Sar, Shr, BitOr, BitXor, BitAnd, Or, And, Coalesce,
};

std::string_view operator_text(BinaryOp op);
std::string_view operator_text(LogicalOp op);
std::string_view operator_text(AssignOp op);
std::string_view operator_text(UnaryOp op);

struct Node;

// What a node of the kinds in tail_of() keeps after its own bytes: the third and fourth child
// slots, or the value of a literal that has one besides its text (a numeric literal's value,
// a regular expression's flags, a template element's raw text). No kind needs both.
struct NodeTail {
  union {
    std::string_view text2{};  // zeroed: the slots start out null
    Node* slots[2];
    double number;
  };
};

enum class TailUse : uint8_t { None, Slots, Value };

constexpr TailUse tail_of(NodeKind kind) {
  switch (kind) {
    case NodeKind::IfStatement:
    case NodeKind::TryStatement:
    case NodeKind::ForStatement:
    case NodeKind::ForInStatement:
    case NodeKind::ForOfStatement:
    case NodeKind::ClassDeclaration:
    case NodeKind::ClassExpression:
    case NodeKind::ConditionalExpression: return TailUse::Slots;
    case NodeKind::NumericLiteral:
    case NodeKind::RegExpLiteral:
    case NodeKind::TemplateElement: return TailUse::Value;
    default: return TailUse::None;
  }
}

// Which bytes of a node a kind uses besides the shared ones: the tail's slots, or the text
// (the kinds with a name or a literal text, all of them leaves).
enum class KindLayout : uint8_t { Plain, Slots, Text };

constexpr KindLayout layout_of(NodeKind kind) {
  switch (kind) {
    case NodeKind::IdentifierReference:
    case NodeKind::BindingIdentifier:
    case NodeKind::IdentifierName:
    case NodeKind::PrivateIdentifier:
    case NodeKind::StringLiteral:
    case NodeKind::BigIntLiteral:
    case NodeKind::RegExpLiteral:
    case NodeKind::TemplateElement: return KindLayout::Text;
    default: return tail_of(kind) == TailUse::Slots ? KindLayout::Slots : KindLayout::Plain;
  }
}

namespace detail {
inline constexpr auto kLayouts = [] {
  std::array<KindLayout, 256> layouts{};
  for (size_t k = 0; k < layouts.size(); ++k) layouts[k] = layout_of(static_cast<NodeKind>(k));
  return layouts;
}();
}  // namespace detail

// Positions in a scope analysis' own lists, valid only where the entry there names the node.
struct AnalysisIds {
  uint32_t reference;
  uint32_t binding;
};

// A node's kind may change while it is parsed (cover grammars), but never between kinds with
// different tails: the tail is laid out when the node is made.
struct Node : support::ByteRange {
  NodeKind kind;
  uint8_t op = 0;  // DeclKind, MethodKind, PropertyKind or an operator, by kind
  uint16_t flags = 0;
  uint32_t count = 0;  // number of entries in `items`
  // The kinds with a text have no children: their text takes the bytes of the first two
  // slots (read through text()), and the named children below are null for them.
  union {
    Node* a = nullptr;
    const char* text_data_;
  };
  union {
    Node* b = nullptr;
    size_t text_size_;
  };
  union {
    Node** items = nullptr;
    // Identifiers have no child list: the scope analysis notes there where it recorded them
    // (see Semantic), so that a lookup is one read instead of a probe in a table as large as
    // the tree. Their `count` stays 0, so nothing reads these bytes as a list.
    mutable AnalysisIds ids;
  };

  // A name (escapes decoded) or a literal's text; empty for the kinds without one.
  std::string_view text() const {
    return has_text() ? std::string_view(text_data_, text_size_) : std::string_view();
  }
  // For the kinds with a text only (the others have no room for it).
  void set_text(std::string_view v) {
    if (!has_text()) return;
    text_data_ = v.data();
    text_size_ = v.size();
  }
  bool has_text() const { return layout() == KindLayout::Text; }
  KindLayout layout() const { return detail::kLayouts[static_cast<uint8_t>(kind)]; }

  // The third and fourth slots: null for kinds without them.
  Node* c() const { return has_slots() ? tail()->slots[0] : nullptr; }
  Node* d() const { return has_slots() ? tail()->slots[1] : nullptr; }
  // Slots of a kind that has them (tail_of(kind) == TailUse::Slots), for the parser.
  Node*& c_slot() { return tail()->slots[0]; }
  Node*& d_slot() { return tail()->slots[1]; }
  // Values of the kinds with a value tail (NumericLiteral; RegExpLiteral, TemplateElement).
  double number() const { return tail()->number; }
  std::string_view text2() const { return tail()->text2; }
  void set_number(double v) { tail()->number = v; }
  void set_text2(std::string_view v) { tail()->text2 = v; }
  bool has_slots() const { return layout() == KindLayout::Slots; }

  // Named children, as the table above places them; code outside the parser reads children
  // through these, never through the slots. Where a name lives in different slots for
  // different kinds (body, test, init, source, local, exported), the kind chooses.
  Node* expression() const { return slot_a(); }  // ExpressionStatement, Parenthesized, Chain
  Node* argument() const { return slot_a(); }
  Node* label() const { return slot_a(); }
  Node* discriminant() const { return slot_a(); }
  Node* block() const { return slot_a(); }
  Node* param() const { return slot_a(); }
  Node* id() const { return slot_a(); }
  Node* key() const { return slot_a(); }
  Node* value() const { return slot_b(); }
  Node* left() const { return slot_a(); }  // also the target of an AssignmentExpression
  Node* right() const { return slot_b(); }
  Node* object() const { return slot_a(); }
  Node* property() const { return slot_b(); }
  Node* callee() const { return slot_a(); }
  Node* tag() const { return slot_a(); }
  Node* quasi() const { return slot_b(); }
  Node* meta() const { return slot_a(); }
  Node* declaration() const { return slot_a(); }
  Node* imported() const { return slot_a(); }
  Node* consequent() const { return slot_b(); }
  Node* alternate() const { return c(); }
  Node* handler() const { return slot_b(); }
  Node* finalizer() const { return c(); }
  Node* update() const { return c(); }
  Node* super_class() const { return slot_b(); }
  Node* body() const;
  Node* test() const;
  Node* init() const;
  Node* source() const;
  Node* local() const;
  Node* exported() const;

  // The child list (`items`): statements, parameters, arguments, elements, properties ...
  std::span<Node* const> list() const { return {items, count}; }

  bool has(uint16_t f) const { return (flags & f) != 0; }
  Node* item(uint32_t i) const { return i < count ? items[i] : nullptr; }
  Node* const* begin() const { return items; }
  Node* const* end_items() const { return items + count; }
  template <class E>
  E op_as() const { return static_cast<E>(op); }

  // The first two slots as children: null for the kinds whose text takes their bytes.
  Node* slot_a() const { return has_text() ? nullptr : a; }
  Node* slot_b() const { return has_text() ? nullptr : b; }

 private:
  // The tail starts right after the node (Arena::new_node lays it out).
  NodeTail* tail() const {
    return std::launder(reinterpret_cast<NodeTail*>(const_cast<Node*>(this) + 1));
  }
};
// Large trees are walked three times over: keep the node to 40 bytes on 64-bit targets.
static_assert(sizeof(Node) <= 40 || sizeof(void*) != 8);
static_assert(sizeof(Node) % alignof(NodeTail) == 0);

inline Node* Node::body() const {
  switch (kind) {
    case NodeKind::DoWhileStatement: return slot_a();
    case NodeKind::ForInStatement:
    case NodeKind::ForOfStatement:
    case NodeKind::ClassDeclaration:
    case NodeKind::ClassExpression: return c();
    case NodeKind::ForStatement: return d();
    default: return slot_b();  // With, Labeled, While, Catch, functions
  }
}
inline Node* Node::test() const {
  return kind == NodeKind::DoWhileStatement || kind == NodeKind::ForStatement ? slot_b() : slot_a();
}
inline Node* Node::init() const { return kind == NodeKind::ForStatement ? slot_a() : slot_b(); }
inline Node* Node::source() const { return kind == NodeKind::ImportExpression ? slot_a() : slot_b(); }
inline Node* Node::local() const { return kind == NodeKind::ExportSpecifier ? slot_a() : slot_b(); }
inline Node* Node::exported() const { return kind == NodeKind::ExportAllDeclaration ? slot_a() : slot_b(); }

// Trees are freed by dropping their arena's blocks: nodes (and the decoded strings they
// point to) must stay trivially destructible.
static_assert(std::is_trivially_destructible_v<Node> && std::is_trivially_destructible_v<NodeTail>);

// Bump allocator for one tree. Nodes and decoded strings are trivially destructible, so the
// arena frees its blocks without running destructors.
// Its standard blocks go on to the thread's next parse (a few MiB at most): a large module's
// nodes take megabytes, and memory given back to the system is faulted in again page by page
// on every call.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  void* allocate(size_t size, size_t align);
  Node* new_node(NodeKind kind, uint32_t start, uint32_t end);
  Node** copy_list(const std::vector<Node*>& list);
  std::string_view copy_text(std::string_view text);
  size_t bytes_used() const { return used_; }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;  // kBlockSize bytes each
  std::vector<std::unique_ptr<char[]>> large_;   // one allocation each larger than that
  char* cur_ = nullptr;
  size_t left_ = 0;
  size_t used_ = 0;
};

// Calls f(child) for each non-null child of `n`, in source order.
template <class F>
void for_each_child(const Node& n, F&& f) {
  const KindLayout layout = n.layout();
  if (layout == KindLayout::Text) return;  // a leaf
  if (n.a) f(n.a);
  for (uint32_t i = 0; i < n.count; ++i)
    if (n.items[i]) f(n.items[i]);
  if (n.b) f(n.b);
  if (layout == KindLayout::Slots) {
    if (Node* c = n.c()) f(c);
    if (Node* d = n.d()) f(d);
  }
}

inline bool is_function(const Node* n) {
  return n && (n->kind == NodeKind::FunctionDeclaration || n->kind == NodeKind::FunctionExpression ||
               n->kind == NodeKind::ArrowFunctionExpression);
}

}  // namespace velto::jssyntax
