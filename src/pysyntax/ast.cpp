/*
 * Implements the name tables for expression kinds and operators, string-part body ranges, the node
 * arena and the reuse of parse storage on each thread. A destroyed Tree hands its cleared text
 * buffer and token vector, when small enough, and its first 16-node chunk to the thread's
 * ThreadSpares; Tree::from_spares and the take_spare_* functions take them back for the next
 * parse. ExprArena fills chunks that never move, so node pointers stay valid while nodes are
 * added.
 */
#include "pysyntax/ast.hpp"

#include <algorithm>
#include <memory>
#include <utility>

namespace velto::pysyntax {

std::string_view kind_name(ExprKind kind) {
  static constexpr std::string_view kNames[] = {
      "BoolOp", "Named", "BinOp", "UnaryOp", "Lambda", "If", "Dict", "Set", "ListComp",
      "SetComp", "DictComp", "Generator", "Await", "Yield", "YieldFrom", "Compare", "Call",
      "FString", "TString", "StringLiteral", "BytesLiteral", "NumberLiteral", "BooleanLiteral",
      "NoneLiteral", "EllipsisLiteral", "Attribute", "Subscript", "Starred", "Name", "List",
      "Tuple", "Slice", "IpyEscapeCommand"};
  // The table follows ExprKind's numbering 0..32, so the enumerator's value is the index; any
  // value past it reads "Unknown".
  auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : "Unknown";
}

std::string_view operator_text(BoolOperator op) { return op == BoolOperator::And ? "and" : "or"; }

std::string_view operator_text(Operator op) {
  // Each operator table lists names in enumerator order, so the enumerator's value is the index.
  static constexpr std::string_view k[] = {"+", "-", "*", "@", "/", "%", "**", "<<", ">>", "|", "^", "&", "//"};
  return k[static_cast<size_t>(op)];
}

std::string_view operator_name(Operator op) {
  static constexpr std::string_view k[] = {"Add", "Sub", "Mult", "MatMult", "Div", "Mod", "Pow",
                                           "LShift", "RShift", "BitOr", "BitXor", "BitAnd", "FloorDiv"};
  return k[static_cast<size_t>(op)];
}

std::string_view operator_text(UnaryOperator op) {
  static constexpr std::string_view k[] = {"~", "not", "+", "-"};
  return k[static_cast<size_t>(op)];
}

std::string_view operator_name(UnaryOperator op) {
  static constexpr std::string_view k[] = {"Invert", "Not", "UAdd", "USub"};
  return k[static_cast<size_t>(op)];
}

std::string_view operator_text(CmpOperator op) {
  static constexpr std::string_view k[] = {"==", "!=", "<", "<=", ">", ">=", "is", "is not", "in", "not in"};
  return k[static_cast<size_t>(op)];
}

std::string_view operator_name(CmpOperator op) {
  static constexpr std::string_view k[] = {"Eq", "NotEq", "Lt", "LtE", "Gt", "GtE", "Is", "IsNot", "In", "NotIn"};
  return k[static_cast<size_t>(op)];
}

TextRange StringPart::body_range() const {
  // Example: `rb'x'` at 0..5 with prefix_len 2 and single quotes gives a = 3, b = 4, the range of
  // "x". When the range is too short for its quotes, b is raised to a, giving an empty range.
  uint32_t q = triple ? 3 : 1;
  uint32_t a = range.start + prefix_len + q;
  uint32_t b = range.end >= q ? range.end - q : range.end;
  if (b < a) b = a;
  return TextRange{a, b};
}

namespace {

// Chunks double from a size that holds a short expression and its rewriting.
constexpr size_t kFirstChunk = 16;
// Chunk sizes go 16, 32, 64, … up to 1024 and then stay at 1024.
constexpr size_t kLargestChunk = 1024;
// Larger buffers are released rather than kept for the next parse.
constexpr size_t kSpareTextBytes = 4096;
constexpr size_t kSpareTokens = 1024;

}  // namespace

struct ThreadSpares {
  std::string text;
  std::vector<Token> tokens;
  Expr* chunk = nullptr;  // storage for kFirstChunk nodes, none constructed
  // Read by spares() so that Trees destroyed during thread exit leave nothing in a destroyed
  // object.
  bool alive = true;      // false once the thread's exit has destroyed it
  ~ThreadSpares() {
    if (chunk) std::allocator<Expr>().deallocate(chunk, kFirstChunk);
    chunk = nullptr;
    alive = false;
  }
};

namespace {

[[gnu::noinline]] ThreadSpares* first_spares() {
  thread_local ThreadSpares s;
  // Returns null once the destructor has set alive to false.
  return s.alive ? &s : nullptr;
}

// The calling thread's spares; null while its exit is under way. Found through a plain
// pointer: each use of a thread_local with a destructor costs a guard check and several
// lookups of thread storage, a parse makes a few.
ThreadSpares* spares() {
  thread_local ThreadSpares* known = nullptr;
  // After the first call only this cached pointer is consulted, with no guard on the thread_local
  // object itself.
  if (ThreadSpares* sp = known) return sp->alive ? sp : nullptr;
  return known = first_spares();
}

Expr* allocate_chunk(size_t capacity) {
  // Only first-size chunks are shared through the spares; any other size comes from and goes back
  // to the allocator.
  if (capacity == kFirstChunk) {
    if (ThreadSpares* sp = spares(); sp && sp->chunk) return std::exchange(sp->chunk, nullptr);
  }
  return std::allocator<Expr>().allocate(capacity);
}

// `sp` is passed by reference so that one release of a whole arena looks the spares up at most
// once.
void release_chunk(Expr* nodes, size_t capacity, ThreadSpares*& sp) {
  if (capacity == kFirstChunk) {
    if (!sp) sp = spares();
    if (sp && !sp->chunk) {
      sp->chunk = nodes;
      return;
    }
  }
  // Larger chunks, a missing spares object or an already filled spare slot all free the storage.
  std::allocator<Expr>().deallocate(nodes, capacity);
}

}  // namespace

std::string take_spare_text() {
  ThreadSpares* sp = spares();
  return sp ? std::move(sp->text) : std::string();
}

std::vector<Token> take_spare_tokens() {
  ThreadSpares* sp = spares();
  return sp ? std::move(sp->tokens) : std::vector<Token>();
}

Tree::~Tree() {
  // A moved-from tree (a parse result passes through several) has nothing to leave.
  if (tokens_.capacity() == 0 && source_.capacity() <= std::string().capacity()) return;
  ThreadSpares* sp = spares();
  if (!sp) return;
  arena_.release(sp);
  // A buffer is kept only up to the size bound and only if it beats the spare already held, so the
  // spare is the largest buffer seen up to that bound.
  if (source_.capacity() <= kSpareTextBytes && source_.capacity() > sp->text.capacity()) {
    source_.clear();
    sp->text = std::move(source_);
  }
  if (tokens_.capacity() <= kSpareTokens && tokens_.capacity() > sp->tokens.capacity()) {
    tokens_.clear();
    sp->tokens = std::move(tokens_);
  }
}

ExprArena::ExprArena(ExprArena&& other) noexcept
    : current_(std::exchange(other.current_, Chunk{})),
      full_(std::move(other.full_)),
      used_(std::exchange(other.used_, 0)),
      size_(std::exchange(other.size_, 0)) {
  // Emptied explicitly, since a moved-from vector's contents are not guaranteed.
  other.full_.clear();
}

ExprArena& ExprArena::operator=(ExprArena&& other) noexcept {
  if (this != &other) {
    // This arena's own nodes are freed before it takes over the other's chunks.
    release(nullptr);
    current_ = std::exchange(other.current_, Chunk{});
    full_ = std::move(other.full_);
    other.full_.clear();
    used_ = std::exchange(other.used_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void ExprArena::release(ThreadSpares* sp) noexcept {
  for (const Chunk& c : full_) {
    // Full chunks have every slot constructed; the current chunk below has only its first used_
    // slots.
    std::destroy_n(c.nodes, c.capacity);
    release_chunk(c.nodes, c.capacity, sp);
  }
  full_.clear();
  if (current_.nodes) {
    std::destroy_n(current_.nodes, used_);
    release_chunk(current_.nodes, current_.capacity, sp);
  }
  current_ = Chunk{};
  used_ = 0;
  size_ = 0;
}

void ExprArena::start_with(Expr* nodes) {
  // Ignored when the arena already has a chunk or no storage is offered.
  if (current_.nodes || !nodes) return;
  current_ = Chunk{nodes, kFirstChunk};
  used_ = 0;
}

void ExprArena::grow() {
  size_t capacity = kFirstChunk;
  if (current_.nodes) {
    capacity = std::min(current_.capacity * 2, kLargestChunk);
    full_.reserve(full_.size() + 1);  // before the new chunk: no step below can fail
  }
  Expr* nodes = allocate_chunk(capacity);
  if (current_.nodes) full_.push_back(current_);
  current_ = Chunk{nodes, capacity};
  used_ = 0;
}

Tree Tree::from_spares() {
  // The spare chunk holds only storage; its nodes are built later through emplace_back.
  Tree tree{std::string()};
  if (ThreadSpares* sp = spares()) {
    tree.source_ = std::move(sp->text);
    tree.tokens_ = std::move(sp->tokens);
    tree.arena_.start_with(std::exchange(sp->chunk, nullptr));
  }
  return tree;
}

Expr* Tree::add(ExprData data, TextRange range) {
  Expr& e = arena_.emplace_back();
  e.range = range;
  // A new node has no parentheses yet, so its outer range equals its own range.
  e.outer_range = range;
  e.data = std::move(data);
  return &e;
}

Expr* Tree::relocate(Expr* e) {
  Expr& moved = arena_.emplace_back();
  moved.range = e->range;
  moved.outer_range = e->outer_range;
  moved.parens = e->parens;
  moved.data = std::move(e->data);
  // The old node keeps its range and parens but now holds a None literal until the caller gives it
  // new data.
  e->data = NoneLiteralExpr{};
  return &moved;
}

Expr* Tree::make_name(std::string id, TextRange range) { return add(NameExpr{std::move(id)}, range); }

Expr* Tree::make_string(std::string value, TextRange range) {
  return add(StringLiteralExpr{{}, std::move(value)}, range);
}

Expr* Tree::make_int(uint64_t value, TextRange range) {
  return add(NumberLiteralExpr{NumberKind::Int, std::to_string(value)}, range);
}

Expr* Tree::make_none(TextRange range) { return add(NoneLiteralExpr{}, range); }

Expr* Tree::make_tuple(std::vector<Expr*> elts, TextRange range, bool parenthesized) {
  return add(TupleExpr{std::move(elts), parenthesized}, range);
}

Expr* Tree::make_attribute(Expr* value, std::string attr, TextRange range) {
  return add(AttributeExpr{value, Identifier{std::move(attr), range}}, range);
}

Expr* Tree::make_call(Expr* func, std::vector<Expr*> args, std::vector<Keyword> keywords, TextRange range) {
  return add(CallExpr{func, Arguments{range, std::move(args), std::move(keywords)}}, range);
}

}  // namespace velto::pysyntax
