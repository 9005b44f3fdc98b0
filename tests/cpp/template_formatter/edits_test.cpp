// Collecting, sorting and validating source edits, and rendering start-tag members.
#include <gtest/gtest.h>

#include <algorithm>

#include "helpers.hpp"
#include "template_formatter/edits.hpp"

namespace {

using namespace velto::template_formatter;
using velto::template_formatter::testing::outcome;

// An empty range list shared by the cases that need no protection; every query against it reports
// no touch and no overlap.
const std::vector<ProtectedRange> kNone;

TEST(TouchesProtected, InsertionsAndReplacements) {
  const std::vector<ProtectedRange> closed{{4, 8, false}};
  const std::vector<ProtectedRange> open{{4, 8, true}};
  const std::vector<ProtectedRange> empty_closed{{4, 4, false}};
  struct Case {
    const std::vector<ProtectedRange>* ranges;
    uint32_t start, end;
    bool touches;
  };
  // A span that only meets the closed range 4..8 from outside (0..4 or 8..10) does not touch it,
  // but any span with a byte inside does. For the empty closed range 4..4, sitting on it (4..4) or
  // covering it (3..5) touches, while starting at it (4..6) does not.
  const Case cases[] = {
      {&closed, 4, 4, true},   {&open, 4, 4, true},    // at the start of a non-empty range
      {&closed, 8, 8, true},   {&open, 8, 8, false},   // at the end: only an open end lets it pass
      {&closed, 6, 6, true},   {&closed, 3, 3, false}, {&closed, 9, 9, false},
      {&closed, 0, 4, false},  {&closed, 8, 10, false}, {&closed, 7, 9, true},
      {&closed, 0, 5, true},   {&closed, 5, 6, true},  {&closed, 0, 12, true},
      {&empty_closed, 4, 4, true},  {&empty_closed, 3, 5, true},  {&empty_closed, 4, 6, false}, {&kNone, 0, 9, false},
  };
  // The streamed span names the failing case, since the loop otherwise gives no index.
  for (const Case& c : cases)
    EXPECT_EQ(touches_protected(*c.ranges, c.start, c.end), c.touches) << c.start << ".." << c.end;
}

// The index joins ranges as the source model merges them and must answer every question
// as the list of ranges does, whatever the order the ranges arrive in.
TEST(ProtectedIndex, AnswersAsTheRangeList) {
  // A linear congruential generator with a fixed seed, so every run checks the same 200 random
  // lists; shifting by 16 uses the upper bits of the state.
  uint32_t seed = 7;
  auto next = [&](uint32_t bound) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % bound;
  };
  for (int round = 0; round < 200; ++round) {
    std::vector<ProtectedRange> ranges;
    ProtectedIndex grown;  // caught up after every few ranges, as the walk does
    const uint32_t count = next(7);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t start = next(16);
      // Starts run 0..15 and lengths 0..4, so ends stay below 20, and the queries up to 22 also
      // cover spans past every range.
      const uint32_t length = next(3) == 0 ? 0 : next(5);  // empty ranges too
      const bool open_end = next(2) == 1;
      ranges.push_back(ProtectedRange{start, start + length, open_end});
      // Catching up at random points checks that catch_up takes in only the ranges added since its
      // last call, not just a whole list at once.
      if (next(2) == 0) grown.catch_up(ranges);
    }
    grown.catch_up(ranges);
    const ProtectedIndex built(ranges);
    std::vector<ProtectedRange> merged = ranges;
    // overlaps and contains are compared with the merged list, because a span may lie inside two
    // joined ranges without lying inside either one alone.
    merge_protected_ranges(merged);
    for (uint32_t s = 0; s <= 22; ++s) {
      for (uint32_t e = s; e <= 22; ++e) {
        const bool touches = touches_protected(ranges, s, e);
        EXPECT_EQ(built.touches(s, e), touches) << round << ": " << s << ".." << e;
        EXPECT_EQ(grown.touches(s, e), touches) << round << ": " << s << ".." << e;
        // Strict comparisons: an overlap needs a shared byte, so an empty span or a range that
        // only meets the span never overlaps it.
        const bool overlaps = std::any_of(merged.begin(), merged.end(),
                                          [&](const ProtectedRange& r) { return s < r.end && r.start < e; });
        EXPECT_EQ(built.overlaps(s, e), overlaps) << round << ": " << s << ".." << e;
        // Inclusive comparisons: an empty span at either end of a range counts as contained.
        const bool contains = std::any_of(merged.begin(), merged.end(),
                                          [&](const ProtectedRange& r) { return r.start <= s && e <= r.end; });
        EXPECT_EQ(grown.contains(s, e), contains) << round << ": " << s << ".." << e;
      }
    }
    EXPECT_EQ(built.empty(), ranges.empty());
  }
}

