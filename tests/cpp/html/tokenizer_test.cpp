#include "html/tokenizer.hpp"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

using namespace velto::html;

// An end tag cut off by the end of the text: html_transform ends the element there, the page
// reader (as browsers) reads it as text.
TEST(HtmlTokenizer, AnEndTagCutOffByTheEndOfTheText) {
  constexpr std::string_view style = "a</style";
  EXPECT_EQ(find_raw_text_end(style, 0, "style", true), 1u);
  EXPECT_EQ(find_raw_text_end(style, 0, "style", false), style.size());
  constexpr std::string_view script = "a<!--b--></SCRIPT";
  EXPECT_EQ(find_script_end(script, 0, true), 9u);
  EXPECT_EQ(find_script_end(script, 0, false), script.size());
  // Followed by a byte that ends a name, both end there.
  for (bool at_text_end : {false, true}) {
    EXPECT_EQ(find_raw_text_end("a</style >", 0, "style", at_text_end), 1u);
    EXPECT_EQ(find_script_end("<!--<script></script>x</script/", 0, at_text_end), 22u);
    EXPECT_EQ(find_raw_text_end("</styles></style>", 0, "style", at_text_end), 9u);
  }
}

TEST(HtmlTokenizer, EndTagsAreScannedFromTheirSlash) {
  std::vector<AttributeSpan> attributes;
  constexpr std::string_view text = "</p a='>' b>";
  const StartTagScan scan = scan_start_tag(text, 1, attributes);
  EXPECT_EQ(text.substr(2, scan.name_end - 2), "p");
  EXPECT_TRUE(scan.closed);
  EXPECT_EQ(scan.end, text.size());
  ASSERT_EQ(attributes.size(), 2u);
  EXPECT_EQ(text.substr(attributes[0].value_begin, attributes[0].value_end - attributes[0].value_begin), ">");
}

}  // namespace
