#include <gtest/gtest.h>

#include "i18n/format/parser_json.hpp"
#include "i18n/format/profiles.hpp"

#include <string>

using namespace velto::i18n::format;

namespace {

LanguageTag tag(std::string_view locale) {
  auto t = parse_format_locale(locale);
  EXPECT_TRUE(t);
  return *t;
}

// The result is keyed by a std::map, so profiles are written in name order whatever order the
// caller lists them in: "plain" comes before "sci".
std::string numbers_json(std::string_view locale, const std::map<std::string, NumberNotation>& profiles) {
  std::map<std::string, NumberParser> parsers;
  for (const auto& [name, notation] : profiles) parsers[name] = {*build_number_parser_data(tag(locale), name), notation};
  std::string out;
  velto::support::json::Writer w(out);
  EXPECT_TRUE(write_number_parsers(parsers, w));
  return out;
}

std::string percents_json(std::string_view locale, const std::map<std::string, PercentAffix>& profiles) {
  std::map<std::string, PercentParser> parsers;
  for (const auto& [name, affix] : profiles) parsers[name] = {affix, *build_percent_parser_data(tag(locale), name)};
  std::string out;
  velto::support::json::Writer w(out);
  EXPECT_TRUE(write_percent_parsers(parsers, w));
  return out;
}

// The number fields split around "notation", which sorts between minus_suffix and plus_prefix and
// differs per profile.
constexpr char kEnglishNumbers[] =
    R"("decimal":".","digits":["0","1","2","3","4","5","6","7","8","9"],"grouping":",","minus_prefix":"-",)"
    R"("minus_suffix":"",)";
constexpr char kEnglishTail[] = R"("plus_prefix":"+","plus_suffix":"","primary_group":3,"secondary_group":3})";

}  // namespace

TEST(BrowserParserJson, EmptyMaps) {
  EXPECT_EQ(numbers_json("en", {}), "{}");
  EXPECT_EQ(percents_json("en", {}), "{}");
}

TEST(BrowserParserJson, NumberMapBytes) {
  std::string expected = std::string(R"({"plain":{)") + kEnglishNumbers + R"("notation":"decimal",)" + kEnglishTail +
                         R"(,"sci":{)" + kEnglishNumbers + R"("notation":"decimal_or_scientific",)" + kEnglishTail + "}";
  EXPECT_EQ(numbers_json("en", {{"sci", NumberNotation::DecimalOrScientific}, {"plain", NumberNotation::Decimal}}),
            expected);
}

// Three patterns are listed: a negative with "-", a positive with "+", and an unsigned positive
// with an empty prefix, each ending in "%".
TEST(BrowserParserJson, PercentEntryBytes) {
  EXPECT_EQ(percents_json("en", {{"share", PercentAffix::Required}}),
            R"({"share":{"affix":"required","numbers":{"decimal":".","digits":["0","1","2","3","4","5","6","7","8","9"],)"
            R"("grouping":",","minus_prefix":"-","minus_suffix":"","notation":"decimal","plus_prefix":"+",)"
            R"("plus_suffix":"","primary_group":3,"secondary_group":3},"patterns":[{"negative":true,"prefix":"-",)"
            R"("suffix":"%"},{"negative":false,"prefix":"+","suffix":"%"},{"negative":false,"prefix":"","suffix":"%"}]}})");
  std::string omit = percents_json("en", {{"bare", PercentAffix::Omit}});
  EXPECT_EQ(omit.substr(0, 34), R"({"bare":{"affix":"omit","numbers":)");
}

TEST(BrowserParserJson, BidiMarksRaw) {
  // The Arabic minus carries U+061C, written as UTF-8; the percent patterns hold none.
  std::string numbers = numbers_json("ar-u-nu-arab", {{"n", NumberNotation::Decimal}});
  EXPECT_NE(numbers.find("\"minus_prefix\":\"\u061C-\""), std::string::npos) << numbers;
  EXPECT_EQ(numbers.find("\\u"), std::string::npos);
  EXPECT_NE(numbers.find(R"("digits":["٠","١","٢","٣","٤","٥","٦","٧","٨","٩"])"), std::string::npos);
  std::string percents = percents_json("ar-u-nu-arab", {{"p", PercentAffix::Required}});
  size_t patterns = percents.find("\"patterns\"");
  ASSERT_NE(patterns, std::string::npos);
  // The search starts at "patterns" so that the U+061C in the earlier minus prefix is not counted.
  EXPECT_EQ(percents.find("\u061C", patterns), std::string::npos);
  EXPECT_NE(percents.find("\u066A", patterns), std::string::npos);
}
