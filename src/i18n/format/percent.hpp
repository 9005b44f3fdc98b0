#pragma once
// Strict percent input: the texts a locale writes around a percentage (learned from its
// own percent format), the affix step that matches them, and the step from a percentage
// to its ratio.
//
// Contract
// - build_percent_parser_data: the number symbols (their diagnostics pass through), then
//   the localised number N of "1234567.89" in the decimal format, then ICU's percent
//   format (which does not scale) of "1234567.89" (T1), "-1234567.89" (T2) and, with the
//   sign always shown, "+1234567.89" (T3), each with the Arabic percent sign swapped in
//   (numbers.hpp). The three patterns are cut around the first N in T2, T3, T1, in that
//   order, with bidi marks (U+200E, U+200F, U+061C) removed: negative, explicit plus,
//   plain. English gives ("-", "%"), ("+", "%"), ("", "%"). A format that does not contain
//   N fails with "I18N_PERCENT_PARSE_DATA" "percent profile {quoted} did not preserve its
//   localized number"; a formatter failure with "I18N_FORMAT_DATA" "could not construct
//   percent parser profile {quoted}: {ICU error}". The data is cached per locale tag.
// - parse_percent_input, affix "omit": parse_number_text, then the ratio. Affix
//   "required": an embedding, override or isolate control (U+202A-U+202E, U+2066-U+2069)
//   is invalid "bidi_control"; bidi marks are removed; the patterns are tried in order (the
//   text starts with the prefix and the rest ends with the suffix, bytes compared); the
//   body between them is read by parse_number_text and turned into a ratio, negated for
//   the negative pattern. A body with a sign of its own inside the negative or the
//   explicit-plus pattern is invalid "wrong_percent_affix": "--3%", "-+3%" and "+-3%" are
//   no numbers. No match: invalid "wrong_percent_affix" when the text holds "%" or U+066A,
//   else incomplete "missing_percent_affix".
// - percent_text_to_ratio divides a valid value by 100 exactly, keeping every digit
//   ("12.5" -> "0.125", "100" -> "1.00", "0" -> "0.00", "-3" -> "-0.03"), after putting "-"
//   in front for a negative pattern; a shift past the decimal's range is invalid
//   "number_out_of_range". Other results pass unchanged.

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/number_parse.hpp"
#include "i18n/format/registry.hpp"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace velto::i18n::format {

struct PercentPattern {
  std::string prefix;
  std::string suffix;
  bool negative = false;
  bool operator==(const PercentPattern&) const = default;
};

struct PercentParserData {
  NumberSymbols symbols;
  std::array<PercentPattern, 3> patterns;  // negative, explicit plus, plain
  bool operator==(const PercentParserData&) const = default;
};

I18nResult<std::shared_ptr<const PercentParserData>> build_percent_parser_data(const LanguageTag& locale,
                                                                               std::string_view profile);

I18nResult<PercentPattern> check_percent_sample(std::string_view formatted, std::string_view number, bool negative,
                                                std::string_view profile);

NumberParseResult percent_text_to_ratio(NumberParseResult result, bool negative);

NumberParseResult parse_percent_input(const PercentParserData& data, PercentAffix affix, std::string_view input);

}  // namespace velto::i18n::format
