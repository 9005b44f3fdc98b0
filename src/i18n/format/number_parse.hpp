#pragma once
// Strict number input: a locale's decimal symbols (NumberSymbols), the reader of a typed
// number (parse_number_text), the exponent step of the "decimal_or_scientific" notation
// (parse_number_input), and the result JSON. The date and time readers use the same
// symbols for their digits.
//
// Contract
// - build_number_parser_data loads the symbols of a strictly parsed locale once (they are
//   cached per locale tag; the profile name only appears in messages):
//   - digits, decimal and grouping separators come from ICU's DecimalFormatSymbols, which
//     honour the "nu" keyword when it names a decimal numbering system (an algorithmic
//     one such as "roman" gives Latin digits, as the formatters write them);
//     `numbering_system` is the name of the system those symbols belong to ("latn",
//     "arab", "arabext", ...);
//   - the sign affixes and group sizes are cut from the locale's decimal formatter output
//     for "-1234567.89" and "+1234567.89" (sign shown): the texts before the integer digits
//     and after the fraction digits, bidi marks included ("\u061C-" in ar-u-nu-arab);
//     group sizes are the digit counts of the last and the middle group ("12,34,567" gives
//     3 and 2); without a grouping separator in the sample both are 0; a secondary size
//     that the sample does not show equals the primary.
//   Failures: "I18N_FORMAT_DATA" "could not construct number parser profile {quoted}:
//   {ICU error}"; "I18N_NUMBER_PARSE_DATA" "number profile {quoted} did not load decimal
//   symbols" (no decimal separator) / "... did not load decimal digits" (a digit that is not
//   exactly one character).
// - parse_number_text never fails: it gives a state with a kind word, or a valid ASCII
//   plain decimal that keeps leading zeros, "-0" and trailing fraction zeros ("-0012",
//   "1.50"). Its checks run in a fixed order and the first failing one decides the
//   result; that order is what tells "incomplete" (the user may still be typing) from
//   "invalid", and the browser parser follows the same steps:
//     empty [incomplete]; leading/trailing White_Space [invalid]; sign (the locale's minus
//     affixes, then its plus affixes, then an ASCII "+"/"-") with nothing after it
//     [incomplete sign_without_digits]; two decimal separators [invalid]; empty integer
//     part [incomplete missing_integer_digits]; empty fraction [incomplete
//     missing_fraction_digits]; an empty group (incomplete unfinished_group when the last
//     group is the empty one, else invalid empty_group); with two or more groups: group
//     sizes of 0 [invalid grouping_not_allowed], last group shorter than primary
//     [incomplete unfinished_group] or longer [invalid wrong_primary_group], a middle group
//     not of secondary size [invalid wrong_secondary_group], a first group longer than
//     secondary [invalid wrong_leading_group]; a character that is not one of the locale's
//     ten digits [invalid foreign_or_invalid_digit]; grouping in the fraction [invalid
//     grouping_in_fraction]; more than 32768 digits on either side [invalid
//     number_out_of_range]. Group sizes count characters.
// - Inputs longer than 4 GiB are invalid "number_out_of_range" at once.

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/locale.hpp"
#include "i18n/format/registry.hpp"
#include "support/json.hpp"
#include "support/utf8.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace velto::i18n::format {

// Shared by number, percent and temporal parse results.
enum class ParseState : uint8_t { Valid, Incomplete, Invalid, Ambiguous };
std::string_view word(ParseState state);

enum class NumberParseErrorKind : uint8_t {
  Empty,
  Whitespace,
  SignWithoutDigits,
  MultipleDecimalSeparators,
  MissingIntegerDigits,
  MissingFractionDigits,
  EmptyGroup,
  UnfinishedGroup,
  GroupingNotAllowed,
  WrongPrimaryGroup,
  WrongSecondaryGroup,
  WrongLeadingGroup,
  ForeignOrInvalidDigit,
  GroupingInFraction,
  NumberOutOfRange,
  // the exponent step
  MultipleExponents,
  MissingExponentDigits,
  ForeignOrInvalidExponentDigit,
  ExponentOutOfRange,
  // the percent affix step
  BidiControl,
  MissingPercentAffix,
  WrongPercentAffix,
};
// "empty", "whitespace", "sign_without_digits", ... "wrong_percent_affix".
std::string_view word(NumberParseErrorKind kind);

struct NumberParseResult {
  ParseState state = ParseState::Valid;
  std::optional<std::string> value;           // present exactly when valid
  std::optional<NumberParseErrorKind> error;  // present exactly when not valid

  static NumberParseResult valid(std::string value) { return {ParseState::Valid, std::move(value), std::nullopt}; }
  static NumberParseResult failed(ParseState state, NumberParseErrorKind kind) { return {state, std::nullopt, kind}; }
  bool operator==(const NumberParseResult&) const = default;
};

struct NumberSymbols {
  std::array<std::string, 10> digits;  // one character each, for 0 to 9
  std::string decimal;
  std::string grouping;
  std::string minus_prefix, minus_suffix;
  std::string plus_prefix, plus_suffix;
  std::string numbering_system;
  uint8_t primary_group = 0;
  uint8_t secondary_group = 0;
  bool operator==(const NumberSymbols&) const = default;
};

// The symbols are shared: the cache keeps them for later calls.
I18nResult<std::shared_ptr<const NumberSymbols>> build_number_parser_data(const LanguageTag& locale,
                                                                          std::string_view profile);

NumberParseResult parse_number_text(const NumberSymbols& symbols, std::string_view input);

// True when `text` opens with a sign as parse_number_text reads signs (the locale's minus
// or plus affixes, or an ASCII "+" or "-"). The percent reader refuses a signed body inside
// a pattern that carries a sign itself.
bool number_text_has_sign(const NumberSymbols& symbols, std::string_view text);

// The whole reading of a number profile: parse_number_text for "decimal"; for
// "decimal_or_scientific" the input is split at its first ASCII "e"/"E" first: a second
// marker is invalid "multiple_exponents" (checked before anything else); the mantissa
// goes to parse_number_text (its failure is the result); the exponent is an optional ASCII
// sign and the locale's digits (nothing: incomplete "missing_exponent_digits"; another
// character: invalid "foreign_or_invalid_exponent_digit"; above 32767: invalid
// "exponent_out_of_range"); the mantissa is then scaled exactly (a non-zero mantissa that
// leaves the decimal's range: invalid "number_out_of_range"). 1.5e3 gives "1500", 1.5e-3
// "0.0015", 0e2 "000".
NumberParseResult parse_number_input(const NumberSymbols& symbols, NumberNotation notation, std::string_view input);

// {"state":…,"value":…,"error":…}, compact.
support::json::Result<std::string> write_number_parse_result(const NumberParseResult& result);

// The two text steps of the reader.
inline size_t count_chars(std::string_view text) { return support::count_chars(text); }
inline bool text_contains(std::string_view needle, std::string_view haystack) {
  return haystack.find(needle) != std::string_view::npos;
}

}  // namespace velto::i18n::format