TEST(PushSourceEdit, DropsNoOpsAndProtectedEditsRejectsBadSpans) {
  // The two bytes of "é" make offset 3 fall inside a character, and the source is 6 bytes long.
  const std::string source = "ab\xC3\xA9" "cd";  // "é" at 2..4
  const std::vector<ProtectedRange> protect{{4, 5, false}};
  std::vector<SourceEdit> edits;
  // These three calls succeed without recording anything: the replacement equals the current text,
  // the edit lies inside the protected byte, or it inserts at that range's closed end.
  EXPECT_EQ(outcome(push_source_edit(source, protect, edits, 0, 2, "ab")), "ok");  // no change
  EXPECT_EQ(outcome(push_source_edit(source, protect, edits, 4, 5, "X")), "ok");   // protected
  EXPECT_EQ(outcome(push_source_edit(source, protect, edits, 5, 5, "X")), "ok");   // closed end
  EXPECT_TRUE(edits.empty());
  EXPECT_EQ(outcome(push_source_edit(source, protect, edits, 0, 4, "x")), "ok");
  // The same insertion at 5 is recorded once no range protects it.
  EXPECT_EQ(outcome(push_source_edit(source, kNone, edits, 5, 5, "X")), "ok");
  ASSERT_EQ(edits.size(), 2u);
  EXPECT_EQ(edits[0], (SourceEdit{{0, 4}, "x"}));
  EXPECT_EQ(edits[1], (SourceEdit{{5, 5}, "X"}));
  // 3..4 and 0..3 split "é", 5..4 is reversed, and 6..7 runs past the 6-byte source.
  const std::pair<uint32_t, uint32_t> bad[] = {{3, 4}, {0, 3}, {5, 4}, {6, 7}};
  for (const auto& [s, e] : bad)
    EXPECT_EQ(outcome(push_source_edit(source, kNone, edits, s, e, "")),
              "2|formatter source span is not on UTF-8 boundaries|" + std::to_string(s) + ".." +
                  std::to_string(e));
  // A rejected span leaves the list as it was.
  EXPECT_EQ(edits.size(), 2u);
}

TEST(SortSourceEdits, ByStartThenEndStable) {
  // Sorted by start, then by end. Equal spans keep their input order, so "a" stays before "b". At
  // start 4, the insertion "d" comes before "c".
  std::vector<SourceEdit> edits{{{4, 6}, "c"}, {{2, 2}, "a"}, {{4, 4}, "d"}, {{2, 2}, "b"}, {{0, 9}, "e"}};
  sort_source_edits(edits);
  std::string order;
  for (const SourceEdit& e : edits) order += e.replacement;
  EXPECT_EQ(order, "eabdc");
}

TEST(ValidateSourceEdits, OverlapProtectionAndBoundaries) {
  // "€" is three bytes, so the source is 9 bytes long.
  const std::string source = "abc\xE2\x82\xAC" "def";  // "€" at 3..6
  const std::vector<ProtectedRange> protect{{7, 8, true}};
  struct Case {
    std::vector<SourceEdit> edits;
    const std::vector<ProtectedRange>* ranges;
    const char* expected;
  };
  // Equal insertions, an insertion at a replacement's start, and replacements that meet at 3 are
  // all accepted. 2..4 both splits "€" and overlaps 0..3, yet the boundary error is the one
  // reported. In the list that holds 1..0, the reported span is 4..5, not the reversed 1..0 that
  // follows it. 8..8 passes because of the open end, but 7..7 sits at the range's start.
  const Case cases[] = {
      {{}, &protect, "ok"},
      {{{{1, 1}, "x"}, {{1, 1}, "y"}, {{1, 3}, "z"}, {{3, 6}, "w"}}, &protect, "ok"},  // insertions and meeting edits
      {{{{0, 3}, "x"}, {{2, 4}, "y"}}, &kNone, "2|formatter source span is not on UTF-8 boundaries|2..4"},
      {{{{0, 3}, "x"}, {{2, 3}, "y"}}, &kNone, "5|formatter produced overlapping source edits"},
      {{{{8, 8}, "x"}}, &protect, "ok"},  // open end
      {{{{7, 7}, "x"}}, &protect, "5|formatter edit intersects a protected suppression range"},
      {{{{7, 7}, "x"}}, &kNone, "ok"},
      {{{{0, 1}, "x"}, {{4, 5}, "y"}, {{1, 0}, "z"}}, &kNone,
       "2|formatter source span is not on UTF-8 boundaries|4..5"},
      {{{{9, 10}, "x"}}, &kNone, "2|formatter source span is not on UTF-8 boundaries|9..10"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(outcome(validate_source_edits(source, c.edits, *c.ranges)), c.expected);
}

TEST(RenderStartTagItem, EqualsSignWithoutWhiteSpaceUnlessProtected) {
  // Offsets: the key "href" is 3..7, "=" is at 8, the quoted value is 10..13, "b" is at 14, and
  // the comment is 16..23.
  const std::string source = "<a href = \"x\" b {# c #}>";
  GroupMember href;
  href.tag = GroupMember::Tag::AttributeWithValue;
  href.span = {3, 13};
  href.key = {3, 7};
  href.value = ByteRange{10, 13};
  GroupMember bare;
  bare.tag = GroupMember::Tag::Attribute;
  bare.span = {14, 15};
  bare.key = {14, 15};
  GroupMember comment;
  comment.span = {16, 23};
  auto text = [&](const std::vector<ProtectedRange>& ranges, const GroupMember& m) {
    auto r = render_start_tag_item(source, ranges, m);
    // A failure turns into its outcome string, so one comparison covers results and errors alike.
    return r ? *r : outcome(r);
  };
  EXPECT_EQ(text(kNone, href), "href=\"x\"");
  EXPECT_EQ(text(kNone, bare), "b");
  EXPECT_EQ(text(kNone, comment), "{# c #}");
  // A protected range over the "=" keeps the member's bytes 3..13 exactly as written.
  EXPECT_EQ(text({{8, 9, false}}, href), "href = \"x\"");
  // A range that ends at the key's end with an open end still lets the spacing around "=" be
  // rewritten.
  EXPECT_EQ(text({{0, 7, true}}, href), "href=\"x\"");
  const std::string wide = "<a \xC3\xA9=\"x\">";
  GroupMember w = href;
  w.span = {3, 9};
  // Here the key 3..4 ends inside the two-byte "é".
  w.key = {3, 4};
  w.value = ByteRange{6, 9};
  auto r = render_start_tag_item(wide, kNone, w);
  EXPECT_EQ(outcome(r), "2|formatter source span is not on UTF-8 boundaries|3..4");
}

}  // namespace
