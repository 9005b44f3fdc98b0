/*
 * Runs the suppression state machines for template bodies and start tags and records where each
 * comment belongs. Each state machine merges its elements or attributes with its comments into one
 * position-sorted list. It walks that list with an enabled flag and a cursor at the furthest end
 * seen, and while disabled it appends local ranges shifted by base to the protected list.
 * place_comment turns a comment and its sorted neighbour spans into a trailing, leading or
 * dangling placement. The association functions write that result onto the model's registry entry,
 * found by document span and kind.
 */
#include "template_formatter/suppression.hpp"

#include <algorithm>
#include <iterator>
#include <variant>

#include "template_formatter/positions.hpp"
#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

// Equality for std::unique: two comment objects with the same token start and end count as one,
// whatever their text.
bool same_span(const ast::Comment* a, const ast::Comment* b) {
  return a->token.start_index() == b->token.start_index() && a->token.end_index() == b->token.end_index();
}

// Sorted by start, then end, each span once.
void sort_unique(std::vector<const ast::Comment*>& comments) {
  // Stable, so of several comments with one span, std::unique keeps the first in input order.
  std::stable_sort(comments.begin(), comments.end(), [](const ast::Comment* a, const ast::Comment* b) {
    return a->token.start_index() != b->token.start_index() ? a->token.start_index() < b->token.start_index()
                                                        : a->token.end_index() < b->token.end_index();
  });
  comments.erase(std::unique(comments.begin(), comments.end(), same_span), comments.end());
}

// start and end are local; base moves both, e.g. base 100 with start 10 and end 7 gives [110,110).
void protect(std::vector<ProtectedRange>& ranges, uint32_t base, uint32_t start, uint32_t end,
             bool open_end = false) {
  // Entries are disjoint once the walk has checked them; a stray overlap yields an empty
  // range rather than an inverted one.
  ranges.push_back(ProtectedRange{start + base, std::max(start, end) + base, open_end});
}

// Only Text can count as blank; expressions and nodes never do.
bool is_blank_text(const ast::TemplateElement& element) {
  const auto* text = std::get_if<ast::Text>(&element.value);
  return text && is_html_blank(text->token.content);
}

bool is_expr_or_text(const ast::TemplateElement& element) {
  return !ast::is_node(element);
}

// The placement of a comment between its previous and next neighbours (local spans sorted by
// position): trailing the previous on its line, else leading the next across white space.
struct Neighbour {
  CommentPlacement placement;
  std::optional<ByteRange> anchor;
};

// Previous is the last neighbour ending at or before the comment's start, next the first starting
// at or after its end. E.g. neighbours [0,4) and [10,15) with comment [5,8) give previous [0,4):
// the comment trails it when the stretch from 4 to 5 holds no line break, else it leads [10,15)
// when the stretch from 8 to 10 is HTML white space.
Neighbour place_comment(std::string_view local, ByteRange comment,
                        const std::vector<ByteRange>& neighbours, CommentPlacement trailing,
                        CommentPlacement leading, CommentPlacement dangling) {
  // Neighbours are disjoint and in source order, so their ends are ordered too.
  auto first_after = std::partition_point(neighbours.begin(), neighbours.end(),
                                          [&](const ByteRange& n) { return n.end <= comment.start; });
  const ByteRange* previous = first_after == neighbours.begin() ? nullptr : &*std::prev(first_after);
  auto next_it = std::partition_point(neighbours.begin(), neighbours.end(),
                                      [&](const ByteRange& n) { return n.start < comment.end; });
  const ByteRange* next = next_it == neighbours.end() ? nullptr : &*next_it;
  // Positions are the walk's checked spans; a stray one reads as an empty stretch rather
  // than past the text.
  auto between = [&](uint32_t start, uint32_t end) {
    return start <= end && end <= local.size() ? local.substr(start, end - start) : std::string_view();
  };
  // Trailing is tried first, so a comment sharing a line with the previous neighbour stays with it
  // even when the next one follows immediately.
  if (previous && !has_line_break(between(previous->end, comment.start)))
    return {trailing, *previous};
  if (next && is_html_blank(between(comment.end, next->start)))
    return {leading, *next};
  return {dangling, std::nullopt};
}

