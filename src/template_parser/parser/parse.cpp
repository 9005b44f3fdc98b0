/*
 * Sets up one parse. It rejects text whose offsets would not fit 32 bits and copies a plain view
 * into a source block. It then fills a ParseContext with the tag rules, language backend, token
 * lease, binding map, line index and line cursor, and hands it to build_template. The lease, index
 * and cursor are locals the context points to, so they live exactly as long as the build.
 */
#include "template_parser/parser/parse.hpp"

#include "support/utf8.hpp"
#include "template_parser/ast/storage.hpp"
#include "template_parser/parser/tree_builder.hpp"

namespace velto::template_parser::parser {

namespace {

ParseResult<ast::Template> too_large() {
  return fail(TemplateParseError::value(
      "Template is too large: at most 4294967295 bytes can be parsed"));
}

}  // namespace

ParseResult<ast::Template> parse_template_source(std::string_view text,
                                                 std::optional<lang::TemplateLanguage> language,
                                                 rules::SharedTagRules rules) {
  if (!support::fits_offsets(text)) return too_large();
  return parse_template_source(ast::SourceText::copy_of(text), language, std::move(rules));
}

ParseResult<ast::Template> parse_template_source(const ast::SourceText& source,
                                                 std::optional<lang::TemplateLanguage> language,
                                                 rules::SharedTagRules rules) {
  // Checked again here because a caller holding a source block can enter this overload directly.
  if (!support::fits_offsets(*source)) return too_large();
  // The tree takes about 16 bytes per byte of text.
  ast::TreeStorage storage(source->size() * 16);
  ParseContext ctx;
  ctx.tag_rules = rules ? std::move(rules) : std::make_shared<const rules::TagRulesMap>();
  ctx.backend = lang::new_language_backend(language.value_or(lang::TemplateLanguage::Python));
  ctx.source = source;
  ast::TokenLease tokens(ctx.source);
  ctx.tokens = &tokens;
  ctx.scopes = std::make_shared<NestedBindings>();
  ctx.text = *ctx.source;
  const support::LineIndex lines(ctx.text, support::LineBreaks::LfOnly);
  LineCursor positions(ctx.text, lines);
  ctx.positions = &positions;
  return build_template(ctx);
}

}  // namespace velto::template_parser::parser
