#pragma once
// The second step of embedded formatting: the replies of the outside formatters are checked
// against the plan, re-indented and spliced into the plan's formatted text at once, and the
// composed text must still be a stable formatting of the outer template. All or nothing:
// every failure is a FormatError of kind ProviderInvalid and nothing is composed.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "template_formatter/embedded/plan.hpp"
#include "template_formatter/embedded/regions.hpp"
#include "template_formatter/errors.hpp"

namespace velto::template_formatter {

// One reply as the caller gives it: a status word ("formatted", "unchanged", "unavailable",
// "error"), the plan id, the region id answered, and the optional text, provider identity
// and message.
struct EmbeddedReplyFields {
  std::string status;
  std::string plan_id;
  std::string region_id;
  std::optional<std::string> text;
  std::optional<std::string> provider;
  std::optional<std::string> message;
};

enum class EmbeddedReplyStatus : uint8_t { Formatted, Unchanged, Unavailable, Error };

// A reply whose fields fit its status: Formatted holds `text` and maybe `provider`;
// Unavailable and Error hold `message`; Unchanged holds nothing.
struct EmbeddedFormatReply {
  EmbeddedReplyStatus status = EmbeddedReplyStatus::Unchanged;
  std::string plan_id;
  std::string region_id;
  std::string text;
  std::optional<std::string> provider;
  std::string message;
};

// Checks the fields a status allows and requires, in the order the messages list them
// ("a formatted embedded result requires text", "unknown embedded result status \"x\"").
FormatResult<EmbeddedFormatReply> read_embedded_reply(EmbeddedReplyFields fields);

// The text that replaces a body: empty for an empty prepared text, else the newline, each
// line of `prepared` (split at LF) indented by `indentation` spaces and joined by the
// newline, the newline again, and indentation - 2 spaces (at least none) before the end tag.
std::string embedded_replacement(std::string_view prepared, uint32_t indentation, std::string_view newline);

struct EmbeddedFormatResult {
  std::string source;                         // the composed template
  std::vector<EmbeddedFormatNotice> notices;  // the plan's, then one per unavailable reply
  std::vector<std::string> providers;         // distinct, sorted byte-wise
};

// Reads the replies in order (read_embedded_reply), matches them to the requests (count,
// plan id, known and distinct region ids), applies them request by request in plan order,
// splices the replacements and runs format_and_verify on the result, which must come back
// unchanged and build the DOM of the plan's text (check_browser_dom, which leaves script and
// style text out). `plan` is only read.
FormatResult<EmbeddedFormatResult> finish_embedded_format(const EmbeddedFormatPlan& plan,
                                                          std::vector<EmbeddedReplyFields> replies);

}  // namespace velto::template_formatter
