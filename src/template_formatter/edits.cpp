/*
 * Collects, orders and checks the byte-range replacements a formatting pass makes, and renders one
 * start-tag member. push_source_edit filters each candidate edit as it is made, sort_source_edits
 * orders the list, and validate_source_edits then rejects any edit that overlaps the previous one
 * or touches protection. ProtectedIndex keeps the protected ranges merged into a map of disjoint
 * runs keyed by start, so each question costs one map lookup. Its added_ counter records how many
 * ranges are already folded in, so catch_up must be called again after the list grows.
 */
#include "template_formatter/edits.hpp"

#include <algorithm>

#include "template_formatter/text.hpp"

namespace velto::template_formatter {

namespace {

// Wraps is_valid_span: a bad span becomes an Internal error that carries the span itself.
FormatStatus check_span(std::string_view source, uint32_t start, uint32_t end) {
  if (is_valid_span(source, start, end)) return support::Unit{};
  return fail(FormatErrorKind::Internal, "formatter source span is not on UTF-8 boundaries",
              ByteRange{start, end});
}

// Callers check the span first; a start past the end of source would make substr throw.
std::string_view slice(std::string_view source, ByteRange span) {
  return source.substr(span.start, span.end - span.start);
}

}  // namespace

bool touches_protected(const std::vector<ProtectedRange>& ranges, uint32_t start, uint32_t end) {
  for (const ProtectedRange& r : ranges) {
    // An empty span at p touches a range containing p, or one whose closed end is p: for [4, 8), p
    // = 8 touches only when open_end is false, and p = 4 always touches.
    if (start == end) {
      if ((r.start <= start && start < r.end) || (start == r.end && !r.open_end)) return true;
    } else if (start < r.end && r.start < end) {
      return true;
    }
  }
  return false;
}

void ProtectedIndex::catch_up(const std::vector<ProtectedRange>& ranges) {
  // Only the tail appended since the last call is added, so calling once per growth step costs
  // linear time overall.
  for (; added_ < ranges.size(); ++added_) add(ranges[added_]);
}

void ProtectedIndex::add(const ProtectedRange& range) {
  uint32_t start = range.start;
  Run joined{range.end, range.open_end};
  // The first run that meets the range: the one before the range's start if it reaches it.
  auto it = runs_.upper_bound(start);
  // `>=` joins a run that merely meets the new range. Example: run {2: end 5, open}, adding [5, 9)
  // closed steps back to run 2 and yields {2: end 9, closed}.
  if (it != runs_.begin() && std::prev(it)->second.end >= start) --it;
  // Absorbs every run starting at or before the joined end, including one that starts exactly
  // there.
  while (it != runs_.end() && it->first <= joined.end) {
    start = std::min(start, it->first);
    if (it->second.end > joined.end) {
      // A run reaching further takes over both the end and its openness.
      joined = it->second;
    } else if (it->second.end == joined.end) {
      // On equal ends, one closed range keeps the end closed, so an insertion there still touches.
      joined.open_end = joined.open_end && it->second.open_end;
    }
    it = runs_.erase(it);
  }
  // After erasing, `it` points just past the merged area, which is where the new run belongs.
  runs_.emplace_hint(it, start, joined);
}

// Only the last run starting at or before an insertion point, or before the end of a span,
// can reach it: earlier runs end before that one starts.
bool ProtectedIndex::touches(uint32_t start, uint32_t end) const {
  if (start != end) return overlaps(start, end);
  // The last run starting at or before the insertion point is the only candidate.
  auto it = runs_.upper_bound(start);
  if (it == runs_.begin()) return false;
  const Run& run = std::prev(it)->second;
  return start < run.end || (start == run.end && !run.open_end);
}

bool ProtectedIndex::overlaps(uint32_t start, uint32_t end) const {
  // The last run starting before `end` is the only one that can reach past `start`. Example: run
  // [4, 8) and span [8, 10) gives 8 < 8, which is false.
  auto it = runs_.lower_bound(end);
  return it != runs_.begin() && start < std::prev(it)->second.end;
}

bool ProtectedIndex::contains(uint32_t start, uint32_t end) const {
  // The last run starting at or before `start` must also reach `end`; runs never join across gaps.
  auto it = runs_.upper_bound(start);
  return it != runs_.begin() && end <= std::prev(it)->second.end;
}

FormatStatus push_source_edit(std::string_view source, const ProtectedIndex& protected_ranges,
                              std::vector<SourceEdit>& edits, uint32_t start, uint32_t end,
                              std::string replacement) {
  // Runs before the slice below so that slice never sees a bad span.
  if (auto checked = check_span(source, start, end); !checked) return checked;
  // Dropping no-op edits first lets a pass push every candidate without checking it is a change.
  if (slice(source, ByteRange{start, end}) == replacement) return support::Unit{};
  // Protected edits are silently skipped here with success, not reported.
  if (protected_ranges.touches(start, end)) return support::Unit{};
  edits.push_back(SourceEdit{{start, end}, std::move(replacement)});
  return support::Unit{};
}

void sort_source_edits(std::vector<SourceEdit>& edits) {
  std::stable_sort(edits.begin(), edits.end(), [](const SourceEdit& a, const SourceEdit& b) {
    // Ties on start put an insertion at p (end p) before a replacement starting at p. Stable
    // sorting keeps push order for identical spans.
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
}

FormatStatus validate_source_edits(std::string_view source, const std::vector<SourceEdit>& edits,
                                   const ProtectedIndex& protected_ranges) {
  uint32_t previous_end = 0;
  for (const SourceEdit& edit : edits) {
    if (auto checked = check_span(source, edit.start, edit.end); !checked) return checked;
    // Needs sorted input. Meeting edits such as [2, 5) then [5, 7) pass, and two insertions at the
    // same point also pass because p < p is false.
    if (edit.start < previous_end)
      return fail(FormatErrorKind::Verification, "formatter produced overlapping source edits");
    if (protected_ranges.touches(edit.start, edit.end))
      return fail(FormatErrorKind::Verification,
                  "formatter edit intersects a protected suppression range");
    previous_end = edit.end;
  }
  return support::Unit{};
}

FormatResult<std::string> render_start_tag_item(std::string_view source,
                                                const ProtectedIndex& protected_ranges,
                                                const GroupMember& item) {
  if (auto checked = check_span(source, item.span.start, item.span.end); !checked)
    return fail(std::move(checked).error());
  // Members other than an attribute with a value are copied byte for byte.
  if (item.tag != GroupMember::Tag::AttributeWithValue || !item.value)
    return std::string(slice(source, item.span));
  const ByteRange key = item.key;
  const ByteRange value = *item.value;
  if (auto checked = check_span(source, key.start, key.end); !checked)
    return fail(std::move(checked).error());
  if (auto checked = check_span(source, value.start, value.end); !checked)
    return fail(std::move(checked).error());
  // A value starting before the key ends means inconsistent bounds; it is reported with the
  // member's span.
  if (value.start < key.end)
    return fail(FormatErrorKind::Internal, "formatter source span is not on UTF-8 boundaries",
                item.span);
  // The gap [key.end, value.start) holds the spaces and equals sign being dropped. If it is
  // protected, the member is kept as written.
  if (protected_ranges.touches(key.end, value.start))
    return std::string(slice(source, item.span));
  // Example: key span `id` and value span `x` in `id  =  x` give `id=x`.
  std::string out(slice(source, key));
  out += '=';
  out += slice(source, value);
  return out;
}

}  // namespace velto::template_formatter
