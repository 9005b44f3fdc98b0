#pragma once
// The parser's side of the language back end: expressions and loop clauses are analysed
// by the back end and their names and comments moved onto the template. Also the leaf
// builders: texts, `{{ }}` expressions and comments.

#include <optional>
#include <utility>
#include <vector>

#include "support/byte_range.hpp"
#include "template_parser/parser/context.hpp"

namespace velto::template_parser::parser {

struct ExpressionNames {
  ast::List<ast::Token> used_variables;
  ast::List<ast::Comment> comments;
};

// A span relative to the start of the expression's token.
using RelativeSpan = support::ByteRange;

ParseResult<ExpressionNames> analyze_expression(const ast::Token& expression,
                                                std::optional<RelativeSpan> grammar_span,
                                                const ParseContext& ctx);

// A `y-for` attribute value, which is read both as an expression (here) and as a loop
// clause (analyze_each, which gives its variables). A value that is a clause but no
// expression is taken, unless its first clause has a filter; where both readings refuse it,
// the clause's refusal is given (the words and place of `each`) unless the clause does not
// parse either.
ParseResult<ExpressionNames> analyze_loop_value(const ast::Token& value, const ParseContext& ctx);

struct EachNames {
  ast::List<ast::Token> loop_variables;
  ast::List<ast::Token> used_variables;
};
ParseResult<EachNames> analyze_each(const ast::Token& each, const ParseContext& ctx);

ast::Text build_text(const GrammarMatch& match, const ParseContext& ctx);
ParseResult<ast::Expr> build_expression(const GrammarMatch& match, const ParseContext& ctx);
ParseResult<ast::Comment> build_template_comment(const GrammarMatch& match, const ParseContext& ctx);
struct HtmlComment {
  ast::Comment comment;
  ast::Text text;
};
ParseResult<HtmlComment> build_html_comment(const GrammarMatch& match, const ParseContext& ctx);

}  // namespace velto::template_parser::parser
