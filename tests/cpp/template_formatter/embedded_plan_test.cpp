// The embedded-format plan over hand-made models (ranges the walk never produces) and the
// parts of composition that Python cannot reach.
#include <gtest/gtest.h>

#include "helpers.hpp"
#include "template_formatter/embedded/finish.hpp"
#include "template_formatter/embedded/plan.hpp"

namespace {

using namespace velto::template_formatter;
using velto::template_formatter::testing::outcome;

using enum EmbeddedLanguage;
using enum EmbeddedRegionKind;

TEST(EmbeddedPlan, IdDigestsTagZeroByteAndText) {
  // Fixed expected digests; any change to how the id is computed fails these.
  EXPECT_EQ(embedded_plan_id(""), "sha256:30da20ed5ee71a76d0eb700f5f3cba0dbc78e1777a17bad8d9c5589278c7c0bf");
  EXPECT_EQ(embedded_plan_id("<p>\xC3\xA9</p>"),
            "sha256:1bcff6100f64b876815e709d9c9b2adcb9334d79e8b71c4a6062373258439374");
}

TEST(EmbeddedPlan, RangesOffCharacterBoundariesAreAnError) {
  const std::string text = "<script>\xC3\xA9</script>";  // body 8..10
  struct Case {
    uint32_t start, end;
    const char* expected;
  };
  // The body 8..10 holds "é". 9..10 and 8..9 split it, 10..8 is reversed, and 8..200 runs past the
  // 19-byte text, while an empty range at the very end is accepted.
  const Case cases[] = {
      {8, 10, "ok"},
      {9, 10, "2|embedded body is not valid UTF-8 source|9..10"},
      {8, 9, "2|embedded body is not valid UTF-8 source|8..9"},
      {10, 8, "2|embedded body is not valid UTF-8 source|10..8"},
      {8, 200, "2|embedded body is not valid UTF-8 source|8..200"},
      {static_cast<uint32_t>(text.size()), static_cast<uint32_t>(text.size()), "ok"},
  };
  for (const Case& c : cases) {
    SourceModel model;
    model.embedded.push_back(EmbeddedRegion{c.start, c.end, 0, JavaScript, ScriptBody, false});
    EXPECT_EQ(outcome(plan_embedded_regions(text, model)), c.expected) << c.start << ".." << c.end;
  }
}

TEST(EmbeddedPlan, SuppressionAndAlternateLanguageAreDecidedBeforeTheRangeCheck) {
  // "é" sits at 7..9, so the style region 8..9 splits it, but protection turns it into a
  // suppression notice rather than an error. The reversed Alternate region becomes a language
  // notice. Only "a" at 25..26 yields a request, and each region id ends in its index in
  // model.embedded.
  const std::string text = "<style>\xC3\xA9</style><script>a</script>";
  SourceModel model;
  model.embedded.push_back(EmbeddedRegion{8, 9, 0, Css, StyleBody, false});
  model.embedded.push_back(EmbeddedRegion{9, 8, 0, Alternate, ScriptBody, false});
  model.embedded.push_back(EmbeddedRegion{25, 26, 0, JavaScript, ScriptBody, false});
  model.protected_ranges.push_back(ProtectedRange{0, 9, false});
  auto plan = plan_embedded_regions(text, model);
  ASSERT_EQ(outcome(plan), "ok");
  ASSERT_EQ(plan->notices.size(), 2u);
  EXPECT_EQ(plan->notices[0],
            push_embedded_notice(kSuppressedNoticeCode, kSuppressedNoticeMessage, "style-body-0", Css));
  EXPECT_EQ(plan->notices[1],
            push_embedded_notice(kLanguageUnsupportedNoticeCode, kAlternateLanguageNoticeMessage, "script-body-1", Alternate));
  ASSERT_EQ(plan->requests.size(), 1u);
  EXPECT_EQ(plan->requests[0].region_id, "script-body-2");
  EXPECT_EQ(plan->requests[0].body, "a");
  EXPECT_EQ(plan->formatted_source, text);
}

TEST(EmbeddedPlan, TheRangeCheckComesBeforeInterpolationWhichComesBeforeABlankBody) {
  // Outcomes that the walk never produces together: an expression flag on a blank body or on
  // a range off character boundaries.
  const std::string text = "<script>\xC3\xA9</script><script> \n</script>";  // bodies 8..10, 27..29
  struct Case {
    uint32_t start, end;
    bool has_expression;
    const char* expected;  // the error, or the notice's message, or "" for no outcome at all
  };
  // The boundary error outranks the expression flag, the flag outranks a blank body, and a blank
  // body without the flag gives no notice and no request.
  const Case cases[] = {
      {9, 10, true, "2|embedded body is not valid UTF-8 source|9..10"},
      {27, 29, true, kInterpolationNoticeMessage.data()},
      {8, 10, true, kInterpolationNoticeMessage.data()},
      {27, 29, false, ""},
  };
  for (const Case& c : cases) {
    SourceModel model;
    model.embedded.push_back(EmbeddedRegion{c.start, c.end, 0, JavaScript, ScriptBody, c.has_expression});
    auto plan = plan_embedded_regions(text, model);
    std::string got = outcome(plan);
    if (plan) {
      EXPECT_TRUE(plan->requests.empty());
      got = plan->notices.empty() ? "" : plan->notices[0].message;
    }
    EXPECT_EQ(got, c.expected) << c.start << ".." << c.end;
  }
}

TEST(EmbeddedPlan, ProtectedRangesOverlapOnlyWhenTheyShareBytes) {
  const std::string text = "<script>a()</script>";  // body 8..11
  struct Case {
    ProtectedRange range;
    bool suppressed;
  };
  // 0..8 ends where the body starts and 11..20 starts where it ends, so neither suppresses the
  // body. The other three share at least one of its bytes.
  const Case cases[] = {
      {{0, 8, false}, false}, {{11, 20, true}, false}, {{7, 9, false}, true},
      {{10, 11, false}, true}, {{0, 20, false}, true},
  };
  for (const Case& c : cases) {
    SourceModel model;
    model.embedded.push_back(EmbeddedRegion{8, 11, 0, JavaScript, ScriptBody, false});
    model.protected_ranges.push_back(c.range);
    auto plan = plan_embedded_regions(text, model);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->notices.size(), c.suppressed ? 1u : 0u) << c.range.start << ".." << c.range.end;
  }
}

