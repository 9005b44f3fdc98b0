// Script analyses: inputs past 32-bit offsets (not reachable from Python without 4 GiB
// strings). The text is never read: the size alone refuses it.
#include <gtest/gtest.h>

#include "support/utf8.hpp"
#include "template_parser/script/script_analysis.hpp"

namespace velto::template_parser::script {
namespace {

const char kSmall[] = "a";

TEST(ScriptAnalysis, WrappedTextPastOffsetsFails) {
  // The snippet fits 32 bits, the wrapped text would not.
  const std::string_view near_limit(kSmall, support::kMaxInputBytes - 10);
  for (BrowserMode mode : {BrowserMode::Expression, BrowserMode::Statement}) {
    BrowserAnalysis r = analyze_browser_source(near_limit, mode);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.identifiers.empty());
  }
  const std::string_view past_limit(kSmall, support::kMaxInputBytes + size_t{1});
  EXPECT_FALSE(analyze_browser_source(past_limit, BrowserMode::Statement).ok);
  ComponentSourceFacts facts = analyze_component_script(past_limit);
  EXPECT_FALSE(facts.ok);
  EXPECT_TRUE(facts.scope_writes.empty() && facts.free_identifiers.empty() &&
              facts.initializer_facts.empty());
}

}  // namespace
}  // namespace velto::template_parser::script
