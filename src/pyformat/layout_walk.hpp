#pragma once
// The layout walk shared by the layout_*.cpp files: one Layout object walks the tree once
// and writes the document. This header holds its state, the comment and group bookkeeping
// every kind of expression uses, and the bracket templates; each family of expressions is
// laid out in a file of its own:
//   layout.cpp              the walk, comments, groups, comma lists, the dispatch by kind
//   layout_operators.cpp    operator chains (binary, boolean, comparison), unary operators
//   layout_trailers.cpp     calls, attributes and subscripts (call chains), slices
//   layout_collections.cpp  lists, sets, dicts, tuples, comprehensions, generators
//   layout_strings.cpp      string literals, implicit concatenation, f-strings, numbers
//   layout_keywords.cpp     lambdas, conditionals, named expressions, await, yield
// Internal to the formatter: nothing outside these files includes it.

#include <algorithm>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pyformat/doc.hpp"
#include "pyformat/layout.hpp"
#include "pysyntax/ast.hpp"
#include "support/depth_guard.hpp"

namespace velto::pyformat::layout_walk {

using namespace pysyntax;

// Numbers as the formatter writes them (layout_strings.cpp).
std::string normalize_number(std::string_view s);

class Layout {
 public:
  Layout(const Tree& t, Doc& d);
  bool run(std::string& error);

 private:
  struct PendingComment {
    TextRange range;
    uint32_t prev_end;  // end of the significant token before it (0 when none)
    bool same_line;     // no line break between that token and the comment
  };

  const Tree& t_;
  Doc* d_;
  std::string_view src_;
  support::DepthCounter depth_;
  bool failed_ = false;
  std::vector<TextRange> sig_;  // significant tokens in order
  std::vector<PendingComment> comments_;
  size_t next_comment_ = 0;
  uint32_t prev_sig_end_ = 0;
  bool has_prev_sig_ = false;
  int paren_depth_ = 0;
  bool fluent_ = false;  // inside a call chain laid out one call per line
  uint32_t chain_group_ = 0;  // group id of the innermost operator chain (0: none)
  // Open groups: the end of the node each lays out, and whether it is in the document.
  std::vector<std::pair<uint32_t, bool>> groups_;
  // A trailing comment breaks the innermost group that holds more than the comment's token:
  // groups that end with that token pass the break on to their parent.
  bool deferred_expand_ = false;
  uint32_t deferred_end_ = 0;
  std::vector<std::string> deferred_comments_;
  bool after_own_line_comment_ = false;  // nothing written since one
  std::vector<PendingComment> held_;

  bool on_line_of_prev(uint32_t comment_start) const {
    if (!has_prev_sig_) return false;
    for (uint32_t i = prev_sig_end_; i < comment_start; ++i) {
      if (src_[i] == '\n' || src_[i] == '\r') return false;
    }
    return true;
  }

  std::string_view text(TextRange r) const { return t_.text(r); }

  // First significant token starting at or after `offset`.
  const TextRange* tok_from(uint32_t offset) const {
    auto it = std::lower_bound(sig_.begin(), sig_.end(), offset,
                               [](const TextRange& r, uint32_t o) { return r.start < o; });
    return it == sig_.end() ? nullptr : &*it;
  }
  // Last significant token ending at or before `offset`.
  const TextRange* tok_before(uint32_t offset) const {
    auto it = std::upper_bound(sig_.begin(), sig_.end(), offset,
                               [](uint32_t o, const TextRange& r) { return o < r.end; });
    return it == sig_.begin() ? nullptr : &*(it - 1);
  }
  uint32_t tok_offset_from(uint32_t offset) const {
    const TextRange* r = tok_from(offset);
    return r ? r->start : offset;
  }

  // ---- comments and groups (layout.cpp) ----

  void emit(std::string_view s) {
    after_own_line_comment_ = false;
    d_->text(s);
  }
  void comment_text(const PendingComment& c) { emit(normalize_comment(text(c.range))); }
  void own_line_comment(const PendingComment& c) {
    comment_text(c);
    d_->hard_line();
    after_own_line_comment_ = true;
  }

