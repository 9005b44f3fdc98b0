/*
 * Loads a locale's decimal symbols and reads typed numbers strictly against them.
 * build_number_parser_data caches, per locale tag, a NumberSymbols that load_symbols builds:
 * digits and separators come from ICU's DecimalFormatSymbols, and sign affixes and group sizes are
 * cut by cut_sample from ICU-formatted samples. parse_number_text splits sign, decimal separator
 * and groups, checks group sizes, maps locale digits to ASCII and confirms the range with
 * parse_exact_decimal. parse_number_input puts an exponent step on top of it and scales exactly,
 * and word and write_number_parse_result turn a result into JSON words.
 */
#include "i18n/format/number_parse.hpp"

#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/format_cache.hpp"
#include "i18n/format/locale_icu.hpp"
#include "i18n/format/number_icu.hpp"
#include "i18n/format/profiles.hpp"
#include "support/quoted.hpp"

#include <unicode/dcfmtsym.h>
#include <unicode/numsys.h>
#include <unicode/uchar.h>

#include <memory>
#include <vector>

namespace velto::i18n::format {

std::string_view word(ParseState state) {
  switch (state) {
    case ParseState::Valid: return "valid";
    case ParseState::Incomplete: return "incomplete";
    case ParseState::Invalid: return "invalid";
    case ParseState::Ambiguous: return "ambiguous";
  }
  // Reached only for a value outside the four enumerators, which the switch does not name.
  return "invalid";
}

std::string_view word(NumberParseErrorKind kind) {
  using K = NumberParseErrorKind;
  switch (kind) {
    case K::Empty: return "empty";
    case K::Whitespace: return "whitespace";
    case K::SignWithoutDigits: return "sign_without_digits";
    case K::MultipleDecimalSeparators: return "multiple_decimal_separators";
    case K::MissingIntegerDigits: return "missing_integer_digits";
    case K::MissingFractionDigits: return "missing_fraction_digits";
    case K::EmptyGroup: return "empty_group";
    case K::UnfinishedGroup: return "unfinished_group";
    case K::GroupingNotAllowed: return "grouping_not_allowed";
    case K::WrongPrimaryGroup: return "wrong_primary_group";
    case K::WrongSecondaryGroup: return "wrong_secondary_group";
    case K::WrongLeadingGroup: return "wrong_leading_group";
    case K::ForeignOrInvalidDigit: return "foreign_or_invalid_digit";
    case K::GroupingInFraction: return "grouping_in_fraction";
    case K::NumberOutOfRange: return "number_out_of_range";
    case K::MultipleExponents: return "multiple_exponents";
    case K::MissingExponentDigits: return "missing_exponent_digits";
    case K::ForeignOrInvalidExponentDigit: return "foreign_or_invalid_exponent_digit";
    case K::ExponentOutOfRange: return "exponent_out_of_range";
    case K::BidiControl: return "bidi_control";
    case K::MissingPercentAffix: return "missing_percent_affix";
    case K::WrongPercentAffix: return "wrong_percent_affix";
  }
  // Reached only for a value outside the listed enumerators.
  return "number_out_of_range";
}

// --- Loading the symbols -------------------------------------------------------------

namespace {

using SymbolsResult = support::Result<std::shared_ptr<const NumberSymbols>, I18nDiagnostic>;

// The prefix is the text before the integer digits, the suffix the text after the last integer,
// decimal-separator or fraction field, so a sign written after the number lands in the suffix.
struct SampleCut {
  std::string prefix, suffix;
  std::vector<int32_t> groups;  // digit counts of the integer groups, first to last
};

// The texts around the digits of a formatted sample, and its integer groups.
support::Result<SampleCut, std::string> cut_sample(const LanguageTag& tag, std::string_view sample) {
  // The sample goes through the same exact formatter as real output with the default Decimal
  // style, so "+1234567.89" shows its plus sign because it was written with "+".
  auto value = parse_exact_decimal(sample);
  if (!value) return support::make_err(std::string(value.error()));
  auto formatted = format_exact_number(tag, NumberStyle{}, *value);
  if (!formatted) return support::make_err(std::move(formatted).error().message);
  const icu::UnicodeString& text = formatted->text;
  UErrorCode status = U_ZERO_ERROR;
  int32_t integer_start = -1, integer_limit = -1, end = -1;
  std::vector<std::pair<int32_t, int32_t>> separators;
  icu::ConstrainedFieldPosition position;
  position.constrainCategory(UFIELD_CATEGORY_NUMBER);
  // ICU's integer field spans the whole integer part, separators included; the grouping-separator
  // fields lie inside it, in order, which the group counting below relies on.
  while (formatted->number.nextPosition(position, status)) {
    int32_t field = position.getField();
    if (field == UNUM_INTEGER_FIELD) {
      integer_start = position.getStart();
      integer_limit = position.getLimit();
    } else if (field == UNUM_GROUPING_SEPARATOR_FIELD) {
      separators.emplace_back(position.getStart(), position.getLimit());
    }
    // The sign field is not counted, so `end` stops at the last digit or separator and everything
    // after it becomes the suffix.
    if (field == UNUM_INTEGER_FIELD || field == UNUM_FRACTION_FIELD || field == UNUM_DECIMAL_SEPARATOR_FIELD)
      end = std::max(end, position.getLimit());
  }
  // A sample whose output has no integer field cannot be cut and is reported as an internal ICU
  // error.
  if (U_FAILURE(status) || integer_start < 0) return support::make_err(error_name(U_INTERNAL_PROGRAM_ERROR));
  SampleCut cut{to_utf8(text.tempSubStringBetween(0, integer_start)), to_utf8(text.tempSubString(end)), {}};
  int32_t group_start = integer_start;
  for (auto [sep_start, sep_limit] : separators) {
    // Groups are counted in code points between separators, so a digit outside the BMP counts
    // once; "1,234,567" gives {1, 3, 3}.
    cut.groups.push_back(text.countChar32(group_start, sep_start - group_start));
    group_start = sep_limit;
  }
  cut.groups.push_back(text.countChar32(group_start, integer_limit - group_start));
  return cut;
}

SymbolsResult load_symbols(const LanguageTag& tag, std::string_view profile) {
  auto data_error = [&](std::string error) {
    return support::make_err(profile_data_error("number parser", profile, error));
  };
  auto missing = [&](const char* what) {
    return support::make_err(plain_diagnostic(
        "I18N_NUMBER_PARSE_DATA", "number profile " + support::quoted(profile) + " did not load decimal " + what));
  };
  auto locale = icu_locale(tag);
  // A tag that cannot become an ICU locale is reported as an illegal-argument error.
  if (!locale) return data_error(error_name(U_ILLEGAL_ARGUMENT_ERROR));
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberingSystem> system(icu::NumberingSystem::createInstance(*locale, status));
  // A null instance without a failure status is reported as an allocation error.
  if (U_FAILURE(status) || !system) return data_error(error_name(U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR));
  icu::DecimalFormatSymbols icu_symbols(*locale, status);
  if (U_FAILURE(status)) return data_error(error_name(status));

  auto symbols = std::make_shared<NumberSymbols>();
  // ICU's symbols fall back to Latin digits for an algorithmic system, and so do the
  // formatters: name the system the symbols belong to.
  bool decimal_system = !system->isAlgorithmic() && system->getRadix() == 10;
  symbols->numbering_system = decimal_system ? system->getName() : "latn";
  symbols->decimal = to_utf8(icu_symbols.getSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol));
  symbols->grouping = to_utf8(icu_symbols.getSymbol(icu::DecimalFormatSymbols::kGroupingSeparatorSymbol));
  // Only the decimal separator is required; an empty grouping separator is kept and means the
  // reader sees a single group.
  if (symbols->decimal.empty()) return missing("symbols");
  static constexpr icu::DecimalFormatSymbols::ENumberFormatSymbol kDigits[10] = {
      icu::DecimalFormatSymbols::kZeroDigitSymbol,  icu::DecimalFormatSymbols::kOneDigitSymbol,
      icu::DecimalFormatSymbols::kTwoDigitSymbol,   icu::DecimalFormatSymbols::kThreeDigitSymbol,
      icu::DecimalFormatSymbols::kFourDigitSymbol,  icu::DecimalFormatSymbols::kFiveDigitSymbol,
      icu::DecimalFormatSymbols::kSixDigitSymbol,   icu::DecimalFormatSymbols::kSevenDigitSymbol,
      icu::DecimalFormatSymbols::kEightDigitSymbol, icu::DecimalFormatSymbols::kNineDigitSymbol};
  for (size_t i = 0; i < 10; ++i) {
    const icu::UnicodeString& digit = icu_symbols.getSymbol(kDigits[i]);
    // Each digit must be exactly one code point, which digit_chars and map_digits rely on when
    // they compare single decoded characters.
    if (digit.countChar32() != 1) return missing("digits");
    symbols->digits[i] = to_utf8(digit);
  }

