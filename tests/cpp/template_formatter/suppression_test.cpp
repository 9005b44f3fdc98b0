// Directives, the suppression state machine of bodies, start tags and end tags, and the
// association of comments with their owners and neighbours.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "template_formatter/classification.hpp"
#include "template_formatter/end_tags.hpp"
#include "template_formatter/positions.hpp"
#include "template_formatter/suppression.hpp"

namespace {

using namespace velto::template_formatter;
using velto::template_formatter::testing::node_at;
using velto::template_formatter::testing::outcome;
using velto::template_formatter::testing::parse;
using velto::template_formatter::testing::with_body_at;

// Each range as its start and the bytes it covers; "+" marks an open end.
std::string describe(std::string_view text, const std::vector<ProtectedRange>& ranges) {
  // Slices the given text, so every range must be a position inside it.
  std::string out;
  for (const ProtectedRange& r : ranges) {
    if (!out.empty()) out += ' ';
    out += std::to_string(r.start) + ":\"" +
           std::string(text.substr(r.start, r.end - r.start)) + "\"" + (r.open_end ? "+" : "");
  }
  return out;
}

TEST(ReadDirective, TemplateCommentsTrimmedOfUnicodeWhiteSpace) {
  // A directive is exactly "fmt: off", "fmt: on" or "fmt: skip" after trimming white space inside
  // a template comment. The colon needs exactly one space after it, case matters, and nothing may
  // follow. HTML comments never qualify.
  const std::pair<const char*, Directive> cases[] = {
      {"{#fmt: off#}", Directive::Off},
      {"{#   fmt: off \t\n #}", Directive::Off},
      {"{#\xC2\xA0" "fmt: on\xE3\x80\x80#}", Directive::On},  // no-break and ideographic space
      {"{# fmt: skip #}", Directive::Skip},
      {"{# fmt:off #}", Directive::None},
      {"{# FMT: OFF #}", Directive::None},
      {"{# fmt:  off #}", Directive::None},
      {"{# fmt: off now #}", Directive::None},
      {"{# \xE2\x80\x8B" "fmt: off #}", Directive::None},  // zero-width space is not white space
      {"<!-- fmt: off -->", Directive::None},
  };
  for (const auto& [text, expected] : cases) {
    const ast::Template tree = parse(text);
    ASSERT_EQ(tree.comments.size(), 1u) << text;
    EXPECT_EQ(read_directive(tree.comments[0]), expected) << text;
  }
}

TEST(ApplySuppressionDirective, StateMachine) {
  // "{# fmt: off #}" fills 0..14 and "{# fmt: on #}" fills 14..27, which is how the loop tells the
  // three comments apart.
  const ast::Template tree = parse("{# fmt: off #}{# fmt: on #}{# note #}");
  const ast::Comment* off = nullptr;
  const ast::Comment* on = nullptr;
  const ast::Comment* note = nullptr;
  for (const ast::Comment& c : tree.comments) {
    if (c.token.start_index() == 0) off = &c;
    if (c.token.start_index() == 14) on = &c;
    if (c.token.start_index() == 27) note = &c;
  }
  ASSERT_TRUE(off && on && note);
  // Prints the returned state, or the error when there is none.
  auto state = [](const FormatResult<bool>& r) { return r ? (*r ? "enabled" : "disabled") : outcome(r); };
  // The second argument is a base added to the comment's span in errors, so "fmt: off" while
  // disabled at base 100 reports 100..114. "fmt: on" while enabled reports 14..27. A comment that
  // is no directive returns the state it was given.
  EXPECT_EQ(state(apply_suppression_directive(*off, 0, true)), "disabled");
  EXPECT_EQ(state(apply_suppression_directive(*off, 100, false)),
            "1|nested 'fmt: off' directives are not allowed in an inherited disabled scope|100..114");
  EXPECT_EQ(state(apply_suppression_directive(*on, 0, false)), "enabled");
  EXPECT_EQ(state(apply_suppression_directive(*on, 0, true)),
            "1|'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope|14..27");
  EXPECT_EQ(state(apply_suppression_directive(*note, 0, true)), "enabled");
  EXPECT_EQ(state(apply_suppression_directive(*note, 0, false)), "disabled");
}

struct BodyRun {
  std::string result;  // "ok" or the error
  std::string ranges;
  std::string flags;   // one letter per element: e(nabled) or d(isabled)
  // Stays true when suppress_body fails.
  bool final_state = true;
};

// base places the body inside a larger document. The text is prefixed with base dots so describe
// can slice the absolute positions that come back.
BodyRun run_body(const std::string& text, bool enabled = true, uint32_t base = 0) {
  const ast::Template tree = parse(text);
  const TemplateCommentIndex comments(tree.comments);
  // The scope covers the whole text, with all the tree's elements and an index over all its
  // comments.
  BodyScope scope{text, base, ByteRange{0, static_cast<uint32_t>(text.size())}, &tree.elements,
                  &comments};
  std::vector<ProtectedRange> ranges;
  auto r = suppress_body(scope, enabled, ranges);
  BodyRun run;
  run.result = outcome(r);
  std::string document = std::string(base, '.') + text;
  run.ranges = describe(document, ranges);
  if (r) {
    for (bool f : r->element_enabled) run.flags += f ? 'e' : 'd';
    run.final_state = r->final_state;
  }
  return run;
}

TEST(SuppressBody, StateMachineOverElementsAndGapComments) {
  struct Case {
    const char* text;
    bool enabled;
    const char* ranges;
    const char* flags;
    bool final_state;
  };
  // In the first case, "<p>a</p>" at 0..8 stays enabled and "fmt: off" at 8..22 disables the rest.
  // The text "\n" 22..23, "\nt" 31..33 and "{{ x }}" 33..40 are then protected with empty ranges
  // at each boundary. "<p>b</p>" at 23..31 gets only its edges. Comments are not elements, so five
  // flags cover five elements.
  const Case cases[] = {
      // Empty closed ranges at every boundary block insertions; nodes are left to their own
      // scopes, text and expressions are protected whole.
      {"<p>a</p>{# fmt: off #}\n<p>b</p>\nt{{ x }}", true,
       "22:\"\" 22:\"\n\" 23:\"\" 31:\"\" 31:\"\nt\" 33:\"\" 33:\"{{ x }}\" 40:\"\"", "edddd", false},
      {"{# fmt: off #}a{# note #}{# fmt: on #}b", true,
       "14:\"\" 14:\"a\" 15:\"\" 15:\"{# note #}\" 25:\"\"", "de", true},
      // A body that inherits the disabled state is protected from its start to its end.
      {"a<p></p>", false, "0:\"\" 0:\"a\" 1:\"\" 8:\"\"", "dd", false},
      {"{# fmt: on #}a", false, "0:\"\"", "e", true},
      {"<p>{# fmt: off #}</p>b", true, "", "ee", true},  // the directive belongs to the inner body
  };
  // In the second case the plain "{# note #}" at 15..25 is protected while disabled, but neither
  // directive gets a range of its own. "fmt: on" ends the protection, so "b" is enabled and the
  // body ends enabled.
  for (const Case& c : cases) {
    const BodyRun run = run_body(c.text, c.enabled);
    EXPECT_EQ(run.result, "ok") << c.text;
    EXPECT_EQ(run.ranges, c.ranges) << c.text;
    EXPECT_EQ(run.flags, c.flags) << c.text;
    EXPECT_EQ(run.final_state, c.final_state) << c.text;
  }
  // The error adds the base: "fmt: off" at local 1..15 becomes 11..25. It fails because the body
  // inherits the disabled state.
  EXPECT_EQ(run_body("x{# fmt: off #}", false, 10).result,
            "1|nested 'fmt: off' directives are not allowed in an inherited disabled scope|11..25");
}

TEST(SuppressBody, DirectiveErrors) {
  // A second "fmt: off" in the same body gets the same error as one in an inherited disabled
  // scope, at 14..28.
  EXPECT_EQ(run_body("{# fmt: off #}{# fmt: off #}").result,
            "1|nested 'fmt: off' directives are not allowed in an inherited disabled scope|14..28");
  // "fmt: on" at local 7..20 follows an enabled "<p></p>" and is reported shifted by base 5, at
  // 12..25.
  EXPECT_EQ(run_body("<p></p>{# fmt: on #}", true, 5).result,
            "1|'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope|12..25");
}

TEST(SuppressBody, SkipProtectsItsTargetWithAnOpenEnd) {
  struct Case {
    const char* text;
    const char* result;
    const char* ranges;
  };
  // The target is the first element after the skip that is neither a comment nor white-space-only
  // text. Spaces and "{# other #}" are passed over to "<p>x</p>" at 29. A lone " " before "<br/>"
  // is passed over, and only the first "<br/>" is protected. "  hello" keeps its leading spaces
  // because it is one text element.
  const Case cases[] = {
      {"{# fmt: skip #}  {# other #} <p>x</p>", "ok", "29:\"<p>x</p>\"+"},
      {"{# fmt: skip #}{{ x }}", "ok", "15:\"{{ x }}\"+"},
      {"{# fmt: skip #}  hello", "ok", "15:\"  hello\"+"},
      {"{# fmt: skip #} <br/> <br/>", "ok", "16:\"<br/>\"+"},
      {"{# fmt: skip #}  {# other #}\n",
       "1|'fmt: skip' must be followed by a node, expression, or rendered text|0..15", ""},
      {"<p></p>{# fmt: skip #}",
       "1|'fmt: skip' must be followed by a node, expression, or rendered text|7..22", ""},
  };
  // When no such element follows (only a comment and a line break, or nothing at all), the error
  // covers the skip comment itself and no range is left.
  for (const Case& c : cases) {
    const BodyRun run = run_body(c.text);
    EXPECT_EQ(run.result, c.result) << c.text;
    EXPECT_EQ(run.ranges, c.ranges) << c.text;
  }
  // Skip inside a disabled region protects its target on top of the region.
  const BodyRun run = run_body("{# fmt: off #}{# fmt: skip #}a");
  // "a" at 29..30 gets both the skip's open-ended range and the disabled region's closed one with
  // its empty boundaries. The skip comment's own bytes, 14..29, get no range.
  EXPECT_EQ(run.ranges, "14:\"\" 29:\"a\"+ 29:\"\" 29:\"a\" 30:\"\"");
}

TEST(GapComments, OnlyTemplateCommentsOutsideTheBodysElements) {
  // Only "{# outer #}" lies in the top body's gaps. "{# inner #}" is inside the p's span, "{# tag
  // #}" is inside the div's start tag, and "<!-- html -->" is not a template comment. The
  // duplicate is taken once.
  const std::string text = "<p>{# inner #}</p>{# outer #}<!-- html --><div a=\"1\" {# tag #}></div>";
  ast::Template tree = parse(text);
  for (size_t i = 0, n = tree.comments.size(); i < n; ++i)  // listed twice, taken once
    if (tree.comments[i].token.content == "{# outer #}") tree.comments.push_back(tree.comments[i]);
  const TemplateCommentIndex index(tree.comments);
  const BodyScope top{text, 0, ByteRange{0, static_cast<uint32_t>(text.size())}, &tree.elements,
                      &index};
  auto comments = gap_comments(top);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0]->token.content, "{# outer #}");
  const auto& p = with_body_at(tree, 0);
  // The p's body, 3..14, with its own elements yields "{# inner #}".
  const BodyScope body{text, 0, ByteRange{3, 14}, &p.body->elements, &index};
  comments = gap_comments(body);
  ASSERT_EQ(comments.size(), 1u);
  EXPECT_EQ(comments[0]->token.content, "{# inner #}");
}