  void trailing_comment(const PendingComment& c);
  void settle() {
    for (const std::string& s : deferred_comments_) {
      uint32_t w = 2;
      for (unsigned char ch : s) w += (ch & 0xC0) != 0x80;
      d_->line_suffix_begin(w);
      emit("  ");
      emit(s);
      d_->line_suffix_end();
    }
    deferred_comments_.clear();
    if (deferred_expand_) d_->expand_parent();
    deferred_expand_ = false;
  }
  void gbegin(uint32_t end, bool emit = true, uint32_t id = 0) {
    settle();
    if (emit) d_->group_begin(id);
    groups_.emplace_back(end, emit);
  }
  void gend() {
    auto [end, emit] = groups_.back();
    groups_.pop_back();
    if (deferred_expand_ && end != deferred_end_) settle();
    if (emit) d_->group_end();
  }

  void flush_comments(uint32_t offset, bool hold = false);
  void release_held();
  void attach_held(uint32_t end);
  void flush_trailing(uint32_t end);
  void skip_comments(TextRange r);
  bool has_comments_in(uint32_t a, uint32_t b) const;

  // A token of the source: the comments before it, its text, its trailing comments.
  void tok(uint32_t offset, std::string_view s, bool with_trailing = true);
  void trailing_of(uint32_t offset) {
    const TextRange* r = tok_from(offset);
    if (r && r->start == offset) flush_trailing(r->end);
  }
  // The next token at or after `after`, written as `s`.
  void tok_next(uint32_t after, std::string_view s) { tok(tok_offset_from(after), s); }
  bool break_after_trailing_comment();

  // Line breaks: pending trailing comments go first.
  void soft_line() {
    settle();
    d_->soft_line();
  }
  void soft_line_or_space() {
    settle();
    d_->soft_line_or_space();
  }
  // Soft line breaks and groups only mean something inside brackets.
  void sl_or_space() {
    if (paren_depth_ > 0) soft_line_or_space(); else d_->space();
  }
  void group_begin(uint32_t end) { gbegin(end, paren_depth_ > 0); }
  void group_end() { gend(); }

  // `open`, the contents on an indented line of their own when they do not fit, `close`.
  template <class F>
  [[gnu::noinline]] void bracketed(uint32_t open_off, std::string_view open, F&& contents, uint32_t close_off,
                 std::string_view close, uint32_t dropped_until = 0) {
    gbegin(close_off + 1);
    tok(open_off, open);
    // Comments on the line of dropped opening parentheses stay after the one written.
    while (next_comment_ < comments_.size() && comments_[next_comment_].range.start < dropped_until &&
           comments_[next_comment_].same_line) {
      trailing_comment(comments_[next_comment_++]);
    }
    d_->indent_begin();
    soft_line();
    ++paren_depth_;
    bool saved = fluent_;
    fluent_ = false;
    contents();
    flush_comments(close_off);
    settle();
    fluent_ = saved;
    --paren_depth_;
    d_->indent_end();
    soft_line();
    // A comment after the closing bracket follows the whole bracketed part.
    tok(close_off, close, false);
    gend();
    trailing_of(close_off);
  }

  // Contents in parentheses that are written only when the group breaks.
  template <class F>
  [[gnu::noinline]] void optional_parens(uint32_t end, F&& contents, uint32_t flags = 0) {
    uint32_t id = d_->new_group_id();
    settle();
    d_->group_begin(id, flags);
    groups_.emplace_back(end, true);
    d_->if_breaks_begin(id);
    emit("(");
    d_->if_end();
    d_->indent_if_breaks_begin(id);
    soft_line();
    ++paren_depth_;
    contents();
    --paren_depth_;
    d_->indent_end();
    // A trailing comment of the contents follows the closing parenthesis.
    d_->soft_line();
    d_->if_breaks_begin(id);
    emit(")");
    d_->if_end();
    gend();
  }