// Keeps a dangling comment's absent anchor absent instead of moving it.
std::optional<ByteRange> moved_anchor(std::optional<ByteRange> anchor, uint32_t base) {
  if (anchor) return moved(*anchor, base);
  return std::nullopt;
}

}  // namespace

// Only the trimmed value is compared, exactly and case-sensitively: "{#  fmt: off  #}" is Off,
// while "fmt:off" or "FMT: OFF" is None.
Directive read_directive(const ast::Comment& comment) {
  if (comment_kind_of(comment.token.content) != CommentKind::Template) return Directive::None;
  const std::string_view value = support::trim_white_space(comment.value.content);
  if (value == "fmt: off") return Directive::Off;
  if (value == "fmt: on") return Directive::On;
  if (value == "fmt: skip") return Directive::Skip;
  return Directive::None;
}

// Returns the new enabled flag; the range is computed before the checks so that both failures
// report the comment's document span.
FormatResult<bool> apply_suppression_directive(const ast::Comment& comment, uint32_t base,
                                               bool enabled) {
  const Directive d = read_directive(comment);
  const ByteRange range = moved(token_range(comment.token), base);
  if (d == Directive::Off) {
    if (!enabled)
      return fail(FormatErrorKind::Suppression,
                  "nested 'fmt: off' directives are not allowed in an inherited disabled scope",
                  range);
    return false;
  }
  if (d == Directive::On) {
    if (enabled)
      return fail(FormatErrorKind::Suppression,
                  "'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope",
                  range);
    return true;
  }
  // Skip and None keep the state; the callers here pass only Off and On.
  return enabled;
}

// Overwrites any owner, anchor and placement already on the entry. The kind is derived from the
// text the same way as in start_source_model, so the key matches the registry's.
FormatStatus associate_comment(SourceModel& model, const ast::Comment& comment, uint32_t base,
                               CommentPlacement placement, ByteRange owner,
                               std::optional<ByteRange> anchor) {
  const ByteRange span = moved(token_range(comment.token), base);
  auto it = model.comments.find(CommentKey{span.start, span.end, comment_kind_of(comment.token.content)});
  if (it == model.comments.end())
    return fail(FormatErrorKind::Verification,
                "formatter comment association did not match the parser inventory");
  it->second.owner = owner;
  it->second.anchor = anchor;
  it->second.placement = static_cast<uint8_t>(placement);
  return support::Unit{};
}

// Dropping white-space-only text makes a comment's neighbours the nearest real content. A comment
// on its own line before an element, with only blank text between them, can therefore lead that
// element.
std::vector<ByteRange> significant_elements(const ast::List<ast::TemplateElement>& elements) {
  std::vector<ByteRange> spans;
  spans.reserve(elements.size());
  for (const ast::TemplateElement& e : elements)
    if (!is_blank_text(e)) spans.push_back(element_span(e));
  return spans;
}

// Html and Python comments are left out, so gap_comments and suppress_body only ever see template
// comments.
TemplateCommentIndex::TemplateCommentIndex(std::span<const ast::Comment> comments) {
  for (const ast::Comment& c : comments)
    if (comment_kind_of(c.token.content) == CommentKind::Template) sorted_.push_back(&c);
  sort_unique(sorted_);
}

std::vector<const ast::Comment*> TemplateCommentIndex::within(ByteRange range) const {
  // Binary search for the first comment starting at or after range.start.
  auto it = std::partition_point(sorted_.begin(), sorted_.end(), [&](const ast::Comment* c) {
    return c->token.start_index() < range.start;
  });
  std::vector<const ast::Comment*> found;
  // Ends are not ordered across different starts, so a comment reaching past range.end is skipped
  // rather than ending the scan; the scan stops at the first start beyond range.end.
  for (; it != sorted_.end() && (*it)->token.start_index() <= range.end; ++it)
    if ((*it)->token.end_index() <= range.end) found.push_back(*it);
  return found;
}

