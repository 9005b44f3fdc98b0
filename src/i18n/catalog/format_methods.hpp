#pragma once
// The nine value-formatting methods of a compiled catalog, over its format registry: each
// finds its profile, runs its own argument checks, parses the locale strictly, reads the
// value and formats it with the locale layer's (cached) CLDR formatters.
//
// Contract
// - Check order, first failure returned (all diagnostics carry code and message only):
//   number:        profile, locale, value, formatter;
//   percent:       profile, locale, number symbols, value, ratio x100, formatter;
//   currency:      profile, code, locale, value, rounding table, formatter;
//   date / time:   profile, locale, fields (year, month, day / Hour, Minute, Second,
//                  Nanosecond; "I18N_DATE_VALUE" / "I18N_TIME_VALUE"), formatter;
//   datetime:      profile, locale, all seven fields ("I18N_DATETIME_VALUE"), then the
//                  zone arguments only when the profile names the zone, formatter;
//   list:          profile, locale, formatter;
//   unit:          profile, unit id, locale, value, formatter;
//   relative time: profile, unit ("day"), locale, value, formatter.
// - Percent: the ratio is scaled without leading zeros ("0.5" -> "50%", "0" -> "0%"); the
//   overflow check looks at the highest non-zero digit. Currency digits come from the
//   fixed rounding table only, rounded half away from zero ("-0.004" in USD is "-$0.00").
//   Relative time: zero and "-0" take the future pattern ("in 0 days"). List items are
//   inserted verbatim.
// - The locale is taken as written (not canonicalised, not compared with the catalog's
//   locales). Formatters and parser data come from the locale layer's process-wide cache,
//   keyed by the parsed locale and the options; results never depend on it and every
//   function here is safe to call from several threads on one registry.

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/registry.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace velto::i18n::catalog {

using format::FormatRegistrySpec;
using format::I18nResult;

I18nResult<std::string> format_number(const FormatRegistrySpec& formats, std::string_view locale,
                                      std::string_view profile, std::string_view value);
I18nResult<std::string> format_percent(const FormatRegistrySpec& formats, std::string_view locale,
                                       std::string_view profile, std::string_view value);
I18nResult<std::string> format_currency(const FormatRegistrySpec& formats, std::string_view locale,
                                        std::string_view profile, std::string_view value,
                                        std::string_view currency);

I18nResult<std::string> format_date(const FormatRegistrySpec& formats, std::string_view locale,
                                    std::string_view profile, int32_t year, uint8_t month, uint8_t day);
I18nResult<std::string> format_time(const FormatRegistrySpec& formats, std::string_view locale,
                                    std::string_view profile, uint8_t hour, uint8_t minute, uint8_t second,
                                    uint32_t nanosecond);
I18nResult<std::string> format_datetime(const FormatRegistrySpec& formats, std::string_view locale,
                                        std::string_view profile, int32_t year, uint8_t month, uint8_t day,
                                        uint8_t hour, uint8_t minute, uint8_t second, uint32_t nanosecond,
                                        std::string_view time_zone, int32_t offset_seconds, int64_t epoch_seconds);

I18nResult<std::string> format_list(const FormatRegistrySpec& formats, std::string_view locale,
                                    std::string_view profile, std::span<const std::string> values);
I18nResult<std::string> format_unit(const FormatRegistrySpec& formats, std::string_view locale,
                                    std::string_view profile, std::string_view value, std::string_view unit);
I18nResult<std::string> format_relative_time(const FormatRegistrySpec& formats, std::string_view locale,
                                             std::string_view profile, std::string_view value,
                                             std::string_view unit);

}  // namespace velto::i18n::catalog