TEST(EmbeddedPlan, ABodyWhoseLinesReachTheWidthStaysAsWritten) {
  const std::string text = "<script>a()</script>";  // body 8..11
  struct Case {
    uint32_t indentation;
    bool suppressed;
    size_t requests, notices;
  };
  // Its lines would stand at the indentation + 2; notices are given all the same.
  const Case cases[] = {{97, false, 1, 0}, {98, false, 0, 0}, {4000, false, 0, 0}, {98, true, 0, 1}};
  for (const Case& c : cases) {
    SourceModel model;
    model.embedded.push_back(EmbeddedRegion{8, 11, c.indentation, JavaScript, ScriptBody, false});
    if (c.suppressed) model.protected_ranges.push_back(ProtectedRange{0, 20, false});
    auto plan = plan_embedded_regions(text, model);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->requests.size(), c.requests) << c.indentation;
    EXPECT_EQ(plan->notices.size(), c.notices) << c.indentation;
    if (!plan->requests.empty()) {
      EXPECT_EQ(plan->requests[0].indentation, c.indentation + 2);
    }
  }
}

TEST(EmbeddedReplacement, LinesAtTheRequestIndentation) {
  // Each line gets the indentation, including a blank one, with a line break before and after. The
  // closing run is two spaces short of the indentation, and none at all below 2.
  EXPECT_EQ(embedded_replacement("", 4, "\n"), "");
  EXPECT_EQ(embedded_replacement("A\nB", 4, "\n"), "\n    A\n    B\n  ");
  EXPECT_EQ(embedded_replacement("A\n\nB", 2, "\r\n"), "\r\n  A\r\n  \r\n  B\r\n");
  EXPECT_EQ(embedded_replacement("A", 1, "\r"), "\r A\r");
  EXPECT_EQ(embedded_replacement("A", 0, "\n"), "\nA\n");
}

TEST(EmbeddedFinish, ComposedTextThatFailsValidationKeepsTheInnerRange) {
  EmbeddedFormatPlan plan;
  // The unclosed "<div>" makes the composed text fail validation.
  plan.formatted_source = "<script>x</script><div>";
  plan.id = embedded_plan_id(plan.formatted_source);
  plan.requests.push_back(EmbeddedFormatRequest{"script-body-0", "x", "x", "\n", 8, 9, 2, JavaScript, ScriptBody});
  // "y()" becomes "\n  y()\n" at indentation 2. The composed text therefore has "</script>" at
  // 15..24 and "<div>" at 24..29.
  std::vector<EmbeddedReplyFields> replies{
      {"formatted", plan.id, "script-body-0", std::string("y()"), std::nullopt, std::nullopt}};
  auto result = finish_embedded_format(plan, replies);
  ASSERT_FALSE(result);
  const FormatError& e = result.error();
  EXPECT_EQ(e.kind, FormatErrorKind::ProviderInvalid);
  EXPECT_EQ(e.code(), "velto.format.provider-invalid");
  EXPECT_TRUE(e.message.starts_with("composed embedded output failed Velto validation: Parse error: "))
      << e.message;
  EXPECT_NE(e.message.find("Unclosed tag <div>"), std::string::npos);
  ASSERT_TRUE(e.range);
  // an offset into the composed text, where the body grew from 1 byte to 7
  EXPECT_EQ(*e.range, (ByteRange{24, 29}));
  EXPECT_FALSE(e.diagnostic);
}

TEST(EmbeddedFinish, PlanIsOnlyRead) {
  auto plan = prepare_embedded_format("<script>a()</script><style>p{}</style>");
  ASSERT_TRUE(plan);
  const std::string before = plan->formatted_source;
  // Only the formatted reply adds a provider. The unavailable one leaves the style body as written
  // and adds a notice.
  std::vector<EmbeddedReplyFields> replies{
      {"formatted", plan->id, "script-body-0", std::string("b();"), std::string("p"), std::nullopt},
      {"unavailable", plan->id, "style-body-1", std::nullopt, std::nullopt, std::string("none")}};
  auto result = finish_embedded_format(*plan, replies);
  ASSERT_EQ(outcome(result), "ok");
  EXPECT_EQ(result->source, "<script>\n  b();\n</script>\n<style>p{}</style>");
  EXPECT_EQ(result->providers, std::vector<std::string>{"p"});
  ASSERT_EQ(result->notices.size(), 1u);
  EXPECT_EQ(result->notices[0].code, "velto.format.provider-unavailable");
  // Finishing writes into its result and never into the plan.
  EXPECT_EQ(plan->formatted_source, before);
  EXPECT_EQ(plan->notices.size(), 0u);
}

}  // namespace
