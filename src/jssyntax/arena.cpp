/*
 * Bump allocator for syntax trees. allocate carves aligned pieces from 16 KiB blocks, gives a
 * request too large for a block its own allocation, and moves to a fresh block when the current
 * one runs short. new_node, copy_list and copy_text all go through allocate, so their memory lives
 * until the Arena is destroyed. The destructor then hands standard blocks to a per-thread spare
 * list that later arenas on the same thread draw from.
 */
#include <algorithm>
#include <cstring>
#include <new>

#include "jssyntax/ast.hpp"

namespace velto::jssyntax {

namespace {

constexpr size_t kBlockSize = 16384;
constexpr size_t kSpareBlocks = 512;  // 8 MiB kept per thread at most

// Standard blocks of the thread's finished arenas.
std::vector<std::unique_ptr<char[]>>& spare_blocks() {
  thread_local std::vector<std::unique_ptr<char[]>> spares;
  return spares;
}

}  // namespace

Arena::~Arena() {
  auto& spares = spare_blocks();
  // Takes only as many blocks as the spare list has room for: with 500 spares and 20 blocks, 12
  // move over and the other 8 are freed with blocks_. The inner min keeps the subtraction from
  // wrapping.
  const size_t keep = std::min(blocks_.size(), kSpareBlocks - std::min(kSpareBlocks, spares.size()));
  // Reserving first means no push_back below can throw partway, so the blocks are either all moved
  // or all left in blocks_.
  if (spares.capacity() < spares.size() + keep) {
    try {
      spares.reserve(spares.size() + keep);
    } catch (const std::bad_alloc&) {
      return;  // the blocks are simply freed
    }
  }
  for (size_t i = 0; i < keep; ++i) spares.push_back(std::move(blocks_[i]));
}

void* Arena::allocate(size_t size, size_t align) {
  // Bytes needed to round cur_ up to align, which must be a power of two: an address ending in 5
  // with align 8 gives pad 3. A null cur_ with left_ 0 always goes to the refill below.
  size_t pad = (align - (reinterpret_cast<uintptr_t>(cur_) & (align - 1))) & (align - 1);
  if (size + pad > left_) {
    // size + align covers the worst-case padding; for 16380 bytes at align 8 that is 16388, more
    // than a block holds. used_ counts only size here.
    if (size + align > kBlockSize) {
      // Too large for a block: an allocation of its own, leaving the current block open.
      large_.emplace_back(new char[size + align]);
      char* base = large_.back().get();
      char* p = base + ((align - (reinterpret_cast<uintptr_t>(base) & (align - 1))) & (align - 1));
      used_ += size;
      return p;
    }
    auto& spares = spare_blocks();
    blocks_.reserve(blocks_.size() + 1);  // before the block is taken: no step below can fail
    if (!spares.empty()) {
      blocks_.push_back(std::move(spares.back()));
      spares.pop_back();
    } else {
      blocks_.emplace_back(new char[kBlockSize]);
    }
    cur_ = blocks_.back().get();
    left_ = kBlockSize;
    // The old pad was for the previous block; whatever was left of that block is abandoned.
    pad = (align - (reinterpret_cast<uintptr_t>(cur_) & (align - 1))) & (align - 1);
  }
  char* p = cur_ + pad;
  cur_ = p + size;
  left_ -= size + pad;
  // used_ includes padding, so bytes_used reports space consumed, not space requested.
  used_ += size + pad;
  return p;
}

Node* Arena::new_node(NodeKind kind, uint32_t start, uint32_t end) {
  const bool tail = tail_of(kind) != TailUse::None;
  // A tail kind gets its NodeTail in the same allocation, right after the node, where Node::tail()
  // reads it.
  void* p = allocate(sizeof(Node) + (tail ? sizeof(NodeTail) : 0), alignof(Node));
  Node* n = new (p) Node();
  // NodeTail() zeroes the union, so c and d start out null.
  if (tail) new (n + 1) NodeTail();
  n->kind = kind;
  n->start = start;
  n->end = end;
  return n;
}

Node** Arena::copy_list(const std::vector<Node*>& list) {
  // An empty list stays null; with count 0, list() is still an empty span.
  if (list.empty()) return nullptr;
  auto** out = static_cast<Node**>(allocate(sizeof(Node*) * list.size(), alignof(Node*)));
  std::memcpy(out, list.data(), sizeof(Node*) * list.size());
  return out;
}

std::string_view Arena::copy_text(std::string_view text) {
  // An empty text takes no arena space but still has non-null data.
  if (text.empty()) return std::string_view("", 0);
  char* p = static_cast<char*>(allocate(text.size(), 1));
  std::memcpy(p, text.data(), text.size());
  return std::string_view(p, text.size());
}

std::string_view node_kind_name(NodeKind kind) {
  static constexpr std::string_view kNames[] = {
      "Program", "ExpressionStatement", "BlockStatement", "EmptyStatement", "DebuggerStatement",
      "WithStatement", "ReturnStatement", "LabeledStatement", "BreakStatement",
      "ContinueStatement", "IfStatement", "SwitchStatement", "SwitchCase", "ThrowStatement",
      "TryStatement", "CatchClause", "WhileStatement", "DoWhileStatement", "ForStatement",
      "ForInStatement", "ForOfStatement", "VariableDeclaration", "VariableDeclarator",
      "FunctionDeclaration", "FunctionExpression", "ArrowFunctionExpression",
      "ClassDeclaration", "ClassExpression", "ClassBody", "MethodDefinition",
      "PropertyDefinition", "StaticBlock", "IdentifierReference", "BindingIdentifier",
      "IdentifierName", "PrivateIdentifier", "StringLiteral", "NumericLiteral",
      "BigIntLiteral", "BooleanLiteral", "NullLiteral", "RegExpLiteral", "TemplateLiteral",
      "TemplateElement", "TaggedTemplateExpression", "ThisExpression", "Super",
      "ArrayExpression", "ObjectExpression", "Property", "UnaryExpression", "UpdateExpression",
      "BinaryExpression", "LogicalExpression", "AssignmentExpression", "ConditionalExpression",
      "CallExpression", "NewExpression", "MemberExpression", "ChainExpression",
      "SequenceExpression", "YieldExpression", "AwaitExpression", "SpreadElement",
      "ParenthesizedExpression", "MetaProperty", "ImportExpression", "ObjectPattern",
      "ArrayPattern", "RestElement", "AssignmentPattern", "ImportDeclaration",
      "ImportSpecifier", "ImportDefaultSpecifier", "ImportNamespaceSpecifier",
      "ExportNamedDeclaration", "ExportSpecifier", "ExportDefaultDeclaration",
      "ExportAllDeclaration",
  };
  auto i = static_cast<size_t>(kind);
  // The table follows NodeKind's declaration order; a value past its end gives "?".
  return i < std::size(kNames) ? kNames[i] : std::string_view("?");
}

std::string_view operator_text(BinaryOp op) {
  static constexpr std::string_view k[] = {"==", "!=", "===", "!==", "<", "<=", ">", ">=",
                                           "<<", ">>", ">>>", "+", "-", "*", "/", "%", "**",
                                           "|", "^", "&", "in", "instanceof"};
  return k[static_cast<size_t>(op)];
}
std::string_view operator_text(LogicalOp op) {
  static constexpr std::string_view k[] = {"||", "&&", "??"};
  return k[static_cast<size_t>(op)];
}
std::string_view operator_text(AssignOp op) {
  // Written as "?\?=" so the two question marks cannot form a trigraph.
  static constexpr std::string_view k[] = {"=",   "+=",  "-=",   "*=", "/=", "%=",
                                           "**=", "<<=", ">>=",  ">>>=", "|=", "^=",
                                           "&=",  "||=", "&&=",  "?\?="};
  return k[static_cast<size_t>(op)];
}
std::string_view operator_text(UnaryOp op) {
  static constexpr std::string_view k[] = {"-", "+", "!", "~", "typeof", "void", "delete"};
  return k[static_cast<size_t>(op)];
}

}  // namespace velto::jssyntax
