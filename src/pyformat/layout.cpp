// The layout walk: the comments and groups every expression uses, comma-separated lists,
// parentheses, and the dispatch by kind to the files that lay out each family (see
// layout_walk.hpp); the formatter's comment normalisation.

#include "pyformat/layout.hpp"

#include "pyformat/layout_walk.hpp"

namespace velto::pyformat {

namespace layout_walk {

namespace {

// Nesting limit of the layout walk: as tall as the parser lets a tree grow, so every parsed
// expression can be laid out; a level costs about 330 bytes of stack, well inside 256 KiB.
constexpr uint32_t kMaxLayoutDepth = 400;

}  // namespace

Layout::Layout(const Tree& t, Doc& d) : t_(t), d_(&d), src_(t.source()), depth_(kMaxLayoutDepth) {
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

bool Layout::run(std::string& error) {
  const Expr* root = t_.root();
  expr(root);
  flush_comments(UINT32_MAX);
  if (failed_) {
    error = "expression is nested too deeply to format";
    return false;
  }
  return true;
}

// A trailing comment belongs to the outermost node that ends with its token: it waits
// until the groups that end there are closed, and is written before any line break.
// One whose token was not written (a dropped parenthesis) after a comment on a line of
// its own has no line to trail: it goes on a line of its own too, as it will when
// formatted again.
void Layout::trailing_comment(const PendingComment& c) {
  if (after_own_line_comment_) {
    own_line_comment(c);
    return;
  }
  deferred_comments_.push_back(normalize_comment(text(c.range)));
  deferred_expand_ = true;
  deferred_end_ = c.prev_end;
}

// Writes every comment that starts before `offset`: one on the line of the token before it
// as a trailing comment, any other on a line of its own.
// `hold`: comments on the line of a token that was not written (a dropped parenthesis)
// wait for the token about to be written and trail it, as they will when formatted again.
void Layout::flush_comments(uint32_t offset, bool hold) {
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

void Layout::release_held() {
  for (const PendingComment& c : held_) trailing_comment(c);
  held_.clear();
}

// Held comments trail the token written just now, which ends at `end`.
void Layout::attach_held(uint32_t end) {
  release_held();
  if (deferred_expand_) deferred_end_ = end;
}

// Trailing comments of the token that ends at `end`.
void Layout::flush_trailing(uint32_t end) {
  while (next_comment_ < comments_.size()) {
    const PendingComment& c = comments_[next_comment_];
    if (!c.same_line || c.prev_end != end) break;
    ++next_comment_;
    trailing_comment(c);
  }
}

// Comments inside a stretch printed as written (f-string fields) belong to that text.
void Layout::skip_comments(TextRange r) {
  while (next_comment_ < comments_.size() && comments_[next_comment_].range.start < r.end) {
    if (comments_[next_comment_].range.start < r.start) break;
    ++next_comment_;
  }
}

bool Layout::has_comments_in(uint32_t a, uint32_t b) const {
  for (size_t i = next_comment_; i < comments_.size(); ++i) {
    if (comments_[i].range.start >= b) break;
    if (comments_[i].range.start >= a) return true;
  }
  return false;
}

void Layout::tok(uint32_t offset, std::string_view s, bool with_trailing) {
  flush_comments(offset, true);
  settle();
  emit(s);
  const TextRange* r = tok_from(offset);
  attach_held(r && r->start == offset ? r->end : offset);
  if (with_trailing) trailing_of(offset);
}

// After a token that needs what follows on its line (an operator, `.`, a keyword, a value
// before its `.` or its call or subscript brackets): a comment that trails it stays there
// and the next token starts the next line, which the source already does inside brackets.
// Moved past what follows, the comment would follow another token, and formatting again
// would move it once more.
bool Layout::break_after_trailing_comment() {
  if (deferred_comments_.empty()) return false;
  settle();
  d_->hard_line();
  return true;
}

// Elements separated by commas. `close_off` is the closing bracket, for the magic trailing
// comma; `always_comma` for a one-element tuple.
void Layout::comma_list(size_t n, const std::function<uint32_t(size_t)>& start_of,
                        const std::function<uint32_t(size_t)>& end_of, const std::function<void(size_t)>& item,
                        uint32_t close_off, bool always_comma) {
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

void Layout::expr_list(const std::vector<Expr*>& items, uint32_t close_off, bool always_comma) {
  comma_list(
      items.size(), [&](size_t i) { return items[i]->outer_range.start; },
      [&](size_t i) { return items[i]->outer_range.end; }, [&](size_t i) { expr(items[i]); },
      close_off, always_comma);
}

// `sole_argument`: the only argument of a call, where a generator's own parentheses and
// any written around it collapse into one pair.
// `drop_parens`: a position where written parentheses around the node are redundant.
void Layout::expr(const Expr* e, bool sole_argument, bool drop_parens) {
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

void Layout::bare(const Expr* e) {
  switch (e->kind()) {
    case ExprKind::BoolOp: case ExprKind::BinOp: case ExprKind::Compare: binary_chain(e); break;
    case ExprKind::Named: named(e); break;
    case ExprKind::UnaryOp: unary(e); break;
    case ExprKind::Lambda: lambda(e); break;
    case ExprKind::If: if_expr(e); break;
    case ExprKind::Dict: dict(e); break;
    case ExprKind::Set: set_display(e); break;
    case ExprKind::List: list_display(e); break;
    case ExprKind::Tuple: tuple(e); break;
    case ExprKind::ListComp: list_comp(e); break;
    case ExprKind::SetComp: set_comp(e); break;
    case ExprKind::DictComp: dict_comp(e); break;
    case ExprKind::Generator: generator_body(e); break;
    case ExprKind::Await: await_expr(e); break;
    case ExprKind::Yield: yield_expr(e); break;
    case ExprKind::YieldFrom: yield_from(e); break;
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

void Layout::empty_brackets(uint32_t open_off, std::string_view open, uint32_t close_off,
                            std::string_view close) {
  if (has_comments_in(open_off, close_off)) {
    bracketed(open_off, open, [] {}, close_off, close);
    return;
  }
  tok(open_off, open);
  tok(close_off, close);
}

// Kinds that bring their own brackets (and so need no parentheses to break).
bool Layout::has_own_brackets(const Expr* e) {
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
bool Layout::is_primary(const Expr* e) {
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

}  // namespace layout_walk

using layout_walk::Layout;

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

bool layout_expression(const pysyntax::Tree& tree, Doc& doc, std::string& error) {
  Layout l(tree, doc);
  return l.run(error);
}

}  // namespace velto::pyformat
