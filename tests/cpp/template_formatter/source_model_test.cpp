// The comment registry, the association check, and the sorting and merging of the source
// model's lists.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "template_formatter/source_model.hpp"

namespace {

using namespace velto::template_formatter;
using velto::template_formatter::testing::outcome;
using velto::template_formatter::testing::parse;

TEST(CommentKind, FromTheTokenText) {
  // The kind comes from the opening characters alone: "{#" is Template even when unclosed, and
  // "<!--" is Html. Anything else, including "<!-", "{" and the empty string, falls to Python.
  EXPECT_EQ(comment_kind_of("{# a #}"), CommentKind::Template);
  EXPECT_EQ(comment_kind_of("{#"), CommentKind::Template);
  EXPECT_EQ(comment_kind_of("<!-- a -->"), CommentKind::Html);
  EXPECT_EQ(comment_kind_of("<!-"), CommentKind::Python);
  EXPECT_EQ(comment_kind_of("{"), CommentKind::Python);
  EXPECT_EQ(comment_kind_of("# a"), CommentKind::Python);
  EXPECT_EQ(comment_kind_of(""), CommentKind::Python);
}

TEST(StartSourceModel, OneUnassociatedRecordPerDistinctComment) {
  // Keys: "{# a #}" sits inside the div's start tag at 5..12, "{# c #}" at 19..26 and the HTML
  // comment at 26..36. The Python comment "# p" inside the expression is at 42..45.
  const std::string text = "<div {# a #}></div>{# c #}<!-- h -->{{ x  # p\n}}";
  ast::Template tree = parse(text);
  // A comment listed twice counts once.
  tree.comments.push_back(tree.comments.front());
  // Records are keyed by start, end and kind, so the duplicate adds none and four remain.
  auto model = start_source_model(text, tree);
  ASSERT_TRUE(model) << outcome(model);
  ASSERT_EQ(model->comments.size(), 4u);
  struct Expected {
    CommentKey key;
    const char* content;
  };
  const Expected expected[] = {
      {{5, 12, CommentKind::Template}, "{# a #}"},
      {{19, 26, CommentKind::Template}, "{# c #}"},
      {{26, 36, CommentKind::Html}, "<!-- h -->"},
      {{42, 45, CommentKind::Python}, "# p"},
  };
  for (const Expected& e : expected) {
    auto it = model->comments.find(e.key);
    ASSERT_NE(it, model->comments.end()) << e.content;
    EXPECT_EQ(it->second.content, e.content);
    EXPECT_EQ(it->second.kind, e.key.kind);
    // A fresh record's placement equals its kind's numeric value, and it has neither owner nor
    // anchor yet.
    EXPECT_EQ(it->second.placement, static_cast<uint8_t>(e.key.kind));
    EXPECT_FALSE(it->second.owner);
    EXPECT_FALSE(it->second.anchor);
  }
}

TEST(StartSourceModel, CommentTokenMustMatchTheText) {
  const std::string text = "{# a #}\xC3\xA9";
  ast::Template tree = parse(text);
  ast::Template changed = tree;
  // The token must match the text at its span. Other content at 0..7 fails, and so does an end of
  // 8, which falls inside the two-byte "é" at 7..8.
  changed.comments[0].token.content = "{# b #}";
  EXPECT_EQ(outcome(start_source_model(text, changed)),
            "2|comment span does not match its source content|0..7");
  changed = tree;
  changed.comments[0].token.set_end_index(8);  // inside the two-byte character
  EXPECT_EQ(outcome(start_source_model(text, changed)),
            "2|comment span does not match its source content|0..8");
}

TEST(FinishSourceModel, EveryTemplateCommentMustBeAssociated) {
  const std::string text = "{# a #}<!-- h -->{{ x  # p\n}}";
  auto model = start_source_model(text, parse(text));
  ASSERT_TRUE(model);
  // Only "{# a #}" is a template comment here, hence the count of 1. Giving it the Dangling
  // placement is enough for finish to succeed.
  EXPECT_EQ(outcome(finish_source_model(*model)),
            "5|formatter could not associate 1 template comment(s)");
  // HTML and Python comments never need an owner.
  for (auto& [key, record] : model->comments)
    if (key.kind == CommentKind::Template) record.placement = static_cast<uint8_t>(CommentPlacement::Dangling);
  EXPECT_EQ(outcome(finish_source_model(*model)), "ok");
}

TEST(FinishSourceModel, SortsListsStably) {
  SourceModel model;
  auto group = [](uint32_t tag_start, uint32_t indent) {
    WrapGroup g;
    g.tag_start = tag_start;
    g.indent = indent;
    return g;
  };
  // Groups sort by tag_start, keeping indent 1 before indent 2 at the equal start 9.
  model.groups = {group(9, 1), group(2, 0), group(9, 2)};
  // Line breaks sort by their first field only: {5,6,0} stays before {5,5,2} although its second
  // field is larger. The third field is the width checked below.
  model.line_breaks = {{5, 6, 0}, {1, 2, 1}, {5, 5, 2}};
  // Replacements sort by range start, putting "a" at 0..1 first.
  model.replacements = {{{4, 5}, "b"}, {{0, 1}, "a"}};
  ASSERT_TRUE(finish_source_model(model));
  EXPECT_EQ(model.groups[0].tag_start, 2u);
  EXPECT_EQ(model.groups[1].indent, 1u);
  EXPECT_EQ(model.groups[2].indent, 2u);
  EXPECT_EQ(model.line_breaks[0].width, 1u);
  EXPECT_EQ(model.line_breaks[1].width, 0u);  // stable: same start keeps its order
  EXPECT_EQ(model.replacements[0].text, "a");
}

std::string describe(const std::vector<ProtectedRange>& ranges) {
  std::string out;
  for (const ProtectedRange& r : ranges) {
    if (!out.empty()) out += ' ';
    out += std::to_string(r.start) + ".." + std::to_string(r.end) + (r.open_end ? "+" : "");
  }
  return out;
}

TEST(MergeProtectedRanges, TouchingRangesFold) {
  struct Case {
    std::vector<ProtectedRange> input;
    const char* expected;
  };
  const Case cases[] = {
      {{{3, 7, false}, {7, 9, true}}, "3..9+"},           // touching: the later end's flag
      {{{3, 9, true}, {5, 9, false}}, "3..9"},            // equal ends: flags ANDed
      {{{3, 9, true}, {5, 9, true}}, "3..9+"},
      {{{3, 9, true}, {4, 5, false}}, "3..9+"},           // inside: nothing changes
      {{{5, 6, false}, {1, 2, true}, {8, 8, false}}, "1..2+ 5..6 8..8"},
      {{{4, 4, false}, {2, 4, true}}, "2..4"},            // sorted first; an empty range at the end
      {{{0, 3, false}, {1, 5, true}, {5, 7, false}, {9, 10, true}}, "0..7 9..10+"},
      {{}, ""},
  };
  for (const Case& c : cases) {
    std::vector<ProtectedRange> ranges = c.input;
    merge_protected_ranges(ranges);
    EXPECT_EQ(describe(ranges), c.expected);
  }
}

}  // namespace
