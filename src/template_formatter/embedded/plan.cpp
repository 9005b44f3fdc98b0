/*
 * Turns a formatted template and its source model into an embedded-format plan. Each script or
 * style region is tested in a fixed order and ends as at most one notice or one request; a blank
 * body, or one whose indentation reaches the width, yields neither. prepare_embedded_format runs
 * the outer formatter, reparses its output and builds the model from that output, so every region
 * range points into the text the plan keeps.
 */
#include "template_formatter/embedded/plan.hpp"

#include <utility>

#include "support/sha256.hpp"
#include "template_formatter/edits.hpp"
#include "template_formatter/format.hpp"
#include "template_formatter/positions.hpp"
#include "template_formatter/text.hpp"
#include "template_formatter/walk.hpp"

namespace velto::template_formatter {

std::string embedded_plan_id(std::string_view formatted) {
  support::Sha256 digest;
  digest.update(kEmbeddedPlanTag);
  digest.update(std::string_view("\0", 1));
  digest.update(formatted);
  return "sha256:" + digest.hex_digest();
}

FormatResult<EmbeddedFormatPlan> plan_embedded_regions(std::string formatted, const SourceModel& model) {
  EmbeddedFormatPlan plan;
  // The id is taken before `formatted` is moved into the plan at the end. `text` views that same
  // string, and each request copies its bytes into owned strings, so no view is kept past that
  // move.
  plan.id = embedded_plan_id(formatted);
  const std::string_view text = formatted;
  const std::string_view newline = template_newline(text);
  const ProtectedIndex protected_ranges(model.protected_ranges);
  for (size_t i = 0; i < model.embedded.size(); ++i) {
    const EmbeddedRegion& region = model.embedded[i];
    // The index counts skipped regions too: a script followed by a style gives "script-body-0" and
    // "style-body-1", even when the script gets a notice.
    const std::string region_id =
        std::string(embedded_region_kind_word(region.kind)) + "-" + std::to_string(i);
    auto notice = [&](std::string_view code, std::string_view message, EmbeddedLanguage language) {
      plan.notices.push_back(push_embedded_notice(code, message, region_id, language));
    };
    // The model's ranges are merged already, so the index answers as the list would.
    if (protected_ranges.overlaps(region.start, region.end)) {
      notice(kSuppressedNoticeCode, kSuppressedNoticeMessage, region.language);
      continue;
    }
    if (region.language == EmbeddedLanguage::Alternate) {
      notice(kLanguageUnsupportedNoticeCode, kAlternateLanguageNoticeMessage, EmbeddedLanguage::Alternate);
      continue;
    }
    if (!is_valid_span(text, region.start, region.end))
      return fail(FormatErrorKind::Internal, "embedded body is not valid UTF-8 source",
                  ByteRange{region.start, region.end});
    const std::string_view body = text.substr(region.start, region.end - region.start);
    // This is a plain substring test, so `var s = "{{";` is refused even though the braces sit
    // inside a string.
    if (region.has_expression || contains_delimiter("{{", body) || contains_delimiter("{#", body)) {
      notice(kInterpolationNoticeCode, kInterpolationNoticeMessage, region.language);
      continue;
    }
    if (is_html_blank(body)) continue;
    if (has_multiline_whitespace_sensitive_token(body, region.language)) {
      notice(kLanguageUnsupportedNoticeCode, kMultilineNoticeMessage, region.language);
      continue;
    }
    // The sentinel test reads the prepared text, so a "#!" that follows leading blank lines and
    // indentation still counts.
    std::string prepared = prepare_embedded_body(body);
    if (starts_with_position_sensitive_sentinel(prepared, region.language)) {
      notice(kLanguageUnsupportedNoticeCode, kSentinelNoticeMessage, region.language);
      continue;
    }
    // Its lines would stand past the width, each one the indentation longer: as written.
    if (reaches_width(region.indentation)) continue;
    plan.requests.push_back(EmbeddedFormatRequest{region_id, std::string(body), std::move(prepared),
                                                  std::string(newline), region.start, region.end,
                                                  region.indentation + 2, region.language, region.kind});
  }
  plan.formatted_source = std::move(formatted);
  return plan;
}

FormatResult<EmbeddedFormatPlan> prepare_embedded_format(std::string_view source) {
  auto formatted = format_and_verify(source);
  if (!formatted) return fail(std::move(formatted).error());
  auto tree = parse_formatter_input(*formatted);
  if (!tree) return fail(format_syntax_error(tree.error()));
  auto model = build_source_model(*formatted, *tree);
  if (!model) return fail(std::move(model).error());
  return plan_embedded_regions(std::move(*formatted), *model);
}

}  // namespace velto::template_formatter
