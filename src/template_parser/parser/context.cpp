/*
 * Makes tokens and positioned errors for a ParseContext whose text is a slice of the whole source
 * starting at byte_offset. Match positions are relative to that slice: token_of_span turns them
 * into absolute byte offsets and template lines and columns. sub_token and rebase_token derive new
 * tokens from existing ones. The splitting helpers pull template comments out of spacing, using an
 * explicit stack for spacing nested in spacing. An error keeps its span only when the absolute
 * span lies on UTF-8 character boundaries.
 */
#include "template_parser/parser/context.hpp"

#include <functional>
#include <limits>

#include "support/utf8.hpp"

namespace velto::template_parser::parser {

namespace {

// The add is widened to 64 bits so that it clamps instead of wrapping: 0xFFFFFFF0 + 0x20 gives
// 0xFFFFFFFF.
uint32_t saturating_add(uint32_t a, uint32_t b) {
  const uint64_t sum = static_cast<uint64_t>(a) + b;
  return sum > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(sum);
}

// An offset past the end is never a boundary, and the end itself always is. Otherwise a boundary
// is any byte that is not a UTF-8 continuation byte.
bool on_boundary(std::string_view text, uint32_t offset) {
  if (offset > text.size()) return false;
  if (offset == text.size()) return true;
  return !support::is_utf8_continuation(static_cast<unsigned char>(text[offset]));
}

// The span as a view of the source when the context's text lies in it (always, for the
// parser's contexts), else as a copy.
ast::TokenText text_of_span(uint32_t start, uint32_t end, const ParseContext& ctx) {
  const std::string_view part = ctx.text.substr(start, end - start);
  const std::string_view source = *ctx.source;
  // std::less_equal gives a total order even for pointers into different arrays, where the
  // built-in <= does not.
  const std::less_equal<const char*> le;
  if (le(source.data(), part.data()) && le(part.data() + part.size(), source.data() + source.size())) {
    const size_t offset = static_cast<size_t>(part.data() - source.data());
    // A span inside the source shares its storage, through the lease when there is one; only text
    // outside the source is copied.
    if (ctx.tokens) return ctx.tokens->span(offset, part.size());
    return ast::TokenText(ctx.source, offset, part.size());
  }
  return ast::TokenText(part);
}

}  // namespace

ast::Token token_of_span(uint32_t start, uint32_t end, const ParseContext& ctx) {
  auto [line, column] = ctx.positions->line_col(start);
  // Only the first line starts partway into the template, so only its column is shifted. Every
  // line is shifted by line_offset, and byte positions by byte_offset.
  if (line == 1) column += ctx.column_offset;
  // Built in place: the text is moved in once and the positions stored in one go.
  return ast::Token(text_of_span(start, end, ctx), start + ctx.byte_offset, end + ctx.byte_offset,
                    {line + ctx.line_offset, column});
}

ast::Token token_of(const GrammarMatch& match, const ParseContext& ctx) {
  return token_of_span(start_of(match), end_of(match), ctx);
}

ast::Token sub_token(const ast::Token& token, uint32_t skip_front, uint32_t skip_back,
                     ast::TokenLease* lease) {
  ast::Token t;
  const size_t n = token.content.size();
  // Both skips are clamped. For a 3-byte token with skips of 2 and 2, front is 2 and back is 1,
  // giving empty content, and the unsigned sizes never wrap.
  const size_t front = std::min<size_t>(skip_front, n);
  const size_t back = std::min<size_t>(skip_back, n - front);
  t.content = lease ? lease->slice(token.content, front, n - front - back)
                    : token.content.slice(front, n - front - back);
  t.set_start_index(token.start_index() + static_cast<uint32_t>(front));
  t.set_end_index(token.end_index() - static_cast<uint32_t>(back));
  // The start line and column advance over the skipped front bytes, counting only LF as a line
  // break.
  t.set_line_col(support::advance_line_col(token.line_col(), std::string_view(token.content).substr(0, front),
                                          support::LineBreaks::LfOnly));
  return t;
}

ParseResult<ast::Comment> comment_from_delimited(const GrammarMatch& match, const ParseContext& ctx) {
  ast::Comment c;
  c.token = token_of(match, ctx);
  // The two-byte delimiters on each side need at least 4 bytes; the value is what lies between
  // them.
  if (c.token.content.size() < 4) {
    return fail(error_at_match("Invalid comment: too short (" + c.token.content + ")", match, ctx));
  }
  c.value = sub_token(c.token, 2, 2, ctx.tokens);
  return c;
}

namespace {

// The general walk, for spacing nested in spacing: with a stack, as nesting has no bound here.
ParseStatus split_nested_spacing(const GrammarMatch& spacing, std::vector<GrammarMatch>* kept,
                                 std::vector<ast::Comment>& comments, const ParseContext& ctx) {
  // Each frame holds a list of children and the index of the next one to visit. A nested spacing
  // is finished before its later siblings, so comments come out in source order, as they would
  // with recursion.
  std::vector<std::pair<std::vector<GrammarMatch>, size_t>> stack;
  stack.emplace_back(children_of(spacing), 0);
  while (!stack.empty()) {
    if (stack.back().second >= stack.back().first.size()) {
      stack.pop_back();
      continue;
    }
    const GrammarMatch m = stack.back().first[stack.back().second++];
    if (rule_of(m) == GrammarRule::template_comment) {
      auto c = comment_from_delimited(m, ctx);
      if (!c) return fail(std::move(c).error());
      comments.push_back(std::move(*c));
    } else if (rule_of(m) == GrammarRule::spacing) {
      stack.emplace_back(children_of(m), 0);
    } else if (kept) {
      kept->push_back(m);
    }
  }
  return support::Unit{};
}

}  // namespace

ParseStatus split_spacing(const GrammarMatch& spacing, std::vector<GrammarMatch>* kept,
                          std::vector<ast::Comment>& comments, const ParseContext& ctx) {
  // Spacing holds its comments as direct children: read in place, with no list made.
  for (GrammarMatch m : spacing.children()) {
    if (rule_of(m) == GrammarRule::template_comment) {
      auto c = comment_from_delimited(m, ctx);
      if (!c) return fail(std::move(c).error());
      comments.push_back(std::move(*c));
    } else if (rule_of(m) == GrammarRule::spacing) {
      auto st = split_nested_spacing(m, kept, comments, ctx);
      if (!st) return st;
    } else if (kept) {
      kept->push_back(m);
    }
  }
  return support::Unit{};
}

ParseResult<SplitChildren> split_children(const GrammarMatch& match, const ParseContext& ctx) {
  SplitChildren out;
  // The reserve covers every child; the comments and spacing split off only leave it partly used.
  out.children.reserve(match.child_count());
  auto st = split_children_each(match, out.comments, ctx,
                                [&](const GrammarMatch& child) { out.children.push_back(child); });
  if (!st) return fail(std::move(st).error());
  return out;
}

TemplateParseError error_at_absolute(std::string message, uint32_t start, uint32_t end,
                                     const ParseContext& ctx) {
  const std::string_view source = *ctx.source;
  // A reversed span, or an end that falls inside a multi-byte character, gives an error without a
  // position.
  if (start <= end && on_boundary(source, start) && on_boundary(source, end)) {
    return positioned_error(std::move(message), start, end, source);
  }
  return TemplateParseError::value(std::move(message));
}

TemplateParseError error_at(std::string message, uint32_t relative_start, uint32_t relative_end,
                            const ParseContext& ctx) {
  // An offset clamped to the maximum is not a boundary unless the source is that long, so it ends
  // as an error without a position.
  return error_at_absolute(std::move(message), saturating_add(relative_start, ctx.byte_offset),
                           saturating_add(relative_end, ctx.byte_offset), ctx);
}

TemplateParseError error_at_match(std::string message, const GrammarMatch& match,
                                  const ParseContext& ctx) {
  return error_at(std::move(message), start_of(match), end_of(match), ctx);
}

ParseStatus expect_rule(const GrammarMatch& match, GrammarRule rule, const ParseContext& ctx) {
  if (rule_of(match) == rule) return support::Unit{};
  return fail(error_at_match("Expected " + rule_name(rule) + ", got " + rule_name(rule_of(match)),
                             match, ctx));
}

ParseStatus expect_one_of(const GrammarMatch& match, std::initializer_list<GrammarRule> rules,
                          const ParseContext& ctx) {
  std::string list = "[";
  for (GrammarRule r : rules) {
    // The check returns at the first matching rule, so the list is built in full only when it
    // fails.
    if (r == rule_of(match)) return support::Unit{};
    if (list.size() > 1) list += ", ";
    list += rule_name(r);
  }
  list += "]";
  return fail(error_at_match("Expected one of " + list + ", got " + rule_name(rule_of(match)),
                             match, ctx));
}

ParseResult<GrammarMatch> expect_single_child(const GrammarMatch& match, GrammarRule rule,
                                                    const ParseContext& ctx) {
  // Only the first child is checked; any further children are ignored.
  if (!has_children(match)) {
    return fail(error_at_match(
        "pair " + rule_name(rule_of(match)) + " should contain a pair " + rule_name(rule), match,
        ctx));
  }
  const GrammarMatch child = first_child(match);
  auto st = expect_rule(child, rule, ctx);
  if (!st) return fail(std::move(st).error());
  return child;
}

void rebase_token(ast::Token& token, const ast::Token& base) {
  // A token cut out of the base's text shares the base's text block instead of its own copy.
  const std::string_view text = token.content;
  // The token's offsets are relative to the base's content. Its text is shared with the base only
  // when the same bytes lie at that offset, and the size tests come first so substr never goes out
  // of range.
  if (token.start_index() <= base.content.size() &&
      text.size() <= base.content.size() - token.start_index() &&
      base.content.substr(token.start_index(), text.size()) == text)
    token.content = base.content.slice(token.start_index(), text.size());
  token.set_start_index(token.start_index() + base.start_index());
  token.set_end_index(token.end_index() + base.start_index());
  auto line_col = token.line_col();
  // Lines and columns are 1-based, so the base's values minus 1 are added. A token at (1,3) in a
  // base at (4,10) moves to (4,12); a token at (2,5) moves to (5,5).
  if (line_col.first == 1) line_col.second += base.line_col().second - 1;
  line_col.first += base.line_col().first - 1;
  token.set_line_col(line_col);
}

void rebase_comment(ast::Comment& comment, const ast::Token& base) {
  rebase_token(comment.token, base);
  rebase_token(comment.value, base);
}

}  // namespace velto::template_parser::parser