  // Both samples must cut; the negative one only supplies the minus affixes, its groups are not
  // used.
  auto negative = cut_sample(tag, "-1234567.89");
  if (!negative) return data_error(std::move(negative).error());
  auto positive = cut_sample(tag, "+1234567.89");
  if (!positive) return data_error(std::move(positive).error());
  symbols->minus_prefix = std::move(negative->prefix);
  symbols->minus_suffix = std::move(negative->suffix);
  symbols->plus_prefix = std::move(positive->prefix);
  symbols->plus_suffix = std::move(positive->suffix);
  const std::vector<int32_t>& groups = positive->groups;
  // Fewer than two groups means the sample shows no separator, so both sizes stay 0 and the reader
  // refuses grouping. "12,34,567" gives {2, 2, 3}: primary 3, secondary 2; "1,234,567" gives {1,
  // 3, 3}: primary 3, secondary 3. Sizes are capped at 255 to fit uint8_t.
  if (groups.size() >= 2) {
    symbols->primary_group = uint8_t(std::min(groups.back(), 255));
    symbols->secondary_group = groups.size() >= 3 ? uint8_t(std::min(groups[groups.size() - 2], 255)) : 0;
    if (symbols->secondary_group == 0) symbols->secondary_group = symbols->primary_group;
  }
  return std::shared_ptr<const NumberSymbols>(std::move(symbols));
}

}  // namespace

