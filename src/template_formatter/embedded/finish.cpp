/*
 * Turns the caller's replies to an embedded-format plan into the final template.
 * finish_embedded_format parses each reply with read_embedded_reply and matches the replies
 * one-to-one to the plan's requests through a map keyed by region id. For each Formatted reply it
 * runs accept_formatted_text and embedded_replacement to build a Splice. The splices are applied
 * back to front on a copy of the plan's formatted source. The composed text must then come back
 * unchanged from format_and_verify and, when it differs from the plan text, build the same browser
 * DOM. Notices and provider names are gathered along the way, and the providers are deduplicated
 * at the end.
 */
#include "template_formatter/embedded/finish.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "support/ascii.hpp"
#include "support/quoted.hpp"
#include "template_formatter/dom_check.hpp"
#include "template_formatter/format.hpp"
#include "template_formatter/walk.hpp"

namespace velto::template_formatter {

namespace {

// Code of the notice added for each reply whose status is unavailable.
constexpr std::string_view kProviderUnavailableCode = "velto.format.provider-unavailable";

// Every reply-level failure in this file goes through here, so it gets kind ProviderInvalid.
FormatError invalid(std::string message, std::optional<ByteRange> range = std::nullopt) {
  return make_format_error(FormatErrorKind::ProviderInvalid, std::move(message), range);
}

// Whether `needle` (lower-case ASCII) occurs in `text`, ASCII letters compared without case.
bool contains_ascii_folded(std::string_view text, std::string_view needle) {
  // Brute-force scan; the bound `i + needle.size() <= text.size()` stays correct when the needle
  // is longer than the text.
  for (size_t i = 0; i + needle.size() <= text.size(); ++i)
    if (support::ascii_istarts_with(text.substr(i), needle)) return true;
  return false;
}

// The checks of one formatted reply text; on success its prepared form.
FormatResult<std::string> accept_formatted_text(const EmbeddedFormatRequest& request, std::string_view text) {
  // Every rejection of a reply is reported at the request's body range.
  const ByteRange range{request.start, request.end};
  const std::string id = support::quoted(request.region_id);
  // The prefix has no `>`, so `</script>`, `</SCRIPT ` and `</script/` are all caught.
  const std::string_view closing =
      request.kind == EmbeddedRegionKind::StyleBody ? std::string_view("</style") : std::string_view("</script");
  if (contains_ascii_folded(text, closing))
    return fail(invalid("provider output for " + id + " contains forbidden delimiter " + std::string(closing), range));
  // After "<!--" a later "<script" puts browsers into the double-escaped script state, where
  // the element's "</script>" no longer ends it. A body that held "<!--" already is the
  // author's; a provider must not add one.
  constexpr std::string_view kCommentOpen = "<!--";
  // Only script bodies are tested, and the test on the request body is an exact byte search.
  if (request.kind == EmbeddedRegionKind::ScriptBody && text.find(kCommentOpen) != std::string_view::npos &&
      request.body.find(kCommentOpen) == std::string::npos)
    return fail(
        invalid("provider output for " + id + " contains forbidden delimiter " + std::string(kCommentOpen), range));
  // The first opener found decides the message.
  for (std::string_view delimiter : {std::string_view("{{"), std::string_view("{#")})
    if (contains_delimiter(delimiter, text))
      return fail(invalid(
          "provider output for " + id + " contains forbidden Velto delimiter " + std::string(delimiter), range));
  // Preparing comes first because the sentinel test reads the prepared form, while the multiline
  // test reads the raw reply.
  std::string prepared = prepare_embedded_body(text);
  if (has_multiline_whitespace_sensitive_token(text, request.language) ||
      starts_with_position_sensitive_sentinel(prepared, request.language))
    return fail(invalid("provider output for " + id + " contains language bytes that cannot be reframed safely",
                        range));
  return prepared;
}

// One replacement of plan.formatted_source bytes [start, end) by text.
struct Splice {
  uint32_t start = 0;
  uint32_t end = 0;
  std::string text;
};

}  // namespace

FormatResult<EmbeddedFormatReply> read_embedded_reply(EmbeddedReplyFields fields) {
  EmbeddedFormatReply reply;
  reply.plan_id = std::move(fields.plan_id);
  reply.region_id = std::move(fields.region_id);
  // Text and provider count as output; the message is checked on its own.
  const bool output = fields.text || fields.provider;
  // Status words match exactly, with case. Each branch checks the forbidden fields before the
  // required one.
  if (fields.status == "error") {
    if (output) return fail(invalid("an error embedded result cannot carry formatted output"));
    if (!fields.message) return fail(invalid("an error embedded result requires a message"));
    reply.status = EmbeddedReplyStatus::Error;
    reply.message = std::move(*fields.message);
  } else if (fields.status == "formatted") {
    if (fields.message) return fail(invalid("a formatted embedded result cannot carry an error message"));
    if (!fields.text) return fail(invalid("a formatted embedded result requires text"));
    reply.status = EmbeddedReplyStatus::Formatted;
    reply.text = std::move(*fields.text);
    reply.provider = std::move(fields.provider);
  } else if (fields.status == "unchanged") {
    // Unchanged must carry none of the three optional fields.
    if (output || fields.message) return fail(invalid("an unchanged embedded result cannot carry output fields"));
    reply.status = EmbeddedReplyStatus::Unchanged;
  } else if (fields.status == "unavailable") {
    if (output) return fail(invalid("an unavailable embedded result cannot carry formatted output"));
    if (!fields.message) return fail(invalid("an unavailable embedded result requires a message"));
    reply.status = EmbeddedReplyStatus::Unavailable;
    reply.message = std::move(*fields.message);
  } else {
    return fail(invalid("unknown embedded result status " + support::quoted(fields.status)));
  }
  return reply;
}

std::string embedded_replacement(std::string_view prepared, uint32_t indentation, std::string_view newline) {
  // An empty prepared text empties the body entirely, with no newline.
  if (prepared.empty()) return {};
  std::string out(newline);
  size_t start = 0;
  while (true) {
    const size_t end = prepared.find('\n', start);
    out.append(indentation, ' ');
    // Example: prepared "a\nb", indentation 4, newline "\r\n" gives "\r\n    a\r\n    b\r\n  ".
    out.append(prepared.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    out.append(newline);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  // Indentation 0 or 1 clamps to no spaces instead of wrapping around.
  out.append(indentation >= 2 ? indentation - 2 : 0, ' ');
  return out;
}

FormatResult<EmbeddedFormatResult> finish_embedded_format(const EmbeddedFormatPlan& plan,
                                                          std::vector<EmbeddedReplyFields> fields) {
  std::vector<EmbeddedFormatReply> replies;
  replies.reserve(fields.size());
  for (EmbeddedReplyFields& f : fields) {
    auto reply = read_embedded_reply(std::move(f));
    if (!reply) return fail(std::move(reply).error());
    replies.push_back(std::move(*reply));
  }

  // Keys view the plan's region ids, so the plan must outlive the map. Repeated request ids
  // collapse into one key, and null marks a region that has no reply yet.
  std::unordered_map<std::string_view, const EmbeddedFormatReply*> by_region;
  for (const EmbeddedFormatRequest& request : plan.requests) by_region.emplace(request.region_id, nullptr);
  // With the count equal to the number of distinct ids, and each reply claiming a distinct known
  // id, every key ends up filled.
  if (replies.size() != by_region.size())
    return fail(invalid("embedded result count " + std::to_string(replies.size()) + " does not match request count " +
                        std::to_string(by_region.size())));
  for (const EmbeddedFormatReply& reply : replies) {
    if (reply.plan_id != plan.id) return fail(invalid("embedded result belongs to a different plan"));
    auto it = by_region.find(reply.region_id);
    if (it == by_region.end())
      return fail(invalid("unknown embedded region ID " + support::quoted(reply.region_id)));
    if (it->second) return fail(invalid("duplicate embedded result for " + support::quoted(reply.region_id)));
    // Points into replies, which is not resized after this loop.
    it->second = &reply;
  }

  EmbeddedFormatResult result;
  result.notices = plan.notices;
  std::vector<Splice> splices;
  for (const EmbeddedFormatRequest& request : plan.requests) {
    // Never null here, by the matching above.
    const EmbeddedFormatReply& reply = *by_region.at(request.region_id);
    switch (reply.status) {
      case EmbeddedReplyStatus::Unchanged:
        break;
      case EmbeddedReplyStatus::Unavailable:
        result.notices.push_back(
            push_embedded_notice(kProviderUnavailableCode, reply.message, request.region_id, request.language));
        break;
      case EmbeddedReplyStatus::Error:
        // The first Error reply in plan order fails the whole composition.
        return fail(invalid("provider failed for " + support::quoted(request.region_id) + ": " + reply.message,
                            ByteRange{request.start, request.end}));
      case EmbeddedReplyStatus::Formatted: {
        auto prepared = accept_formatted_text(request, reply.text);
        if (!prepared) return fail(std::move(prepared).error());
        // Only Formatted replies contribute a provider name.
        if (reply.provider) result.providers.push_back(*reply.provider);
        splices.push_back(Splice{request.start, request.end,
                                 embedded_replacement(*prepared, request.indentation, request.newline)});
        break;
      }
    }
  }

  // Body ranges of distinct elements are disjoint; splicing from the last keeps the earlier
  // offsets valid.
  std::stable_sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.start < b.start; });
  std::string composed = plan.formatted_source;
  // Splices run from the last: replacing [40, 50) before [10, 20) leaves offset 10 unchanged.
  for (auto it = splices.rbegin(); it != splices.rend(); ++it) {
    // Bounds are checked before replace, which would otherwise throw or misbehave on bad offsets.
    if (it->start > it->end || it->end > composed.size())
      return fail(FormatErrorKind::Internal, "embedded body is not valid UTF-8 source", ByteRange{it->start, it->end});
    composed.replace(it->start, it->end - it->start, it->text);
  }
  // The composed text must be a fixed point of the outer formatter.
  auto verified = format_and_verify(composed);
  if (!verified) return fail(composed_validation_error(verified.error()));
  if (*verified != composed)
    return fail(provider_invalid_error("composed embedded output changed the stable outer Velto layout"));
  // The plan's text builds the input's DOM; the replies may change script and style text only.
  if (composed != plan.formatted_source) {
    // Both texts are parsed so the two DOMs can be compared.
    auto before = parse_formatter_input(plan.formatted_source);
    if (!before) return fail(composed_validation_error(format_syntax_error(before.error())));
    auto after = parse_formatter_input(composed);
    if (!after) return fail(composed_validation_error(format_syntax_error(after.error())));
    // Replies change text, not white space between items: the output is always parsed.
    if (auto same = compare_browser_doms(plan.formatted_source, *before, composed, *after); !same)
      return fail(composed_validation_error(same.error()));
  }

  // Sorting first lets unique remove every repeat.
  std::sort(result.providers.begin(), result.providers.end());
  result.providers.erase(std::unique(result.providers.begin(), result.providers.end()), result.providers.end());
  result.source = std::move(composed);
  return result;
}

}  // namespace velto::template_formatter
