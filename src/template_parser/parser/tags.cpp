#include "template_parser/parser/tags.hpp"

#include "template_parser/parser/attributes.hpp"
#include "template_parser/parser/used_variables.hpp"

namespace velto::template_parser::parser {

namespace {

constexpr std::initializer_list<GrammarRule> kTagNameRules = {
    GrammarRule::html_tag_name,        GrammarRule::html_raw_tag_name,
    GrammarRule::html_script_tag_name, GrammarRule::html_style_tag_name,
    GrammarRule::html_textarea_tag_name, GrammarRule::html_title_tag_name};

// `y-raw` written as an ordinary tag: the raw syntax is the only way to write one.
ParseStatus check_reserved_name(const GrammarMatch& name_match, const ast::Token& name,
                                const ParseContext& ctx) {
  if (rule_of(name_match) == GrammarRule::html_tag_name && name.content == "y-raw") {
    return fail(error_at_token("Tag name '" + std::string(name.content) +
                                   "' is reserved and cannot be used as a regular HTML tag. Use "
                                   "the special syntax instead.",
                               name, ctx));
  }
  return support::Unit{};
}

// Name, attributes and special attributes of a start or self-closing tag.
ParseResult<StartTag> build_opening(const GrammarMatch& match, bool self_closing,
                                    const ParseContext& ctx) {
  StartTag out;
  out.tag.token = token_of(match, ctx);
  out.tag.is_self_closing = self_closing;
  auto split = split_children(match, ctx);
  if (!split) return fail(std::move(split).error());
  out.tag.comments = std::move(split->comments);
  const auto& children = split->children;
  if (children.empty()) {
    return fail(error_at_match(self_closing ? "html_self_closing_tag should contain html_tag_name"
                                            : "html_start_tag should contain html_tag_name",
                               match, ctx));
  }
  auto st = self_closing ? expect_rule(children.front(), GrammarRule::html_tag_name, ctx)
                         : expect_one_of(children.front(), kTagNameRules, ctx);
  if (!st) return fail(std::move(st).error());
  out.tag.name = token_of(children.front(), ctx);
  auto reserved = check_reserved_name(children.front(), out.tag.name, ctx);
  if (!reserved) return fail(std::move(reserved).error());
  auto built = build_attributes(std::span<const GrammarMatch>(children).subspan(1), ctx);
  if (!built) return fail(std::move(built).error());
  out.tag.attrs = std::move(built->attrs);
  out.attribute_slots = std::move(built->slots);
  auto introduced = analyze_special_attributes(out.tag.name.content, out.tag.token.start_index,
                                               out.tag.token.end_index, out.tag.attrs, ctx);
  if (!introduced) return fail(std::move(introduced).error());
  out.introduced_variables = std::move(*introduced);
  return out;
}

}  // namespace

ParseResult<StartTag> build_start_tag(const GrammarMatch& match, const ParseContext& ctx) {
  return build_opening(match, false, ctx);
}

ParseResult<ast::HtmlEndTag> build_end_tag(const GrammarMatch& match, const ParseContext& ctx) {
  ast::HtmlEndTag tag;
  tag.token = token_of(match, ctx);
  auto split = split_children(match, ctx);
  if (!split) return fail(std::move(split).error());
  tag.comments = std::move(split->comments);
  const auto& children = split->children;
  if (children.empty()) {
    return fail(error_at_match(rule_name(rule_of(match)) + " should contain tag name", match, ctx));
  }
  auto st = expect_one_of(children.front(), kTagNameRules, ctx);
  if (!st) return fail(std::move(st).error());
  tag.name = token_of(children.front(), ctx);
  auto reserved = check_reserved_name(children.front(), tag.name, ctx);
  if (!reserved) return fail(std::move(reserved).error());
  if (children.size() > 1) {
    return fail(error_at_match(rule_name(rule_of(match)) + " must not contain any attributes",
                               children[1], ctx));
  }
  return tag;
}

ParseResult<SelfClosingElement> build_self_closing_element(const GrammarMatch& match,
                                                           const ParseContext& ctx) {
  auto opening = build_opening(match, true, ctx);
  if (!opening) return fail(std::move(opening).error());
  SelfClosingElement out;
  out.attribute_slots = std::move(opening->attribute_slots);
  out.node = complete_self_closing_node(std::move(opening->tag),
                                        std::move(opening->introduced_variables));
  return out;
}

}  // namespace velto::template_parser::parser
