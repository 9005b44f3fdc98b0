#pragma once
// The syntax tree of one Python expression.
//
// Nodes live in an arena owned by `Tree` and point at each other with plain `Expr*`; the
// arena never moves a node, so a pass may keep pointers while it adds nodes, and may rewrite
// a node in place (assign a new `data`) or move its contents elsewhere with `Tree::relocate`.
// Every range is a byte range into `Tree::source()`. Nodes made by a pass carry whatever
// range the pass gives them; strings made by a pass have no source parts and print as
// Python's repr of their value.
//
// A rewriting pass typically:
//   - walks children with for_each_child (walk.hpp), which hands out each child slot as
//     `Expr*&`, holding a support::DepthGuard per level;
//   - replaces a node by assigning its `data` (keeping its range), e.g.
//       e->data = CallExpr{tree.make_name("f", r), Arguments{r, {child, ...}, {}}};
//     children it reuses stay where they are; `Tree::relocate` moves a node's own contents to
//     a fresh node when the replacement must contain the old node itself;
//   - builds new leaves with the make_* helpers and prints the result with print_expression.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "pysyntax/text_range.hpp"
#include "pysyntax/tokens.hpp"

namespace velto::pysyntax {

struct Expr;

// The expression kinds, in their fixed numbering (messages print the number).
enum class ExprKind : uint8_t {
  BoolOp = 0,
  Named = 1,
  BinOp = 2,
  UnaryOp = 3,
  Lambda = 4,
  If = 5,
  Dict = 6,
  Set = 7,
  ListComp = 8,
  SetComp = 9,
  DictComp = 10,
  Generator = 11,
  Await = 12,
  Yield = 13,
  YieldFrom = 14,
  Compare = 15,
  Call = 16,
  FString = 17,
  TString = 18,
  StringLiteral = 19,
  BytesLiteral = 20,
  NumberLiteral = 21,
  BooleanLiteral = 22,
  NoneLiteral = 23,
  EllipsisLiteral = 24,
  Attribute = 25,
  Subscript = 26,
  Starred = 27,
  Name = 28,
  List = 29,
  Tuple = 30,
  Slice = 31,
  IpyEscapeCommand = 32,  // never produced; keeps the numbering
};

std::string_view kind_name(ExprKind kind);

enum class BoolOperator : uint8_t { And, Or };
enum class Operator : uint8_t {
  Add, Sub, Mult, MatMult, Div, Mod, Pow, LShift, RShift, BitOr, BitXor, BitAnd, FloorDiv
};
enum class UnaryOperator : uint8_t { Invert, Not, UAdd, USub };
enum class CmpOperator : uint8_t { Eq, NotEq, Lt, LtE, Gt, GtE, Is, IsNot, In, NotIn };

std::string_view operator_text(BoolOperator op);   // "and"
std::string_view operator_text(Operator op);       // "+"
std::string_view operator_text(UnaryOperator op);  // "not"
std::string_view operator_text(CmpOperator op);    // "not in"
std::string_view operator_name(Operator op);       // "Add"
std::string_view operator_name(UnaryOperator op);
std::string_view operator_name(CmpOperator op);

struct Identifier {
  std::string id;  // NFKC-normalised, as Python reads it
  TextRange range;
};

// ---- strings -------------------------------------------------------------------------------

enum class StringKind : uint8_t { Str, Bytes, FString, TString };

// One literal of an implicit concatenation, such as `rb'x'` or `f"{a}"`.
struct StringPart {
  TextRange range;            // prefix, quotes and body; source text is tree.text(range)
  StringKind kind = StringKind::Str;
  uint8_t prefix_len = 0;     // bytes of prefix letters before the opening quote
  char quote = '\'';          // ' or "
  bool triple = false;
  bool raw = false;
  bool u_prefix = false;
  // Str and Bytes parts: the decoded value (UTF-8 for Str, raw bytes for Bytes). A lone
  // surrogate from an escape such as "\ud800" is kept in the generalised UTF-8 form (ED A0 80).
  std::string value;
  // FString and TString parts: the elements between the quotes.
  std::vector<struct InterpolatedElement> elements;

