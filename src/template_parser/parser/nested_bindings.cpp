/*
 * Keeps, per attribute span, the names bound by templates nested in that attribute's value, in the
 * map the parse context shares, and gathers every bound name of a tree.
 * record_nested_template_bindings must run for an attribute before collect_introduced_variables
 * walks the tree holding it, or that attribute contributes nothing.
 */
#include "template_parser/parser/nested_bindings.hpp"

#include "template_parser/parser/tree_access.hpp"

namespace velto::template_parser::parser {

namespace {

void collect_into(const ast::Template& tmpl, const ParseContext& ctx,
                  std::vector<ast::Token>& out) {
  for (const ast::TemplateElement& element : tmpl.elements) {
    const ast::Node* node = ast::node_if(element);
    if (!node) continue;
    const auto& introduced = node_introduced_variables(*node);
    out.insert(out.end(), introduced.begin(), introduced.end());
    for (const ast::HtmlAttr& a : node_start_tag(*node).attrs) {
      // The lookup key is the attribute token's own span, so it finds an entry only if the
      // recorder used the same start and end.
      const auto& recorded =
          nested_template_bindings(ctx, a.token.start_index(), a.token.end_index());
      out.insert(out.end(), recorded.begin(), recorded.end());
    }
    // Nesting is bounded by the tree builder.
    if (const ast::Template* body = node_body(*node)) collect_into(*body, ctx, out);
  }
}

}  // namespace

std::vector<ast::Token> collect_introduced_variables(const ast::Template& tmpl,
                                                     const ParseContext& ctx) {
  std::vector<ast::Token> out;
  collect_into(tmpl, ctx, out);
  return out;
}

void record_nested_template_bindings(const ParseContext& ctx, uint32_t attribute_start,
                                     uint32_t attribute_end, std::vector<ast::Token> tokens) {
  (*ctx.scopes)[{attribute_start, attribute_end}] = std::move(tokens);
}

const std::vector<ast::Token>& nested_template_bindings(const ParseContext& ctx,
                                                        uint32_t attribute_start,
                                                        uint32_t attribute_end) {
  // Returned when nothing was recorded, so callers get a reference to an empty list rather than a
  // missing value.
  static const std::vector<ast::Token> kNone;
  auto it = ctx.scopes->find({attribute_start, attribute_end});
  return it == ctx.scopes->end() ? kNone : it->second;
}

}  // namespace velto::template_parser::parser