// The registry record of the comment starting at `start`, as "placement owner anchor".
std::string association(const SourceModel& model, uint32_t start) {
  // Finds the record by start alone, ignoring end and kind.
  for (const auto& [key, record] : model.comments) {
    if (key.start != start) continue;
    auto span = [](const std::optional<ByteRange>& s) {
      return s ? std::to_string(s->start) + ".." + std::to_string(s->end) : std::string("-");
    };
    return std::to_string(record.placement) + " " + span(record.owner) + " " + span(record.anchor);
  }
  return "missing";
}

TEST(AssociateGapComments, TrailingLeadingDangling) {
  // Byte map: "<p>a</p>" 0..8, "{# t #}" 9..16 on the same line, "{# l #}" 17..24 on the next line
  // and "<p>b</p>" 25..33. After a blank line comes "{# d #}" at 35..42; the text ends at 44.
  const std::string text = "<p>a</p> {# t #}\n{# l #}\n<p>b</p>\n\n{# d #}\n\n";
  const ast::Template tree = parse(text);
  auto model = start_source_model(text, tree);
  ASSERT_TRUE(model);
  const TemplateCommentIndex index(tree.comments);
  const BodyScope scope{text, 0, ByteRange{0, static_cast<uint32_t>(text.size())}, &tree.elements,
                        &index};
  // Every owner is the scope 0..44. t's anchor is the first paragraph and l's the second, while d,
  // after the last element, has none. finish succeeds because all three now have placements.
  ASSERT_EQ(outcome(associate_gap_comments(*model, scope, gap_comments(scope))), "ok");
  EXPECT_EQ(association(*model, 9), "4 0..44 0..8");    // Trailing the first <p>
  EXPECT_EQ(association(*model, 17), "3 0..44 25..33");  // Leading the second <p>
  EXPECT_EQ(association(*model, 35), "5 0..44 -");       // Dangling
  ASSERT_TRUE(finish_source_model(*model));
}

