#pragma once
// The recursive-descent parser shared by the parser*.cpp files: its state, token access and
// node building here; its rules in three files:
//   parser.cpp           the entries, the expression levels (from lambda and conditionals
//                        down to primaries and atoms), lambda parameters, yield
//   parser_displays.cpp  parenthesized forms, lists, dicts and sets, comprehensions and
//                        their targets, call arguments, subscripts and slices
//   parser_strings.cpp   string and bytes literals, f-strings and t-strings, concatenation
// Internal to the parser: nothing outside these files includes it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pysyntax/ast.hpp"
#include "pysyntax/parser.hpp"
#include "pysyntax/tokens.hpp"
#include "support/depth_guard.hpp"

namespace velto::pysyntax::parser_rules {

// Python reads identifiers in NFKC.
std::string normalize_identifier(std::string_view text);
// What an invalid assignment target is called in messages.
const char* describe(const Expr* e);

class Parser {
 public:
  Parser(Tree& tree, const ParseOptions& options)
      : t_(tree), s_(tree.source()), toks_(tree.tokens()), depth_(options.max_depth) {
    p_ = is_trivia(toks_[0].kind) ? next_significant(0) : 0;
  }

  Expr* parse();

  std::optional<ParseError> error;

 private:
  Tree& t_;
  std::string_view s_;
  const std::vector<Token>& toks_;
  // The tokens are read past the trivia (comments, non-logical newlines) as they go: `p_`
  // is the current significant token, `prev_` the one before (kNone at the start). The
  // ENDMARKER is last and significant, so the reading stops there.
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t p_ = 0;
  size_t prev_ = kNone;
  support::DepthCounter depth_;

  // ---- token access ----
  // The significant token after `i`, or `i` itself at the ENDMARKER.
  size_t next_significant(size_t i) const {
    const size_t last = toks_.size() - 1;
    while (i < last) {
      ++i;
      if (!is_trivia(toks_[i].kind)) return i;
    }
    return i;
  }
  const Token& tok(size_t k = 0) const {
    size_t i = p_;
    for (; k > 0; --k) i = next_significant(i);
    return toks_[i];
  }
  const Token& cur() const { return toks_[p_]; }
  Tok kind(size_t k = 0) const { return tok(k).kind; }
  const Token& advance() {
    const Token& t = cur();
    const size_t next = next_significant(p_);
    if (next != p_) {
      prev_ = p_;
      p_ = next;
    }
    return t;
  }
  uint32_t prev_end() const { return prev_ == kNone ? 0 : toks_[prev_].range.end; }
  std::string_view text(const Token& t) const { return s_.substr(t.range.start, t.range.length()); }

  // Out of line and cold, so that the recursive rules keep small frames.
  [[gnu::cold, gnu::noinline]] Expr* fail(const char* msg, TextRange r);
  [[gnu::cold, gnu::noinline]] Expr* fail(std::string msg, TextRange r);
  Expr* fail_here() {
    if (kind() == Tok::EndMarker || kind() == Tok::Newline) return fail("unexpected end of expression", cur().range);
    return fail("invalid syntax", cur().range);
  }
  bool expect(Tok k, const char* msg) {
    if (kind() == k) {
      advance();
      return true;
    }
    fail(msg, cur().range);
    return false;
  }
  Expr* too_deep() { return fail("expression is nested too deeply", cur().range); }

  template <class T>
  [[gnu::noinline]] Expr* node(T&& payload, uint32_t start, uint32_t end) {
    return t_.add_node(std::forward<T>(payload), TextRange{start, end});
  }
  static uint32_t start_of(const Expr* e) { return e->outer_range.start; }
  static uint32_t end_of(const Expr* e) { return e->outer_range.end; }

  static bool starts_expression(Tok k) {
    switch (k) {
      case Tok::Name: case Tok::Number: case Tok::String: case Tok::FStringStart: case Tok::TStringStart:
      case Tok::LPar: case Tok::LSqb: case Tok::LBrace: case Tok::Minus: case Tok::Plus: case Tok::Tilde:
      case Tok::Star: case Tok::Ellipsis: case Tok::False: case Tok::None: case Tok::True: case Tok::Await:
      case Tok::Lambda: case Tok::Not: case Tok::Yield:
        return true;
      default:
        return false;
    }
  }

  // ---- lists of expressions, expression levels (parser.cpp) ----

  Expr* expressions(bool allow_star = false);
  Expr* starred();
  Expr* star_expression() { return kind() == Tok::Star ? starred() : expression(); }
  Expr* star_named_expression() { return kind() == Tok::Star ? starred() : named_expression(); }
  Expr* named_expression();
  Expr* expression();
  template <Expr* (Parser::*sub)()>
  Expr* bool_chain(Tok op_tok, BoolOperator op);
  template <Expr* (Parser::*sub)()>
  Expr* bool_chain_after(Expr* first, Tok op_tok, BoolOperator op);
  Expr* disjunction();
  static bool continues_operand(Tok k);
  Expr* conjunction();
  Expr* inversion();
  std::optional<CmpOperator> comparison_operator();
  Expr* comparison();
  Expr* comparison_after(Expr* left);
  int binary_operator(Operator& op) const;
  Expr* binary(int min_level);
  Expr* binary_after(Expr* left, int min_level);
  Expr* bitwise_or() { return binary(0); }
  std::optional<UnaryOperator> unary_operator() const;
  Expr* factor();
  Expr* power();
  Expr* power_after(Expr* base);
  Expr* await_primary();
  Expr* primary();
  [[gnu::noinline]] Expr* attribute(Expr* value);
  Expr* atom();
  [[gnu::noinline]] Expr* number();
  bool parameter(Parameter& p, bool allow_default, bool& seen_default, bool kwonly);
  [[gnu::noinline]] Expr* lambda();
  Expr* yield_expression();

  // ---- displays, comprehensions, calls, subscripts (parser_displays.cpp) ----

  [[gnu::noinline]] Expr* paren();
  bool more_elements(std::vector<Expr*>& elts, Tok close);
  [[gnu::noinline]] Expr* list();
  bool dict_item(std::vector<DictItem>& items);
  [[gnu::noinline]] Expr* brace();
  // A `for` or `async for` clause starts here.
  bool at_comprehension() const { return kind() == Tok::For || (kind() == Tok::Async && kind(1) == Tok::For); }
  bool starred_refused(const Expr* e, const char* message);
  const Token* comprehension_tail(const Expr* elt, std::vector<Comprehension>& gens, Tok close);
  bool comprehensions(std::vector<Comprehension>& gens);
  Expr* star_target();
  Expr* star_targets();
  bool check_target(Expr* e);
  [[gnu::noinline]] Expr* call(Expr* func);
  bool prev_kind_is_comma() const { return prev_ != kNone && toks_[prev_].kind == Tok::Comma; }
  Expr* slice_item();
  [[gnu::noinline]] Expr* subscript(Expr* value);

  // ---- strings (parser_strings.cpp) ----

  bool string_part(const Token& t, StringPart& part);
  bool interpolated_elements(std::vector<InterpolatedElement>& out, bool raw, bool in_spec, bool tstring);
  bool replacement_field(InterpolatedElement& f, bool raw, bool tstring);
  bool interpolated_part(StringPart& part);
  [[gnu::noinline]] Expr* strings();
};

}  // namespace velto::pysyntax::parser_rules