// The body's comments arrive sorted and unique from the index, so the filtered result keeps that
// order.
std::vector<const ast::Comment*> gap_comments(const BodyScope& scope) {
  std::vector<ByteRange> spans;
  spans.reserve(scope.elements->size());
  for (const ast::TemplateElement& e : *scope.elements) spans.push_back(element_span(e));
  std::vector<const ast::Comment*> found;
  for (const ast::Comment* c : scope.comments->within(scope.body)) {
    const size_t start = c->token.start_index();
    // Elements come in source order: only the last one starting at or before the comment can
    // contain it.
    auto after = std::upper_bound(spans.begin(), spans.end(), start,
                                  [](size_t pos, const ByteRange& s) { return pos < s.start; });
    // E.g. elements [0,10) and [12,20): a comment at [10,12) finds [0,10) as the candidate, which
    // ends before 12, so it is a gap comment; one at [3,6) lies inside [0,10) and is dropped.
    if (after != spans.begin() && std::prev(after)->end >= c->token.end_index()) continue;
    found.push_back(c);
  }
  return found;
}

FormatResult<BodySuppression> suppress_body(const BodyScope& scope, bool enabled,
                                            std::vector<ProtectedRange>& protected_ranges) {
  BodySuppression result;
  result.gap_comments = gap_comments(scope);
  const auto& elements = *scope.elements;
  // Every element starts with the entering state; the walk overwrites each one with the state in
  // force when it is reached.
  result.element_enabled.assign(elements.size(), enabled);

  struct Entry {
    ByteRange span;
    size_t element;                // index, or SIZE_MAX for a gap comment
    const ast::Comment* comment;
  };
  std::vector<Entry> entries;
  entries.reserve(elements.size() + result.gap_comments.size());
  for (size_t i = 0; i < elements.size(); ++i)
    entries.push_back(Entry{element_span(elements[i]), i, nullptr});
  for (const ast::Comment* c : result.gap_comments)
    entries.push_back(Entry{token_range(c->token), SIZE_MAX, c});
  // Sorting by start, then end, interleaves elements and gap comments in source order for the
  // walk.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.span.start != b.span.start ? a.span.start < b.span.start : a.span.end < b.span.end;
  });

  bool state = enabled;
  // The cursor marks the furthest end seen. While disabled, each stretch from it to the next entry
  // is protected, so the white space between entries is covered as well.
  uint32_t cursor = scope.body.start;
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& entry = entries[k];
    if (!state) protect(protected_ranges, scope.base, cursor, entry.span.start);
    // std::max keeps the cursor from moving back when an entry ends inside an earlier one.
    cursor = std::max(cursor, entry.span.end);
    if (!entry.comment) {
      result.element_enabled[entry.element] = state;
      // Expressions and text have no scope of their own, so a disabled state protects them here.
      if (!state && is_expr_or_text(elements[entry.element]))
        protect(protected_ranges, scope.base, entry.span.start, entry.span.end);
      continue;
    }
    const Directive d = read_directive(*entry.comment);
    // A directive comment's own span is never added here; only the stretches around it are, while
    // disabled.
    if (d == Directive::Off || d == Directive::On) {
      auto next = apply_suppression_directive(*entry.comment, scope.base, state);
      if (!next) return fail(std::move(next).error());
      state = *next;
    } else if (d == Directive::Skip) {
      const Entry* target = nullptr;
      // The target search runs in either state. Entries overlapping the skip comment are passed
      // over, and e.comment is tested first, so a gap comment's SIZE_MAX index never reaches
      // elements.
      for (size_t t = k + 1; t < entries.size(); ++t) {
        const Entry& e = entries[t];
        if (e.comment || e.span.start < entry.span.end || is_blank_text(elements[e.element])) continue;
        target = &e;
        break;
      }
      if (!target)
        return fail(FormatErrorKind::Suppression,
                    "'fmt: skip' must be followed by a node, expression, or rendered text",
                    moved(entry.span, scope.base));
      protect(protected_ranges, scope.base, target->span.start, target->span.end, true);
    } else if (!state) {
      protect(protected_ranges, scope.base, entry.span.start, entry.span.end);
    }
  }
  // Closes a body left disabled with the stretch from the last entry to the body's end.
  if (!state) protect(protected_ranges, scope.base, cursor, scope.body.end);
  result.final_state = state;
  return result;
}

