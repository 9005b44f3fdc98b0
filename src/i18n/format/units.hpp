#pragma once
// A number with a unit of measurement: "1 meter", "5 m", "1.0 meters".
//
// Contract
// - format_unit runs: profile ("unit" map), the unit id (non-empty, only "a"-"z", "0"-"9"
//   and "-", else "I18N_UNIT_ID" "unit ID {quoted} must use lowercase ASCII letters,
//   digits, and '-'"), locale, value, then the display data of the unit at the profile's
//   width ("long", "short", "narrow").
// - The unit id is taken as given: one of the simple CLDR units that ICU has data for
//   ("meter", "kilogram", "liter-per-100-kilometer", "percent", ...), no aliases, no
//   category prefix, no compound units ICU would build without data. An unknown id fails
//   like missing data: "I18N_FORMAT_DATA" "could not construct unit profile {quoted}:
//   U_MISSING_RESOURCE_ERROR".
// - The number is written exactly as number formatting writes it (digits, trailing zeros,
//   "-" and "+" signs), and the pattern is the one of its plural category with the visible
//   fraction digits taking part, taken from the digits as written at any length
//   (plural_choice.hpp): "1,000,000,000,000,000,000,001 kilometers" in English.

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/registry.hpp"

#include <string>
#include <string_view>

namespace velto::i18n::format {

I18nResult<std::string> format_unit(const ProfileMap<UnitProfile>& profiles, std::string_view locale,
                                    std::string_view profile, std::string_view value, std::string_view unit);

}  // namespace velto::i18n::format
