#include "template_formatter/walk.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "support/depth_guard.hpp"
#include "template_formatter/attribute_values.hpp"
#include "template_formatter/classification.hpp"
#include "template_formatter/edits.hpp"
#include "template_formatter/embedded/language.hpp"
#include "template_formatter/end_tags.hpp"
#include "template_formatter/expression_tag.hpp"
#include "template_formatter/positions.hpp"
#include "template_formatter/python_expression.hpp"
#include "template_formatter/suppression.hpp"
#include "template_formatter/text.hpp"
#include "template_parser/template_parser.hpp"

namespace velto::template_formatter {

namespace {

// Fixed for one body.
struct WalkContext {
  std::optional<uint32_t> indent;          // children of a nested attribute template
  std::optional<uint32_t> closing_indent;  // before the end of a nested fragment
  std::string_view local;                  // the text this body's tree was parsed from
  const TemplateCommentIndex* comments = nullptr;
  uint32_t base = 0;  // `local` in the document
  bool layout_tags = true;
  bool format_python = true;
};

struct ParentInfo {
  std::optional<std::string_view> name;  // absent at a template root
  uint32_t indent = 0;
  bool starts_line = false;  // the element begins its line, as written or by a planned break
  FlowContext flow;          // the rendered flow around the body
};

struct BodyItem {
  size_t element = SIZE_MAX;  // SIZE_MAX: a gap comment
  uint32_t start = 0;         // document positions
  uint32_t end = 0;
  LayoutClass leading = LayoutClass::Transparent;
  LayoutClass trailing = LayoutClass::Transparent;
};

bool is_blank_text(const ast::TemplateElement& e) {
  const auto* text = std::get_if<ast::Text>(&e.value);
  return text && is_html_blank(text->token.content);
}

FormatError internal(std::string message, ByteRange range) {
  return make_format_error(FormatErrorKind::Internal, std::move(message), range);
}

// The class of one gap from the body mode and its neighbours (absent when missing).
uint8_t gap_class(BodyClass mode, std::optional<LayoutClass> previous, std::optional<LayoutClass> next,
                  bool empty) {
  const auto is_block = [](std::optional<LayoutClass> c) { return c == LayoutClass::Block; };
  switch (mode) {
    case BodyClass::Document:
    case BodyClass::Block:
      if (previous && next) return is_block(previous) && is_block(next) ? 2 : 1;
      if (previous || next) {
        const bool block = is_block(previous ? previous : next);
        if (mode == BodyClass::Document) return block && !empty ? 2 : 1;
        return block ? 2 : 1;
      }
      return 1;
    case BodyClass::Inline: return 1;
    case BodyClass::Preserved: return 0;
  }
  return 1;
}

// The walk recurses once per element body and nested attribute template. To keep each
// level's stack frame small (hostile nesting must fit a small thread stack), the recursive
// functions hold no error values or parse results: the first failure is stored in the
// walker, and the work of a level is done in helpers that return before the recursion.
class Walker : public FirstError<FormatError> {
 public:
  Walker(std::string_view document, SourceModel& model, PythonFormatCache& cache)
      : document_(document), newline_(template_newline(document)), columns_(document), model_(model),
        cache_(cache) {}

  // False with `error()` set on failure; `final_state` is the state at the end of the body.
  bool body(const WalkContext& ctx, const ParentInfo& parent,
            const ast::List<ast::TemplateElement>& elements, ByteRange range, bool enabled,
            bool& final_state);

 private:
  struct BodyPlan {
    bool final_state = true;
    std::vector<bool> enabled;    // per element
    std::vector<bool> layout;     // per element: passes layout_tags on to its body
    std::vector<uint32_t> indents;  // per element, where it begins its line
    std::vector<bool> starts_line;  // per element
    std::vector<FlowContext> flows;  // per element: the flow around its body
    // The body's planned line breaks, in order: model_.line_breaks[breaks_begin, breaks_end),
    // which the walk only appends to.
    size_t breaks_begin = 0;
    size_t breaks_end = 0;
  };

