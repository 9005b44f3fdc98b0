#include "html/elements.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace velto::html;

// Every name of the table, in each case, and names near them: one byte changed at each end
// or in the middle, one added or taken away, which the index must not take for the element.
std::vector<std::string> near_names() {
  std::vector<std::string> out;
  for (const HtmlElement& e : table::kElements) {
    const std::string name(e.name);
    std::string upper = name, mixed = name;
    for (size_t i = 0; i < name.size(); ++i) {
      if (name[i] >= 'a' && name[i] <= 'z') upper[i] = static_cast<char>(name[i] - 32);
      if (i % 2 == 0) mixed[i] = upper[i];
    }
    out.insert(out.end(), {name, upper, mixed, name + "x", "x" + name, name + "-", name.substr(1),
                           name.substr(0, name.size() - 1)});
    for (size_t i : {size_t{0}, name.size() / 2, name.size() - 1})
      for (char c : {'0', 'q', '@', '[', '\xC3'}) {
        std::string changed = name;
        changed[i] = c;
        out.push_back(changed);
      }
  }
  return out;
}

TEST(HtmlElements, TheIndexFindsEveryNameInAnyCaseAndNoOther) {
  size_t found = 0;
  for (const std::string& name : near_names()) {
    const HtmlElement* e = html_element(name);
    const HtmlElement* expected = nullptr;
    for (const HtmlElement& candidate : table::kElements)
      if (table::names(name, candidate.name)) expected = &candidate;
    EXPECT_EQ(e, expected) << name;
    found += e != nullptr;
  }
  EXPECT_GT(found, 3 * std::size(table::kElements));
  for (std::string_view name : {"", "y-card", "blockquotes", "svg", "math", "h7", "template-"})
    EXPECT_EQ(html_element(name), nullptr) << name;
}

// The first-and-last-byte filter sets a name aside only when no element of the traits has it.
template <uint32_t Traits>
void expect_traits_among() {
  for (const std::string& name : near_names())
    EXPECT_EQ(traits_among<Traits>(name), element_traits(name) & Traits) << name << " " << Traits;
}

TEST(HtmlElements, TraitsAmongASetAgreeWithTheLookup) {
  expect_traits_among<kWrittenVoid | kTextContent | kScriptingText>();
  expect_traits_among<kBreaksOutOfForeign>();
  expect_traits_among<kVoidElement>();
  expect_traits_among<kExactText>();
}

TEST(HtmlElements, TheSetsOfTheEntries) {
  // The void elements as written, and those the tree builder closes at once.
  for (std::string_view name : {"area", "base", "br", "col", "embed", "hr", "img", "input", "link", "meta",
                                "param", "source", "track", "wbr"})
    EXPECT_TRUE(has_trait(name, kWrittenVoid) && has_trait(name, kVoidElement)) << name;
  for (std::string_view name : {"basefont", "bgsound", "frame", "image", "keygen"})
    EXPECT_TRUE(!has_trait(name, kWrittenVoid) && has_trait(name, kVoidElement)) << name;
  // noscript is raw text with scripting on only.
  EXPECT_TRUE(has_trait("noscript", kRawTextElement) && has_trait("NoScript", kScriptingText));
  EXPECT_FALSE(has_trait("noframes", kScriptingText));
}

TEST(HtmlElements, IntegrationPointsAndScopes) {
  EXPECT_TRUE(is_html_integration_point(Namespace::Svg, "foreignObject", {}));
  EXPECT_FALSE(is_html_integration_point(Namespace::MathMl, "desc", {}));
  EXPECT_TRUE(is_html_integration_point(Namespace::MathMl, "annotation-xml", "Application/XHTML+XML"));
  EXPECT_FALSE(is_html_integration_point(Namespace::MathMl, "annotation-xml", "image/svg+xml"));
  EXPECT_TRUE(is_mathml_text_integration_point(Namespace::MathMl, "MTEXT"));
  EXPECT_FALSE(is_mathml_text_integration_point(Namespace::Svg, "mi"));
  EXPECT_TRUE(stays_mathml_in_text_integration_point("malignmark"));

  EXPECT_TRUE(ends_scope(Scope::Default, Namespace::Html, "td"));
  EXPECT_FALSE(ends_scope(Scope::Default, Namespace::Html, "ul"));
  EXPECT_TRUE(ends_scope(Scope::ListItem, Namespace::Html, "ul"));
  EXPECT_FALSE(ends_scope(Scope::Default, Namespace::Html, "button"));
  EXPECT_TRUE(ends_scope(Scope::Button, Namespace::Html, "button"));
  EXPECT_TRUE(ends_scope(Scope::Table, Namespace::Html, "template"));
  EXPECT_FALSE(ends_scope(Scope::Table, Namespace::Html, "td"));
  EXPECT_TRUE(ends_scope(Scope::Select, Namespace::Html, "div"));
  EXPECT_FALSE(ends_scope(Scope::Select, Namespace::Html, "option"));
  // Foreign: the integration points (annotation-xml whatever its encoding), not in a table
  // scope; every element in a select scope.
  EXPECT_TRUE(ends_scope(Scope::Button, Namespace::Svg, "desc"));
  EXPECT_TRUE(ends_scope(Scope::Default, Namespace::MathMl, "annotation-xml"));
  EXPECT_FALSE(ends_scope(Scope::Default, Namespace::Svg, "g"));
  EXPECT_FALSE(ends_scope(Scope::Table, Namespace::Svg, "foreignObject"));
  EXPECT_TRUE(ends_scope(Scope::Select, Namespace::MathMl, "mrow"));
}

}  // namespace