TEST(AssociateGapComments, PositionsMoveByTheBase) {
  const std::string local = "<b></b>{# t #}";
  // "<i y-x=\"<>" is ten bytes, so the local comment at 7..14 is document 17..24. It is owned by
  // the scope 10..24 and anchored to "<b></b>" at 10..17.
  const std::string document = "<i y-x=\"<>" + local + "</>\"></i>";
  const uint32_t base = 10;
  const ast::Template outer = parse(document);
  const ast::Template tree = parse(local);
  auto model = start_source_model(document, outer);
  ASSERT_TRUE(model);
  const TemplateCommentIndex index(tree.comments);
  const BodyScope scope{local, base, ByteRange{0, static_cast<uint32_t>(local.size())},
                        &tree.elements, &index};
  ASSERT_EQ(outcome(associate_gap_comments(*model, scope, gap_comments(scope))), "ok");
  EXPECT_EQ(association(*model, 17), "4 10..24 10..17");
  // Without the base the comment is not in the document's inventory.
  BodyScope unmoved = scope;
  // With base 0 the key stays at 7..14, which the document's registry lacks, hence the kind-5
  // error.
  unmoved.base = 0;
  EXPECT_EQ(outcome(associate_gap_comments(*model, unmoved, gap_comments(unmoved))),
            "5|formatter comment association did not match the parser inventory");
}