I18nResult<std::shared_ptr<const NumberSymbols>> build_number_parser_data(const LanguageTag& locale,
                                                                          std::string_view profile) {
  // The cache key holds only the locale tag; the profile reaches only the diagnostic texts of a
  // failed load.
  return cached_format_object<NumberSymbols>("sym|" + locale.to_string(),
                                             [&] { return load_symbols(locale, profile); });
}

// --- Reading a number ----------------------------------------------------------------

namespace {

using K = NumberParseErrorKind;

NumberParseResult incomplete(K kind) { return NumberParseResult::failed(ParseState::Incomplete, kind); }
NumberParseResult invalid(K kind) { return NumberParseResult::failed(ParseState::Invalid, kind); }

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The caller passes non-empty text. The loop steps back over at most three continuation bytes to
// the lead byte of the last sequence: for "1€" it moves from the last byte of "€" back two bytes
// and decodes "€".
char32_t last_char(std::string_view text) {
  size_t start = text.size() - 1;
  for (int back = 0; back < 3 && start > 0 && support::is_utf8_continuation(text[start]); ++back) --start;
  size_t pos = start;
  return support::decode_utf8(text, pos);
}

enum class SignKind : uint8_t { None, Minus, Plus };

struct Signed {
  SignKind sign = SignKind::None;
  std::string_view body;
};

// Affixes match when the text starts with the prefix and what follows ends with the suffix.
bool affixes_match(std::string_view text, std::string_view prefix, std::string_view suffix, std::string_view& body) {
  // Two empty affixes would match every text and mark unsigned input as signed, so they never
  // match.
  if (prefix.empty() && suffix.empty()) return false;
  if (!starts_with(text, prefix)) return false;
  std::string_view rest = text.substr(prefix.size());
  if (!ends_with(rest, suffix)) return false;
  body = rest.substr(0, rest.size() - suffix.size());
  return true;
}

Signed split_sign(const NumberSymbols& symbols, std::string_view input) {
  Signed out{SignKind::None, input};
  if (affixes_match(input, symbols.minus_prefix, symbols.minus_suffix, out.body)) {
    out.sign = SignKind::Minus;
  } else if (affixes_match(input, symbols.plus_prefix, symbols.plus_suffix, out.body)) {
    out.sign = SignKind::Plus;
  } else if (!input.empty() && (input[0] == '-' || input[0] == '+')) {
    out.sign = input[0] == '-' ? SignKind::Minus : SignKind::Plus;
    out.body = input.substr(1);
  }
  return out;
}

// The decoded digit characters, for comparison.
std::array<char32_t, 10> digit_chars(const NumberSymbols& symbols) {
  // A missing digit gets 0xFFFFFFFF, a value no decoded character equals, so it never matches.
  std::array<char32_t, 10> out{};
  for (size_t i = 0; i < 10; ++i) {
    size_t pos = 0;
    out[i] = symbols.digits[i].empty() ? 0xFFFFFFFFu : support::decode_utf8(symbols.digits[i], pos);
  }
  return out;
}

// Appends the ASCII digits of `text`; false at a character that is no locale digit.
bool map_digits(const std::array<char32_t, 10>& digits, std::string_view text, std::string& out) {
  // On failure `out` may already hold some appended digits; callers drop it then.
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = support::decode_utf8(text, pos);
    int value = -1;
    for (int d = 0; d < 10; ++d) {
      if (digits[d] == c) {
        value = d;
        break;
      }
    }
    if (value < 0) return false;  // malformed bytes decode as U+FFFD, which is no digit
    out += char('0' + value);
  }
  return true;
}

