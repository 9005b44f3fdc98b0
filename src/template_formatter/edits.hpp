#pragma once
// Source edits: a pass describes its changes as replacements of byte ranges of its input
// and applies them at the end. An edit that changes nothing is never recorded; one that
// touches a protected range is dropped while edits are collected (the directive wins) and
// is an error if it reaches validation.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "template_formatter/errors.hpp"
#include "template_formatter/source_model.hpp"

namespace velto::template_formatter {

// The range holds UTF-8 offsets into the pass's input; start == end inserts.
struct SourceEdit : ByteRange {
  std::string replacement;
  bool operator==(const SourceEdit&) const = default;
};

// An insertion at p touches a range when start <= p < end, or p == end and the range's end
// is closed; a replacement [s, e) when s < end and start < e.
bool touches_protected(const std::vector<ProtectedRange>& ranges, uint32_t start, uint32_t end);

// Protected ranges joined into ordered runs where they overlap or meet, as the source model
// merges them, so that a lookup costs O(log n) however many ranges a long template has.
// Joining keeps every answer of touches_protected: a run's end is open only when every range
// ending there is. Built from a list (implicitly, for a caller that asks a few questions),
// or kept up to date with a list that only grows.
class ProtectedIndex {
 public:
  ProtectedIndex() = default;
  ProtectedIndex(const std::vector<ProtectedRange>& ranges) { catch_up(ranges); }  // NOLINT: implicit

  // Adds the ranges appended to `ranges` since the last call; `ranges` only grows.
  void catch_up(const std::vector<ProtectedRange>& ranges);
  bool empty() const { return runs_.empty(); }
  // As touches_protected over the ranges added.
  bool touches(uint32_t start, uint32_t end) const;
  // Whether a run has start < run end and run start < end. For a non-empty span this is
  // `touches`; an empty one must lie inside a run.
  bool overlaps(uint32_t start, uint32_t end) const;
  // Whether one run holds [start, end) whole.
  bool contains(uint32_t start, uint32_t end) const;

 private:
  struct Run {
    uint32_t end = 0;
    bool open_end = false;
  };
  void add(const ProtectedRange& range);

  std::map<uint32_t, Run> runs_;  // by start; a run starts after the previous one's end
  size_t added_ = 0;
};

// Appends the edit unless it replaces text by itself or touches a protected range. Fails
// with "formatter source span is not on UTF-8 boundaries" (kind Internal, range = the span)
// when end < start or a bound is off a character boundary.
FormatStatus push_source_edit(std::string_view source, const ProtectedIndex& protected_ranges,
                              std::vector<SourceEdit>& edits, uint32_t start, uint32_t end,
                              std::string replacement);

// Stable, by start, then end.
void sort_source_edits(std::vector<SourceEdit>& edits);

// Sorted edits, in order: a span off character boundaries fails with the Internal error
// above; one starting before the previous end with "formatter produced overlapping source
// edits"; one touching a protected range with "formatter edit intersects a protected
// suppression range" (both Verification, no range). Edits may meet; an empty list of
// protected ranges skips that test.
FormatStatus validate_source_edits(std::string_view source, const std::vector<SourceEdit>& edits,
                                   const ProtectedIndex& protected_ranges);

// The text of one start-tag member in a rewritten tag: key "=" value for an attribute with
// a value (white space around the equals sign dropped), unless the stretch between key and
// value touches a protected range (as an insertion at the key's end when it is empty); any
// other member as written. Spans off character boundaries fail with the Internal error.
FormatResult<std::string> render_start_tag_item(std::string_view source,
                                                const ProtectedIndex& protected_ranges,
                                                const GroupMember& item);

}  // namespace velto::template_formatter