FormatStatus associate_gap_comments(SourceModel& model, const BodyScope& scope,
                                    const std::vector<const ast::Comment*>& comments) {
  const std::vector<ByteRange> neighbours = significant_elements(*scope.elements);
  const ByteRange owner = moved(scope.body, scope.base);
  for (const ast::Comment* c : comments) {
    const Neighbour n = place_comment(scope.local, token_range(c->token), neighbours,
                                      CommentPlacement::Trailing, CommentPlacement::Leading,
                                      CommentPlacement::Dangling);
    if (auto done = associate_comment(model, *c, scope.base, n.placement, owner,
                                      moved_anchor(n.anchor, scope.base));
        !done)
      return done;
  }
  return support::Unit{};
}

std::vector<const ast::Comment*> start_tag_comments(const ast::HtmlStartTag& tag) {
  std::vector<const ast::Comment*> comments;
  comments.reserve(tag.comments.size());
  for (const ast::Comment& c : tag.comments) comments.push_back(&c);
  sort_unique(comments);
  return comments;
}

FormatResult<StartTagSuppression> suppress_start_tag(const ast::HtmlStartTag& tag, uint32_t base,
                                                     uint32_t delimiter_start, bool enabled,
                                                     std::vector<ProtectedRange>& protected_ranges) {
  StartTagSuppression result;
  // Each attribute starts with the entering state; the walk overwrites it.
  result.attribute_enabled.assign(tag.attrs.size(), enabled);
  const std::vector<const ast::Comment*> comments = start_tag_comments(tag);

  struct Entry {
    ByteRange span;
    size_t attribute;  // index, or SIZE_MAX for a comment
    const ast::Comment* comment;
  };
  std::vector<Entry> entries;
  entries.reserve(tag.attrs.size() + comments.size());
  for (size_t i = 0; i < tag.attrs.size(); ++i)
    entries.push_back(Entry{token_range(tag.attrs[i].token), i, nullptr});
  for (const ast::Comment* c : comments) entries.push_back(Entry{token_range(c->token), SIZE_MAX, c});
  // Sorted by start only. The sort is stable, so on equal starts the attributes, pushed first,
  // stay before the comments.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.span.start < b.span.start; });

  bool state = enabled;
  // Starting at the name's end protects the stretch between the name and the first entry when the
  // tag enters disabled; the name itself is never protected here.
  uint32_t cursor = token_range(tag.name).end;
  for (size_t k = 0; k < entries.size(); ++k) {
    const Entry& entry = entries[k];
    if (!entry.comment) {
      result.attribute_enabled[entry.attribute] = state;
      if (!state) {
        protect(protected_ranges, base, cursor, entry.span.start);
        const ast::HtmlAttr& attr = tag.attrs[entry.attribute];
        // Only the surroundings of the nested template are protected. E.g. an inner value at 20
        // with fragment offset 2 and 5 inner bytes gives nested [22,27), which protects
        // [span.start,22) and [27,span.end).
        if (attr.kind == ast::HtmlAttrKind::Template && attr.inner_value) {
          const TemplateFragment nested = template_fragment(attr.inner_value->content);
          const auto nested_start = static_cast<uint32_t>(attr.inner_value->start_index()) + nested.offset;
          const auto nested_end = nested_start + static_cast<uint32_t>(nested.inner.size());
          protect(protected_ranges, base, entry.span.start, nested_start);
          protect(protected_ranges, base, nested_end, entry.span.end);
        } else {
          protect(protected_ranges, base, entry.span.start, entry.span.end);
        }
      }
      cursor = std::max(cursor, entry.span.end);
      continue;
    }
    if (!state) protect(protected_ranges, base, cursor, entry.span.start);
    cursor = std::max(cursor, entry.span.end);
    const Directive d = read_directive(*entry.comment);
    if (d == Directive::Off || d == Directive::On) {
      auto next = apply_suppression_directive(*entry.comment, base, state);
      if (!next) return fail(std::move(next).error());
      state = *next;
    } else if (d == Directive::Skip) {
      // Any later attribute is the target, whatever the state; comments in between are passed
      // over.
      auto target = std::find_if(entries.begin() + static_cast<std::ptrdiff_t>(k) + 1, entries.end(),
                                 [](const Entry& e) { return e.comment == nullptr; });
      if (target == entries.end())
        return fail(FormatErrorKind::Suppression,
                    "'fmt: skip' inside a start tag must be followed by an attribute",
                    moved(entry.span, base));
      protect(protected_ranges, base, target->span.start, target->span.end, true);
    } else if (!state) {
      protect(protected_ranges, base, entry.span.start, entry.span.end);
    }
  }
  // The tail stops at delimiter_start, so the closing > or /> is left unprotected.
  if (!state) protect(protected_ranges, base, cursor, delimiter_start);
  return result;
}

