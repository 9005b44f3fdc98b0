/*
 * Builds a template tree straight from text with a Python back end, empty tag rules and fresh
 * nested bindings, after the caller's adjust callback has changed the context. A failure comes
 * back as its displayed message instead of a tree, so a test can compare either outcome as text.
 */
#pragma once
// The tree builder run on a text with a context the test adjusts (the reference switches).

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "support/line_index.hpp"
#include "template_parser/lang/backend.hpp"
#include "template_parser/parser/context.hpp"
#include "template_parser/parser/line_cursor.hpp"
#include "template_parser/parser/parse_error.hpp"
#include "template_parser/parser/tree_builder.hpp"

namespace velto::template_parser::testing {

struct BuildOutcome {
  std::optional<ast::Template> tree;
  std::string error;  // displayed; empty when the text parses
};

template <class Adjust>
BuildOutcome build_with(const std::string& text, Adjust&& adjust) {
  parser::ParseContext ctx;
  ctx.tag_rules = std::make_shared<const rules::TagRulesMap>();
  ctx.backend = lang::new_language_backend(lang::TemplateLanguage::Python);
  ctx.source = ast::SourceText::copy_of(text);
  ctx.scopes = std::make_shared<parser::NestedBindings>();
  ctx.text = *ctx.source;
  // adjust runs before the line index is built, so a change it makes to ctx.text is what the
  // positions cover; positions lives on this frame, so ctx.positions is valid only during this
  // call.
  adjust(ctx);
  const support::LineIndex lines(ctx.text, support::LineBreaks::LfOnly);
  parser::LineCursor positions(ctx.text, lines);
  ctx.positions = &positions;
  auto r = parser::build_template(ctx);
  if (!r) return {std::nullopt, parser::display_parse_error(r.error())};
  return {std::move(*r), ""};
}

}  // namespace velto::template_parser::testing
