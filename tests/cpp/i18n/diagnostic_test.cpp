/*
 * Checks how I18nDiagnostic records are written as JSON and how JSON reader errors become
 * diagnostics. It also covers the byte-level text checks: bidi-control detection, cross-checked
 * against a decoder on every short byte string drawn from a fixed alphabet, and the plain-decimal
 * recognizers, which must all accept and normalize the same texts.
 */
#include <gtest/gtest.h>

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

#include <iterator>
#include <optional>
#include <string>

using namespace velto::i18n::format;

// Unset optional fields are still written, as null, and related as [], all in a fixed key order;
// related entries carry message, path, start, end, line and column in the order given to
// push_back.
TEST(I18nDiagnostic, Json) {
  I18nDiagnostic bare = plain_diagnostic("I18N_FORMAT_PROFILE_UNKNOWN", "unknown number format profile \"x\"");
  EXPECT_EQ(diagnostic_json(bare),
            R"({"code":"I18N_FORMAT_PROFILE_UNKNOWN","message":"unknown number format profile \"x\"","path":null,"start":null,"end":null,"line":null,"column":null,"message_id":null,"related":[]})");

  // Quotes, backslash and newline in the message are escaped, while the valid multi-byte UTF-8 at
  // its end is copied as raw bytes.
  I18nDiagnostic full = plain_diagnostic("I18N_DUPLICATE_LAYER_OUTPUT", "say \"hi\" \\ then\n\xC3\xA9");
  full.path = "app/en.ftl";
  full.start = 3;
  full.end = 9;
  full.line = 1;
  full.column = 4;
  full.message_id = "greeting";
  full.related.push_back({"previous definition is here", "app/en.ftl", 20, 28, 2, 1});
  full.related.push_back({"and here", "b.ftl", 0, 1, 1, 1});
  EXPECT_EQ(diagnostic_json(full),
            "{\"code\":\"I18N_DUPLICATE_LAYER_OUTPUT\",\"message\":\"say \\\"hi\\\" \\\\ then\\n\xC3\xA9\","
            "\"path\":\"app/en.ftl\",\"start\":3,\"end\":9,\"line\":1,\"column\":4,\"message_id\":\"greeting\","
            "\"related\":[{\"message\":\"previous definition is here\",\"path\":\"app/en.ftl\",\"start\":20,"
            "\"end\":28,\"line\":2,\"column\":1},{\"message\":\"and here\",\"path\":\"b.ftl\",\"start\":0,"
            "\"end\":1,\"line\":1,\"column\":1}]}");

  // A record that cannot be written falls back to code and message, still valid JSON.
  I18nDiagnostic broken = plain_diagnostic("I18N_X", "bad \xFF text");
  // A lone lead byte as the path makes the full record unwritable. The fallback drops every field
  // but code and message, swaps the code for I18N_INTERNAL_JSON, and writes the message's
  // malformed byte as U+FFFD.
  broken.path = std::string("\xC3");
  EXPECT_EQ(diagnostic_json(broken), "{\"code\":\"I18N_INTERNAL_JSON\",\"message\":\"bad \xEF\xBF\xBD text\"}");
}

// The missing colon in {"a" 1} is found at column 6, where the 1 stands. The reader's position is
// appended as " at line L column C", but a position of 0, 0 adds nothing, and
// json_error_diagnostic puts the given prefix before the text and keeps the given code.
TEST(I18nDiagnostic, FromJsonErrors) {
  velto::support::json::Reader r("{\"a\" 1}");
  EXPECT_FALSE(r.skip_value());
  I18nDiagnostic d = internal_json_diagnostic(r.take_error());
  EXPECT_STREQ(d.code, "I18N_INTERNAL_JSON");
  EXPECT_EQ(d.message, "expected `:` at line 1 column 6");
  EXPECT_FALSE(d.path || d.start || d.line || d.message_id);
  EXPECT_EQ(internal_json_diagnostic({"recursion limit exceeded", 0, 0}).message, "recursion limit exceeded");
  EXPECT_EQ(json_error_diagnostic("I18N_REQUEST_JSON", "invalid compile request: ", {"trailing characters", 1, 5}).message,
            "invalid compile request: trailing characters at line 1 column 5");
}

