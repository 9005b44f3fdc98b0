/*
 * Handles comments inside an end tag. register_end_tag_comments ties each comment to the tag for
 * placement. protect_end_tag_ranges walks the comments in source order, flips the enabled state at
 * fmt on/off directives, and records the stretches that fall while disabled. Token positions are
 * shifted by `base` before they are stored.
 */
#include "template_formatter/end_tags.hpp"

#include <algorithm>

#include "template_formatter/positions.hpp"
#include "template_formatter/suppression.hpp"

namespace velto::template_formatter {

FormatStatus register_end_tag_comments(SourceModel& model, const ast::HtmlEndTag& end_tag,
                                       uint32_t base) {
  const ByteRange owner = moved(token_range(end_tag.token), base);
  const ByteRange name = moved(token_range(end_tag.name), base);
  for (const ast::Comment& c : end_tag.comments)
    if (auto done = associate_comment(model, c, base, CommentPlacement::EndTag, owner, name); !done)
      return done;
  return support::Unit{};
}

FormatStatus protect_end_tag_ranges(const ast::HtmlEndTag& end_tag, uint32_t base, bool enabled,
                                    std::vector<ProtectedRange>& protected_ranges) {
  const ByteRange tag = token_range(end_tag.token);
  const uint32_t name_end = token_range(end_tag.name).end;
  // This is the last byte of the tag, its `>`, unless that lies before the end of the name; an
  // empty tag range gives its end.
  const uint32_t close = std::max(name_end, tag.end > tag.start ? tag.end - 1 : tag.end);
  auto protect = [&](uint32_t start, uint32_t end) {
    // A reversed stretch shrinks to empty at `start`: 10 and 8 give [10, 10), plus base.
    protected_ranges.push_back(ProtectedRange{start + base, std::max(start, end) + base, false});
  };
  bool state = enabled;
  uint32_t previous = name_end;
  std::vector<const ast::Comment*> comments;
  comments.reserve(end_tag.comments.size());
  for (const ast::Comment& c : end_tag.comments) comments.push_back(&c);
  // Comments are sorted by start so that the gaps between them are measured in source order.
  std::stable_sort(comments.begin(), comments.end(), [](const ast::Comment* a, const ast::Comment* b) {
    return a->token.start_index() < b->token.start_index();
  });
  for (const ast::Comment* c : comments) {
    const ByteRange span = token_range(c->token);
    if (!state) protect(previous, span.start);
    const Directive d = read_directive(*c);
    if (d == Directive::Off || d == Directive::On) {
      // A directive comment itself is never protected; only the gap before it is, when disabled.
      auto next = apply_suppression_directive(*c, base, state);
      if (!next) return fail(std::move(next).error());
      state = *next;
    } else if (d == Directive::Skip) {
      return fail(FormatErrorKind::Suppression,
                  "'fmt: skip' inside an end tag has no formatting target", moved(span, base));
    } else if (!state) {
      protect(span.start, span.end);
    }
    previous = std::max(previous, span.end);
  }
  if (!state) protect(previous, close);
  return support::Unit{};
}

}  // namespace velto::template_formatter