struct TagRun {
  std::string result;
  std::string ranges;
  std::string flags;
};

TagRun run_start_tag(const std::string& text, bool enabled = true) {
  const ast::Template tree = parse(text);
  const ast::HtmlStartTag& tag = node_at(tree, 0).start_tag();
  const bool self_closing = tag.is_self_closing;
  // The delimiter is ">", one byte before the tag's end, or "/>", two bytes before it for a
  // self-closing tag.
  const uint32_t delimiter = static_cast<uint32_t>(tag.token.end_index()) - (self_closing ? 2 : 1);
  std::vector<ProtectedRange> ranges;
  auto r = suppress_start_tag(tag, 0, delimiter, enabled, ranges);
  TagRun run{outcome(r), describe(text, ranges), ""};
  if (r)
    for (bool f : r->attribute_enabled) run.flags += f ? 'e' : 'd';
  return run;
}

TEST(SuppressStartTag, DirectivesAffectTheRestOfTheTag) {
  // Byte map: a="1" 5..10, "fmt: off" 11..25, b = "2" 26..33, "{# x #}" 34..41, c 42, "fmt: on"
  // 44..57, d 58. Between the two directives each gap and item is protected separately, so b and c
  // are disabled while a and d are not. The directives themselves get no range.
  TagRun run = run_start_tag("<div a=\"1\" {# fmt: off #} b = \"2\" {# x #} c {# fmt: on #} d></div>");
  EXPECT_EQ(run.result, "ok");
  EXPECT_EQ(run.ranges, "25:\" \" 26:\"b = \"2\"\" 33:\" \" 34:\"{# x #}\" 41:\" \" 42:\"c\" 43:\" \"");
  EXPECT_EQ(run.flags, "edde");
  // With "fmt: off" at 10..24 just before "/>" at 24, no attribute follows and only an empty range
  // at the delimiter is left.
  run = run_start_tag("<br a=\"1\" {# fmt: off #}/>");
  EXPECT_EQ(run.ranges, "24:\"\"");
}