// Each range is probed at its edges and just outside them (U+202F after U+202A..U+202E, U+2065
// before U+2066..U+2069); the last row shows that a malformed byte does not hide the control after
// it.
TEST(TextChecks, BidiControls) {
  struct Case {
    std::string text;
    bool expected;
  } cases[] = {
      {"", false},          {"plain", false},         {"\xD8\x9C", true},            // U+061C
      {"a\xE2\x80\x8E", true},                         {"\xE2\x80\x8F", true},       // LRM, RLM
      {"\xE2\x80\xAA", true}, {"\xE2\x80\xAE", true},  {"\xE2\x80\xAF", false},      // U+202A, U+202E, U+202F
      {"\xE2\x81\xA6", true}, {"\xE2\x81\xA9", true},  {"\xE2\x81\xA5", false},      // U+2066, U+2069, U+2065
      {"\xE2\x80\xA8", false}, {"\xE2\x80\x8D", false}, {"\xE2\x81\xAA", false},     // U+2028, ZWJ, U+206A
      {"\xFF\xE2\x80\x8E", true},                                                     // after a malformed byte
  };
  for (const Case& c : cases) EXPECT_EQ(contains_bidi_control(c.text), c.expected) << c.text;
}

TEST(TextChecks, BidiControlsAsDecodingFindsThem) {
  // The check looks at bytes; decoding character by character (broken text included: a
  // malformed byte decodes as U+FFFD and the next byte starts afresh) must agree on every
  // text of up to four bytes drawn from lead, continuation and plain bytes.
  auto decoded = [](std::string_view text) {
    size_t pos = 0;
    while (pos < text.size()) {
      char32_t c = velto::support::decode_utf8(text, pos);
      if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069))
        return true;
    }
    return false;
  };
  // Fifteen byte values over lengths 0 to 4 give 1 + 15 + 225 + 3375 + 50625 = 54241 texts, which
  // the final count check relies on.
  const unsigned char bytes[] = {'a', 0x80, 0x81, 0x8E, 0x9C, 0xA6, 0xAA, 0xAF, 0xBF, 0xC2, 0xD8, 0xE2, 0xED, 0xF0, 0xFF};
  size_t checked = 0;
  for (size_t length = 0; length <= 4; ++length) {
    size_t total = 1;
    for (size_t i = 0; i < length; ++i) total *= std::size(bytes);
    for (size_t k = 0; k < total; ++k) {
      std::string text;
      // Writes k in base 15, one digit per position, so every string of this length is produced
      // exactly once.
      for (size_t i = 0, rest = k; i < length; ++i, rest /= std::size(bytes))
        text.push_back(static_cast<char>(bytes[rest % std::size(bytes)]));
      ASSERT_EQ(contains_bidi_control(text), decoded(text)) << ::testing::PrintToString(text);
      ++checked;
    }
  }
  EXPECT_GT(checked, 50000u);
}

// All three recognizers must agree: a text is accepted exactly when it has a normal form. The
// normal form drops trailing fraction zeros (and the dot with them) and turns any negative zero
// into 0. Leading zeros, a plus sign, exponents, spaces, an empty side of the dot and non-ASCII
// bytes are rejected.
TEST(TextChecks, PlainDecimalsAndTheirNormalForm) {
  struct Case {
    std::string text;
    std::optional<std::string> normal;  // nothing: no plain decimal
  } cases[] = {
      {"0", "0"},         {"-0", "0"},          {"10", "10"},        {"0.50", "0.5"},
      {"-12.345", "-12.345"}, {"1.000", "1"},   {"1", "1"},          {"-0.0", "0"},
      {"-0.50", "-0.5"},  {"2.05", "2.05"},     {"10.10", "10.1"},   {"-2.0", "-2"},
      {"-0.10", "-0.1"},  {"", std::nullopt},   {"-", std::nullopt}, {".5", std::nullopt},
      {"5.", std::nullopt}, {"1.2.3", std::nullopt}, {"01", std::nullopt}, {"00", std::nullopt},
      {"0012", std::nullopt}, {"+1", std::nullopt}, {"1e3", std::nullopt}, {" 1", std::nullopt},
      {"1 ", std::nullopt}, {"--1", std::nullopt}, {"\xD9\xA1", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_integer_text(c.text), c.normal.has_value()) << c.text;
    EXPECT_EQ(plural_operands_from_text(c.text), c.normal) << c.text;
    EXPECT_EQ(canonical_decimal_text(c.text), c.normal) << c.text;
  }
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}