  // Parentheses the source does not have, laid out like written ones.
  template <class F>
  [[gnu::noinline]] void added_parens(uint32_t end, F&& contents) {
    gbegin(end);
    emit("(");
    d_->indent_begin();
    soft_line();
    ++paren_depth_;
    contents();
    --paren_depth_;
    d_->indent_end();
    d_->soft_line();  // a trailing comment of the contents follows the parenthesis
    emit(")");
    gend();
  }

  void comma_list(size_t n, const std::function<uint32_t(size_t)>& start_of,
                  const std::function<uint32_t(size_t)>& end_of, const std::function<void(size_t)>& item,
                  uint32_t close_off, bool always_comma = false);
  void expr_list(const std::vector<Expr*>& items, uint32_t close_off, bool always_comma = false);
  void empty_brackets(uint32_t open_off, std::string_view open, uint32_t close_off, std::string_view close);

  // ---- the dispatch by kind (layout.cpp) ----

  void expr(const Expr* e, bool sole_argument = false, bool drop_parens = false);
  void bare(const Expr* e);
  static bool has_own_brackets(const Expr* e);
  static bool is_primary(const Expr* e);

  // ---- strings (layout_strings.cpp) ----

  std::string part_text(const StringPart& p, char quote);
  std::string interpolated_text(const StringPart& p);
  std::string field_text(const InterpolatedElement& el);
  static std::string lf_only(std::string_view s);
  static std::string string_body(std::string_view b, bool bytes, bool triple, char quote);
  bool joinable(const std::vector<StringPart>& parts) const;
  std::string joined_text(const std::vector<StringPart>& parts);
  static std::string double_braces(std::string_view s);
  void strings(const std::vector<StringPart>& parts);
  bool spans_lines(uint32_t a, uint32_t b) const;

  // ---- operator chains (layout_operators.cpp) ----

  struct ChainOp {
    int prec;
    std::string_view text;
    uint32_t after;  // end of the operand before the operator
    bool pow;
  };
  void flatten(const Expr* root, std::vector<const Expr*>& operands, std::vector<ChainOp>& ops);
  void binary_chain(const Expr* e);
  const std::vector<StringPart>* concatenation(const Expr* e) const;
  void concatenation_head(const std::vector<StringPart>& parts);
  void concatenation_tail(const std::vector<StringPart>& parts);
  void chain_slice(const std::vector<const Expr*>& operands, const std::vector<ChainOp>& ops, size_t lo,
                   size_t hi);
  void unary(const Expr* e);

  // ---- lambdas, conditionals, named expressions, await, yield (layout_keywords.cpp) ----

  void named(const Expr* e);
  void if_expr(const Expr* e);
  void parameter(const Parameter& p, std::string_view star);
  void lambda(const Expr* e);
  void await_expr(const Expr* e);
  void yield_expr(const Expr* e);
  void yield_from(const Expr* e);

  // ---- collections and comprehensions (layout_collections.cpp) ----

  void set_display(const Expr* e);
  void list_display(const Expr* e);
  void list_comp(const Expr* e);
  void set_comp(const Expr* e);
  void dict_comp(const Expr* e);
  void dict(const Expr* e);
  void key_colon(const Expr* key);
  void tuple(const Expr* e);
  template <class F>
  void comprehension(const Expr* e, std::string_view open, std::string_view close, F&& elt,
                     const std::vector<Comprehension>& gens);
  void clauses(const std::vector<Comprehension>& gens);
  void target(const Expr* t);
  uint32_t flat_comma(uint32_t after);
  void generator_body(const Expr* e);

  // ---- calls, attributes, subscripts (layout_trailers.cpp) ----

  bool is_fluent(const Expr* e) const;
  bool number_in_parens(const Expr* v) const;
  void postfix(const Expr* e);
  void postfix_inner(const Expr* e);
  void chain_part(const Expr* v);
  void arguments(const Arguments& args);
  void slice(const Expr* e);
};

}  // namespace velto::pyformat::layout_walk
