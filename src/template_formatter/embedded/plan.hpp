#pragma once
// The embedded-format plan: the first of the two steps by which a caller formats the script
// and style bodies of a template with outside formatters. The outer template is formatted
// and verified; every body that can be moved to another indentation and back without
// changing its meaning becomes a request, every other one (except blank bodies) a notice.
// The plan is immutable; its id is a digest of the formatted text alone.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "template_formatter/embedded/language.hpp"
#include "template_formatter/embedded/regions.hpp"
#include "template_formatter/errors.hpp"
#include "template_formatter/source_model.hpp"

namespace velto::template_formatter {

// One body offered to an outside formatter.
struct EmbeddedFormatRequest {
  std::string region_id;      // kind word, "-", the region's index among all regions
  std::string body;           // the formatted text's bytes from start to end
  std::string prepared_body;  // prepare_embedded_body(body)
  std::string newline;        // the plan's line break: "\n", "\r\n" or "\r"
  uint32_t start = 0;         // the body's range in the formatted text
  uint32_t end = 0;
  uint32_t indentation = 0;   // the column the body's lines stand at: the element's + 2
  EmbeddedLanguage language = EmbeddedLanguage::JavaScript;  // never Alternate
  EmbeddedRegionKind kind = EmbeddedRegionKind::ScriptBody;
  bool operator==(const EmbeddedFormatRequest&) const = default;
};

struct EmbeddedFormatPlan {
  std::string id;                 // "sha256:" and 64 lower-case hexadecimal digits
  std::string formatted_source;   // every request's range points into it
  std::vector<EmbeddedFormatRequest> requests;  // document order
  std::vector<EmbeddedFormatNotice> notices;    // document order
};

// The tag digested before the formatted text (with one zero byte between them).
inline constexpr std::string_view kEmbeddedPlanTag = "velto-embedded-format-plan-v1";

// "sha256:" and the SHA-256 of the tag, a zero byte and `formatted`.
std::string embedded_plan_id(std::string_view formatted);

// The plan of an already formatted text and its model. Each region gets the first outcome
// that applies: protected by a directive (notice), alternate language (notice), a range off
// character boundaries (the error "embedded body is not valid UTF-8 source", kind Internal),
// template syntax in the body (notice), a blank body (nothing), a multiline
// whitespace-sensitive token (notice), a position-sensitive sentinel (notice), else a
// request. Region indexes count every region.
FormatResult<EmbeddedFormatPlan> plan_embedded_regions(std::string formatted, const SourceModel& model);

// format_and_verify, then the plan of its output.
FormatResult<EmbeddedFormatPlan> prepare_embedded_format(std::string_view source);

}  // namespace velto::template_formatter
