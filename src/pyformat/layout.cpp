#include "pyformat/layout.hpp"

#include <algorithm>
#include <functional>

#include "support/depth_guard.hpp"

namespace velto::pyformat {

using namespace pysyntax;

namespace {

// Nesting limit of the layout walk: as tall as the parser lets a tree grow, so every parsed
// expression can be laid out; a level costs about 330 bytes of stack, well inside 256 KiB.
constexpr uint32_t kMaxLayoutDepth = 400;

bool is_binary_like(const Expr* e) {
  auto k = e->kind();
  return k == ExprKind::BinOp || k == ExprKind::BoolOp || k == ExprKind::Compare;
}

int precedence(Operator op) {
  switch (op) {
    case Operator::BitOr: return 5;
    case Operator::BitXor: return 6;
    case Operator::BitAnd: return 7;
    case Operator::LShift: case Operator::RShift: return 8;
    case Operator::Add: case Operator::Sub: return 9;
    case Operator::Pow: return 12;
    default: return 10;  // * @ / // %
  }
}

// Operands of `**` that hug the operator: names, numbers, None, booleans, attribute chains
// of names, and unary minus, plus or invert of such an operand.
bool is_simple_power_operand(const Expr* e) {
  if (e->parens) return false;
  switch (e->kind()) {
    case ExprKind::Name: case ExprKind::NumberLiteral: case ExprKind::NoneLiteral:
    case ExprKind::BooleanLiteral:
      return true;
    case ExprKind::UnaryOp: {
      auto* u = e->as<UnaryOpExpr>();
      return u->op != UnaryOperator::Not && is_simple_power_operand(u->operand);
    }
    case ExprKind::Attribute: {
      const Expr* v = e;
      while (v->kind() == ExprKind::Attribute && !v->parens) v = v->as<AttributeExpr>()->value;
      return v->kind() == ExprKind::Name && !v->parens;
    }
    default:
      return false;
  }
}

// Slice bounds that keep the colon tight: names, numbers and their unary forms, with or
// without parentheses.
bool is_simple_slice_bound(const Expr* e) {
  switch (e->kind()) {
    case ExprKind::Name: case ExprKind::NumberLiteral: case ExprKind::NoneLiteral:
    case ExprKind::BooleanLiteral: case ExprKind::EllipsisLiteral: case ExprKind::StringLiteral:
    case ExprKind::BytesLiteral:
      return true;
    case ExprKind::UnaryOp: {
      auto* u = e->as<UnaryOpExpr>();
      return u->op != UnaryOperator::Not && is_simple_slice_bound(u->operand);
    }
    default:
      return false;
  }
}

// Numbers as the formatter writes them: lower-case prefixes, exponents and suffixes,
// upper-case hexadecimal digits, "0" around a bare decimal point, no "+" in exponents.
std::string normalize_number(std::string_view s) {
  std::string out;
  bool hex0 = s.size() > 1 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X' || s[1] == 'o' || s[1] == 'O' ||
                                              s[1] == 'b' || s[1] == 'B');
  if (hex0) {
    out = std::string(s);
  } else {
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      if (c == '.' && (i == 0)) out.push_back('0');
      if (c == '+' && i > 0 && (s[i - 1] == 'e' || s[i - 1] == 'E')) continue;
      out.push_back(c);
      if (c == '.' && (i + 1 == s.size() || !(s[i + 1] >= '0' && s[i + 1] <= '9'))) out.push_back('0');
    }
  }
  // `s` may not be read past here: `out` is the text from now on.
  bool hex = out.size() > 1 && out[0] == '0' && (out[1] == 'x' || out[1] == 'X');
  for (size_t i = 0; i < out.size(); ++i) {
    char& c = out[i];
    if (hex && i >= 2) {
      if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 32);
    } else if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c + 32);
    }
  }
  return out;
}

// String prefixes as the formatter writes them: the raw letter first, keeping its case, then
// the other letters in lower case; no `u`.
std::string normalize_prefix(std::string_view p) {
  std::string raw, rest;
  for (char c : p) {
    if (c == 'u' || c == 'U') continue;
    if (c == 'r' || c == 'R') raw.push_back(c);
    else rest.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
  }
  return raw + rest;
}

class Layout {
 public:
  Layout(const Tree& t, Doc& d) : t_(t), d_(&d), src_(t.source()), depth_(kMaxLayoutDepth) {
    const auto& toks = t.tokens();
    for (uint32_t i = 0; i < toks.size(); ++i) {
      Tok k = toks[i].kind;
      if (k == Tok::Comment) {
        comments_.push_back(PendingComment{toks[i].range, prev_sig_end_, on_line_of_prev(toks[i].range.start)});
        continue;
      }
      if (k == Tok::NonLogicalNewline || k == Tok::Newline || k == Tok::EndMarker) continue;
      sig_.push_back(toks[i].range);
      prev_sig_end_ = toks[i].range.end;
      has_prev_sig_ = true;
    }
  }

  bool run(std::string& error) {
    const Expr* root = t_.root();
    expr(root);
    flush_comments(UINT32_MAX);
    if (failed_) {
      error = "expression is nested too deeply to format";
      return false;
    }
    return true;
  }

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

  // ---- comments ----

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

  // A trailing comment belongs to the outermost node that ends with its token: it waits
  // until the groups that end there are closed, and is written before any line break.
  // One whose token was not written (a dropped parenthesis) after a comment on a line of
  // its own has no line to trail: it goes on a line of its own too, as it will when
  // formatted again.
  void trailing_comment(const PendingComment& c) {
    if (after_own_line_comment_) {
      own_line_comment(c);
      return;
    }
    deferred_comments_.push_back(normalize_comment(text(c.range)));
    deferred_expand_ = true;
    deferred_end_ = c.prev_end;
  }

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