  TextRange body_range() const;  // between the quotes
};

// Text written around the expression of a self-documenting field `{ x = }`: the literal
// text Python inserts is leading + expression + trailing (" x = ").
struct DebugText {
  TextRange leading;     // after "{" up to the expression
  TextRange expression;  // the expression as written
  TextRange trailing;    // after the expression, through "=" and the blanks after it
};

// An element of an f-string or t-string part or of a format spec: literal text
// (expression == nullptr) or a replacement field.
struct InterpolatedElement {
  TextRange range;  // literal: its source text; field: from "{" through "}"
  // Literal text: the decoded text, with "{{" and "}}" read as single braces.
  std::string literal;
  // Replacement field.
  Expr* expression = nullptr;
  std::optional<DebugText> debug_text;
  char conversion = 0;  // 0, 'r', 's' or 'a'
  bool has_format_spec = false;
  TextRange format_spec_range;  // after ":" up to the closing "}"
  std::vector<InterpolatedElement> format_spec;

  bool is_literal() const { return expression == nullptr; }
};

// ---- node data -----------------------------------------------------------------------------

struct BoolOpExpr { BoolOperator op; std::vector<Expr*> values; };
struct NamedExpr { Expr* target; Expr* value; };
struct BinOpExpr { Expr* left; Operator op; Expr* right; };
struct UnaryOpExpr { UnaryOperator op; Expr* operand; };

struct Parameter {
  TextRange range;  // name, or name=default
  Identifier name;
  Expr* default_value = nullptr;
};
struct Parameters {
  TextRange range;
  std::vector<Parameter> posonly;  // before "/"
  std::vector<Parameter> args;
  std::optional<Parameter> vararg;  // *args
  std::vector<Parameter> kwonly;
  std::optional<Parameter> kwarg;   // **kwargs
  bool empty() const {
    return posonly.empty() && args.empty() && !vararg && kwonly.empty() && !kwarg;
  }
};
// `parameters` is null for `lambda: body` (kept out of line: most nodes are much smaller).
struct LambdaExpr { std::unique_ptr<Parameters> parameters; Expr* body; };
struct IfExpr { Expr* test; Expr* body; Expr* orelse; };

struct DictItem { Expr* key; Expr* value; };  // key == nullptr for `**mapping`
struct DictExpr { std::vector<DictItem> items; };
struct SetExpr { std::vector<Expr*> elts; };

struct Comprehension {
  TextRange range;  // from "async"/"for" to the end of the last condition
  Expr* target;
  Expr* iter;
  std::vector<Expr*> ifs;
  bool is_async = false;
};
struct ListCompExpr { Expr* elt; std::vector<Comprehension> generators; };
struct SetCompExpr { Expr* elt; std::vector<Comprehension> generators; };
struct DictCompExpr { Expr* key; Expr* value; std::vector<Comprehension> generators; };
struct GeneratorExpr {
  Expr* elt;
  std::vector<Comprehension> generators;
  bool parenthesized = true;  // false for the bare sole argument of a call
};
struct AwaitExpr { Expr* value; };
struct YieldExpr { Expr* value; };  // value may be nullptr
struct YieldFromExpr { Expr* value; };
struct CompareExpr {
  Expr* left;
  std::vector<CmpOperator> ops;
  std::vector<Expr*> comparators;
};

struct Keyword {
  TextRange range;
  std::optional<Identifier> arg;  // absent for `**mapping`
  Expr* value;
};
struct Arguments {
  TextRange range;            // from "(" through ")"
  std::vector<Expr*> args;    // positional, `*iterable` ones as Starred
  std::vector<Keyword> keywords;
};
struct CallExpr { Expr* func; Arguments arguments; };

// f-strings: parts are Str parts and FString parts in source order.
struct FStringExpr { std::vector<StringPart> parts; };
// t-strings: every part is a TString part.
struct TStringExpr { std::vector<StringPart> parts; };
// Plain strings; parts are empty for a string made by a pass.
struct StringLiteralExpr { std::vector<StringPart> parts; std::string value; };
struct BytesLiteralExpr { std::vector<StringPart> parts; std::string value; };

enum class NumberKind : uint8_t { Int, Float, Complex };
struct NumberLiteralExpr {
  NumberKind kind;
  std::string text;  // as written in the source; decimal digits for a number made by a pass
};
struct BooleanLiteralExpr { bool value; };
struct NoneLiteralExpr {};
struct EllipsisLiteralExpr {};
struct AttributeExpr { Expr* value; Identifier attr; };
struct SubscriptExpr { Expr* value; Expr* slice; };
struct StarredExpr { Expr* value; };
struct NameExpr { std::string id; };
struct ListExpr { std::vector<Expr*> elts; };
struct TupleExpr { std::vector<Expr*> elts; bool parenthesized = false; };
struct SliceExpr { Expr* lower; Expr* upper; Expr* step; };  // each may be nullptr
struct IpyEscapeCommandExpr {};

// Alternatives in ExprKind order, so that the variant index is the kind number.
using ExprData = std::variant<
    BoolOpExpr, NamedExpr, BinOpExpr, UnaryOpExpr, LambdaExpr, IfExpr, DictExpr, SetExpr,
    ListCompExpr, SetCompExpr, DictCompExpr, GeneratorExpr, AwaitExpr, YieldExpr, YieldFromExpr,
    CompareExpr, CallExpr, FStringExpr, TStringExpr, StringLiteralExpr, BytesLiteralExpr,
    NumberLiteralExpr, BooleanLiteralExpr, NoneLiteralExpr, EllipsisLiteralExpr, AttributeExpr,
    SubscriptExpr, StarredExpr, NameExpr, ListExpr, TupleExpr, SliceExpr, IpyEscapeCommandExpr>;

struct Expr {
  TextRange range;          // the node's own text, without enclosing parentheses
  ExprData data;
  uint32_t parens = 0;      // pairs of parentheses written directly around the node
  TextRange outer_range;    // range including those parentheses (== range when none)