  // A line of this pass's output: where the walk last saw one begin, and its indentation.
  struct LineStart {
    uint32_t position = 0;
    uint32_t indent = 0;
    bool known = false;
  };

  [[gnu::noinline]] bool check(const WalkContext& ctx, const ast::Token& token, std::string_view label) {
    return ok(check_token_span(document_, ctx.base, ctx.local, token, label));
  }
  // The walk passes the places where a line of this pass's output begins in document order:
  // a planned break, an element that begins its line, a value laid out on several lines, the
  // end of a start tag (laid out by its wrap group on one line, or with its delimiter on a
  // line of its own at the element's indentation), the end of a formatted expression tag.
  void line_begins(uint32_t position, uint32_t indent) {
    if (!line_.known || position >= line_.position) line_ = LineStart{position, indent, true};
  }
  // The indentation this pass lays out the line holding `position` at: that of the last line
  // start the walk passed, unless the text's own line break after it survives; text kept as
  // written keeps its lines. Never read from where earlier tags of the line happen to stand in
  // the pass's input, so one pass settles every tag of a line.
  uint32_t line_indentation(uint32_t position) const {
    if (line_.known && line_.position <= position && line_.position >= columns_.line_start(position))
      return line_.indent;
    return columns_.line_indentation(position);
  }
  void breaks_before(const BodyPlan& plan, size_t& next, uint32_t position) {
    for (; next < plan.breaks_end && model_.line_breaks[next].end <= position; ++next)
      line_begins(model_.line_breaks[next].end, model_.line_breaks[next].width);
  }
  uint32_t column_or(uint32_t position, uint32_t fallback) const {
    auto c = columns_.column(position);
    return c ? *c : fallback;
  }
  // The protected ranges recorded so far; the walk only appends to the model's list.
  const ProtectedIndex& protected_ranges() {
    protected_.catch_up(model_.protected_ranges);
    return protected_;
  }
  [[gnu::noinline]] bool plan_body(const WalkContext& ctx, const ParentInfo& parent,
                                   const ast::List<ast::TemplateElement>& elements, ByteRange range,
                                   bool enabled, BodyPlan& plan);
  [[gnu::noinline]] bool expression(const WalkContext& ctx, const ast::Expr& expr, const ParentInfo* opened);
  bool node(const WalkContext& ctx, const ast::Node& node, uint32_t indent, bool starts_line, bool enabled,
            bool layout, FlowContext flow);
  [[gnu::noinline]] bool start_tag(const WalkContext& ctx, const ast::Node& node, uint32_t indent,
                                   bool enabled, std::vector<bool>& attribute_enabled);
  [[gnu::noinline]] bool open_body(const WalkContext& ctx, const ast::Node::WithBody& node, uint32_t indent,
                                   bool& verbatim);
  [[gnu::noinline]] bool close_body(const WalkContext& ctx, const ast::HtmlEndTag& end_tag, bool state) {
    return ok(protect_end_tag_ranges(end_tag, ctx.base, state, model_.protected_ranges));
  }
  bool nested_template(const WalkContext& ctx, const ast::HtmlAttr& attr, uint32_t indent, bool enabled);
  [[gnu::noinline]] std::unique_ptr<ast::Template> parse_nested(std::string_view text);

