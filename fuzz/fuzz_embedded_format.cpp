// Fuzz target of the embedded-format plan and its replies. The input is a template, then
// after each NUL byte the text of one provider reply, in request order. Any template is
// either refused or planned with requests that slice the formatted text; answering every
// request "unchanged" gives the formatted text back; any reply text is either refused as
// provider-invalid or composes a text that formats to itself.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "template_formatter/embedded/finish.hpp"
#include "template_formatter/embedded/plan.hpp"
#include "template_formatter/format.hpp"

namespace {

using namespace velto::template_formatter;

std::vector<EmbeddedReplyFields> unchanged_replies(const EmbeddedFormatPlan& plan) {
  std::vector<EmbeddedReplyFields> replies;
  for (const EmbeddedFormatRequest& r : plan.requests)
    replies.push_back({"unchanged", plan.id, r.region_id, std::nullopt, std::nullopt, std::nullopt});
  return replies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto input = velto::fuzz::text_input(data, size);
  if (!input) return 0;
  std::vector<std::string_view> parts;
  for (size_t start = 0;;) {
    const size_t end = input->find('\0', start);
    parts.push_back(input->substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  auto plan = prepare_embedded_format(parts[0]);
  if (!plan) {
    if (plan.error().message.empty()) std::abort();
    return 0;
  }
  for (const EmbeddedFormatRequest& r : plan->requests) {
    if (r.start > r.end || r.end > plan->formatted_source.size()) std::abort();
    if (plan->formatted_source.compare(r.start, r.end - r.start, r.body) != 0) std::abort();
    if (prepare_embedded_body(r.body) != r.prepared_body) std::abort();
  }
  auto same = finish_embedded_format(*plan, unchanged_replies(*plan));
  if (!same || same->source != plan->formatted_source) std::abort();

  std::vector<EmbeddedReplyFields> replies = unchanged_replies(*plan);
  for (size_t i = 0; i < replies.size() && i + 1 < parts.size(); ++i) {
    replies[i].status = "formatted";
    replies[i].text = std::string(parts[i + 1]);
  }
  auto composed = finish_embedded_format(*plan, std::move(replies));
  if (!composed) {
    if (composed.error().kind != FormatErrorKind::ProviderInvalid || composed.error().message.empty())
      std::abort();
    return 0;
  }
  if (composed->notices.size() < plan->notices.size()) std::abort();
  auto again = format_and_verify(composed->source);
  if (!again || *again != composed->source) std::abort();
  return 0;
}
