/*
 * Turns each html_attribute grammar match into an ast::HtmlAttr. It reads the key and the value's
 * quote form, and refuses a value on the bare markers. It then sorts the attribute into the Meta,
 * Static or Expression kind. An expression value that is a template fragment or looks like markup
 * is parsed as a nested template, whose used variables and comments move onto the attribute and
 * whose slots join the caller's list. Other expression values go to the expression analyser, or to
 * the loop analyser for `y-for`.
 */
#include "template_parser/parser/attributes.hpp"

#include "template_parser/ast/storage.hpp"

#include "support/ascii.hpp"
#include "support/white_space.hpp"
#include "template_parser/parser/expressions.hpp"

#include "template_parser/parser/fragments.hpp"
#include "template_parser/parser/nested_bindings.hpp"
#include "template_parser/parser/tree_builder.hpp"

namespace velto::template_parser::parser {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

// Markup such as `<b>bold</b>` or `<br>`: a whole template whose last element closes.
bool is_markup_value(std::string_view inner) {
  // Trimming first lets leading white space pass. Requiring '<' followed by a letter turns away
  // values such as "x < 3" or "<=" before the grammar runs over the whole value.
  const std::string_view trimmed = support::trim_white_space(inner);
  if (trimmed.size() < 2 || trimmed[0] != '<' || !support::is_ascii_letter(trimmed[1])) return false;
  // No grammar run, or a run with no root, means the value is not markup.
  auto run = run_grammar(GrammarRule::template_, trimmed);
  if (!run || run->roots().empty()) return false;
  const GrammarMatch tmpl = *run->roots().begin();
  if (rule_of(tmpl) != GrammarRule::template_) return false;
  // Only the last template element decides; what comes before it, text or other elements, is not
  // checked.
  std::optional<GrammarMatch> last;
  for (GrammarMatch child : tmpl.children()) {
    if (rule_of(child) == GrammarRule::template_element) last = child;
  }
  if (!last || !has_children(*last)) return false;
  const GrammarMatch element = first_child(*last);
  // "<b>bold</b>" ends in an end tag and "<br/>" in a self-closing tag, so both are markup. "<br>"
  // is a start tag with a void name, so it is markup too. "<div>" is a start tag with a non-void
  // name, so it is not.
  switch (rule_of(element)) {
    case GrammarRule::html_raw:
    case GrammarRule::html_text_container:
      return true;
    case GrammarRule::html_tag: {
      if (!has_children(element)) return false;
      const GrammarMatch tag = first_child(element);
      if (rule_of(tag) == GrammarRule::html_end_tag ||
          rule_of(tag) == GrammarRule::html_self_closing_tag) {
        return true;
      }
      if (rule_of(tag) == GrammarRule::html_start_tag && has_children(tag)) {
        const GrammarMatch name = first_child(tag);
        return rule_of(name) == GrammarRule::html_tag_name && is_void_element(name.text());
      }
      return false;
    }
    default:
      return false;
  }
}

// A value parsed as a nested template: its variables, comments and slots join the attribute.
ParseStatus build_template_value(ast::HtmlAttr& attr, std::vector<ast::StaticNamedSlot>& slots,
                                 const ParseContext& ctx) {
  const std::string_view key = attr.key.content;
  // Conditions and loop clauses must be expressions, so a value that looks like a template is an
  // error for them rather than a nested template.
  if (key == "y-if" || key == "y-elif") {
    return fail(error_at_token(
        "'" + attr.key.content + "' condition must be an expression; template values are not "
                                 "allowed.",
        attr.token, ctx));
  }
  if (key == "y-for") {
    return fail(error_at_token(
        "'y-for' must contain a for-loop clause expression; template values are not allowed.",
        attr.token, ctx));
  }
  const ast::Token& inner = *attr.inner_value;
  ast::Token fragment = inner;
  // For a fragment-delimited value, the nested parse sees only the body. With content of 20 bytes
  // and a body spanning [2, 18), sub_token skips 2 bytes in front and 20 - 18 = 2 behind, so
  // positions stay absolute.
  if (auto body = template_fragment_body(inner.content)) {
    fragment = sub_token(inner, body->start,
                         static_cast<uint32_t>(inner.content.size()) - body->end, ctx.tokens);
  }
  std::vector<ast::Token> bound;
  // Only the nested tree's lists are kept, so it is made apart from the tree's storage.
  ast::OutsideTreeStorage apart;
  // The builder fills `bound` with the names the nested template binds; a failed nested parse
  // fails the attribute.
  auto nested = parse_nested_template(fragment, ctx, &bound);
  if (!nested) return fail(std::move(nested).error());
  // The walk over the nested tree is the reference for the names its builder gathered.
  if (ctx.walk_scopes) bound = collect_introduced_variables(*nested, ctx);
  // Recorded under the attribute's absolute span, the key NestedBindings uses, whether the names
  // came from the builder or from the walk.
  record_nested_template_bindings(ctx, attr.token.start_index(), attr.token.end_index(),
                                  std::move(bound));
  // The nested template itself is not kept: its lists move over.
  attr.used_variables = std::move(nested->used_variables);
  attr.comments = std::move(nested->comments);
  // The slots go to the caller's list, not onto the attribute.
  slots.insert(slots.end(), std::make_move_iterator(nested->slots.begin()),
               std::make_move_iterator(nested->slots.end()));
  // The kind is set only after the nested parse succeeded.
  attr.kind = ast::HtmlAttrKind::Template;
  return support::Unit{};
}

ParseStatus analyze_expression_value(ast::HtmlAttr& attr, const ParseContext& ctx) {
  // `y-for` holds a loop clause, so it uses the loop analyser; every other key is analysed as a
  // plain expression.
  auto names = attr.key.content == "y-for" ? analyze_loop_value(*attr.inner_value, ctx)
                                           : analyze_expression(*attr.inner_value, std::nullopt, ctx);
  if (!names) return fail(std::move(names).error());
  attr.used_variables = std::move(names->used_variables);
  attr.comments = std::move(names->comments);
  return support::Unit{};
}

ParseStatus classify_attribute(ast::HtmlAttr& attr, bool meta,
                               std::vector<ast::StaticNamedSlot>& slots, const ParseContext& ctx) {
  const auto& key = attr.key.content;
  if (meta) {
    // Meta is set before the key is checked, so an unknown `#y-*` key fails with the kind already
    // set.
    attr.kind = ast::HtmlAttrKind::Meta;
    if (key == "#y-key") {
      // A missing value and a white-space-only value both fail.
      if (!attr.inner_value || support::trim_white_space(attr.inner_value->content).empty()) {
        return fail(error_at_token(
            "'#y-key' must have an expression value whose result is the node's key, e.g. "
            "#y-key=\"item.id\".",
            attr.token, ctx));
      }
      return analyze_expression_value(attr, ctx);
    }
    if (key == "#y-ignore") {
      // This tests the value, not its inside, so even an empty quoted value ("") is refused.
      if (attr.value) {
        return fail(error_at_token(
            "'#y-ignore' takes no value. Write the bare marker ('#y-ignore') to opt the element "
            "subtree or component range out of morphing.",
            attr.token, ctx));
      }
      return support::Unit{};
    }
    return fail(error_at_token(
        "Unknown '#y-*' attribute '" + key +
            "'. The '#y-*' channel is reserved for framework metadata about the node, and has "
            "exactly two members: '#y-key' and '#y-ignore'.",
        attr.key, ctx));
  }
  // Any key without the "y-" prefix is static, and its value is not analysed.
  if (!starts_with(key, "y-")) {
    attr.kind = ast::HtmlAttrKind::Static;
    return support::Unit{};
  }
  attr.kind = ast::HtmlAttrKind::Expression;
  // A `y-` attribute without a value, such as `y-else`, is an expression attribute with nothing to
  // analyse.
  if (!attr.inner_value) return support::Unit{};
  if (template_fragment_body(attr.inner_value->content) ||
      is_markup_value(attr.inner_value->content)) {
    return build_template_value(attr, slots, ctx);
  }
  return analyze_expression_value(attr, ctx);
}

// Fills `attr` from its match.
ParseStatus build_attribute(ast::HtmlAttr& attr, const GrammarMatch& match,
                            std::vector<ast::StaticNamedSlot>& slots, const ParseContext& ctx) {
  // Set first so every error below can point at the whole attribute.
  attr.token = token_of(match, ctx);
  if (!has_children(match)) {
    return fail(error_at_match("html_attribute should contain html_attribute_name", match, ctx));
  }
  const auto children = match.children();
  auto child = children.begin();
  const GrammarMatch name = *child;
  const bool meta = rule_of(name) == GrammarRule::html_meta_attribute_name;
  if (!meta && rule_of(name) != GrammarRule::html_attribute_name) {
    return expect_one_of(
        name, {GrammarRule::html_attribute_name, GrammarRule::html_meta_attribute_name}, ctx);
  }
  attr.key = token_of(name, ctx);
  // The value is optional: a name with no second child is a bare attribute.
  if (++child != children.end()) {
    const GrammarMatch value = *child;
    if (!has_children(value)) {
      return fail(error_at_match(
          "html_attribute_value should contain double_quoted_value, single_quoted_value, or "
          "unquoted_value",
          value, ctx));
    }
    const GrammarMatch form = first_child(value);
    switch (rule_of(form)) {
      case GrammarRule::double_quoted_value:
        attr.value = token_of(form, ctx);
        // The inner value drops one byte at each end, the quote characters. An unquoted value is
        // its own inner value and leaves quote_char as it was.
        attr.inner_value = sub_token(*attr.value, 1, 1, ctx.tokens);
        attr.quote_char = U'"';
        break;
      case GrammarRule::single_quoted_value:
        attr.value = token_of(form, ctx);
        attr.inner_value = sub_token(*attr.value, 1, 1, ctx.tokens);
        attr.quote_char = U'\'';
        break;
      case GrammarRule::unquoted_value:
        attr.value = token_of(form, ctx);
        attr.inner_value = attr.value;
        break;
      default:
        return fail(error_at_match(
            "Expected double_quoted_value, single_quoted_value, or unquoted_value, got " +
                rule_name(rule_of(form)),
            form, ctx));
    }
  }
  const std::string_view key = attr.key.content;
  // Checked after the value is read, so a quoted empty value on these markers fails too.
  if ((key == "y-else" || key == "y-empty") && attr.value) {
    std::string message = "'";
    message.append(key).append("' takes no value. Write it as a bare control-flow marker.");
    return fail(error_at_token(std::move(message), attr.token, ctx));
  }
  return classify_attribute(attr, meta, slots, ctx);
}

}  // namespace

ParseStatus add_attribute(ast::List<ast::HtmlAttr>& attrs,
                          std::vector<ast::StaticNamedSlot>& slots, const GrammarMatch& match,
                          const ParseContext& ctx) {
  // Spacing between attributes adds nothing to either list.
  if (rule_of(match) == GrammarRule::spacing ||
      rule_of(match) == GrammarRule::spacing_with_whitespace)
    return support::Unit{};
  if (rule_of(match) != GrammarRule::html_attribute)
    return expect_rule(match, GrammarRule::html_attribute, ctx);
  // The attribute is appended before it is filled, so on failure it stays in the list partly
  // built.
  return build_attribute(attrs.emplace_back(), match, slots, ctx);
}

}  // namespace velto::template_parser::parser