TEST(SuppressStartTag, CommentListedTwiceCountsOnce) {
  const std::string text = "<div {# fmt: off #} a></div>";
  ast::Template tree = parse(text);
  auto& tag = std::get<ast::Node::WithBody>(ast::as_node(tree.elements[0]).value).start_tag;
  // Listing the directive twice must not raise the nested-off error. The ranges are the space at
  // 19, "a" at 20 and the empty range at the delimiter, 21.
  tag.comments.push_back(tag.comments[0]);
  std::vector<ProtectedRange> ranges;
  auto r = suppress_start_tag(tag, 0, 21, true, ranges);
  EXPECT_EQ(outcome(r), "ok");
  EXPECT_EQ(describe(text, ranges), "19:\" \" 20:\"a\" 21:\"\"");
}

TEST(SuppressStartTag, DisabledTagKeepsNestedTemplateTextOutOfTheProtection) {
  // The whole tag inherits the disabled state. The value's "{{ x }}" at 19..26 falls between the
  // ranges 11..19 and 26..30, outside the protection, and the delimiter at 30 gets an empty range.
  TagRun run = run_start_tag("<div a=\"1\" y-t=\" <>{{ x }}</>\"></div>", false);
  EXPECT_EQ(run.result, "ok");
  EXPECT_EQ(run.ranges, "4:\" \" 5:\"a=\"1\"\" 10:\" \" 11:\"y-t=\" <>\" 26:\"</>\"\" 30:\"\"");
  EXPECT_EQ(run.flags, "dd");
}

TEST(SuppressStartTag, Skip) {
  // The skip passes over "{# c #}" to a="1" at 29..34, which gets an open end, and b stays
  // unprotected. A skip after the last attribute fails at its own span, 7..22.
  TagRun run = run_start_tag("<div {# fmt: skip #} {# c #} a=\"1\" b></div>");
  EXPECT_EQ(run.result, "ok");
  EXPECT_EQ(run.ranges, "29:\"a=\"1\"\"+");
  run = run_start_tag("<div a {# fmt: skip #}></div>");
  EXPECT_EQ(run.result, "1|'fmt: skip' inside a start tag must be followed by an attribute|7..22");
  run = run_start_tag("<div {# fmt: on #}></div>");
  EXPECT_EQ(run.result,
            "1|'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope|5..18");
}

