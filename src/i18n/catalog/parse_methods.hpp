#pragma once
// The eight strict parsing methods of a compiled catalog, over its format registry. Each
// gives the JSON text of its parse result ({"state","value","error"}, compact); only a
// parse that cannot be set up is a diagnostic.
//
// Contract
// - Set-up order, first failure returned (diagnostics carry code and message only):
//   profile (with an input profile of the requested mode for dates and times), locale,
//   number symbols (percent: the percent parser data), then for dates and times the
//   parser formatter, the calendar (dates and date-times), the layout learned from the
//   fixed sample 1987-11-23 13:47:59 with its month and day-period names, and the
//   required fields: year, month, day for dates (text and segments), hour and minute for
//   times in text mode ("I18N_TIME_INPUT_UNSUPPORTED" "time profile {quoted} did not
//   resolve hour and minute fields"), all five for date-times in text mode. Date-time
//   segments run no field check.
// - Everything after set-up is a result, never a diagnostic: numbers by the profile's
//   notation (the exponent split of "decimal_or_scientific"), percentages by the
//   profile's affix (ratio as value: "12.5%" -> "0.125"), dates and times by their reader
//   and checks; a date-time reports its date's failure before its time's.
// - Parser data and layouts come from the locale layer's cache (results unchanged,
//   thread-safe).

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/registry.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace velto::i18n::catalog {

using format::FormatRegistrySpec;
using format::I18nResult;

I18nResult<std::string> parse_number_json(const FormatRegistrySpec& formats, std::string_view locale,
                                          std::string_view profile, std::string_view input);
I18nResult<std::string> parse_percent_json(const FormatRegistrySpec& formats, std::string_view locale,
                                           std::string_view profile, std::string_view input);

I18nResult<std::string> parse_date_json(const FormatRegistrySpec& formats, std::string_view locale,
                                        std::string_view profile, std::string_view input);
I18nResult<std::string> parse_date_segments_json(const FormatRegistrySpec& formats, std::string_view locale,
                                                 std::string_view profile, std::string_view year,
                                                 std::string_view month, std::string_view day);

I18nResult<std::string> parse_time_json(const FormatRegistrySpec& formats, std::string_view locale,
                                        std::string_view profile, std::string_view input);
// An absent second or day period (nullopt) is a field not entered; an empty one was entered.
I18nResult<std::string> parse_time_segments_json(const FormatRegistrySpec& formats, std::string_view locale,
                                                 std::string_view profile, std::string_view hour,
                                                 std::string_view minute, std::optional<std::string_view> second,
                                                 std::optional<std::string_view> day_period);

I18nResult<std::string> parse_datetime_json(const FormatRegistrySpec& formats, std::string_view locale,
                                            std::string_view profile, std::string_view input);
I18nResult<std::string> parse_datetime_segments_json(const FormatRegistrySpec& formats, std::string_view locale,
                                                     std::string_view profile, std::string_view year,
                                                     std::string_view month, std::string_view day,
                                                     std::string_view hour, std::string_view minute,
                                                     std::optional<std::string_view> second,
                                                     std::optional<std::string_view> day_period);

}  // namespace velto::i18n::catalog
