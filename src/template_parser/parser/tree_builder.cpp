/*
 * Builds a Template from the grammar's flat sequence of template elements. read_root runs the
 * grammar once and hands each top-level child to element, which dispatches by rule to texts,
 * comments, expressions, raw blocks, text containers or tags. A start tag pushes an OpenElement
 * that records where its body begins in the shared BodyStacks. Its matching end tag takes
 * everything gathered since then, and finish_node passes the finished node to the enclosing body.
 * Every tag also feeds the ScopeLog in document order; run then requires an empty tag stack,
 * assembles the root's lists, collects used variables and checks scopes. parse_nested_template
 * reruns the builder on an attribute value, with shifted offsets and one more level of depth.
 */
#include "template_parser/parser/tree_builder.hpp"

#include <optional>
#include <utility>

#include "support/ascii.hpp"
#include "template_parser/parser/expressions.hpp"
#include "template_parser/parser/finish_node.hpp"
#include "template_parser/parser/fragments.hpp"
#include "template_parser/parser/tags.hpp"
#include "template_parser/parser/tree_access.hpp"
#include "template_parser/parser/used_variables.hpp"
#include "template_parser/rules/attribute_checks.hpp"
#include "template_parser/rules/scopes.hpp"

namespace velto::template_parser::parser {

namespace {

// Used by both depth checks: tag compares ctx_.depth plus the open elements with kMaxNesting, and
// parse_nested_template compares the nested depth with it.
const char kTooDeep[] = "Template nesting is too deep: elements and nested templates may be "
                        "nested at most 500 levels";

// The five rules of one text-container kind: the container itself, then the start tag, content,
// text piece and end tag expected inside it.
struct TextContainerRules {
  GrammarRule container, start, content, text, end;
};

// Linear search over four entries; any rule that is not one of the four containers gives null,
// which text_container reports as an unexpected rule.
const TextContainerRules* text_container_rules(GrammarRule r) {
  static const TextContainerRules kRules[] = {
      {GrammarRule::html_script, GrammarRule::html_script_start_tag,
       GrammarRule::html_script_content, GrammarRule::html_script_text,
       GrammarRule::html_script_end_tag},
      {GrammarRule::html_style, GrammarRule::html_style_start_tag, GrammarRule::html_style_content,
       GrammarRule::html_style_text, GrammarRule::html_style_end_tag},
      {GrammarRule::html_textarea, GrammarRule::html_textarea_start_tag,
       GrammarRule::html_textarea_content, GrammarRule::html_textarea_text,
       GrammarRule::html_textarea_end_tag},
      {GrammarRule::html_title, GrammarRule::html_title_start_tag, GrammarRule::html_title_content,
       GrammarRule::html_title_text, GrammarRule::html_title_end_tag},
  };
  for (const auto& rules : kRules) {
    if (rules.container == r) return &rules;
  }
  return nullptr;
}

// The body's used variables are collected from its elements when it closes.
template <class Elements>
void append_expression(std::vector<ast::Comment>& comments, Elements& elements, ast::Expr&& expr) {
  // The comments are copied, not moved, so the expression still carries its own comments once it
  // becomes an element.
  comments.insert(comments.end(), expr.comments.begin(), expr.comments.end());
  elements.push_back(element_of(std::move(expr)));
}

// One Builder builds one template: run moves root_ out on success and empties the stacks it used.
class Builder {
 public:
  explicit Builder(const ParseContext& ctx) : ctx_(ctx) {}

  ParseResult<ast::Template> run(std::vector<ast::Token>* bound);

 private:
  // Runs the grammar and builds the root's elements, gathering the comments between them.
  ParseStatus read_root(std::vector<ast::Comment>& lifted);
  ParseStatus element(const GrammarMatch& match);
  ParseStatus raw(const GrammarMatch& match);
  ParseStatus text_container(const GrammarMatch& match);
  ParseStatus tag(const GrammarMatch& match);

