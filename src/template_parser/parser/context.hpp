#pragma once
// The shared context of one parse, and the services every builder uses to make tokens,
// split comments out of a match and attach messages to spans.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "template_parser/ast/syntax_tree.hpp"
#include "template_parser/lang/backend.hpp"
#include "template_parser/parser/line_cursor.hpp"
#include "template_parser/parser/parse_error.hpp"
#include "support/line_index.hpp"
#include "template_parser/rules/tag_rules.hpp"

namespace velto::template_parser::parser {

// For each template-valued attribute, keyed by the attribute's span, the variables bound
// inside its nested template.
using NestedBindings = std::map<std::pair<uint32_t, uint32_t>, std::vector<ast::Token>>;

// Elements (and nested templates in attribute values) may nest this deep; deeper input is
// refused with a positioned error, so no later pass over the tree can run out of stack.
inline constexpr uint32_t kMaxNesting = 500;

struct ParseContext {
  rules::SharedTagRules tag_rules;
  lang::SharedBackend backend;
  ast::SourceText source;  // the complete text all positions point into
  // Makes the tokens over `source` without an atomic count each; null: each token counts.
  ast::TokenLease* tokens = nullptr;
  std::shared_ptr<NestedBindings> scopes;
  uint32_t line_offset = 0;
  uint32_t column_offset = 0;
  uint32_t byte_offset = 0;

  // The text this context parses: the slice of `source` that begins at `byte_offset`.
  std::string_view text;
  // Lines and columns within `text`.
  LineCursor* positions = nullptr;
  // Nesting depth at which this context's text stands (0 for the root).
  uint32_t depth = 0;
  // Checks the scope rule (and gathers the names bound in nested templates) by walking each
  // finished tree instead of as it is built: the reference tests compare the builder with.
  bool walk_scopes = false;
  // Keeps all the grammar's nodes until the tree is built, instead of giving back those of
  // the elements built so far: the reference tests compare the builder with.
  bool keep_grammar_nodes = false;
};

// The token of a match of the context's text, at absolute positions.
ast::Token token_of(const GrammarMatch& match, const ParseContext& ctx);
// The token of the span [start, end) of the context's text.
ast::Token token_of_span(uint32_t start, uint32_t end, const ParseContext& ctx);
// `token` without its first `skip_front` and last `skip_back` bytes (taken from `lease` when
// given).
ast::Token sub_token(const ast::Token& token, uint32_t skip_front, uint32_t skip_back,
                     ast::TokenLease* lease = nullptr);

ParseResult<ast::Comment> comment_from_delimited(const GrammarMatch& match, const ParseContext& ctx);

// Appends a comment for every template comment in `spacing` (searching nested spacing) to
// `comments`, and the other matches in it to `kept` when given.
ParseStatus split_spacing(const GrammarMatch& spacing, std::vector<GrammarMatch>* kept,
                          std::vector<ast::Comment>& comments, const ParseContext& ctx);

// Whether split_children_each takes `child` away from the children it keeps: spacing, or a
// template element that is a template comment.
inline bool is_split_off(const GrammarMatch& child) {
  const GrammarRule r = rule_of(child);
  if (r == GrammarRule::spacing || r == GrammarRule::spacing_with_whitespace) return true;
  return r == GrammarRule::template_element && has_children(child) &&
         rule_of(first_child(child)) == GrammarRule::template_comment;
}

// Appends a comment for every template comment among `match`'s children (in spacing, or as a
// template element) to `comments` and calls keep(child) for the other children but spacing,
// in order. The comments are gathered in a vector: the caller makes the tree's list once.
template <class Keep>
ParseStatus split_children_each(const GrammarMatch& match, std::vector<ast::Comment>& comments,
                                const ParseContext& ctx, Keep&& keep) {
  for (GrammarMatch child : match.children()) {
    if (!is_split_off(child)) {
      keep(child);
    } else if (rule_of(child) == GrammarRule::template_element) {
      auto c = comment_from_delimited(first_child(child), ctx);
      if (!c) return fail(std::move(c).error());
      comments.push_back(std::move(*c));
    } else if (has_children(child)) {
      // What the spacing holds besides comments is dropped with it.
      auto st = split_spacing(child, nullptr, comments, ctx);
      if (!st) return st;
    }
  }
  return support::Unit{};
}

struct SplitChildren {
  std::vector<GrammarMatch> children;
  std::vector<ast::Comment> comments;
};
// The same into lists.
ParseResult<SplitChildren> split_children(const GrammarMatch& match, const ParseContext& ctx);

// `message` at the span [start, end) of the context's text: a syntax error when the moved
// span lies on character boundaries of the source, else a value error.
TemplateParseError error_at(std::string message, uint32_t relative_start, uint32_t relative_end,
                            const ParseContext& ctx);
TemplateParseError error_at_match(std::string message, const GrammarMatch& match,
                                  const ParseContext& ctx);
// The same for a span that is already absolute (a token's).
TemplateParseError error_at_absolute(std::string message, uint32_t start, uint32_t end,
                                     const ParseContext& ctx);
inline TemplateParseError error_at_token(std::string message, const ast::Token& token,
                                         const ParseContext& ctx) {
  return error_at_absolute(std::move(message), token.start_index(), token.end_index(), ctx);
}

// "Expected {}, got {}" unless `match` is of `rule`.
ParseStatus expect_rule(const GrammarMatch& match, GrammarRule rule, const ParseContext& ctx);
// "Expected one of [..], got {}" unless `match` is of one of `rules`.
ParseStatus expect_one_of(const GrammarMatch& match, std::initializer_list<GrammarRule> rules,
                          const ParseContext& ctx);
// The first child after expect_rule; "pair {} should contain a pair {}" when there is none.
ParseResult<GrammarMatch> expect_single_child(const GrammarMatch& match, GrammarRule rule,
                                                    const ParseContext& ctx);

// Moves a token positioned inside an expression (or clause) onto the template, with the
// expression's token as base.
void rebase_token(ast::Token& token, const ast::Token& base);
void rebase_comment(ast::Comment& comment, const ast::Token& base);

}  // namespace velto::template_parser::parser
