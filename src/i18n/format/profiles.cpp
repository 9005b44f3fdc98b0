/*
 * Supplies the common first steps of catalog formatting: the diagnostics for an unknown profile
 * and for data that could not be built, a strict parse of the format locale, and the reading of an
 * exact decimal. Successful locale parses are kept in a small per-thread memo keyed by the locale
 * text exactly as given.
 */
#include "i18n/format/profiles.hpp"

#include "i18n/format/recent_memo.hpp"
#include "support/quoted.hpp"

namespace velto::i18n::format {

I18nDiagnostic unknown_profile_error(std::string_view kind, std::string_view name) {
  std::string message = "unknown ";
  message.append(kind);
  message += " format profile ";
  support::append_quoted(message, name);
  return plain_diagnostic("I18N_FORMAT_PROFILE_UNKNOWN", std::move(message));
}

I18nDiagnostic profile_data_error(std::string_view kind, std::string_view name, std::string_view error) {
  std::string message = "could not construct ";
  message.append(kind);
  message += " profile ";
  support::append_quoted(message, name);
  message += ": ";
  message.append(error);
  return plain_diagnostic("I18N_FORMAT_DATA", std::move(message));
}

I18nResult<LanguageTag> parse_format_locale(std::string_view locale) {
  // Parsing a tag costs more than formatting a short number with it.
  auto& recent = thread_memo<RecentMemo<std::string, LanguageTag, 4>>();
  // The memo compares the exact text, so "en-US" and "en-us" are parsed and stored separately.
  // Only four texts are kept per thread, and failed parses are never stored.
  if (const LanguageTag* known = recent.find(locale)) return *known;
  auto tag = parse_locale_strict(locale);
  if (tag) return recent.insert(std::string(locale), std::move(*tag));
  if (!tag)
    return support::make_err(plain_diagnostic(
        "I18N_FORMAT_LOCALE", "invalid format locale " + support::quoted(locale) + ": " + tag.error().message));
  return std::move(*tag);
}

I18nResult<ExactDecimal> read_decimal_value(std::string_view value) {
  auto decimal = parse_exact_decimal(value);
  if (!decimal)
    return support::make_err(plain_diagnostic(
        "I18N_FORMAT_NUMBER_VALUE", "invalid exact decimal " + support::quoted(value) + ": " + decimal.error()));
  return std::move(*decimal);
}

}  // namespace velto::i18n::format
