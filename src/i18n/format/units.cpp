#include "i18n/format/units.hpp"

#include "i18n/format/number_icu.hpp"
#include "i18n/format/profiles.hpp"
#include "support/quoted.hpp"

#include <algorithm>

namespace velto::i18n::format {

namespace {

bool is_unit_id(std::string_view unit) {
  return !unit.empty() && std::all_of(unit.begin(), unit.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

}  // namespace

I18nResult<std::string> format_unit(const ProfileMap<UnitProfile>& profiles, std::string_view locale,
                                    std::string_view profile, std::string_view value, std::string_view unit) {
  auto found = lookup_profile(profiles, "unit", profile);
  if (!found) return support::make_err(std::move(found).error());
  if (!is_unit_id(unit))
    return support::make_err(plain_diagnostic(
        "I18N_UNIT_ID", "unit ID " + support::quoted(unit) + " must use lowercase ASCII letters, digits, and '-'"));
  auto tag = parse_format_locale(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  auto decimal = read_decimal_value(value);
  if (!decimal) return support::make_err(std::move(decimal).error());
  auto formatted = format_exact_number(*tag, NumberStyle{NumberStyleKind::Unit, unit, (*found)->width}, *decimal);
  if (!formatted) return support::make_err(profile_data_error("unit", profile, formatted.error().message));
  return to_utf8(formatted->text);
}

}  // namespace velto::i18n::format