TEST(AssociateStartTagComments, AttributesAreTheNeighbours) {
  // The div's start tag spans 0..39: a="1" 5..10, "{# t #}" 11..18 on a's line, "{# l #}" 20..27
  // before b 28..29 on the next line, and "{# d #}" 30..37 after the last attribute. The p tag
  // 45..57 has no attributes, so "{# e #}" at 48 has that tag as owner and no anchor.
  const std::string text = "<div a=\"1\" {# t #}\n {# l #} b\n{# d #}\n></div><p\n{# e #}\n></p>";
  const ast::Template tree = parse(text);
  auto model = start_source_model(text, tree);
  ASSERT_TRUE(model);
  ASSERT_EQ(outcome(associate_start_tag_comments(*model, text, 0, node_at(tree, 0).start_tag())), "ok");
  ASSERT_EQ(outcome(associate_start_tag_comments(*model, text, 0, node_at(tree, 1).start_tag())), "ok");
  EXPECT_EQ(association(*model, 11), "7 0..39 5..10");   // TrailingAttribute a
  EXPECT_EQ(association(*model, 20), "6 0..39 28..29");  // LeadingAttribute b
  EXPECT_EQ(association(*model, 30), "8 0..39 -");       // DanglingInTag
  EXPECT_EQ(association(*model, 48), "8 45..57 -");
}

TEST(AssociateAttributeComments, InAttributeUnlessAlreadyAssociated) {
  // The y-t attribute spans 5..31, with "{# n #}" at 12..19 and "{# m #}" at 20..27 in its value.
  const std::string text = "<div y-t=\"<>{# n #} {# m #}</>\"></div>";
  const ast::Template tree = parse(text);
  auto model = start_source_model(text, tree);
  ASSERT_TRUE(model);
  const CommentKey m{20, 27, CommentKind::Template};
  // m is marked Trailing beforehand. The call leaves it so and gives n placement 10, with the
  // attribute as both owner and anchor.
  model->comments.at(m).placement = static_cast<uint8_t>(CommentPlacement::Trailing);
  const ast::HtmlStartTag& tag = node_at(tree, 0).start_tag();
  ASSERT_EQ(outcome(associate_attribute_comments(*model, 0, tag)), "ok");
  EXPECT_EQ(association(*model, 12), "10 5..31 5..31");
  EXPECT_EQ(association(*model, 20), "4 - -");
  // With m's record gone, the call fails instead of adding it.
  model->comments.erase(m);
  EXPECT_EQ(outcome(associate_attribute_comments(*model, 0, tag)),
            "5|formatter attribute comment did not match the parser inventory");
}

std::string run_end_tag(const std::string& text, bool enabled) {
  const ast::Template tree = parse(text);
  const ast::HtmlEndTag& end = with_body_at(tree, 0).end_tag;
  std::vector<ProtectedRange> ranges;
  auto r = protect_end_tag_ranges(end, 0, enabled, ranges);
  // The outcome comes first, then a space and the ranges, so a failure still shows the ranges
  // pushed before it.
  return outcome(r) + " " + describe(text, ranges);
}

TEST(ProtectEndTagRanges, StretchesInDisabledState) {
  struct Case {
    const char* text;
    bool enabled;
    const char* expected;
  };
  // "</div >" spans 5..12; disabled, it protects the space at 10. "fmt: off" at 11..25 protects
  // what follows it: the space, "{# x #}" and the space before ">". "fmt: on" ends the protection
  // after the space at 10.
  const Case cases[] = {
      {"<div></div >", false, "ok 10:\" \""},
      {"<div></div >", true, "ok "},
      {"<div></div {# fmt: off #} {# x #} >", true, "ok 25:\" \" 26:\"{# x #}\" 33:\" \""},
      {"<div></div {# fmt: on #} {# x #} >", false, "ok 10:\" \""},
      // One directive reader everywhere: Unicode white space around the value is trimmed.
      {"<div></div {#\xC2\xA0" "fmt: off #}>", true, "ok 26:\"\""},
      {"<div></div {#fmt:off#}>", true, "ok "},
      {"<div></div {# fmt: skip #}>", true,
       "1|'fmt: skip' inside an end tag has no formatting target|11..26 "},
      {"<div></div {# x #} {# fmt: skip #}>", false,
       "1|'fmt: skip' inside an end tag has no formatting target|19..34 10:\" \" 11:\"{# x #}\" 18:\" \""},
      {"<div></div {# fmt: on #}>", true,
       "1|'fmt: on' has no matching or inherited 'fmt: off' in this formatter scope|11..24 "},
  };
  // The no-break-space comment spans 11..26, leaving one empty range at ">" (byte 26). A skip has
  // no target in an end tag and fails at its own span. Ranges pushed before it stay, as in the
  // disabled case failing at 19..34.
  for (const Case& c : cases) EXPECT_EQ(run_end_tag(c.text, c.enabled), c.expected) << c.text;
}

