#pragma once
// The first steps of every formatting and parsing operation of a compiled catalog: find
// the named profile, parse the locale strictly, read the exact decimal value, and the
// diagnostic of a CLDR formatter that could not be built.
//
// Contract (all diagnostics carry code and message only)
// - Lookups compare names as bytes (case matters). No match: "I18N_FORMAT_PROFILE_UNKNOWN"
//   "unknown {kind} format profile {quoted name}"; kind is the registry map's word
//   ("number", "percent", "currency", "relative_time", "list", "unit", and later "date",
//   "time", "datetime").
// - parse_format_locale: the strict parse of locale.hpp, never canonicalised. Failure:
//   "I18N_FORMAT_LOCALE" "invalid format locale {quoted locale}: {reason}".
// - read_decimal_value: the text form of exact_decimal.hpp. Failure:
//   "I18N_FORMAT_NUMBER_VALUE" "invalid exact decimal {quoted value}: {reason}", reason
//   "Failed to parse the input string" or "Magnitude or number of digits exceeded".
// - profile_data_error: "I18N_FORMAT_DATA" "could not construct {kind} profile {quoted
//   name}: {error}", error being the data layer's description (an ICU error name such as
//   "U_MISSING_RESOURCE_ERROR"). Kinds used: "number", "percent", "currency",
//   "relative_time", "list", "unit", "number parser", "percent parser" (and the date kinds).

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/exact_decimal.hpp"
#include "i18n/format/locale.hpp"
#include "i18n/format/registry.hpp"

#include <string>
#include <string_view>

namespace velto::i18n::format {

I18nDiagnostic unknown_profile_error(std::string_view kind, std::string_view name);
I18nDiagnostic profile_data_error(std::string_view kind, std::string_view name, std::string_view error);

template <class Profile>
I18nResult<const Profile*> lookup_profile(const ProfileMap<Profile>& map, std::string_view kind,
                                          std::string_view name) {
  auto it = map.find(std::string(name));
  if (it == map.end()) return support::make_err(unknown_profile_error(kind, name));
  return &it->second;
}

inline I18nResult<const NumberProfile*> lookup_number_profile(const ProfileMap<NumberProfile>& map,
                                                              std::string_view name) {
  return lookup_profile(map, "number", name);
}
inline I18nResult<const PercentProfile*> lookup_percent_profile(const ProfileMap<PercentProfile>& map,
                                                                std::string_view name) {
  return lookup_profile(map, "percent", name);
}

I18nResult<LanguageTag> parse_format_locale(std::string_view locale);
I18nResult<ExactDecimal> read_decimal_value(std::string_view value);

}  // namespace velto::i18n::format