  Expr() = default;
  // A node holding `payload`, built in place.
  template <class T>
  Expr(TextRange r, T&& payload)
      : range(r), data(std::in_place_type<std::decay_t<T>>, std::forward<T>(payload)), outer_range(r) {}

  ExprKind kind() const { return static_cast<ExprKind>(data.index()); }
  template <class T> T* as() { return std::get_if<T>(&data); }
  template <class T> const T* as() const { return std::get_if<T>(&data); }
};

// A `#` comment: from "#" up to (not including) the line break.
struct Comment {
  TextRange range;
};

// The storage the thread's last trees left for its next parse (ast.cpp).
struct ThreadSpares;

// The nodes of one Tree, in chunks that never move: adding a node keeps every pointer valid,
// and moving the arena moves only its chunk list (a std::deque allocates even when moved, and
// a Tree is moved several times on its way out of the parser). The chunk being filled is held
// apart from the full ones, so a short expression's nodes need one allocation (none when the
// thread's spare first chunk is free).
class ExprArena {
 public:
  ExprArena() = default;
  ExprArena(ExprArena&& other) noexcept;
  ExprArena& operator=(ExprArena&& other) noexcept;
  ExprArena(const ExprArena&) = delete;
  ExprArena& operator=(const ExprArena&) = delete;
  // Moved-from arenas (a parse result passes through several) have nothing to release.
  ~ExprArena() {
    if (current_.nodes) release(nullptr);
  }
  // Frees every node, a first chunk going to `spares` (null: looked up) for the next parse.
  void release(ThreadSpares* spares) noexcept;
  // Takes `nodes`, storage for a first chunk, when no node is made yet.
  void start_with(Expr* nodes);