std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> parts;
  // An empty separator (a locale without grouping) leaves the whole text as one part.
  if (separator.empty()) {
    parts.push_back(text);
    return parts;
  }
  // Adjacent or trailing separators give empty parts: "1,,2" gives "1", "", "2" and "1," gives
  // "1", "".
  size_t start = 0;
  while (true) {
    size_t at = text.find(separator, start);
    if (at == std::string_view::npos) break;
    parts.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

}  // namespace

bool number_text_has_sign(const NumberSymbols& symbols, std::string_view text) {
  return split_sign(symbols, text).sign != SignKind::None;
}

NumberParseResult parse_number_text(const NumberSymbols& symbols, std::string_view input) {
  if (input.empty()) return incomplete(K::Empty);
  // Rejected before any decoding, so later offsets cannot overflow.
  if (!support::fits_offsets(input)) return invalid(K::NumberOutOfRange);
  size_t first_pos = 0;
  // Only the first and last code points are checked; inner white space later fails as a foreign
  // digit.
  if (u_isUWhiteSpace(support::decode_utf8(input, first_pos)) || u_isUWhiteSpace(last_char(input)))
    return invalid(K::Whitespace);

  Signed sign = split_sign(symbols, input);
  // A lone sign such as "-" may still be followed by digits, hence incomplete.
  if (sign.sign != SignKind::None && sign.body.empty()) return incomplete(K::SignWithoutDigits);

  std::string_view integer = sign.body, fraction;
  bool has_fraction = false;
  size_t dot = sign.body.find(symbols.decimal);
  // find with an empty separator would return 0, so the emptiness test keeps such a symbol from
  // splitting; the second search starts just past the first separator.
  if (!symbols.decimal.empty() && dot != std::string_view::npos) {
    if (sign.body.find(symbols.decimal, dot + symbols.decimal.size()) != std::string_view::npos)
      return invalid(K::MultipleDecimalSeparators);
    integer = sign.body.substr(0, dot);
    fraction = sign.body.substr(dot + symbols.decimal.size());
    has_fraction = true;
  }
  if (integer.empty()) return incomplete(K::MissingIntegerDigits);
  if (has_fraction && fraction.empty()) return incomplete(K::MissingFractionDigits);

  std::vector<std::string_view> groups = split(integer, symbols.grouping);
  for (std::string_view group : groups) {
    // The last group decides the kind for any empty group: "1,234," is incomplete, "1,,234"
    // invalid, and "1,,234," incomplete as well.
    if (group.empty()) return groups.back().empty() ? incomplete(K::UnfinishedGroup) : invalid(K::EmptyGroup);
  }
  // With sizes 3 and 3, "1,23" is incomplete and "1,2345" and "1234,567" invalid; with 3 and 2,
  // "12,34,567" passes and "1,234,567" fails on the middle group. These run before digits are
  // mapped, so sizes count any characters.
  if (groups.size() >= 2) {
    if (symbols.primary_group == 0 || symbols.secondary_group == 0) return invalid(K::GroupingNotAllowed);
    size_t last = count_chars(groups.back());
    if (last < symbols.primary_group) return incomplete(K::UnfinishedGroup);
    if (last > symbols.primary_group) return invalid(K::WrongPrimaryGroup);
    for (size_t i = 1; i + 1 < groups.size(); ++i)
      if (count_chars(groups[i]) != symbols.secondary_group) return invalid(K::WrongSecondaryGroup);
    if (count_chars(groups.front()) > symbols.secondary_group) return invalid(K::WrongLeadingGroup);
  }

  std::array<char32_t, 10> digits = digit_chars(symbols);
  std::string value;
  value.reserve(input.size() + 1);
  // The plus sign is dropped, leading zeros stay: "-1,234.50" becomes "-1234.50".
  if (sign.sign == SignKind::Minus) value += '-';
  for (std::string_view group : groups)
    if (!map_digits(digits, group, value)) return invalid(K::ForeignOrInvalidDigit);
  if (has_fraction) {
    // Checked before the fraction's digits are mapped, so "1.2,3" is grouping_in_fraction rather
    // than a foreign digit.
    if (!symbols.grouping.empty() && text_contains(symbols.grouping, fraction)) return invalid(K::GroupingInFraction);
    value += '.';
    if (!map_digits(digits, fraction, value)) return invalid(K::ForeignOrInvalidDigit);
  }
  // parse_exact_decimal only checks range here; the returned text is the built one, keeping
  // leading zeros and trailing fraction zeros.
  if (!parse_exact_decimal(value)) return invalid(K::NumberOutOfRange);
  return NumberParseResult::valid(std::move(value));
}