  // Writes every comment that starts before `offset`: one on the line of the token before it
  // as a trailing comment, any other on a line of its own.
  // `hold`: comments on the line of a token that was not written (a dropped parenthesis)
  // wait for the token about to be written and trail it, as they will when formatted again.
  void flush_comments(uint32_t offset, bool hold = false) {
    while (next_comment_ < comments_.size() && comments_[next_comment_].range.start < offset) {
      const PendingComment& c = comments_[next_comment_++];
      if (c.same_line) {
        if (hold) held_.push_back(c);
        else trailing_comment(c);
      } else {
        release_held();
        settle();
        d_->hard_line();
        own_line_comment(c);
      }
    }
  }
  void release_held() {
    for (const PendingComment& c : held_) trailing_comment(c);
    held_.clear();
  }
  // Held comments trail the token written just now, which ends at `end`.
  void attach_held(uint32_t end) {
    release_held();
    if (deferred_expand_) deferred_end_ = end;
  }
  // Trailing comments of the token that ends at `end`.
  void flush_trailing(uint32_t end) {
    while (next_comment_ < comments_.size()) {
      const PendingComment& c = comments_[next_comment_];
      if (!c.same_line || c.prev_end != end) break;
      ++next_comment_;
      trailing_comment(c);
    }
  }
  // Comments inside a stretch printed as written (f-string fields) belong to that text.
  void skip_comments(TextRange r) {
    while (next_comment_ < comments_.size() && comments_[next_comment_].range.start < r.end) {
      if (comments_[next_comment_].range.start < r.start) break;
      ++next_comment_;
    }
  }
  bool has_comments_in(uint32_t a, uint32_t b) const {
    for (size_t i = next_comment_; i < comments_.size(); ++i) {
      if (comments_[i].range.start >= b) break;
      if (comments_[i].range.start >= a) return true;
    }
    return false;
  }