  std::string_view document_;
  std::string_view newline_;
  LineColumns columns_;
  ProtectedIndex protected_;
  SourceModel& model_;
  PythonFormatCache& cache_;
  support::DepthCounter depth_{kMaxFormatterDepth};
  LineStart line_;
};

bool Walker::body(const WalkContext& ctx, const ParentInfo& parent,
                  const ast::List<ast::TemplateElement>& elements, ByteRange range, bool enabled,
                  bool& final_state) {
  support::DepthGuard guard(depth_);
  if (!guard.ok()) return failed(nesting_too_deep_error());
  auto plan = std::make_unique<BodyPlan>();
  if (!plan_body(ctx, parent, elements, range, enabled, *plan)) return false;
  const bool root = !parent.name;
  size_t next_break = plan->breaks_begin;
  for (size_t i = 0; i < elements.size(); ++i) {
    const ast::TemplateElement& e = elements[i];
    breaks_before(*plan, next_break, element_span(e).start + ctx.base);
    if (const auto* text = std::get_if<ast::Text>(&e.value)) {
      if (!check(ctx, text->token, "text")) return false;
    } else if (const auto* expr = ast::expr_if(e)) {
      // An expression that opens an element's body is measured from the element's column.
      if (!expression(ctx, *expr, i == 0 && !root ? &parent : nullptr)) return false;
    } else if (!node(ctx, ast::as_node(e), plan->indents[i], plan->starts_line[i], plan->enabled[i],
                     plan->layout[i], plan->flows[i])) {
      return false;
    }
  }
  breaks_before(*plan, next_break, UINT32_MAX);
  final_state = plan->final_state;
  return true;
}

bool Walker::plan_body(const WalkContext& ctx, const ParentInfo& parent,
                       const ast::List<ast::TemplateElement>& elements, ByteRange range, bool enabled,
                       BodyPlan& plan) {
  const std::string_view local = ctx.local;
  if (!is_valid_span(local, range.start, range.end) || range.end > local.size())
    return failed(internal("template body span is not valid UTF-8 source", moved(range, ctx.base)));
  for (const ast::TemplateElement& e : elements) {
    const ByteRange span = element_span(e);
    if (!is_valid_span(local, span.start, span.end) || span.end > local.size())
      return failed(internal("template element span is not valid UTF-8 source", moved(span, ctx.base)));
  }

  const BodyScope scope{local, ctx.base, range, &elements, ctx.comments};
  auto suppression = suppress_body(scope, enabled, model_.protected_ranges);
  if (!ok(suppression)) return false;
  if (!ok(associate_gap_comments(model_, scope, suppression->gap_comments))) return false;
  const std::vector<BodyItemLayout> layouts = classify_body_layout(elements, parent.name, parent.flow);

  std::vector<BodyItem> items;
  items.reserve(elements.size() + suppression->gap_comments.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    if (is_blank_text(elements[i])) continue;
    const ByteRange span = moved(element_span(elements[i]), ctx.base);
    items.push_back(BodyItem{i, span.start, span.end, layouts[i].leading, layouts[i].trailing});
  }
  for (const ast::Comment* c : suppression->gap_comments) {
    const ByteRange span = moved(token_range(c->token), ctx.base);
    items.push_back(BodyItem{SIZE_MAX, span.start, span.end});
  }
  std::stable_sort(items.begin(), items.end(), [](const BodyItem& a, const BodyItem& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  const ByteRange body = moved(range, ctx.base);
  uint32_t previous_end = body.start;
  for (const BodyItem& item : items) {
    if (item.start < previous_end || item.end > body.end)
      return failed(internal("body items overlap or lie outside their body", ByteRange{item.start, item.end}));
    if (!is_valid_span(document_, item.start, item.end))
      return failed(internal("body item is not valid UTF-8 source", ByteRange{item.start, item.end}));
    previous_end = item.end;
  }

  // Indentation.
  const bool root = !parent.name;
  const BodyClass mode = root ? BodyClass::Document : element_body_class(*parent.name);
  const uint32_t base_indent =
      ctx.indent ? *ctx.indent : (root && !items.empty() ? column_or(items.front().start, 0) : 0);
  const uint32_t child_indent = root ? base_indent : parent.indent + 2;
  const uint32_t closing_indent = root ? ctx.closing_indent.value_or(base_indent) : parent.indent;
  // Lines at this depth reach the width already: a break would only lengthen the text (one
  // before each of n items at column c writes c * n blanks), so the body keeps its gaps,
  // its end tag's included, as written.
  const bool deep = reaches_width(child_indent);

  // Line-break eligibility.
  bool eligible = ctx.layout_tags && !deep;
  for (size_t i = 0; eligible && i < elements.size(); ++i) {
    const BodyItemLayout& l = layouts[i];
    if (l.leading == LayoutClass::Transparent) continue;
    if (l.leading == LayoutClass::Inline || l.trailing == LayoutClass::Inline) eligible = false;
    if (l.is_control_tag && (l.leading != LayoutClass::Block || l.trailing != LayoutClass::Block))
      eligible = false;
  }
  bool all_protected = true;
  for (const BodyItem& item : items)
    if (item.element != SIZE_MAX && !protected_ranges().contains(item.start, item.end)) {
      all_protected = false;
      break;
    }
  const bool breaks_between = !all_protected;
  if (all_protected && (protected_ranges().touches(body.start, body.start) ||
                        protected_ranges().touches(body.end, body.end)))
    eligible = false;

  // Gaps.
  const size_t n = items.size();
  std::vector<std::optional<LayoutClass>> previous(n + 1), next(n + 1);
  for (size_t k = 1; k <= n; ++k) {
    const BodyItem& it = items[k - 1];
    previous[k] = it.leading != LayoutClass::Transparent && it.trailing != LayoutClass::Transparent
                      ? std::optional<LayoutClass>(it.trailing)
                      : previous[k - 1];
  }
  for (size_t k = n; k-- > 0;)
    next[k] = items[k].leading != LayoutClass::Transparent ? std::optional<LayoutClass>(items[k].leading)
                                                           : next[k + 1];
  std::vector<uint8_t> classes(n + 1);
  plan.breaks_begin = model_.line_breaks.size();
  for (size_t k = 0; k <= n; ++k) {
    const uint32_t start = k == 0 ? body.start : items[k - 1].end;
    const uint32_t end = k < n ? items[k].start : body.end;
    if (!is_valid_span(document_, start, end))
      return failed(internal("structural body gap is not valid UTF-8 source", ByteRange{start, end}));
    if (!is_html_blank(document_.substr(start, end - start)))
      return failed(internal("body gap contains non-whitespace source", ByteRange{start, end}));
    classes[k] = gap_class(mode, previous[k], next[k], start == end);
    if (classes[k] == 2 && eligible && (breaks_between || k == 0 || k == n))
      model_.line_breaks.push_back(LineBreak{start, end, k == n ? closing_indent : child_indent});
  }
  plan.breaks_end = model_.line_breaks.size();

  // Element indentation: the planned one where a line break puts the element, else its
  // column when it begins its line as written. An element in the middle of a line takes its
  // line's indentation when the walk reaches it (`Walker::node`).
  const bool nested_root = root && ctx.indent.has_value();
  plan.indents.resize(elements.size());
  plan.starts_line.resize(elements.size());
  plan.layout.resize(elements.size());
  plan.flows.resize(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    plan.flows[i] = layouts[i].body_flow;
    const uint32_t start = element_span(elements[i]).start + ctx.base;
    const auto column = columns_.column(start);
    plan.indents[i] = column ? *column : child_indent;
    plan.starts_line[i] = column && *column == columns_.line_indentation(start);
    const BodyItemLayout& l = layouts[i];
    plan.layout[i] =
        !(l.is_control_tag && (l.leading != LayoutClass::Block || l.trailing != LayoutClass::Block));
  }
  for (size_t k = 0; k < n; ++k) {
    if (items[k].element == SIZE_MAX) continue;
    const bool planned = k == 0 ? eligible && classes[0] == 2
                                : eligible && classes[k] == 2 && breaks_between;
    if (nested_root || planned) {
      plan.indents[items[k].element] = child_indent;
      plan.starts_line[items[k].element] = true;
    }
  }
  plan.enabled = std::move(suppression->element_enabled);
  plan.final_state = suppression->final_state;
  return true;
}

bool Walker::expression(const WalkContext& ctx, const ast::Expr& expr, const ParentInfo* opened) {
  if (!check(ctx, expr.token, "expression") || !check(ctx, expr.value, "expression value")) return false;
  if (!ctx.format_python) return true;
  const ByteRange span = moved(token_range(expr.token), ctx.base);
  if (span.start < span.end && protected_ranges().touches(span.start, span.end)) return true;
  if (cache_.has_pragma(expr.value.content)) return true;
  // A block form stands at the indentation of the line that holds the tag, not at the tag's
  // column, so that tags sharing a line do not push each other rightwards.
  const uint32_t line_indent = line_indentation(span.start);
  const uint32_t indent = opened && opened->starts_line ? opened->indent : line_indent;
  uint32_t width = kUnboundedWidth;
  if (breaks_for_width(indent)) {
    uint32_t col = opened ? opened->indent : 0;
    if (!opened) {
      auto c = columns_.column(span.start);
      if (!ok(c)) return false;
      col = *c;
    }
    auto rest = columns_.suffix(span.end);
    if (!ok(rest)) return false;
    width = line_room(static_cast<int64_t>(col) + rest->width + 6);
  }
  auto formatted = cache_.format(expr.value.content, width, newline_);
  if (!formatted) return failed(placed(std::move(formatted).error(), moved(token_range(expr.value), ctx.base).start));
  if (formatted->has_multiline_string) return true;
  const bool block = has_line_break(expr.token.content) || has_line_break(formatted->text);
  // A block form puts each line at the indentation + 2, past the width there: as written.
  if (block && reaches_width(indent)) return true;
  model_.replacements.push_back(Replacement{
      {span.start, span.end},
      layout_expression_tag(formatted->text, indent, newline_, has_line_break(expr.token.content))});
  line_begins(span.end, block ? indent : line_indent);
  return true;
}

bool Walker::node(const WalkContext& ctx, const ast::Node& node, uint32_t indent, bool starts_line, bool enabled,
                  bool layout, FlowContext flow) {
  const ast::HtmlStartTag& tag = node.start_tag();
  // An element in the middle of a line is laid out from the indentation of the line that
  // holds its start tag, not from its column: its members, values and nested templates, its
  // body and its end tag. Tags sharing a line then do not push each other rightwards.
  const ByteRange tag_doc = moved(token_range(tag.token), ctx.base);
  if (starts_line)
    line_begins(tag_doc.start, indent);
  else
    indent = line_indentation(tag_doc.start);
  std::vector<bool> attribute_enabled;
  if (!start_tag(ctx, node, indent, enabled, attribute_enabled)) return false;
  for (size_t i = 0; i < tag.attrs.size(); ++i) {
    const ast::HtmlAttr& attr = tag.attrs[i];
    if (attr.kind != ast::HtmlAttrKind::Template || !attr.inner_value) continue;
    if (!nested_template(ctx, attr, indent, attribute_enabled[i])) return false;
  }
  // A wrap group ends its tag on the element's line or on a line of its own at the element's
  // indentation. Without one, lines begun inside the tag (its nested templates, values laid
  // out on several lines) end with it too: the rest of the line is the element's.
  if (ctx.layout_tags || (line_.known && line_.position > tag_doc.start)) line_begins(tag_doc.end, indent);
  const auto* with_body = std::get_if<ast::Node::WithBody>(&node.value);
  if (!with_body) return true;
  bool verbatim = false;
  if (!open_body(ctx, *with_body, indent, verbatim)) return false;
  const WalkContext inner{std::nullopt, std::nullopt, ctx.local, ctx.comments, ctx.base,
                          ctx.layout_tags && layout && !verbatim, ctx.format_python && !verbatim};
  bool state = enabled;
  const ByteRange body_local{token_range(tag.token).end, token_range(with_body->end_tag.token).start};
  if (!body(inner, ParentInfo{tag.name.content, indent, starts_line, flow}, with_body->body->elements, body_local,
            enabled, state))
    return false;
  return close_body(ctx, with_body->end_tag, state);
}

bool Walker::start_tag(const WalkContext& ctx, const ast::Node& node, uint32_t indent, bool enabled,
                       std::vector<bool>& attribute_enabled) {
  const ast::HtmlStartTag& tag = node.start_tag();
  const auto* with_body = std::get_if<ast::Node::WithBody>(&node.value);
  if (!check(ctx, tag.token, "start tag") || !check(ctx, tag.name, "start tag name")) return false;
  const std::string_view delimiter = tag.is_self_closing ? "/>" : ">";
  const ByteRange tag_local = token_range(tag.token);
  if (tag_local.end < delimiter.size())
    return failed(internal("start tag is shorter than its delimiter", moved(tag_local, ctx.base)));
  const uint32_t delimiter_start = tag_local.end - static_cast<uint32_t>(delimiter.size());
  if (!is_char_boundary(ctx.local, delimiter_start) ||
      ctx.local.substr(delimiter_start, delimiter.size()) != delimiter)
    return failed(internal("start tag delimiter does not match its parser flag",
                           moved(ByteRange{delimiter_start, tag_local.end}, ctx.base)));

  WrapGroup group;
  group.members.reserve(tag.attrs.size() + tag.comments.size());
  for (const ast::HtmlAttr& attr : tag.attrs) {
    if (!check(ctx, attr.token, "attribute") || !check(ctx, attr.key, "attribute key")) return false;
    if (attr.value && !check(ctx, *attr.value, "attribute value")) return false;
    if (attr.inner_value && !check(ctx, *attr.inner_value, "attribute inner value")) return false;
    GroupMember m;
    m.tag = attr.value ? GroupMember::Tag::AttributeWithValue : GroupMember::Tag::Attribute;
    m.span = moved(token_range(attr.token), ctx.base);
    m.key = moved(token_range(attr.key), ctx.base);
    if (attr.value) m.value = moved(token_range(*attr.value), ctx.base);
    group.members.push_back(m);
  }
  for (const ast::Comment* c : start_tag_comments(tag)) {
    if (!check(ctx, c->token, "start tag comment")) return false;
    GroupMember m;
    m.tag = GroupMember::Tag::Comment;
    m.span = moved(token_range(c->token), ctx.base);
    group.members.push_back(m);
  }
  std::stable_sort(group.members.begin(), group.members.end(),
                   [](const GroupMember& a, const GroupMember& b) { return a.span.start < b.span.start; });
  std::vector<ByteRange> spans;
  spans.reserve(group.members.size());
  for (const GroupMember& m : group.members) spans.push_back(m.span);
  const ByteRange tag_doc = moved(tag_local, ctx.base);
  const ByteRange name_doc = moved(token_range(tag.name), ctx.base);
  if (!ok(check_start_tag_items(document_, tag_doc, name_doc,
                                moved(ByteRange{delimiter_start, tag_local.end}, ctx.base), spans)))
    return false;

  auto tag_suppression = suppress_start_tag(tag, ctx.base, delimiter_start, enabled, model_.protected_ranges);
  if (!ok(tag_suppression)) return false;
  attribute_enabled = std::move(tag_suppression->attribute_enabled);
  if (!ok(associate_start_tag_comments(model_, ctx.local, ctx.base, tag))) return false;
  if (!ok(associate_attribute_comments(model_, ctx.base, tag))) return false;

  if (ctx.layout_tags) {
    if (with_body && tag_local.end == token_range(with_body->end_tag.token).start)
      group.closing = moved(ByteRange{tag_local.end, token_range(with_body->end_tag.token).end}, ctx.base);
    group.tag_start = tag_doc.start;
    group.tag_end = tag_doc.end;
    group.name_start = name_doc.start;
    group.name_end = name_doc.end;
    group.delimiter_start = delimiter_start + ctx.base;
    group.delimiter_end = tag_doc.end;
    group.indent = indent;
    model_.groups.push_back(std::move(group));
  }

  if (ctx.format_python) {
    auto edits = format_attribute_values(document_, ctx.base, tag, indent, newline_, protected_ranges(), cache_);
    if (!ok(edits)) return false;
    for (ValueEdit& e : *edits) {
      if (has_line_break(e.text)) line_begins(e.end, indent + 2);
      model_.replacements.push_back(Replacement{{e.start, e.end}, std::move(e.text)});
    }
  }
  return true;
}

bool Walker::open_body(const WalkContext& ctx, const ast::Node::WithBody& node, uint32_t indent, bool& verbatim) {
  const ast::HtmlStartTag& tag = node.start_tag;
  const ast::HtmlEndTag& end_tag = node.end_tag;
  if (!check(ctx, end_tag.token, "end tag") || !check(ctx, end_tag.name, "end tag name")) return false;
  if (!ok(register_end_tag_comments(model_, end_tag, ctx.base))) return false;
  const ByteRange body_doc =
      moved(ByteRange{token_range(tag.token).end, token_range(end_tag.token).start}, ctx.base);
  const EmbeddedBodyLanguage embedded = embedded_body_language(tag.name.content, tag.attrs);
  if (embedded.kind != EmbeddedRegionKind::NotEmbedded) {
    const bool has_expression = std::any_of(node.body->elements.begin(), node.body->elements.end(),
                                            [](const ast::TemplateElement& e) {
                                              return ast::is_expr(e);
                                            });
    model_.embedded.push_back(
        EmbeddedRegion{body_doc.start, body_doc.end, indent, embedded.language, embedded.kind, has_expression});
  }
  verbatim = element_body_class(tag.name.content) == BodyClass::Preserved;
  if (verbatim) {
    auto text = verbatim_body_text(document_, body_doc);
    if (!ok(text)) return false;
    model_.verbatim.emplace_back(*text);
  }
  return true;
}

std::unique_ptr<ast::Template> Walker::parse_nested(std::string_view text) {
  auto tree = parse_formatter_input(text);
  if (!tree) {
    failed(nested_template_error(tree.error()));
    return nullptr;
  }
  return std::make_unique<ast::Template>(std::move(*tree));
}

bool Walker::nested_template(const WalkContext& ctx, const ast::HtmlAttr& attr, uint32_t indent, bool enabled) {
  const TemplateFragment fragment = template_fragment(attr.inner_value->content);
  std::unique_ptr<ast::Template> tree = parse_nested(fragment.inner);
  if (!tree) return false;
  auto comments = std::make_unique<TemplateCommentIndex>(tree->comments);
  const WalkContext nested{fragment.is_fragment ? indent + 4 : indent + 2,
                           fragment.is_fragment ? std::optional<uint32_t>(indent + 2) : std::nullopt,
                           fragment.inner,
                           comments.get(),
                           ctx.base + static_cast<uint32_t>(attr.inner_value->start_index()) + fragment.offset,
                           ctx.layout_tags,
                           ctx.format_python};
  bool state = enabled;
  return body(nested, ParentInfo{}, tree->elements, ByteRange{0, static_cast<uint32_t>(fragment.inner.size())},
              enabled, state);
}

}  // namespace

template_parser::parser::ParseResult<ast::Template> parse_formatter_input(std::string_view text) {
  // Language byte 5: none given, so expressions are read as Python.
  return template_parser::parser::parse_template_source(text, std::nullopt, nullptr);
}

FormatResult<SourceModel> build_source_model(std::string_view text, const ast::Template& tree) {
  PythonFormatCache cache;
  return build_source_model(text, tree, cache);
}

FormatResult<SourceModel> build_source_model(std::string_view text, const ast::Template& tree,
                                             PythonFormatCache& cache) {
  auto model = start_source_model(text, tree);
  if (!model) return model;
  const TemplateCommentIndex comments(tree.comments);
  Walker walker(text, *model, cache);
  const WalkContext ctx{std::nullopt, std::nullopt, text, &comments, 0, true, true};
  bool state = true;
  if (!walker.body(ctx, ParentInfo{}, tree.elements, ByteRange{0, static_cast<uint32_t>(text.size())}, true, state))
    return fail(walker.take_error());
  if (auto done = finish_source_model(*model); !done) return fail(std::move(done).error());
  return model;
}

}  // namespace velto::template_formatter
