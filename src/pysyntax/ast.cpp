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
  auto i = static_cast<size_t>(kind);
  return i < std::size(kNames) ? kNames[i] : "Unknown";
}

std::string_view operator_text(BoolOperator op) { return op == BoolOperator::And ? "and" : "or"; }

std::string_view operator_text(Operator op) {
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
  uint32_t q = triple ? 3 : 1;
  uint32_t a = range.start + prefix_len + q;
  uint32_t b = range.end >= q ? range.end - q : range.end;
  if (b < a) b = a;
  return TextRange{a, b};
}

ExprArena::ExprArena(ExprArena&& other) noexcept
    : chunks_(std::move(other.chunks_)),
      used_(std::exchange(other.used_, 0)),
      size_(std::exchange(other.size_, 0)) {
  other.chunks_.clear();
}

ExprArena& ExprArena::operator=(ExprArena&& other) noexcept {
  if (this != &other) {
    release();
    chunks_ = std::move(other.chunks_);
    other.chunks_.clear();
    used_ = std::exchange(other.used_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

ExprArena::~ExprArena() { release(); }

void ExprArena::release() noexcept {
  std::allocator<Expr> alloc;
  for (size_t i = 0; i < chunks_.size(); ++i) {
    const Chunk& c = chunks_[i];
    const size_t made = i + 1 == chunks_.size() ? used_ : c.capacity;
    std::destroy_n(c.nodes, made);
    alloc.deallocate(c.nodes, c.capacity);
  }
  chunks_.clear();
  used_ = 0;
  size_ = 0;
}

void ExprArena::grow() {
  // Chunks double from a size that holds a short expression and its rewriting.
  constexpr size_t kFirst = 16;
  constexpr size_t kLargest = 1024;
  const size_t capacity = chunks_.empty() ? kFirst : std::min(chunks_.back().capacity * 2, kLargest);
  chunks_.reserve(chunks_.size() + 1);
  chunks_.push_back(Chunk{std::allocator<Expr>().allocate(capacity), capacity});
  used_ = 0;
}

Expr* Tree::add(ExprData data, TextRange range) {
  Expr& e = arena_.emplace_back();
  e.range = range;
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