  // A token of the source: the comments before it, its text, its trailing comments.
  void tok(uint32_t offset, std::string_view s, bool with_trailing = true) {
    flush_comments(offset, true);
    settle();
    emit(s);
    const TextRange* r = tok_from(offset);
    attach_held(r && r->start == offset ? r->end : offset);
    if (with_trailing) trailing_of(offset);
  }
  void trailing_of(uint32_t offset) {
    const TextRange* r = tok_from(offset);
    if (r && r->start == offset) flush_trailing(r->end);
  }
  // The next token at or after `after`, written as `s`.
  void tok_next(uint32_t after, std::string_view s) { tok(tok_offset_from(after), s); }
  // After a token that needs what follows on its line (an operator, `.`, a keyword, a value
  // before its `.` or its call or subscript brackets): a comment that trails it stays there
  // and the next token starts the next line, which the source already does inside brackets.
  // Moved past what follows, the comment would follow another token, and formatting again
  // would move it once more.
  bool break_after_trailing_comment() {
    if (deferred_comments_.empty()) return false;
    settle();
    d_->hard_line();
    return true;
  }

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
  void bracketed(uint32_t open_off, std::string_view open, F&& contents, uint32_t close_off,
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
  void optional_parens(uint32_t end, F&& contents, uint32_t flags = 0) {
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
  void added_parens(uint32_t end, F&& contents) {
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

  // Elements separated by commas. `close_off` is the closing bracket, for the magic trailing
  // comma; `always_comma` for a one-element tuple.
  void comma_list(size_t n, const std::function<uint32_t(size_t)>& start_of,
                  const std::function<uint32_t(size_t)>& end_of, const std::function<void(size_t)>& item,
                  uint32_t close_off, bool always_comma = false) {
    for (size_t i = 0; i < n; ++i) {
      item(i);
      if (i + 1 < n) {
        tok_next(end_of(i), ",");
        sl_or_space();
      }
    }
    if (n == 0) return;
    const TextRange* last = tok_before(close_off);
    bool magic = last && last->start >= end_of(n - 1) && text(*last) == ",";
    if (magic && (n > 1 || !always_comma)) {
      tok(last->start, ",");
      d_->expand_parent();
    } else if (always_comma) {
      tok_next(end_of(n - 1), ",");
    } else if (n > 1 && paren_depth_ > 0) {
      d_->if_breaks_begin();
      emit(",");
      d_->if_end();
    }
  }

  void expr_list(const std::vector<Expr*>& items, uint32_t close_off, bool always_comma = false) {
    comma_list(
        items.size(), [&](size_t i) { return items[i]->outer_range.start; },
        [&](size_t i) { return items[i]->outer_range.end; }, [&](size_t i) { expr(items[i]); },
        close_off, always_comma);
  }

  // ---- expressions ----

  // `sole_argument`: the only argument of a call, where a generator's own parentheses and
  // any written around it collapse into one pair.
  // `drop_parens`: a position where written parentheses around the node are redundant.
  void expr(const Expr* e, bool sole_argument = false, bool drop_parens = false) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) {
      failed_ = true;
      return;
    }
    if (failed_) return;
    uint32_t open = e->outer_range.start;
    uint32_t close = e->outer_range.end - 1;
    // Parentheses with a comment after them stay, and the comment with them.
    if (drop_parens && e->parens && has_comments_in(open, e->range.start)) drop_parens = false;
    if (auto* g = e->as<GeneratorExpr>(); g && g->parenthesized) {
      auto body = [&] { generator_body(e); };
      if (drop_parens) {
        bracketed(e->range.start, "(", body, e->range.end - 1, ")", g->elt->outer_range.start);
      } else if (e->parens == 0 || (sole_argument && !has_comments_in(e->range.end, close))) {
        // One pair serves for both, except where a comment follows the generator's own: that
        // pair stays, so the comment keeps its place.
        bracketed(open, "(", body, close, ")", g->elt->outer_range.start);
      } else {
        bracketed(open, "(", [&] { bracketed(e->range.start, "(", body, e->range.end - 1, ")"); }, close, ")",
                  e->range.start);
      }
      return;
    }
    if (e->parens > 0 && !drop_parens) {
      // Redundant nested pairs collapse into one.
      bracketed(open, "(", [&] { bare(e); }, close, ")", e->range.start);
      return;
    }
    bare(e);
  }

  void bare(const Expr* e) {
    switch (e->kind()) {
      case ExprKind::BoolOp: case ExprKind::BinOp: case ExprKind::Compare: binary_chain(e); break;
      case ExprKind::Named: {
        auto& n = *e->as<NamedExpr>();
        group_begin(n.target->outer_range.end);
        expr(n.target);
        sl_or_space();
        group_end();
        tok_next(n.target->outer_range.end, ":=");
        if (!break_after_trailing_comment()) d_->space();
        expr(n.value);
        break;
      }
      case ExprKind::UnaryOp: unary(e); break;
      case ExprKind::Lambda: lambda(e); break;
      case ExprKind::If: if_expr(e); break;
      case ExprKind::Dict: dict(e); break;
      case ExprKind::Set: {
        auto& s = *e->as<SetExpr>();
        uint32_t close = e->range.end - 1;
        bracketed(e->range.start, "{", [&] { expr_list(s.elts, close); }, close, "}");
        break;
      }
      case ExprKind::List: {
        auto& l = *e->as<ListExpr>();
        uint32_t close = e->range.end - 1;
        if (l.elts.empty()) { empty_brackets(e->range.start, "[", close, "]"); break; }
        bracketed(e->range.start, "[", [&] { expr_list(l.elts, close); }, close, "]");
        break;
      }
      case ExprKind::Tuple: tuple(e); break;
      case ExprKind::ListComp: {
        auto& c = *e->as<ListCompExpr>();
        comprehension(e, "[", "]", [&] { expr(c.elt); }, c.generators);
        break;
      }
      case ExprKind::SetComp: {
        auto& c = *e->as<SetCompExpr>();
        comprehension(e, "{", "}", [&] { expr(c.elt); }, c.generators);
        break;
      }
      case ExprKind::DictComp: {
        auto& c = *e->as<DictCompExpr>();
        comprehension(e, "{", "}", [&] {
          key_colon(c.key);
          expr(c.value);
        }, c.generators);
        break;
      }
      case ExprKind::Generator: generator_body(e); break;
      case ExprKind::Await: {
        // A comment after a keyword stays after it (see break_after_trailing_comment).
        tok(e->range.start, "await");
        if (!break_after_trailing_comment()) d_->space();
        const Expr* v = e->as<AwaitExpr>()->value;
        expr(v, false, is_primary(v));
        break;
      }
      case ExprKind::Yield: {
        tok(e->range.start, "yield");
        if (const Expr* v = e->as<YieldExpr>()->value) {
          if (!break_after_trailing_comment()) d_->space();
          auto* tup = v->as<TupleExpr>();
          if (tup && !tup->parenthesized && v->parens == 0 && paren_depth_ > 0) {
            // A yielded tuple gets parentheses when it breaks.
            optional_parens(v->range.end, [&] { tuple(v); });
          } else {
            expr(v);
          }
        }
        break;
      }
      case ExprKind::YieldFrom: {
        tok(e->range.start, "yield");
        if (!break_after_trailing_comment()) d_->space();
        tok_next(e->range.start + 5, "from");
        if (!break_after_trailing_comment()) d_->space();
        expr(e->as<YieldFromExpr>()->value);
        break;
      }
      case ExprKind::Call: case ExprKind::Attribute: case ExprKind::Subscript: postfix(e); break;
      case ExprKind::FString: strings(e->as<FStringExpr>()->parts); break;
      case ExprKind::TString: strings(e->as<TStringExpr>()->parts); break;
      case ExprKind::StringLiteral: {
        auto& s = *e->as<StringLiteralExpr>();
        if (s.parts.empty()) tok(e->range.start, text(e->range));
        else strings(s.parts);
        break;
      }
      case ExprKind::BytesLiteral: {
        auto& s = *e->as<BytesLiteralExpr>();
        if (s.parts.empty()) tok(e->range.start, text(e->range));
        else strings(s.parts);
        break;
      }
      case ExprKind::NumberLiteral:
        tok(e->range.start, normalize_number(text(e->range)));
        break;
      case ExprKind::Starred:
        tok(e->range.start, "*");
        expr(e->as<StarredExpr>()->value);
        break;
      case ExprKind::Slice: slice(e); break;
      default:
        tok(e->range.start, text(e->range));
        break;
    }
  }

  // A literal part as the formatter writes it: normalized prefix, and for plain strings and
  // bytes normalized escapes between `quote`s (the part's own quote unless joining).
  std::string part_text(const StringPart& p, char quote) {
    std::string out = normalize_prefix(text(TextRange{p.range.start, p.range.start + p.prefix_len}));
    std::string_view rest = text(TextRange{p.range.start + p.prefix_len, p.range.end});
    if (p.kind == StringKind::FString || p.kind == StringKind::TString) return out + interpolated_text(p);
    bool plain = (p.kind == StringKind::Str || p.kind == StringKind::Bytes) && !p.raw;
    if (!plain || quote != p.quote) {
      if (plain) {
        // Only joining changes quotes, and it joins only one-line, non-triple parts.
        out.push_back(quote);
        out += string_body(text(p.body_range()), p.kind == StringKind::Bytes, false, quote);
        out.push_back(quote);
        return out;
      }
      return out + lf_only(rest);
    }
    size_t q = p.triple ? 3 : 1;
    out += rest.substr(0, q);
    out += lf_only(string_body(text(p.body_range()), p.kind == StringKind::Bytes, p.triple, quote));
    out += rest.substr(rest.size() - q);
    return out;
  }

  // An f-string or t-string part after its prefix: literal text as written, replacement
  // fields with their expression laid out on one line (see field_text).
  std::string interpolated_text(const StringPart& p) {
    std::string_view rest = text(TextRange{p.range.start + p.prefix_len, p.range.end});
    TextRange body = p.body_range();
    uint32_t at = body.start;
    std::string mid;
    for (const InterpolatedElement& el : p.elements) {
      if (el.range.start != at) return lf_only(rest);  // elements must tile the body
      std::string field = el.is_literal() ? std::string() : field_text(el);
      mid += field.empty() ? std::string(text(el.range)) : field;
      at = el.range.end;
    }
    if (at != body.end) return lf_only(rest);
    size_t q = p.triple ? 3 : 1;
    return lf_only(std::string(rest.substr(0, q)) + mid + std::string(rest.substr(rest.size() - q)));
  }

  // A replacement field as `{expression!c:spec}` with the expression laid out on one line and
  // no blanks around it; empty when the field stays as written: self-documenting fields, and
  // fields holding line breaks, comments, quotes or backslashes (nested literals keep their
  // quotes as written).
  std::string field_text(const InterpolatedElement& el) {
    if (el.debug_text || !el.expression) return {};
    std::string_view written = text(el.range);
    if (written.find_first_of("'\"\\\r\n#") != std::string_view::npos) return {};
    Doc doc;
    Doc* saved_doc = d_;
    int saved_depth = paren_depth_;
    bool saved_fluent = fluent_;
    uint32_t saved_chain = chain_group_;
    // Comments of the string (in other fields) are not this field's to write.
    size_t saved_next = next_comment_;
    auto saved_deferred = std::move(deferred_comments_);
    bool saved_expand = deferred_expand_;
    deferred_comments_.clear();
    deferred_expand_ = false;
    next_comment_ = comments_.size();
    d_ = &doc;
    paren_depth_ = 0;
    fluent_ = false;
    chain_group_ = 0;
    const Expr* e = el.expression;
    auto* tup = e->as<TupleExpr>();
    if (tup && !tup->parenthesized && e->parens == 0) {
      // A bare tuple gets its parentheses.
      emit("(");
      tuple(e);
      emit(")");
    } else {
      expr(e);
    }
    d_ = saved_doc;
    next_comment_ = saved_next;
    deferred_comments_ = std::move(saved_deferred);
    deferred_expand_ = saved_expand;
    paren_depth_ = saved_depth;
    fluent_ = saved_fluent;
    chain_group_ = saved_chain;
    std::string flat, error;
    PrintOptions o;
    o.line_width = UINT32_MAX / 2;
    if (failed_ || !print_document(doc, o, flat, error) || flat.find('\n') != std::string::npos) return {};
    std::string out = "{";
    bool brace = !flat.empty() && flat.front() == '{';
    if (brace) out += ' ';
    out += flat;
    if (brace || (!flat.empty() && flat.back() == '}')) out += ' ';
    if (el.conversion) {
      out += '!';
      out += el.conversion;
    }
    if (el.has_format_spec) {
      out += ':';
      out += text(el.format_spec_range);
    }
    out += '}';
    return out;
  }

  // Line breaks inside a literal are written as LF; the printer writes the chosen newline.
  static std::string lf_only(std::string_view s) {
    std::string out;
    for (size_t k = 0; k < s.size(); ++k) {
      if (s[k] == '\r') {
        out.push_back('\n');
        if (k + 1 < s.size() && s[k + 1] == '\n') ++k;
      } else {
        out.push_back(s[k]);
      }
    }
    return out;
  }

  // Escapes of a non-raw body: hexadecimal digits in lower case, character names in upper
  // case, quotes escaped exactly where `quote` needs it (one-line bodies only).
  static std::string string_body(std::string_view b, bool bytes, bool triple, char quote) {
    std::string out;
    auto is_hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
    auto upper = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    for (size_t i = 0; i < b.size(); ++i) {
      char c = b[i];
      if (c == '\\' && i + 1 < b.size()) {
        char d = b[i + 1];
        size_t digits = d == 'x' ? 2 : (!bytes && d == 'u') ? 4 : (!bytes && d == 'U') ? 8 : 0;
        if (digits) {
          out.push_back('\\');
          out.push_back(d);
          i += 2;
          for (size_t k = 0; k < digits && i < b.size() && is_hex(b[i]); ++k, ++i) out.push_back(lower(b[i]));
          --i;
          continue;
        }
        if (!bytes && d == 'N' && i + 2 < b.size() && b[i + 2] == '{') {
          out += "\\N{";
          i += 3;
          while (i < b.size() && b[i] != '}') out.push_back(upper(b[i++]));
          if (i < b.size()) out.push_back('}');
          continue;
        }
        if (!triple && (d == '\'' || d == '"') && d != quote) {
          out.push_back(d);  // an escape the quotes do not need
          ++i;
          continue;
        }
        out.push_back(c);
        out.push_back(d);
        ++i;
        continue;
      }
      if (!triple && c == quote) out.push_back('\\');
      out.push_back(c);
    }
    return out;
  }

  // Implicit concatenations of one-line, non-raw strings (or bytes) print joined when the
  // joined literal fits, else one part per line.
  // Strings join with f-strings into an f-string; bytes, and t-strings, only among
  // themselves. A field that holds the joined literal's quote keeps the parts apart.
  bool joinable(const std::vector<StringPart>& parts) const {
    if (parts.size() < 2 || has_comments_in(parts.front().range.start, parts.back().range.end)) return false;
    auto family = [](StringKind k) { return k == StringKind::FString ? StringKind::Str : k; };
    const char q = parts.front().quote;
    for (const StringPart& p : parts) {
      if (p.raw || p.triple || family(p.kind) != family(parts[0].kind)) return false;
      if (text(p.range).find_first_of("\r\n") != std::string_view::npos) return false;
      for (const InterpolatedElement& el : p.elements) {
        if (!el.is_literal() && text(el.range).find(q) != std::string_view::npos) return false;
      }
    }
    return true;
  }

  std::string joined_text(const std::vector<StringPart>& parts) {
    const StringPart& first = parts.front();
    bool interpolated = false;
    for (const StringPart& p : parts) interpolated |= p.kind == StringKind::FString || p.kind == StringKind::TString;
    std::string joined;
    if (first.kind == StringKind::TString) joined = "t";
    else if (interpolated) joined = "f";
    else joined = normalize_prefix(text(TextRange{first.range.start, first.range.start + first.prefix_len}));
    joined.push_back(first.quote);
    for (const StringPart& p : parts) {
      if (p.kind == StringKind::FString || p.kind == StringKind::TString) {
        for (const InterpolatedElement& el : p.elements) {
          if (el.is_literal()) {
            joined += string_body(text(el.range), false, false, first.quote);
            continue;
          }
          std::string field = field_text(el);
          joined += field.empty() ? std::string(text(el.range)) : field;
        }
        continue;
      }
      std::string body = string_body(text(p.body_range()), p.kind == StringKind::Bytes, false, first.quote);
      joined += interpolated ? double_braces(body) : body;
    }
    joined.push_back(first.quote);
    return joined;
  }

  // Plain string text inside an f-string: braces doubled, except in \N{...} escapes. A
  // backslash before a brace escapes nothing (`"\{"` is a backslash and a brace), so that
  // brace is doubled too.
  static std::string double_braces(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] != '{' && s[i + 1] != '}') {
        out.push_back(s[i]);
        out.push_back(s[++i]);
        if (s[i] == 'N' && i + 1 < s.size() && s[i + 1] == '{') {
          size_t close = s.find('}', i);
          if (close == std::string_view::npos) close = s.size() - 1;
          out.append(s.substr(i + 1, close - i));
          i = close;
        }
        continue;
      }
      if (s[i] == '{' || s[i] == '}') out.push_back(s[i]);
      out.push_back(s[i]);
    }
    return out;
  }

  void strings(const std::vector<StringPart>& parts) {
    if (paren_depth_ > 0 && joinable(parts)) {
      const StringPart& first = parts.front();
      std::string joined = joined_text(parts);
      flush_comments(first.range.start);
      settle();
      uint32_t id = d_->new_group_id();
      gbegin(parts.back().range.end, true, id);
      d_->if_flat_begin(id);
      emit(joined);
      d_->if_end();
      d_->if_breaks_begin(id);
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i) d_->soft_line_or_space();
        emit(part_text(parts[i], parts[i].quote));
      }
      d_->if_end();
      gend();
      skip_comments(TextRange{first.range.start, parts.back().range.end});
      flush_trailing(parts.back().range.end);
      return;
    }
    // One that cannot be joined and is written over several lines keeps one part per line,
    // which holds the enclosing brackets open.
    bool own_lines =
        paren_depth_ > 0 && parts.size() > 1 && spans_lines(parts.front().range.start, parts.back().range.end);
    if (parts.size() > 1) group_begin(parts.back().range.end);
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i && own_lines) {
        settle();
        d_->hard_line();
      } else if (i) {
        sl_or_space();
      }
      const StringPart& p = parts[i];
      flush_comments(p.range.start);
      settle();
      emit(part_text(p, p.quote));
      skip_comments(p.range);
      flush_trailing(p.range.end);
    }
    if (parts.size() > 1) group_end();
  }

  bool spans_lines(uint32_t a, uint32_t b) const {
    return src_.substr(a, b - a).find_first_of("\r\n") != std::string_view::npos;
  }

  void empty_brackets(uint32_t open_off, std::string_view open, uint32_t close_off,
                      std::string_view close) {
    if (has_comments_in(open_off, close_off)) {
      bracketed(open_off, open, [] {}, close_off, close);
      return;
    }
    tok(open_off, open);
    tok(close_off, close);
  }

  // ---- operator chains ----

  struct ChainOp {
    int prec;
    std::string_view text;
    uint32_t after;  // end of the operand before the operator
    bool pow;
  };

  // Flattens nested operations without parentheses into operands and operators, in order.
  void flatten(const Expr* root, std::vector<const Expr*>& operands, std::vector<ChainOp>& ops) {
    struct Item { const Expr* e; bool is_root; };
    // Explicit stack: operands are visited left to right; an operator is emitted between
    // the operands it separates.
    std::vector<std::variant<const Expr*, ChainOp>> work;
    work.push_back(root);
    bool first = true;
    while (!work.empty()) {
      auto top = work.back();
      work.pop_back();
      if (auto* op = std::get_if<ChainOp>(&top)) {
        op->after = operands.back()->outer_range.end;
        ops.push_back(*op);
        continue;
      }
      const Expr* e = std::get<const Expr*>(top);
      if ((first || e->parens == 0) && is_binary_like(e)) {
        first = false;
        std::vector<std::variant<const Expr*, ChainOp>> seq;
        if (auto* b = e->as<BinOpExpr>()) {
          seq = {b->left, ChainOp{precedence(b->op), operator_text(b->op), 0, b->op == Operator::Pow}, b->right};
        } else if (auto* b = e->as<BoolOpExpr>()) {
          // `and` and `or` break together.
          int p = 1;
          for (size_t i = 0; i < b->values.size(); ++i) {
            if (i) seq.push_back(ChainOp{p, operator_text(b->op), 0, false});
            seq.push_back(b->values[i]);
          }
        } else if (auto* c = e->as<CompareExpr>()) {
          seq.push_back(c->left);
          for (size_t i = 0; i < c->ops.size(); ++i) {
            seq.push_back(ChainOp{4, operator_text(c->ops[i]), 0, false});
            seq.push_back(c->comparators[i]);
          }
        }
        for (auto it = seq.rbegin(); it != seq.rend(); ++it) work.push_back(*it);
        continue;
      }
      first = false;
      operands.push_back(e);
    }
  }

  void binary_chain(const Expr* e) {
    std::vector<const Expr*> operands;
    std::vector<ChainOp> ops;
    flatten(e, operands, ops);
    uint32_t saved = chain_group_;
    chain_group_ = paren_depth_ > 0 ? d_->new_group_id() : 0;
    gbegin(e->range.end, paren_depth_ > 0, chain_group_);
    chain_slice(operands, ops, 0, operands.size() - 1);
    gend();
    chain_group_ = saved;
  }

  // The parts of an implicit concatenation that stands as an operand of a chain.
  const std::vector<StringPart>* concatenation(const Expr* e) const {
    if (e->parens || !chain_group_) return nullptr;
    const std::vector<StringPart>* parts = nullptr;
    if (auto* s = e->as<StringLiteralExpr>()) parts = &s->parts;
    else if (auto* b = e->as<BytesLiteralExpr>()) parts = &b->parts;
    else if (auto* f = e->as<FStringExpr>()) parts = &f->parts;
    else if (auto* t = e->as<TStringExpr>()) parts = &t->parts;
    if (!parts || parts->size() < 2 || has_comments_in(e->range.start, e->range.end)) return nullptr;
    return parts;
  }

  // A concatenation operand: joined (or one line) while the chain is flat, else one part
  // per line. All parts but the last are written here; the caller writes the last one.
  void concatenation_head(const std::vector<StringPart>& parts) {
    flush_comments(parts.front().range.start);
    settle();
    d_->if_flat_begin(chain_group_);
    if (joinable(parts)) {
      emit(joined_text(parts));
    } else {
      for (size_t i = 0; i < parts.size(); ++i) {
        if (i) d_->space();
        emit(part_text(parts[i], parts[i].quote));
      }
    }
    d_->if_end();
    d_->if_breaks_begin(chain_group_);
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      emit(part_text(parts[i], parts[i].quote));
      d_->soft_line_or_space();
    }
    d_->if_end();
  }
  void concatenation_tail(const std::vector<StringPart>& parts) {
    d_->if_breaks_begin(chain_group_);
    emit(part_text(parts.back(), parts.back().quote));
    d_->if_end();
    skip_comments(TextRange{parts.front().range.start, parts.back().range.end});
    flush_trailing(parts.back().range.end);
  }

  // Operands lo..hi: split at the loosest operators; tighter runs form groups of their own.
  void chain_slice(const std::vector<const Expr*>& operands, const std::vector<ChainOp>& ops,
                   size_t lo, size_t hi) {
    support::DepthGuard guard(depth_);
    if (!guard.ok()) {
      failed_ = true;
      return;
    }
    if (lo == hi) {
      expr(operands[lo]);
      return;
    }
    int min_prec = 100;
    for (size_t i = lo; i < hi; ++i) min_prec = std::min(min_prec, ops[i].prec);
    size_t start = lo;
    auto part = [&](size_t a, size_t b) {
      if (a == b) {
        expr(operands[a]);
        return;
      }
      group_begin(operands[b]->outer_range.end);
      chain_slice(operands, ops, a, b);
      group_end();
    };
    // After a concatenation, its last part, the operator and the right operand form a group:
    // "a" "b" + c breaks as "a", then "b" + c.
    bool close_after_part = false;
    for (size_t i = lo; i <= hi; ++i) {
      if (i < hi && ops[i].prec != min_prec) continue;
      const std::vector<StringPart>* concat = start == i ? concatenation(operands[i]) : nullptr;
      if (concat) {
        concatenation_head(*concat);
        if (close_after_part) gend();
        close_after_part = false;
        if (i < hi) {
          gbegin(operands[i + 1]->outer_range.end);
          close_after_part = true;
        }
        concatenation_tail(*concat);
      } else {
        part(start, i);
        if (close_after_part) gend();
        close_after_part = false;
      }
      if (i < hi) {
        const ChainOp& op = ops[i];
        uint32_t at = tok_offset_from(op.after);
        size_t before = next_comment_;
        flush_comments(at);
        bool own_line_before = false;
        for (size_t k = before; k < next_comment_; ++k) own_line_before |= !comments_[k].same_line;
        const TextRange* last = tok_from(at);
        if (last && op.text.find(' ') != std::string_view::npos && last + 1 < sig_.data() + sig_.size()) ++last;
        bool commented = last && next_comment_ < comments_.size() && comments_[next_comment_].same_line &&
                         comments_[next_comment_].prev_end == last->end;
        if (commented && own_line_before) {
          // A comment after the operator, where a comment on a line of its own comes between
          // the operator and the left operand: it stays after the operator, and the right
          // operand starts the next line.
          settle();
          sl_or_space();
          tok(at, op.text, false);
          flush_trailing(last->end);
          break_after_trailing_comment();
          start = i + 1;
          continue;
        }
        // A comment after the operator (or between its two words) moves to the end of the left
        // operand's line.
        if (last) {
          flush_trailing(tok_from(at)->end);
          flush_trailing(last->end);
        }
        settle();
        if (op.pow && is_simple_power_operand(operands[i]) && is_simple_power_operand(operands[i + 1]) &&
            paren_depth_ > 0) {
          // Simple operands hug `**` unless the chain breaks.
          d_->if_breaks_begin();
          soft_line();
          d_->if_end();
          tok(at, op.text);
          d_->if_breaks_begin();
          d_->space();
          d_->if_end();
        } else if (op.pow && is_simple_power_operand(operands[i]) && is_simple_power_operand(operands[i + 1])) {
          tok(at, op.text);
        } else {
          sl_or_space();
          tok(at, op.text);
          d_->space();
        }
      }
      start = i + 1;
    }
  }

  void unary(const Expr* e) {
    auto& u = *e->as<UnaryOpExpr>();
    tok(e->range.start, operator_text(u.op), false);
    // A comment after the operator stays there (see break_after_trailing_comment).
    if (const TextRange* op = tok_from(e->range.start)) flush_trailing(op->end);
    if (!break_after_trailing_comment() && u.op == UnaryOperator::Not) d_->space();
    const Expr* o = u.operand;
    // `-a ** b` is written `-(a ** b)`, to show what binds first.
    if (o->parens == 0 && o->kind() == ExprKind::BinOp && o->as<BinOpExpr>()->op == Operator::Pow) {
      added_parens(o->range.end, [&] { expr(o); });
    } else {
      expr(o);
    }
  }

  void if_expr(const Expr* e) {
    group_begin(e->range.end);
    const Expr* cur = e;
    expr(cur->as<IfExpr>()->body);
    // An unparenthesized conditional in the `else` branch continues the same chain.
    while (true) {
      auto& x = *cur->as<IfExpr>();
      sl_or_space();
      tok_next(x.body->outer_range.end, "if");
      d_->space();
      expr(x.test);
      sl_or_space();
      tok_next(x.test->outer_range.end, "else");
      if (!break_after_trailing_comment()) d_->space();
      if (x.orelse->kind() == ExprKind::If && x.orelse->parens == 0) {
        cur = x.orelse;
        expr(cur->as<IfExpr>()->body);
        continue;
      }
      expr(x.orelse);
      break;
    }
    group_end();
  }

  void parameter(const Parameter& p, std::string_view star) {
    tok(p.range.start, std::string(star) + std::string(text(p.name.range)));
    if (p.default_value) {
      tok_next(p.name.range.end, "=");
      expr(p.default_value);
    }
  }

  void lambda(const Expr* e) {
    auto& l = *e->as<LambdaExpr>();
    tok(e->range.start, "lambda");
    if (l.parameters && !l.parameters->empty()) {
      d_->space();
      const Parameters& ps = *l.parameters;
      // Parameters stay on one line; a comment after a comma ends the line there.
      uint32_t at = ps.range.start;
      bool first = true;
      auto sep = [&] {
        if (!first) at = flat_comma(at);
        first = false;
      };
      auto param = [&](const Parameter& p, std::string_view star) {
        sep();
        parameter(p, star);
        at = p.range.end;
      };
      auto marker = [&](std::string_view m) {
        sep();
        const TextRange* r = tok_from(at);
        tok(r ? r->start : at, m);
        if (r) at = r->end;
      };
      for (auto& p : ps.posonly) param(p, "");
      if (!ps.posonly.empty()) marker("/");
      for (auto& p : ps.args) param(p, "");
      if (ps.vararg) param(*ps.vararg, "*");
      else if (!ps.kwonly.empty()) marker("*");
      for (auto& p : ps.kwonly) param(p, "");
      if (ps.kwarg) param(*ps.kwarg, "**");
    }
    // The colon is the token before the body (the parameters' range need not reach it: a
    // trailing comma or `**` parameter).
    const TextRange* colon = tok_before(l.body->outer_range.start);
    // A comment before it stays after the parameters.
    break_after_trailing_comment();
    tok(colon ? colon->start : e->range.start, ":");
    d_->space();
    // Written parentheses around the body are dropped, except where the body needs them or
    // brings brackets of its own.
    const Expr* body = l.body;
    auto k = body->kind();
    if (body->parens && (k == ExprKind::Yield || k == ExprKind::YieldFrom || k == ExprKind::Named)) {
      expr(body);
      return;
    }
    // So do parentheses with a comment after the opening one (which stay, see expr()) or
    // before or after the closing one (which trails the body, inside them, or them).
    if (has_own_brackets(body) ||
        (body->parens && (has_comments_in(body->outer_range.start, body->range.start) ||
                          has_comments_in(body->range.end, tok_offset_from(body->outer_range.end))))) {
      expr(body);
      return;
    }
    // A call or subscript keeps its brackets on the first line when that line fits.
    bool own_break = (k == ExprKind::Call || k == ExprKind::Subscript) && !is_fluent(body);
    optional_parens(body->outer_range.end, [&] { expr(body, false, true); }, own_break ? kGroupFirstLine : 0);
  }

  void dict(const Expr* e) {
    auto& d = *e->as<DictExpr>();
    uint32_t close = e->range.end - 1;
    if (d.items.empty()) { empty_brackets(e->range.start, "{", close, "}"); return; }
    bracketed(e->range.start, "{", [&] {
      comma_list(
          d.items.size(),
          [&](size_t i) { return d.items[i].key ? d.items[i].key->outer_range.start : d.items[i].value->outer_range.start; },
          [&](size_t i) { return d.items[i].value->outer_range.end; },
          [&](size_t i) {
            const DictItem& it = d.items[i];
            if (!it.key) {
              tok(tok_before(it.value->outer_range.start)->start, "**");
              expr(it.value);
              return;
            }
            key_colon(it.key);
            expr(it.value);
          },
          close);
    }, close, "}");
  }

  // A dict key and its colon: a comment before the colon stays after the key, one after it
  // after it.
  void key_colon(const Expr* key) {
    expr(key);
    break_after_trailing_comment();
    tok_next(key->outer_range.end, ":");
    if (!break_after_trailing_comment()) d_->space();
  }

  void tuple(const Expr* e) {
    auto& t = *e->as<TupleExpr>();
    if (!t.parenthesized) {
      // Bare tuples stand where brackets hold them (subscripts, loop targets) or flat.
      uint32_t end = e->range.end;
      const TextRange* after = tok_from(end);
      expr_list(t.elts, after ? after->start : end, t.elts.size() == 1);
      return;
    }
    uint32_t close = e->range.end - 1;
    if (t.elts.empty()) { empty_brackets(e->range.start, "(", close, ")"); return; }
    bracketed(e->range.start, "(", [&] { expr_list(t.elts, close, t.elts.size() == 1); }, close, ")");
  }

  template <class F>
  void comprehension(const Expr* e, std::string_view open, std::string_view close, F&& elt,
                     const std::vector<Comprehension>& gens) {
    uint32_t close_off = e->range.end - 1;
    bracketed(e->range.start, open, [&] {
      gbegin(close_off);
      elt();
      clauses(gens);
      gend();
    }, close_off, close);
  }

  void clauses(const std::vector<Comprehension>& gens) {
    for (const Comprehension& c : gens) {
      soft_line_or_space();
      if (c.is_async) {
        tok(c.range.start, "async");
        d_->space();
        tok_next(c.range.start + 5, "for");
      } else {
        tok(c.range.start, "for");
      }
      d_->space();
      target(c.target);
      d_->space();
      tok_next(c.target->outer_range.end, "in");
      d_->space();
      expr(c.iter);
      uint32_t prev = c.iter->outer_range.end;
      for (const Expr* cond : c.ifs) {
        soft_line_or_space();
        tok_next(prev, "if");
        d_->space();
        expr(cond);
        prev = cond->outer_range.end;
      }
    }
  }

  // A loop target: a bare tuple stays on one line.
  void target(const Expr* t) {
    auto* tup = t->as<TupleExpr>();
    if (!tup || tup->parenthesized || t->parens) {
      expr(t);
      return;
    }
    if (tup->elts.size() == 1) {
      added_parens(t->range.end, [&] { tuple(t); });
      return;
    }
    int saved = paren_depth_;
    paren_depth_ = 0;
    for (size_t i = 0; i < tup->elts.size(); ++i) {
      expr(tup->elts[i]);
      if (i + 1 < tup->elts.size()) flat_comma(tup->elts[i]->outer_range.end);
    }
    const TextRange* after = tok_from(tup->elts.back()->outer_range.end);
    if (after && text(*after) == "," && after->end <= t->range.end) tok(after->start, ",");
    paren_depth_ = saved;
  }

  // The comma after `after` in a list that stays on one line (loop targets, lambda
  // parameters); a comment after it ends the line there. Returns the comma's end.
  uint32_t flat_comma(uint32_t after) {
    const TextRange* comma = tok_from(after);
    tok(comma ? comma->start : after, ",");
    if (!deferred_comments_.empty()) {
      settle();
      d_->hard_line();
    } else {
      d_->space();
    }
    return comma ? comma->end : after;
  }

  void generator_body(const Expr* e) {
    auto& g = *e->as<GeneratorExpr>();
    gbegin(e->range.end);
    expr(g.elt);
    clauses(g.generators);
    gend();
  }

  // Kinds that bring their own brackets (and so need no parentheses to break).
  static bool has_own_brackets(const Expr* e) {
    switch (e->kind()) {
      case ExprKind::List: case ExprKind::Dict: case ExprKind::Set: case ExprKind::ListComp:
      case ExprKind::SetComp: case ExprKind::DictComp:
        return true;
      case ExprKind::Tuple: return e->as<TupleExpr>()->parenthesized;
      case ExprKind::Generator: return e->as<GeneratorExpr>()->parenthesized;
      default: return false;
    }
  }

  // Atoms and calls, attributes and subscripts: parentheses around them are never needed.
  static bool is_primary(const Expr* e) {
    switch (e->kind()) {
      case ExprKind::Name: case ExprKind::NumberLiteral: case ExprKind::StringLiteral:
      case ExprKind::BytesLiteral: case ExprKind::FString: case ExprKind::TString:
      case ExprKind::BooleanLiteral: case ExprKind::NoneLiteral: case ExprKind::EllipsisLiteral:
      case ExprKind::Attribute: case ExprKind::Call: case ExprKind::Subscript:
        return true;
      default:
        return has_own_brackets(e);
    }
  }

  // ---- calls, attributes, subscripts ----

  // Whether a chain of calls, subscripts and attributes counts at least two attribute
  // accesses after a call, a subscript or a parenthesized value: then, inside brackets, it
  // breaks before each such `.` when it does not fit.
  bool is_fluent(const Expr* e) const {
    int count = 0;
    while (true) {
      if (auto* a = e->as<AttributeExpr>()) {
        const Expr* v = a->value;
        // A number gets parentheses, which count as written ones when formatted again.
        if (v->parens || number_in_parens(v)) { ++count; break; }
        if (v->kind() == ExprKind::Call || v->kind() == ExprKind::Subscript) ++count;
        e = v;
      } else if (auto* c = e->as<CallExpr>()) {
        if (c->func->parens) break;
        e = c->func;
      } else if (auto* s = e->as<SubscriptExpr>()) {
        if (s->value->parens) break;
        e = s->value;
      } else {
        if (e->parens) ++count;
        break;
      }
      if (e->parens) break;
    }
    return count >= 2;
  }

  // `1 .real` needs its blank or parentheses: the value of an attribute that is a number
  // gets parentheses. A comment before the `.` ends the line there, which does as well.
  bool number_in_parens(const Expr* v) const {
    return v->parens == 0 && v->kind() == ExprKind::NumberLiteral &&
           v->as<NumberLiteralExpr>()->kind != NumberKind::Complex &&
           !has_comments_in(v->range.end, tok_offset_from(v->range.end));
  }

  void postfix(const Expr* e) {
    if (!fluent_ && paren_depth_ > 0 && is_fluent(e)) {
      fluent_ = true;
      gbegin(e->range.end);
      postfix_inner(e);
      gend();
      fluent_ = false;
      return;
    }
    postfix_inner(e);
  }

  void postfix_inner(const Expr* e) {
    if (auto* a = e->as<AttributeExpr>()) {
      const Expr* v = a->value;
      bool number = number_in_parens(v);
      if (number) {
        added_parens(v->range.end, [&] { expr(v); });
      } else {
        chain_part(v);
      }
      if (fluent_ && (v->parens || number || v->kind() == ExprKind::Call || v->kind() == ExprKind::Subscript)) {
        soft_line();
      }
      // A comment before the `.` stays after the value, one after it stays after it.
      break_after_trailing_comment();
      tok_next(v->outer_range.end, ".");
      break_after_trailing_comment();
      tok(a->attr.range.start, text(a->attr.range));
      return;
    }
    // A comment between a value and its call or subscript brackets stays after the value.
    if (auto* c = e->as<CallExpr>()) {
      chain_part(c->func);
      break_after_trailing_comment();
      arguments(c->arguments);
      return;
    }
    auto& s = *e->as<SubscriptExpr>();
    chain_part(s.value);
    break_after_trailing_comment();
    uint32_t open = tok_offset_from(s.value->outer_range.end);
    uint32_t close = e->range.end - 1;
    bracketed(open, "[", [&] {
      auto* tup = s.slice->as<TupleExpr>();
      if (tup && !tup->parenthesized && s.slice->parens == 0) {
        // A one-element tuple keeps the comma it was written with, as an ordinary comma.
        const TextRange* last = tok_before(close);
        bool comma = tup->elts.size() == 1 && last && text(*last) == "," &&
                     last->start >= tup->elts[0]->outer_range.end;
        expr_list(tup->elts, close, comma);
      } else {
        // Parentheses around a parenthesized tuple are redundant here.
        expr(s.slice, false, tup && tup->parenthesized);
      }
    }, close, "]");
  }

  // A link of a call chain: keeps the fluent layout going through unparenthesized links.
  void chain_part(const Expr* v) {
    if (fluent_ && v->parens == 0 &&
        (v->kind() == ExprKind::Call || v->kind() == ExprKind::Attribute || v->kind() == ExprKind::Subscript)) {
      support::DepthGuard guard(depth_);
      if (!guard.ok()) {
        failed_ = true;
        return;
      }
      postfix_inner(v);
      return;
    }
    bool saved = fluent_;
    fluent_ = false;
    expr(v);
    fluent_ = saved;
  }

  void arguments(const Arguments& args) {
    uint32_t open = args.range.start;
    uint32_t close = args.range.end - 1;
    // Positional and keyword arguments in source order.
    struct Arg { uint32_t start, end; const Expr* positional; const Keyword* keyword; };
    std::vector<Arg> all;
    for (const Expr* a : args.args) all.push_back(Arg{a->outer_range.start, a->outer_range.end, a, nullptr});
    for (const Keyword& k : args.keywords) all.push_back(Arg{k.range.start, k.range.end, nullptr, &k});
    std::sort(all.begin(), all.end(), [](const Arg& x, const Arg& y) { return x.start < y.start; });
    if (all.empty()) {
      empty_brackets(open, "(", close, ")");
      return;
    }
    if (all.size() == 1 && all[0].positional) {
      auto* g = all[0].positional->as<GeneratorExpr>();
      if (g && !g->parenthesized && all[0].positional->parens == 0) {
        bracketed(open, "(", [&] { generator_body(all[0].positional); }, close, ")");
        return;
      }
    }
    bracketed(open, "(", [&] {
      gbegin(close);
      comma_list(
          all.size(), [&](size_t i) { return all[i].start; }, [&](size_t i) { return all[i].end; },
          [&](size_t i) {
            if (all[i].positional) {
              expr(all[i].positional, all.size() == 1);
              return;
            }
            const Keyword& k = *all[i].keyword;
            if (k.arg) {
              tok(k.arg->range.start, text(k.arg->range));
              tok_next(k.arg->range.end, "=");
            } else {
              tok(k.range.start, "**");
            }
            expr(k.value);
          },
          close);
      gend();
    }, close, ")");
  }

  void slice(const Expr* e) {
    auto& s = *e->as<SliceExpr>();
    bool spaced = (s.lower && !is_simple_slice_bound(s.lower)) || (s.upper && !is_simple_slice_bound(s.upper)) ||
                  (s.step && !is_simple_slice_bound(s.step));
    // The slice's own colons: the first after the lower bound, the second after the upper
    // bound or the first colon (bounds may hold colons of their own, as lambdas do).
    std::vector<uint32_t> colons;
    auto colon_from = [&](uint32_t from) {
      const TextRange* r = tok_from(from);
      if (r && r->start < e->range.end && text(*r) == ":") colons.push_back(r->start);
    };
    colon_from(s.lower ? s.lower->outer_range.end : e->range.start);
    if (!colons.empty()) colon_from(s.upper ? s.upper->outer_range.end : colons[0] + 1);
    if (s.lower) expr(s.lower);
    if (spaced && s.lower) d_->space();
    tok(colons.empty() ? e->range.start : colons[0], ":");
    if (s.upper) {
      if (spaced) d_->space();
      expr(s.upper);
    }
    if (colons.size() > 1 || s.step) {
      if (spaced && s.upper) d_->space();
      tok(colons.size() > 1 ? colons[1] : e->range.end, ":");
      if (s.step) {
        if (spaced) d_->space();
        expr(s.step);
      }
    }
  }
};

}  // namespace

std::string normalize_comment(std::string_view c) {
  std::string_view body = c.substr(c.empty() ? 0 : 1);
  while (!body.empty() && (body.back() == ' ' || body.back() == '\t' || body.back() == '\f')) body.remove_suffix(1);
  std::string out = "#";
  if (body.empty()) return out;
  if (body[0] == '!' || body[0] == ':' || body[0] == ' ' || body[0] == '\t') {
    out += body;
    return out;
  }
  if (body.substr(0, 2) == "\xC2\xA0") body.remove_prefix(2);
  // A no-break space alone: the blank "# " would lose its space when formatted again.
  if (body.empty()) return out;
  out += ' ';
  out += body;
  return out;
}

bool layout_expression(const Tree& tree, Doc& doc, std::string& error) {
  Layout l(tree, doc);
  return l.run(error);
}

}  // namespace velto::pyformat