NumberParseResult parse_number_input(const NumberSymbols& symbols, NumberNotation notation, std::string_view input) {
  // Only ASCII "e"/"E" mark an exponent; the "decimal" notation never looks for one.
  size_t marker = notation == NumberNotation::DecimalOrScientific ? input.find_first_of("eE") : std::string_view::npos;
  if (marker == std::string_view::npos) return parse_number_text(symbols, input);
  if (input.find_first_of("eE", marker + 1) != std::string_view::npos) return invalid(K::MultipleExponents);
  NumberParseResult mantissa = parse_number_text(symbols, input.substr(0, marker));
  // The mantissa's own failure is returned as it is: "e5" gives incomplete "empty".
  if (mantissa.state != ParseState::Valid) return mantissa;

  std::string_view exponent_text = input.substr(marker + 1);
  if (exponent_text.empty()) return incomplete(K::MissingExponentDigits);
  // Only an ASCII sign is read here; "1e" and "1e-" are both incomplete missing_exponent_digits.
  bool negative = exponent_text[0] == '-';
  if (negative || exponent_text[0] == '+') exponent_text.remove_prefix(1);
  if (exponent_text.empty()) return incomplete(K::MissingExponentDigits);
  std::string exponent_digits;
  if (!map_digits(digit_chars(symbols), exponent_text, exponent_digits))
    return invalid(K::ForeignOrInvalidExponentDigit);
  int32_t exponent = 0;
  // The check after each digit stops before the value can overflow: "40000" fails at its fifth
  // digit, while leading zeros such as "0012" pass.
  for (char c : exponent_digits) {
    exponent = exponent * 10 + (c - '0');
    if (exponent > 32767) return invalid(K::ExponentOutOfRange);
  }
  if (negative) exponent = -exponent;

  auto decimal = parse_exact_decimal(*mantissa.value);
  if (!decimal) return invalid(K::NumberOutOfRange);
  // A zero mantissa stays zero for any exponent, so only a non-zero mantissa that comes out zero
  // counts as leaving the decimal's range.
  bool was_zero = decimal->is_zero();
  multiply_pow10(*decimal, exponent);
  if (!was_zero && decimal->is_zero()) return invalid(K::NumberOutOfRange);
  // The text is rebuilt from the scaled decimal, not from the typed mantissa.
  return NumberParseResult::valid(decimal_to_plain_text(*decimal));
}

support::json::Result<std::string> write_number_parse_result(const NumberParseResult& result) {
  std::string out;
  support::json::Writer writer(out);
  writer.begin_object();
  writer.key("state");
  writer.string(word(result.state));
  writer.key("value");
  // An absent value or error is written as JSON null, so all three keys are always present.
  if (result.value) writer.string(*result.value); else writer.null();
  writer.key("error");
  if (result.error) writer.string(word(*result.error)); else writer.null();
  writer.end_object();
  if (!writer.ok()) return support::make_err(writer.take_error());
  return out;
}

}  // namespace velto::i18n::format