  const ParseContext& ctx_;
  ast::Template root_;
  // Elements still waiting for their end tag, innermost last; each records the stack sizes at
  // which its body begins.
  std::vector<OpenElement> open_;
  // What the root and every open body gather until they close.
  BodyStacks stacks_;
  // The scope rule, gathered tag by tag in document order.
  rules::ScopeLog scopes_;
};

ParseResult<ast::Template> Builder::run(std::vector<ast::Token>* bound) {
  // Empty text returns an empty Template without running the grammar, so "Template is empty" below
  // arises only when non-empty text yields no grammar roots.
  if (ctx_.text.empty()) return ast::Template{};
  std::vector<ast::Comment> lifted;
  auto read = read_root(lifted);
  if (!read) return fail(std::move(read).error());
  // An element still open at the end fails; the innermost is named, e.g. "<div><span>" reports
  // span.
  if (!open_.empty()) {
    const ast::HtmlStartTag& start = open_.back().start.tag;
    return fail(error_at_token("Unclosed tag <" + start.name.content + ">: expected </" +
                                   start.name.content + "> before end of template",
                               start.token, ctx_));
  }
  // The builder's stacks are released before the used-variable lists are made.
  std::vector<OpenElement>().swap(open_);
  // Index 0 takes every remaining element: all open bodies have closed, so whatever is left
  // belongs to the root.
  root_.elements = take_elements(stacks_, 0);
  // The comments between the elements come first.
  std::vector<ast::Comment>& comments = stacks_.comments;
  // Lifted comments come first, then those gathered by the elements; reserving for both lets the
  // two inserts allocate once.
  root_.comments.reserve(lifted.size() + comments.size());
  root_.comments.insert(root_.comments.end(), std::make_move_iterator(lifted.begin()),
                        std::make_move_iterator(lifted.end()));
  root_.comments.insert(root_.comments.end(), std::make_move_iterator(comments.begin()),
                        std::make_move_iterator(comments.end()));
  root_.slots = ast::List<ast::StaticNamedSlot>(std::make_move_iterator(stacks_.slots.begin()),
                                                 std::make_move_iterator(stacks_.slots.end()));
  // The stacks and the lifted comments are emptied here, so their memory is gone before
  // collect_used_variables builds more lists.
  stacks_ = {};
  std::vector<ast::Comment>().swap(lifted);
  collect_used_variables(root_);  // every node's and body's list is set as it closes
  // walk_scopes chooses between walking the finished tree with check_variable_scopes and finishing
  // the tag-by-tag log against the root's used variables; either failure becomes the parse error.
  auto scoped = ctx_.walk_scopes ? rules::check_variable_scopes(root_, *ctx_.scopes)
                                 : scopes_.finish(root_.used_variables);
  if (!scoped) return fail(checked_error(std::move(scoped).error(), ctx_));
  // `bound` is filled from the scope log in both modes.
  if (bound) *bound = scopes_.bound_tokens();
  return std::move(root_);
}

ParseStatus Builder::read_root(std::vector<ast::Comment>& lifted) {
  // The grammar's nodes live only here: they are freed before the tree's last lists are made.
  auto run = run_grammar(GrammarRule::template_, ctx_.text);
  if (!run) {
    std::string message = "Failed to parse template: " + grammar_error_text(run.error());
    // When the grammar error can be placed in the full source (shifted by byte_offset), it becomes
    // a syntax error there; otherwise only its message survives, as a value error.
    if (auto moved = reissue_error(run.error(), ctx_.byte_offset, *ctx_.source, message)) {
      return fail(TemplateParseError::syntax(std::move(*moved)));
    }
    return fail(TemplateParseError::value(std::move(message)));
  }
  if (run->roots().empty()) {
    // The error spans the whole source, from 0 to its size.
    return fail(error_at_absolute("Template is empty", 0,
                                  static_cast<uint32_t>(ctx_.source->size()), ctx_));
  }
  // Only the first root is used, and it must be the template_ rule.
  const GrammarMatch tmpl = *run->roots().begin();
  auto st = expect_rule(tmpl, GrammarRule::template_, ctx_);
  if (!st) return st;
  // One pass over the children, which in a large template lie far apart in the grammar's
  // output. The comments between the elements still come first in the root's list, and a
  // malformed one anywhere is reported before a failing element.
  std::optional<TemplateParseError> failed;
  auto split = split_children_each(tmpl, lifted, ctx_, [&](const GrammarMatch& child) {
    // After the first element failure, later children are skipped while the split goes on; EOI
    // marks the end of input and builds nothing.
    if (failed || rule_of(child) == GrammarRule::EOI) return;
    // Nothing reads the subtrees of the children before this one again: in a large template
    // their nodes take as much memory as a fifth of the tree.
    if (!ctx_.keep_grammar_nodes) run->discard_nodes_before(child.index());
    if (auto e = element(child); !e) failed = std::move(e).error();
  });
  // A split error is returned before a stored element failure, even when the element failed
  // earlier.
  if (!split) return split;
  if (failed) return fail(std::move(*failed));
  return support::Unit{};
}

ParseStatus Builder::element(const GrammarMatch& match) {
  // The expected rule is checked inline; only a mismatch goes to expect_rule for its message.
  if (rule_of(match) != GrammarRule::template_element)
    return expect_rule(match, GrammarRule::template_element, ctx_);
  if (!has_children(match)) {
    return fail(error_at_match("template_element should always have an inner rule", match, ctx_));
  }
  const GrammarMatch inner = first_child(match);
  switch (rule_of(inner)) {
    // An HTML comment yields both a comment entry and a text element, so it stays in the output
    // and is also listed among the body's comments.
    case GrammarRule::html_comment: {
      auto c = build_html_comment(inner, ctx_);
      if (!c) return fail(std::move(c).error());
      stacks_.comments.push_back(std::move(c->comment));
      stacks_.elements.push_back(element_of(std::move(c->text)));
      return support::Unit{};
    }
    case GrammarRule::html_directive:
    case GrammarRule::html_processing_instruction:
    case GrammarRule::text:
      // Directives, processing instructions and plain text all become text elements.
      stacks_.elements.push_back(element_of(build_text(inner, ctx_)));
      return support::Unit{};
    case GrammarRule::template_expression: {
      auto expr = build_expression(inner, ctx_);
      if (!expr) return fail(std::move(expr).error());
      append_expression(stacks_.comments, stacks_.elements, std::move(*expr));
      return support::Unit{};
    }
    case GrammarRule::template_comment: {
      auto c = build_template_comment(inner, ctx_);
      if (!c) return fail(std::move(c).error());
      // A template comment is listed, but adds no element.
      stacks_.comments.push_back(std::move(*c));
      return support::Unit{};
    }
    case GrammarRule::html_raw:
      return raw(inner);
    case GrammarRule::html_text_container:
      return text_container(inner);
    case GrammarRule::html_tag:
      return tag(inner);
    default:
      return fail(error_at_match("Unexpected template element rule: " + rule_name(rule_of(inner)),
                                 inner, ctx_));
  }
}

ParseStatus Builder::raw(const GrammarMatch& match) {
  const auto& children = children_of(match);
  // The three required children are checked in order, and the first missing or mismatched one is
  // reported.
  static const char* const kMissing[] = {"html_raw should contain html_raw_start_tag",
                                         "html_raw should contain html_raw_content",
                                         "html_raw should contain html_raw_end_tag"};
  static const GrammarRule kRules[] = {GrammarRule::html_raw_start_tag,
                                       GrammarRule::html_raw_content,
                                       GrammarRule::html_raw_end_tag};
  for (size_t i = 0; i < 3; ++i) {
    if (children.size() <= i) return fail(error_at_match(kMissing[i], match, ctx_));
    auto st = expect_rule(children[i], kRules[i], ctx_);
    if (!st) return st;
  }
  StartTag start;
  auto started = build_start_tag(children[0], ctx_, start);
  if (!started) return started;
  // Passes false because no close_tag follows for a raw block; tag passes true only for start tags
  // that wait for an end tag.
  scopes_.open_tag(start.tag, start.introduced_variables, *ctx_.scopes, false);
  ast::Template body;
  // The raw content becomes a single text element and is not parsed further.
  body.elements.push_back(element_of(build_text(children[1], ctx_)));
  ast::HtmlEndTag end;
  auto ended = build_end_tag(children[2], ctx_, end);
  if (!ended) return ended;
  ast::TemplateElement element =
      complete_body_node(std::move(start.tag), std::move(end), std::move(body), {});
  const ast::Node& node = *ast::node_if(std::as_const(element));
  // The start tag is checked against the tag rules only after the node is built, using the node's
  // own copy of the tag.
  if (auto checked = rules::check_start_tag(node_start_tag(node), *ctx_.tag_rules); !checked)
    return fail(checked_error(std::move(checked).error(), ctx_));
  // A raw block skips the per-node hand-over, but a Template lists every comment at any
  // depth: the comments of its tags still belong to the enclosing body.
  const auto& comments = node_comments(node);
  stacks_.comments.insert(stacks_.comments.end(), comments.begin(), comments.end());
  stacks_.elements.push_back(std::move(element));
  return support::Unit{};
}

ParseStatus Builder::text_container(const GrammarMatch& match) {
  if (!has_children(match)) {
    return fail(error_at_match("HTML text container should contain a start tag", match, ctx_));
  }
  const GrammarMatch container = first_child(match);
  const TextContainerRules* rules = text_container_rules(rule_of(container));
  if (!rules) {
    return fail(error_at_match(
        "Unexpected HTML text-container rule: " + rule_name(rule_of(container)), container, ctx_));
  }
  const auto& parts = children_of(container);
  static const char* const kMissing[] = {"HTML text container should contain a start tag",
                                         "HTML text container should contain a body",
                                         "HTML text container should contain an end tag"};
  const GrammarRule expected[] = {rules->start, rules->content, rules->end};
  for (size_t i = 0; i < 3; ++i) {
    if (parts.size() <= i) return fail(error_at_match(kMissing[i], container, ctx_));
    auto st = expect_rule(parts[i], expected[i], ctx_);
    if (!st) return st;
  }
  StartTag start;
  auto started = build_start_tag(parts[0], ctx_, start);
  if (!started) return started;
  scopes_.open_tag(start.tag, start.introduced_variables, *ctx_.scopes, false);
  ast::Template body;
  // Counts only text and expression pieces, because comments add no element; e.g. text, comment,
  // expression reserves 2.
  size_t element_count = 0;
  for (GrammarMatch piece : parts[1].children()) {
    const GrammarRule r = rule_of(piece);
    element_count += r == rules->text || r == GrammarRule::template_expression;
  }
  body.elements.reserve(element_count);
  // Comments gathered from here on belong to this container; they are copied into its body below
  // and stay in stacks_ for the enclosing body as well.
  const size_t first_comment = stacks_.comments.size();
  for (GrammarMatch piece : parts[1].children()) {
    const GrammarRule r = rule_of(piece);
    if (r == rules->text) {
      body.elements.push_back(element_of(build_text(piece, ctx_)));
    } else if (r == GrammarRule::template_expression) {
      auto expr = build_expression(piece, ctx_);
      if (!expr) return fail(std::move(expr).error());
      append_expression(stacks_.comments, body.elements, std::move(*expr));
    } else if (r == GrammarRule::template_comment) {
      auto c = build_template_comment(piece, ctx_);
      if (!c) return fail(std::move(c).error());
      stacks_.comments.push_back(std::move(*c));
    } else {
      return fail(error_at_match("Unexpected HTML text-container body rule: " + rule_name(r),
                                 piece, ctx_));
    }
  }
  ast::HtmlEndTag end;
  auto ended = build_end_tag(parts[2], ctx_, end);
  if (!ended) return ended;
  body.comments = copy_comments(stacks_, first_comment);
  // The body holds texts and expressions only.
  return finish_node(complete_body_node(std::move(start.tag), std::move(end), std::move(body),
                                        std::move(start.introduced_variables)),
                     false, std::move(start.attribute_slots), open_, stacks_, ctx_);
}

ParseStatus Builder::tag(const GrammarMatch& match) {
  if (!has_children(match)) {
    return fail(
        error_at_match("html_tag should contain a start, end, or self-closing tag", match, ctx_));
  }
  const GrammarMatch inner = first_child(match);
  switch (rule_of(inner)) {
    case GrammarRule::html_start_tag: {
      // Built where it waits for its end tag; a void element leaves the stack at once.
      OpenElement& entry = open_.emplace_back();
      // `start` lives in the entry on open_, so the tag is built where it waits, and nothing else
      // is pushed before it is used.
      StartTag& start = entry.start;
      auto started = build_start_tag(inner, ctx_, start);
      if (!started) return started;
      // A void element is recognised by its name and has no end tag, so it is finished at once as
      // a self-closing node.
      const bool is_void = is_void_element(start.tag.name.content);
      scopes_.open_tag(start.tag, start.introduced_variables, *ctx_.scopes, !is_void);
      if (is_void) {
        ast::Node node = complete_self_closing_node(std::move(start.tag),
                                                    std::move(start.introduced_variables));
        std::vector<ast::StaticNamedSlot> slots = std::move(start.attribute_slots);
        // The node and slots are moved out before pop_back destroys the entry that `start` refers
        // to.
        open_.pop_back();
        return finish_node(element_of(std::move(node)), false, std::move(slots), open_, stacks_,
                           ctx_);
      }
      // Checked only for elements that stay open, with this one already counted: e.g. ctx_.depth 2
      // with 499 open gives 501, which fails if kMaxNesting is 500.
      if (ctx_.depth + open_.size() > kMaxNesting) {
        return fail(error_at_token(kTooDeep, start.tag.token, ctx_));
      }
      // These sizes mark where the body starts in the shared stacks; the end tag takes everything
      // gathered past them.
      entry.first_element = stacks_.elements.size();
      entry.first_comment = stacks_.comments.size();
      entry.first_slot = stacks_.slots.size();
      return support::Unit{};
    }
    case GrammarRule::html_end_tag: {
      ast::HtmlEndTag end;
      auto ended = build_end_tag(inner, ctx_, end);
      if (!ended) return ended;
      // An end tag fails when nothing is open, or when its name differs from the innermost open
      // tag.
      if (open_.empty()) {
        return fail(error_at_match("Unexpected closing tag '</" + std::string(end.name.content) +
                                       ">': no matching opening tag",
                                   inner, ctx_));
      }
      OpenElement& entry = open_.back();
      const std::string_view open_name = entry.start.tag.name.content;
      // Names compare ASCII case-insensitively, so <DIV> is closed by </div>.
      if (!support::ascii_iequals(open_name, end.name.content)) {
        return fail(error_at_match("Mismatched tags: expected closing tag '</" +
                                       std::string(open_name) + ">', found '</" +
                                       std::string(end.name.content) + ">'",
                                   inner, ctx_));
      }
      // Ends the scope that open_tag opened with true for the matching start tag.
      scopes_.close_tag();
      // Elements are taken out of the stacks, while comments and slots are copied, so enclosing
      // bodies still list them.
      entry.body.elements = take_elements(stacks_, entry.first_element);
      entry.body.comments = copy_comments(stacks_, entry.first_comment);
      entry.body.slots = copy_slots(stacks_, entry.first_slot);
      ast::TemplateElement node = complete_body_node(
          std::move(entry.start.tag), std::move(end), std::move(entry.body),
          std::move(entry.start.introduced_variables));
      std::vector<ast::StaticNamedSlot> slots = std::move(entry.start.attribute_slots);
      // fills_within is read before pop_back destroys the entry.
      const bool fills = entry.fills_within;
      open_.pop_back();
      return finish_node(std::move(node), fills, std::move(slots), open_, stacks_, ctx_);
    }
    case GrammarRule::html_self_closing_tag: {
      auto element = build_self_closing_element(inner, ctx_);
      if (!element) return fail(std::move(element).error());
      // Like a void element, a self-closing tag passes false because no close_tag will follow.
      scopes_.open_tag(node_start_tag(element->node), node_introduced_variables(element->node),
                       *ctx_.scopes, false);
      return finish_node(element_of(std::move(element->node)), false,
                         std::move(element->attribute_slots), open_, stacks_, ctx_);
    }
    default:
      return fail(error_at_match("Unexpected HTML tag rule: " + rule_name(rule_of(inner)), inner,
                                 ctx_));
  }
}

}  // namespace

ParseResult<ast::Template> build_template(const ParseContext& ctx,
                                          std::vector<ast::Token>* bound) {
  Builder builder(ctx);
  return builder.run(bound);
}

ParseResult<ast::Template> parse_nested_template(const ast::Token& value_token,
                                                 const ParseContext& ctx,
                                                 std::vector<ast::Token>* bound) {
  // The nested template sits one level deeper, so the limit is checked before anything is built.
  if (ctx.depth + 1 > kMaxNesting) return fail(error_at_token(kTooDeep, value_token, ctx));
  ParseContext nested = ctx;
  // The offsets place the fragment in the full source: byte_offset is the token's start, and
  // line_col's one-based line and column become zero-based offsets.
  nested.byte_offset = value_token.start_index();
  nested.line_offset = value_token.line_col().first - 1;
  nested.column_offset = value_token.line_col().second - 1;
  nested.text = value_token.content;
  // The fragment's line index and cursor live in this frame; nested.positions points at them, and
  // build_template finishes before they go out of scope.
  const support::LineIndex lines(nested.text, support::LineBreaks::LfOnly);
  LineCursor positions(nested.text, lines);
  nested.positions = &positions;
  nested.depth = ctx.depth + 1;
  return build_template(nested, bound);
}

}  // namespace velto::template_parser::parser
