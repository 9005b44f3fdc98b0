// Script analyses: inputs past 32-bit offsets (not reachable from Python without 4 GiB
// strings; the text is never read: the size alone refuses it), and the stepping search of the
// walks, whose searching branch the scripts' source order seldom reaches.
#include <gtest/gtest.h>

#include <algorithm>

#include <functional>
#include <vector>

#include "support/utf8.hpp"
#include "template_parser/script/script_analysis.hpp"
#include "template_parser/script/sorting.hpp"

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

TEST(ScriptAnalysis, SteppingSearchAgreesWithLowerBound) {
  std::vector<uint32_t> list;
  for (uint32_t i = 0; i < 40; ++i) list.push_back(i / 2 * 3);  // 0 0 3 3 6 6 ... 57 57
  const std::vector<uint32_t> empty;
  EXPECT_EQ(first_not_below(empty, 0, 5u, std::less<uint32_t>()), 0u);
  // From every position at or before the answer: within a few steps, far past them, at the end.
  for (uint32_t value : {0u, 1u, 3u, 4u, 20u, 21u, 45u, 57u, 58u, 1000u}) {
    const size_t want = static_cast<size_t>(
        std::lower_bound(list.begin(), list.end(), value) - list.begin());
    for (size_t from = 0; from <= want; ++from)
      EXPECT_EQ(first_not_below(list, from, value, std::less<uint32_t>()), want)
          << "value " << value << " from " << from;
  }
}

}  // namespace
}  // namespace velto::template_parser::script