  // A new default node.
  Expr& emplace_back() { return made(*std::construct_at(slot())); }
  // A new node holding `payload`.
  template <class T>
  Expr& emplace_back(TextRange range, T&& payload) {
    return made(*std::construct_at(slot(), range, std::forward<T>(payload)));
  }
  size_t size() const { return size_; }

 private:
  struct Chunk {
    Expr* nodes = nullptr;
    size_t capacity = 0;
  };
  // Storage for one more node; made() counts it once it is built.
  Expr* slot() {
    if (used_ == current_.capacity) grow();
    return current_.nodes + used_;
  }
  Expr& made(Expr& e) {
    ++used_;
    ++size_;
    return e;
  }
  void grow();

  Chunk current_;             // the chunk being filled
  std::vector<Chunk> full_;   // earlier chunks, every node of them made
  size_t used_ = 0;           // nodes made in current_
  size_t size_ = 0;
};

class Tree {
 public:
  explicit Tree(std::string source) : source_(std::move(source)) {}
  // A tree with no text yet, holding the text, token and node storage the thread's last
  // trees left, found with one lookup for the whole parse. Its text is written through
  // mutable_source() before it is parsed.
  static Tree from_spares();
  Tree(Tree&&) noexcept = default;
  Tree& operator=(Tree&&) noexcept = default;
  // Leaves the text and token storage to the thread's next parse (take_spare_text).
  ~Tree();
  Tree(const Tree&) = delete;
  Tree& operator=(const Tree&) = delete;

  std::string_view source() const { return source_; }
  // The source text of `r`; empty (never an exception) for a range outside the source, as
  // nodes made by a pass may carry.
  std::string_view text(TextRange r) const {
    if (r.start > r.end || r.end > source_.size()) return {};
    return std::string_view(source_).substr(r.start, r.length());
  }

  Expr* root() { return root_; }
  const Expr* root() const { return root_; }
  void set_root(Expr* e) { root_ = e; }

  // Every token, trivia included (comments, non-logical newlines), then ENDMARKER.
  const std::vector<Token>& tokens() const { return tokens_; }
  const std::vector<Comment>& comments() const { return comments_; }

  // ---- building nodes (for the parser and for rewriting passes) ----
  Expr* add(ExprData data, TextRange range);
  // The same for one alternative of ExprData, built in place.
  template <class T>
  Expr* add_node(T&& payload, TextRange range) {
    return &arena_.emplace_back(range, std::forward<T>(payload));
  }
  // Moves the contents of `e` into a new node and returns it, so that `*e` can be given new
  // data that refers to the old contents (wrapping a node in place).
  Expr* relocate(Expr* e);
  Expr* make_name(std::string id, TextRange range);
  Expr* make_string(std::string value, TextRange range);
  Expr* make_int(uint64_t value, TextRange range);
  Expr* make_none(TextRange range);
  Expr* make_tuple(std::vector<Expr*> elts, TextRange range, bool parenthesized);
  Expr* make_attribute(Expr* value, std::string attr, TextRange range);
  Expr* make_call(Expr* func, std::vector<Expr*> args, std::vector<Keyword> keywords,
                  TextRange range);

  // For the parser.
  std::string& mutable_source() { return source_; }
  std::vector<Token>& mutable_tokens() { return tokens_; }
  std::vector<Comment>& mutable_comments() { return comments_; }

 private:
  std::string source_;
  ExprArena arena_;
  Expr* root_ = nullptr;
  std::vector<Token> tokens_;
  std::vector<Comment> comments_;
};

// Storage that destroyed Trees leave for the next parse on the same thread: one text buffer,
// one token list and one first node chunk per thread, each of bounded size (a thread-safe
// cache), so that short expressions parsed one after another allocate little. Each comes
// back empty, possibly with capacity.
std::string take_spare_text();
std::vector<Token> take_spare_tokens();

}  // namespace velto::pysyntax
