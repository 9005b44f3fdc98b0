/*
 * Learns a locale's percent affixes by formatting fixed samples, then uses them to parse percent
 * input strictly into a ratio. load_percent_data formats one number and three signed percentages.
 * check_percent_sample then cuts each percentage around the number's text to get a prefix and a
 * suffix. build_percent_parser_data caches the result per locale tag. parse_percent_input tries
 * the three patterns in their stored order, reads the body with parse_number_text and hands the
 * result to percent_text_to_ratio. That function divides by 100 exactly, and negates the value for
 * the negative pattern.
 */
#include "i18n/format/percent.hpp"

#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/format_cache.hpp"
#include "i18n/format/number_icu.hpp"
#include "i18n/format/numbers.hpp"
#include "i18n/format/profiles.hpp"
#include "i18n/format/text_checks.hpp"
#include "support/quoted.hpp"

namespace velto::i18n::format {

I18nResult<PercentPattern> check_percent_sample(std::string_view formatted, std::string_view number, bool negative,
                                                std::string_view profile) {
  // Only the first occurrence of number is used, and everything before and after it becomes the
  // affixes.
  size_t at = formatted.find(number);
  if (at == std::string_view::npos)
    return support::make_err(plain_diagnostic(
        "I18N_PERCENT_PARSE_DATA", "percent profile " + support::quoted(profile) + " did not preserve its localized number"));
  // The bidi marks are stripped here, because parse_percent_input strips them from input before it
  // compares.
  return PercentPattern{strip_bidi_marks(formatted.substr(0, at)), strip_bidi_marks(formatted.substr(at + number.size())),
                        negative};
}

namespace {

using DataResult = I18nResult<std::shared_ptr<const PercentParserData>>;

DataResult load_percent_data(const LanguageTag& tag, std::string_view profile) {
  auto symbols = build_number_parser_data(tag, profile);
  if (!symbols) return support::make_err(std::move(symbols).error());
  // Every sample goes through the same read, format and sign swap, so the number text can be found
  // inside each percent text.
  auto format = [&](NumberStyleKind kind, std::string_view sample) -> I18nResult<std::string> {
    auto value = read_decimal_value(sample);
    if (!value) return support::make_err(std::move(value).error());
    auto formatted = format_exact_number(tag, NumberStyle{kind}, *value);
    if (!formatted) return support::make_err(profile_data_error("percent parser", profile, formatted.error().message));
    std::string text = to_utf8(formatted->text);
    // The Arabic sign is swapped in here, so the learned affixes match what format_percent_value
    // writes.
    if (kind == NumberStyleKind::Percent) text = localize_percent_sign(text, (*symbols)->numbering_system);
    return text;
  };
  auto number = format(NumberStyleKind::Decimal, "1234567.89");
  if (!number) return support::make_err(std::move(number).error());
  auto plain = format(NumberStyleKind::Percent, "1234567.89");
  if (!plain) return support::make_err(std::move(plain).error());
  auto negative = format(NumberStyleKind::Percent, "-1234567.89");
  if (!negative) return support::make_err(std::move(negative).error());
  auto plus = format(NumberStyleKind::Percent, "+1234567.89");
  if (!plus) return support::make_err(std::move(plus).error());

  auto data = std::make_shared<PercentParserData>();
  data->symbols = **symbols;
  // This order matches the patterns array: negative, explicit plus, plain. Index 0 is the negative
  // pattern.
  const std::string* texts[3] = {&*negative, &*plus, &*plain};
  for (size_t i = 0; i < 3; ++i) {
    auto pattern = check_percent_sample(*texts[i], *number, i == 0, profile);
    if (!pattern) return support::make_err(std::move(pattern).error());
    data->patterns[i] = std::move(*pattern);
  }
  return std::shared_ptr<const PercentParserData>(std::move(data));
}

bool has_embedding_control(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = support::decode_utf8(text, pos);
    if ((c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069)) return true;
  }
  return false;
}

}  // namespace

DataResult build_percent_parser_data(const LanguageTag& locale, std::string_view profile) {
  // The profile is not part of the cache key, so every profile with the same locale gets the same
  // cached data.
  return cached_format_object<PercentParserData>("pct|" + locale.to_string(),
                                                 [&] { return load_percent_data(locale, profile); });
}

NumberParseResult percent_text_to_ratio(NumberParseResult result, bool negative) {
  // Invalid and incomplete results, and results without a value, pass through unchanged.
  if (result.state != ParseState::Valid || !result.value) return result;
  std::string text = *result.value;
  // Example: the body "3" in the negative pattern becomes "-3", then "-0.03". A text that already
  // starts with '-' is left as it is.
  if (negative && (text.empty() || text[0] != '-')) text.insert(text.begin(), '-');
  auto out_of_range = NumberParseResult::failed(ParseState::Invalid, NumberParseErrorKind::NumberOutOfRange);
  auto decimal = parse_exact_decimal(text);
  // A parse failure and an out-of-range shift both give number_out_of_range.
  if (!decimal || !multiply_pow10(*decimal, -2)) return out_of_range;
  return NumberParseResult::valid(decimal_to_plain_text(*decimal));
}

NumberParseResult parse_percent_input(const PercentParserData& data, PercentAffix affix, std::string_view input) {
  // With the omit affix there is no bidi check and no affix matching: the whole input is read as a
  // number.
  if (affix == PercentAffix::Omit) return percent_text_to_ratio(parse_number_text(data.symbols, input), false);
  if (has_embedding_control(input))
    return NumberParseResult::failed(ParseState::Invalid, NumberParseErrorKind::BidiControl);
  std::string cleaned = strip_bidi_marks(input);
  std::string_view text = cleaned;
  // Order matters. In English, "-3%" matches the negative pattern ("-", "%") before the plain one,
  // whose empty prefix would also match.
  for (size_t i = 0; i < data.patterns.size(); ++i) {
    const PercentPattern& pattern = data.patterns[i];
    if (text.substr(0, pattern.prefix.size()) != pattern.prefix) continue;
    std::string_view rest = text.substr(pattern.prefix.size());
    // The size check comes first, so the suffix offset below cannot underflow.
    if (rest.size() < pattern.suffix.size() || rest.substr(rest.size() - pattern.suffix.size()) != pattern.suffix)
      continue;
    std::string_view body = rest.substr(0, rest.size() - pattern.suffix.size());
    // The negative and the explicit-plus pattern carry the sign: a second one in the body
    // would be taken as well and make "--3%" a number.
    bool pattern_signed = i < 2;
    if (pattern_signed && number_text_has_sign(data.symbols, body))
      return NumberParseResult::failed(ParseState::Invalid, NumberParseErrorKind::WrongPercentAffix);
    return percent_text_to_ratio(parse_number_text(data.symbols, body), pattern.negative);
  }
  // Text that holds a percent sign but fits no pattern is invalid. Text with no sign at all is
  // only incomplete.
  if (text_contains("%", text) || text_contains("\xD9\xAA", text))
    return NumberParseResult::failed(ParseState::Invalid, NumberParseErrorKind::WrongPercentAffix);
  return NumberParseResult::failed(ParseState::Incomplete, NumberParseErrorKind::MissingPercentAffix);
}

}  // namespace velto::i18n::format
