/*
 * Exposes the format layer's formatters to the catalog, each taking the registry table that
 * matches its kind. Number, percent, currency, datetime, list, unit and relative time are direct
 * forwards. Date and time first look up their profile, then share format_with. format_with reuses
 * a formatter remembered under the locale text, kind and length. Otherwise it parses the locale,
 * checks the value, builds a cached formatter and remembers it. It then writes the value as UTF-8,
 * and a missing formatter or a failed write is reported as the profile's data error.
 */
#include "i18n/catalog/format_methods.hpp"

#include "i18n/format/dates.hpp"
#include "i18n/format/lists.hpp"
#include "i18n/format/number_icu.hpp"
#include "i18n/format/numbers.hpp"
#include "i18n/format/relative_time.hpp"
#include "i18n/format/temporal_cache.hpp"
#include "i18n/format/units.hpp"

namespace velto::i18n::catalog {

// This file joins the locale layer to the catalog: it uses its names throughout.
using namespace format;

I18nResult<std::string> format_number(const FormatRegistrySpec& formats, std::string_view locale,
                                      std::string_view profile, std::string_view value) {
  return format_number_value(formats.number, locale, profile, value);
}

I18nResult<std::string> format_percent(const FormatRegistrySpec& formats, std::string_view locale,
                                       std::string_view profile, std::string_view value) {
  return format_percent_value(formats.percent, locale, profile, value);
}

I18nResult<std::string> format_currency(const FormatRegistrySpec& formats, std::string_view locale,
                                        std::string_view profile, std::string_view value, std::string_view currency) {
  return format_currency_value(formats.currency, locale, profile, value, currency);
}

namespace {

// The tail shared by dates and times, failing in this order: the locale, the value
// (`check`), the cached formatter of the kind and length, the text; the last two are
// the profile's data error of that kind.
using DataError = I18nDiagnostic (*)(std::string_view, std::string_view);

// check runs as a callback, so on a miss the value is checked only after the locale parses.
// data_error receives the profile name and the underlying message.
template <class Check>
I18nResult<std::string> format_with(std::string_view locale_text, TemporalKind kind, TemporalLength length,
                                    std::string_view profile, const TemporalValue& value, Check check,
                                    DataError data_error) {
  // A remembered shape's locale text has been read without error.
  const CachedTemporalFormatter* formatter = recent_temporal_formatter(locale_text, kind, length);
  if (formatter) {
    // On a hit the locale is not parsed again, but the value check still runs before any
    // formatting.
    if (auto ok = check(); !ok) return support::make_err(std::move(ok).error());
  } else {
    auto locale = shared_format_icu_locale(locale_text);
    if (!locale) return support::make_err(std::move(locale).error());
    if (auto ok = check(); !ok) return support::make_err(std::move(ok).error());
    // The formatter is chosen by the ICU locale, the kind and the profile's length, so profiles
    // that share a length share one formatter.
    auto found = cached_temporal_formatter(**locale, kind, length);
    if (!found) return support::make_err(data_error(profile, found.error().message));
    // The returned pointer is the one used below, so the next call with the same locale text, kind
    // and length takes the hit path.
    formatter = remember_temporal_formatter(locale_text, kind, length, std::move(found).value());
  }
  std::string text;
  if (auto ok = formatter->format_utf8(value, text); !ok) return support::make_err(data_error(profile, ok.error().message));
  return text;
}

}  // namespace

I18nResult<std::string> format_date(const FormatRegistrySpec& formats, std::string_view locale_text,
                                    std::string_view profile_name, int32_t year, uint8_t month, uint8_t day) {
  // The profile is looked up first, so an unknown profile name fails before the locale or the date
  // is looked at.
  auto profile = lookup_date_profile(formats.date, profile_name);
  if (!profile) return support::make_err(std::move(profile).error());
  TemporalValue value;
  // Only the date part of the TemporalValue is set, and the date formatter reads only that.
  value.date = IsoDate{year, month, day};
  return format_with(
      locale_text, TemporalKind::Date, (*profile)->length, profile_name, value,
      [&] { return check_date_value("I18N_DATE_VALUE", year, month, day); }, date_profile_data_error);
}

I18nResult<std::string> format_time(const FormatRegistrySpec& formats, std::string_view locale_text,
                                    std::string_view profile_name, uint8_t hour, uint8_t minute, uint8_t second,
                                    uint32_t nanosecond) {
  auto profile = lookup_time_profile(formats.time, profile_name);
  if (!profile) return support::make_err(std::move(profile).error());
  // Only the clock fields are set. Checking and formatting both go through format_with, as for
  // dates, with the time checks and the time profile's data error.
  TemporalValue value;
  value.hour = hour;
  value.minute = minute;
  value.second = second;
  value.nanosecond = nanosecond;
  return format_with(
      locale_text, TemporalKind::Time, (*profile)->length, profile_name, value,
      [&] { return check_time_value("I18N_TIME_VALUE", hour, minute, second, nanosecond); },
      time_profile_data_error);
}

I18nResult<std::string> format_datetime(const FormatRegistrySpec& formats, std::string_view locale,
                                        std::string_view profile, int32_t year, uint8_t month, uint8_t day,
                                        uint8_t hour, uint8_t minute, uint8_t second, uint32_t nanosecond,
                                        std::string_view time_zone, int32_t offset_seconds, int64_t epoch_seconds) {
  return format_datetime_value(formats.datetime, locale, profile, year, month, day, hour, minute, second, nanosecond,
                               time_zone, offset_seconds, epoch_seconds);
}

I18nResult<std::string> format_list(const FormatRegistrySpec& formats, std::string_view locale,
                                    std::string_view profile, std::span<const std::string> values) {
  // The call is qualified so that it reaches the format layer's function and not this catalog
  // function of the same name, which would otherwise hide it. unit and relative time below need
  // the same.
  return i18n::format::format_list(formats.list, locale, profile, values);
}

I18nResult<std::string> format_unit(const FormatRegistrySpec& formats, std::string_view locale,
                                    std::string_view profile, std::string_view value, std::string_view unit) {
  return i18n::format::format_unit(formats.unit, locale, profile, value, unit);
}

I18nResult<std::string> format_relative_time(const FormatRegistrySpec& formats, std::string_view locale,
                                             std::string_view profile, std::string_view value, std::string_view unit) {
  return i18n::format::format_relative_time(formats.relative_time, locale, profile, value, unit);
}

}  // namespace velto::i18n::catalog
