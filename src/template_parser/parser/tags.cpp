/*
 * Builds start, end and self-closing tags from grammar matches. TagChildren gives a tag's
 * non-spacing children in order, the first being the name. build_opening takes the name, checks
 * that it is allowed and not reserved, and adds each later child as an attribute. It then lets
 * analyze_special_attributes fill in expressions and the names the tag introduces. End tags get
 * the same name checks and may carry nothing after the name.
 */
#include "template_parser/parser/tags.hpp"

#include <optional>

#include "template_parser/parser/attributes.hpp"
#include "template_parser/parser/used_variables.hpp"

namespace velto::template_parser::parser {

namespace {

// Every name rule a start or end tag accepts; a self-closing tag takes only html_tag_name.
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

bool is_spacing(GrammarRule r) {
  return r == GrammarRule::spacing || r == GrammarRule::spacing_with_whitespace;
}

// The children of a tag match other than its spacing, in order. Only a tag whose spacing
// holds something (a template comment) goes through split_children, which lifts the comments
// out into `comments`; any other tag is read in place, with no list made.
class TagChildren {
 public:
  static ParseResult<TagChildren> of(const GrammarMatch& match, ast::List<ast::Comment>& comments,
                                     const ParseContext& ctx) {
    TagChildren out(match);
    // The scan stops at the first child that needs splitting: split_children then handles the
    // whole match, and later children are not looked at here.
    for (GrammarMatch c : match.children()) {
      const GrammarRule r = rule_of(c);
      if (r != GrammarRule::template_element && !(is_spacing(r) && has_children(c))) continue;
      auto split = split_children(match, ctx);
      if (!split) return fail(std::move(split).error());
      // The lifted comments replace whatever the target list held.
      comments = std::move(split->comments);
      out.split_ = std::move(split->children);
      out.in_split_ = true;
      break;
    }
    return out;
  }

  // visit(match) -> ParseStatus for each child from the `skip`-th on; stops at a failure.
  template <class Visit>
  ParseStatus each(size_t skip, Visit&& visit) const {
    // The split list holds no spacing, so `skip` indexes it directly; in place, spacing is passed
    // over before any child counts toward `skip`.
    if (in_split_) {
      for (size_t i = skip; i < split_.size(); ++i) {
        auto st = visit(split_[i]);
        if (!st) return st;
      }
      return support::Unit{};
    }
    for (GrammarMatch c : match_.children()) {
      if (is_spacing(rule_of(c))) continue;
      if (skip > 0) {
        --skip;
        continue;
      }
      auto st = visit(c);
      if (!st) return st;
    }
    return support::Unit{};
  }

  // The `i`-th child, if there is one.
  std::optional<GrammarMatch> at(size_t i) const {
    if (in_split_) return i < split_.size() ? std::optional<GrammarMatch>(split_[i]) : std::nullopt;
    // Each call walks the children from the start, so at and size are linear in the tag's children
    // when not split.
    for (GrammarMatch c : match_.children()) {
      if (is_spacing(rule_of(c))) continue;
      if (i == 0) return c;
      --i;
    }
    return std::nullopt;
  }

  size_t size() const {
    if (in_split_) return split_.size();
    size_t n = 0;
    for (GrammarMatch c : match_.children()) n += !is_spacing(rule_of(c));
    return n;
  }

 private:
  explicit TagChildren(const GrammarMatch& match) : match_(match) {}

  GrammarMatch match_;
  bool in_split_ = false;
  std::vector<GrammarMatch> split_;
};

// Name, attributes and special attributes of a start or self-closing tag.
ParseStatus build_opening(const GrammarMatch& match, bool self_closing, const ParseContext& ctx,
                          StartTag& out) {
  out.tag.token = token_of(match, ctx);
  out.tag.is_self_closing = self_closing;
  auto children = TagChildren::of(match, out.tag.comments, ctx);
  if (!children) return fail(std::move(children).error());
  // The first non-spacing child must be the name; a tag match without one reports the grammar rule
  // it expected.
  const std::optional<GrammarMatch> name = children->at(0);
  if (!name) {
    return fail(error_at_match(self_closing ? "html_self_closing_tag should contain html_tag_name"
                                            : "html_start_tag should contain html_tag_name",
                               match, ctx));
  }
  // The common html_tag_name case skips the rule check. A self-closing tag accepts no other rule;
  // a start tag also accepts the raw, script, style, textarea and title name rules.
  if (rule_of(*name) != GrammarRule::html_tag_name) {
    auto st = self_closing ? expect_rule(*name, GrammarRule::html_tag_name, ctx)
                           : expect_one_of(*name, kTagNameRules, ctx);
    if (!st) return fail(std::move(st).error());
  }
  out.tag.name = token_of(*name, ctx);
  auto reserved = check_reserved_name(*name, out.tag.name, ctx);
  if (!reserved) return fail(std::move(reserved).error());
  // The name exists, so size() is at least one and the reserve counts only attribute children.
  out.tag.attrs.reserve(children->size() - 1);
  auto built = children->each(1, [&](const GrammarMatch& m) {
    return add_attribute(out.tag.attrs, out.attribute_slots, m, ctx);
  });
  if (!built) return built;
  // Runs after every attribute is added, since the special analysis reads and rewrites the
  // finished attribute list.
  auto introduced = analyze_special_attributes(out.tag.name.content, out.tag.token.start_index(),
                                               out.tag.token.end_index(), out.tag.attrs, ctx);
  if (!introduced) return fail(std::move(introduced).error());
  out.introduced_variables = std::move(*introduced);
  return support::Unit{};
}

}  // namespace

ParseStatus build_start_tag(const GrammarMatch& match, const ParseContext& ctx, StartTag& out) {
  return build_opening(match, false, ctx, out);
}

ParseStatus build_end_tag(const GrammarMatch& match, const ParseContext& ctx,
                          ast::HtmlEndTag& tag) {
  tag.token = token_of(match, ctx);
  auto children = TagChildren::of(match, tag.comments, ctx);
  if (!children) return fail(std::move(children).error());
  const std::optional<GrammarMatch> name = children->at(0);
  if (!name) {
    // The message names the match's own rule, so it serves every end-tag rule.
    return fail(error_at_match(rule_name(rule_of(match)) + " should contain tag name", match, ctx));
  }
  if (rule_of(*name) != GrammarRule::html_tag_name) {
    auto st = expect_one_of(*name, kTagNameRules, ctx);
    if (!st) return fail(std::move(st).error());
  }
  tag.name = token_of(*name, ctx);
  auto reserved = check_reserved_name(*name, tag.name, ctx);
  if (!reserved) return fail(std::move(reserved).error());
  // Any second child, whether an attribute or anything else, is reported at that child.
  if (const std::optional<GrammarMatch> extra = children->at(1)) {
    return fail(error_at_match(rule_name(rule_of(match)) + " must not contain any attributes",
                               *extra, ctx));
  }
  return support::Unit{};
}

ParseResult<SelfClosingElement> build_self_closing_element(const GrammarMatch& match,
                                                           const ParseContext& ctx) {
  StartTag opening;
  auto st = build_opening(match, true, ctx, opening);
  if (!st) return fail(std::move(st).error());
  // The node takes the tag and its introduced names; the attribute slots travel beside it in the
  // result.
  SelfClosingElement out{complete_self_closing_node(std::move(opening.tag),
                                                    std::move(opening.introduced_variables)),
                         std::move(opening.attribute_slots)};
  return out;
}

}  // namespace velto::template_parser::parser
