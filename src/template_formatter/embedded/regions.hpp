#pragma once
// Checks on the bodies of script and style elements, which outside providers may format: a
// body is offered only when its text can be moved to another indentation and back without
// changing its meaning, and a provider's reply is spliced in only when the same holds for
// it. Also the preparation of a body for a provider and the notice that says why a body was
// not offered. None of these fail.

#include <string>
#include <string_view>

#include "template_formatter/embedded/language.hpp"

namespace velto::template_formatter {

// True when the two-byte `delimiter` ("{{" or "{#") occurs anywhere in `text`.
bool contains_delimiter(std::string_view delimiter, std::string_view text);

// Line breaks normalised to LF; leading and trailing lines made only of HTML white space
// dropped; the common indentation (fewest leading spaces and tabs over the lines that are
// not blank) removed from every line long enough to have it; joined with LF, no final line
// break. A blank body gives the empty text.
std::string prepare_embedded_body(std::string_view body);

// Whether a light tokenizer of the language finds a token whose meaning depends on its line
// breaks: a block comment or a string crossing one, a backslash before one, a JavaScript
// template literal crossing one (its `${}` expressions included), or a division followed on
// its line by a quote (the tokens are then uncertain). JavaScript line terminators include
// U+2028 and U+2029. `language` is JavaScript or Css; Alternate reads as CSS.
bool has_multiline_whitespace_sensitive_token(std::string_view text, EmbeddedLanguage language);

// The text begins with the UTF-8 byte order mark, or (JavaScript) "#!", or (CSS) "@charset"
// in any ASCII case.
bool starts_with_position_sensitive_sentinel(std::string_view text, EmbeddedLanguage language);

// Why one body was not offered to a provider.
struct EmbeddedFormatNotice {
  std::string_view code;  // one of the notice codes below
  std::string message;
  std::string region_id;  // the region's kind word, a hyphen and its index
  EmbeddedLanguage language = EmbeddedLanguage::Alternate;
  bool operator==(const EmbeddedFormatNotice&) const = default;
};

EmbeddedFormatNotice push_embedded_notice(std::string_view code, std::string_view message,
                                          std::string_view region_id, EmbeddedLanguage language);

// The notices, in the order the planner tests a region; the first that applies is the
// region's only notice.
inline constexpr std::string_view kSuppressedNoticeCode = "velto.format.embedded-suppressed";
inline constexpr std::string_view kSuppressedNoticeMessage =
    "embedded body is protected by a formatter directive";
inline constexpr std::string_view kLanguageUnsupportedNoticeCode =
    "velto.format.embedded-language-unsupported";
inline constexpr std::string_view kAlternateLanguageNoticeMessage =
    "embedded body has an alternate or dynamic language";
inline constexpr std::string_view kInterpolationNoticeCode =
    "velto.format.embedded-interpolation-unsupported";
inline constexpr std::string_view kInterpolationNoticeMessage =
    "embedded body contains Velto interpolation or comment syntax without a context-safe "
    "placeholder adapter";
inline constexpr std::string_view kMultilineNoticeMessage =
    "embedded body contains a multiline whitespace-sensitive token that cannot be reindented "
    "safely";
inline constexpr std::string_view kSentinelNoticeMessage =
    "embedded body starts with a position-sensitive language sentinel that cannot be reframed "
    "safely";

}  // namespace velto::template_formatter
