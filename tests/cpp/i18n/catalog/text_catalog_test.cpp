/*
 * Tests TextCatalog::create and format. Bad locales, unparsable sources, terms, duplicate ids and
 * placeables are refused with a Locale or Source kind, and a valid catalog formats plain values
 * while unknown ids, value-less messages and missing attributes fail with the Message kind.
 */
#include "i18n/catalog/text_catalog.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace cat = velto::i18n::catalog;

// Each refusal carries the kind of what was refused; the texts are the ValueError messages.
TEST(TextCatalog, ErrorKinds) {
  struct Case {
    const char* locale;
    const char* source;
    cat::ErrorKind kind;
    const char* message_start;
  } cases[] = {
      {"en_US", "a = b\n", cat::ErrorKind::Locale, "invalid Fluent locale \"en_US\": "},
      {"en", "a = {\n", cat::ErrorKind::Source, "invalid Fluent source in t.ftl: "},
      {"en", "-t = b\n", cat::ErrorKind::Source, "unsupported Fluent term \"t\" in t.ftl"},
      {"en", "a = b\na = c\n", cat::ErrorKind::Source, "duplicate Fluent message ID \"a\" in t.ftl"},
      {"en", "a = { $x }\n", cat::ErrorKind::Source, "unsupported Fluent expression in t.ftl, message \"a\""},
  };
  for (const auto& c : cases) {
    auto made = cat::TextCatalog::create(c.locale, c.source, "t.ftl");
    ASSERT_FALSE(made.ok()) << c.source;
    EXPECT_EQ(made.error().kind, c.kind) << c.source;
    // rfind from position 0 is a prefix test, so only the start of each message is fixed.
    EXPECT_EQ(made.error().message.rfind(c.message_start, 0), 0u) << made.error().message;
  }
  // "only" has an attribute but no value; create accepts it and the failure appears only when its
  // value is formatted.
  auto catalog = cat::TextCatalog::create("en", "a = b\n    .title = T\nonly =\n    .x = y\n", "t.ftl");
  ASSERT_TRUE(catalog.ok()) << catalog.error().message;
  EXPECT_EQ(*catalog->format("a", std::nullopt), "b");
  for (auto [id, attribute, message] :
       {std::tuple<const char*, std::optional<std::string_view>, const char*>{"zz", std::nullopt,
                                                                              "unknown Fluent message ID \"zz\""},
        {"only", std::nullopt, "message \"only\" has no main value"},
        {"a", "nope", "message \"a\" has no attribute \"nope\""}}) {
    auto text = catalog->format(id, attribute);
    ASSERT_FALSE(text.ok()) << id;
    EXPECT_EQ(text.error().kind, cat::ErrorKind::Message);
    EXPECT_EQ(text.error().message, message);
  }
}