FormatStatus associate_start_tag_comments(SourceModel& model, std::string_view local,
                                          uint32_t base, const ast::HtmlStartTag& tag) {
  std::vector<ByteRange> attributes;
  attributes.reserve(tag.attrs.size());
  for (const ast::HtmlAttr& a : tag.attrs) attributes.push_back(token_range(a.token));
  // place_comment needs its neighbours in source order, so the attribute spans are sorted here by
  // start.
  std::sort(attributes.begin(), attributes.end(),
            [](const ByteRange& a, const ByteRange& b) { return a.start < b.start; });
  // Every comment of the tag shares the start tag token as owner; only placement and anchor vary.
  const ByteRange owner = moved(token_range(tag.token), base);
  for (const ast::Comment* c : start_tag_comments(tag)) {
    const Neighbour n = place_comment(local, token_range(c->token), attributes,
                                      CommentPlacement::TrailingAttribute,
                                      CommentPlacement::LeadingAttribute,
                                      CommentPlacement::DanglingInTag);
    if (auto done = associate_comment(model, *c, base, n.placement, owner, moved_anchor(n.anchor, base));
        !done)
      return done;
  }
  return support::Unit{};
}

FormatStatus associate_attribute_comments(SourceModel& model, uint32_t base,
                                          const ast::HtmlStartTag& tag) {
  for (const ast::HtmlAttr& attr : tag.attrs) {
    const ByteRange span = moved(token_range(attr.token), base);
    for (const ast::Comment& c : attr.comments) {
      // Html and Python comments inside attributes stay unplaced, and finish_source_model does not
      // count them.
      if (comment_kind_of(c.token.content) != CommentKind::Template) continue;
      const ByteRange token = moved(token_range(c.token), base);
      // The kind is fixed to Template because of the filter above, and the key uses document
      // positions, as the registry does.
      auto it = model.comments.find(CommentKey{token.start, token.end, CommentKind::Template});
      if (it == model.comments.end())
        return fail(FormatErrorKind::Verification,
                    "formatter attribute comment did not match the parser inventory");
      if (it->second.placement != 0) continue;
      it->second.owner = span;
      it->second.anchor = span;
      it->second.placement = static_cast<uint8_t>(CommentPlacement::InAttribute);
    }
  }
  return support::Unit{};
}

}  // namespace velto::template_formatter