TEST(RegisterEndTagComments, EndTagOwnerAndNameAnchor) {
  // "</div {# a #}>" spans 5..19 with the name "div" at 7..10. These become owner and anchor of
  // the comment at 11..18, with placement 9.
  const std::string text = "<div></div {# a #}>";
  const ast::Template tree = parse(text);
  auto model = start_source_model(text, tree);
  ASSERT_TRUE(model);
  ASSERT_EQ(outcome(register_end_tag_comments(*model, with_body_at(tree, 0).end_tag, 0)), "ok");
  EXPECT_EQ(association(*model, 11), "9 5..19 7..10");
  ASSERT_TRUE(finish_source_model(*model));
  // A base of 3 moves the key to 14..21, which the registry lacks.
  EXPECT_EQ(outcome(register_end_tag_comments(*model, with_body_at(tree, 0).end_tag, 3)),
            "5|formatter comment association did not match the parser inventory");
}

}  // namespace

namespace {

TEST(SuppressBody, DeepestParsedNestingOnASmallStack) {
  // As deep as the parser accepts; every body is handled on its own, without recursion.
  constexpr int kDepth = 499;
  // Each level opens with "<y-if cond=\"a\">". Only the innermost body holds the directive comment
  // and "x".
  std::string text;
  for (int i = 0; i < kDepth; ++i) text += "<y-if cond=\"a\">";
  text += "{# fmt: off #}x";
  for (int i = 0; i < kDepth; ++i) text += "</y-if>";
  std::string result;
  // Parsed beforehand: the parser's own depth is its tests' business.
  const ast::Template tree = parse(text);
  velto::template_formatter::testing::run_on_small_stack([&] {
    const TemplateCommentIndex index(tree.comments);
    const ast::Template* body = &tree;
    ByteRange range{0, static_cast<uint32_t>(text.size())};
    std::vector<ProtectedRange> ranges;
    bool enabled = true;
    int bodies = 0;
    // Each iteration handles one body, then follows the first element's node, narrowing range to
    // the bytes between its start tag's end and its end tag's start. enabled stays true, since no
    // body above the innermost has a directive.
    while (true) {
      const BodyScope scope{text, 0, range, &body->elements, &index};
      auto r = suppress_body(scope, enabled, ranges);
      if (!r) {
        result = outcome(r);
        return;
      }
      ++bodies;
      // The innermost body's first element is the text "x", because comments are not elements.
      // This ends the loop after the top body plus 499 nested ones.
      if (body->elements.empty() || !ast::is_node(body->elements[0])) break;
      const auto& node = with_body_at(*body, 0);
      range = ByteRange{static_cast<uint32_t>(node.start_tag.token.end_index()),
                        static_cast<uint32_t>(node.end_tag.token.start_index())};
      body = &node.body.get();
    }
    result = std::to_string(bodies) + " " + describe(text, ranges);
  });
  // Only the innermost body produces ranges: the empty range at "x", "x" itself and the empty
  // range after it.
  const size_t x = text.find("x");
  EXPECT_EQ(result, std::to_string(kDepth + 1) + " " + std::to_string(x) + ":\"\" " +
                        std::to_string(x) + ":\"x\" " + std::to_string(x + 1) + ":\"\"");
  // The top level holds the single outermost y-if, so classifying its elements gives one entry.
  EXPECT_EQ(classify_body_layout(tree.elements, std::nullopt).size(), 1u);
}

}  // namespace
