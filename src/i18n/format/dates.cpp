/*
 * Turns ISO date and time values into locale text with ICU. Each formatter is a SimpleDateFormat
 * built from the locale's CLDR style pattern, with zone fields cut out or set to z or zzzz, given
 * the calendar from prepared_calendar and fixed at GMT. format_temporal sets a calendar to the
 * value's instant, formats it, and then patches in the seconds text of a leap second and the zone
 * name. format_datetime_value runs the whole path: profile, locale, range checks, zone naming, a
 * formatter from temporal_cache, then text. Parsed locales are kept in a RecentMemo of size 4, and
 * unzoned date-time formatters are remembered under their locale text.
 */
#include "i18n/format/dates.hpp"

#include "i18n/format/locale_icu.hpp"
#include "i18n/format/recent_memo.hpp"
#include "i18n/format/temporal_cache.hpp"
#include "support/quoted.hpp"

#include <unicode/datefmt.h>
#include <unicode/numfmt.h>
#include <unicode/timezone.h>
#include <unicode/tzfmt.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace velto::i18n::format {

namespace {

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Pattern letters of ICU's time-zone fields, the same seven that is_zone_field lists as UDAT
// fields. A field run repeats one letter, so testing its first character is enough.
bool is_zone_letter(char16_t c) {
  return c == u'z' || c == u'Z' || c == u'v' || c == u'V' || c == u'O' || c == u'X' || c == u'x';
}

// The space characters trimmed after a zone cut: ASCII space, no-break space U+00A0, narrow
// no-break space U+202F and thin space U+2009.
bool is_pattern_space(char16_t c) { return c == u' ' || c == 0x00A0 || c == 0x202F || c == 0x2009; }

// One run of a pattern: a field (letters), a quoted literal or other literal text.
struct PatternRun {
  enum Kind { Field, Quoted, Plain } kind;
  icu::UnicodeString text;
};

// Splits left to right. A letter starts a field run of that same letter repeated. A quote starts a
// quoted run that ends at the next lone quote: a doubled quote inside is skipped as an escaped
// quote, and an unclosed quote runs to the end. Any other character is a one-character plain run.
// Example: "h:mm a zzzz" gives h, :, mm, space, a, space, zzzz, and only the last of these is a
// zone field.
std::vector<PatternRun> split_pattern(const icu::UnicodeString& pattern) {
  std::vector<PatternRun> runs;
  const int32_t n = pattern.length();
  int32_t i = 0;
  while (i < n) {
    const char16_t c = pattern.charAt(i);
    int32_t j = i + 1;
    PatternRun::Kind kind = PatternRun::Plain;
    if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z')) {
      kind = PatternRun::Field;
      while (j < n && pattern.charAt(j) == c) ++j;
    } else if (c == u'\'') {
      kind = PatternRun::Quoted;
      while (j < n) {
        if (pattern.charAt(j) == u'\'') {
          if (j + 1 < n && pattern.charAt(j + 1) == u'\'') { j += 2; continue; }
          ++j;
          break;
        }
        ++j;
      }
    }
    runs.push_back({kind, icu::UnicodeString(pattern, i, j - i)});
    i = j;
  }
  return runs;
}

// The pattern with its zone fields replaced by `replacement` (empty: cut out, together
// with brackets left empty and the spaces at the cut). Sets `had_zone`.
icu::UnicodeString replace_zone_fields(const icu::UnicodeString& pattern, const icu::UnicodeString& replacement,
                                       bool& had_zone) {
  // Rebuilds the pattern run by run, so quoted text that holds zone letters is kept; only field
  // runs with a zone letter are replaced.
  had_zone = false;
  icu::UnicodeString out;
  for (const auto& run : split_pattern(pattern)) {
    if (run.kind == PatternRun::Field && is_zone_letter(run.text.charAt(0))) {
      had_zone = true;
      out += replacement;
    } else {
      out += run.text;
    }
  }
  // Cleanup is only needed after a cut. With no zone field, or with a non-empty replacement, the
  // text is already final.
  if (!had_zone || !replacement.isEmpty()) return out;
  // Empty ASCII parentheses, square brackets and fullwidth parentheses are removed, but only when
  // nothing is left between the two halves. Example: "HH:mm:ss (zzzz)" is cut to "HH:mm:ss ()",
  // loses the "()" and then its trailing space, giving "HH:mm:ss".
  static const char16_t* const kEmptyBrackets[] = {u"()", u"[]", u"\uFF08\uFF09"};
  for (const char16_t* pair : kEmptyBrackets) out.findAndReplace(icu::UnicodeString(pair), icu::UnicodeString());
  int32_t start = 0, end = out.length();
  while (start < end && is_pattern_space(out.charAt(start))) ++start;
  while (end > start && is_pattern_space(out.charAt(end - 1))) --end;
  // A cut inside the pattern leaves two spaces, or a space before a comma.
  icu::UnicodeString trimmed(out, start, end - start);
  // Example: "a zzzz h" cut to "a  h" becomes "a h"; "d zzzz, y" cut to "d , y" becomes "d, y".
  trimmed.findAndReplace(u"  ", u" ");
  trimmed.findAndReplace(u" ,", u",");
  return trimmed;
}

// Maps the profile length onto ICU's date style. The final return only serves values outside the
// three enumerators, which get the short style.
icu::DateFormat::EStyle style_of(TemporalLength length) {
  switch (length) {
    case TemporalLength::Short: return icu::DateFormat::kShort;
    case TemporalLength::Medium: return icu::DateFormat::kMedium;
    case TemporalLength::Long: return icu::DateFormat::kLong;
  }
  return icu::DateFormat::kShort;
}

// Takes ownership of the ICU factory's result at once, so it is deleted on every return. A null
// result, or a DateFormat that is not a SimpleDateFormat, ends as U_UNSUPPORTED_ERROR, because
// only SimpleDateFormat can hand back its pattern.
FormatResult<icu::UnicodeString> style_pattern(icu::DateFormat* format) {
  std::unique_ptr<icu::DateFormat> owned(format);
  auto* simple = dynamic_cast<icu::SimpleDateFormat*>(owned.get());
  if (!simple) return support::make_err(icu_status_error(U_UNSUPPORTED_ERROR));
  icu::UnicodeString pattern;
  simple->toPattern(pattern);
  return pattern;
}

// The seconds field of `text` rewritten as 60, in the formatter's digits.
void write_leap_second(const icu::SimpleDateFormat& format, icu::UnicodeString& text, int32_t begin,
                       int32_t end) {
  // Formats 60 with the formatter's own NumberFormat, so a formatter using non-Latin digits writes
  // them here too. ASCII "60" is the fallback when there is no number format or it yields nothing.
  // The range [begin, end) is the seconds field that showed 59.
  icu::UnicodeString sixty;
  if (const icu::NumberFormat* numbers = format.getNumberFormat()) numbers->format(int32_t{60}, sixty);
  if (sixty.isEmpty()) sixty = u"60";
  text.replace(begin, end - begin, sixty);
}

// Example: field "month", value 13 and range 1 to 12 give "The month = 13 argument is out of range
// 1..=12".
std::string range_message(std::string_view field, int64_t value, int64_t min, int64_t max) {
  std::string m = "The ";
  m.append(field);
  m += " = " + std::to_string(value) + " argument is out of range " + std::to_string(min) + "..=" +
       std::to_string(max);
  return m;
}

I18nResult<Unit> out_of_range(const char* code, std::string_view field, int64_t value, int64_t min, int64_t max) {
  return support::make_err(plain_diagnostic(code, range_message(field, value, min, max)));
}

// The zone's name as of `epoch_ms`: its specific name when its offset then is `offset_ms`,
// else the localized GMT form of `offset_ms`.
FormatResult<std::string> zone_name_text(const icu::Locale& locale, const icu::TimeZone& zone,
                                                         int32_t offset_ms, UDate epoch_ms, bool long_style) {
  // getOffset with local=false reads epoch_ms as UTC, and raw + dst is the zone's total offset at
  // that moment in milliseconds. Example: offset_ms -18000000 (UTC-5) with a zone at UTC-5 then
  // picks the specific name. If the zone is at UTC-4 then, the offsets differ, so the GMT form of
  // -5 hours is written instead.
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::TimeZoneFormat> names(icu::TimeZoneFormat::createInstance(locale, status));
  // A success status with a null instance is still reported, as an allocation failure.
  if (U_FAILURE(status) || !names) return support::make_err(icu_status_error(U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR));
  int32_t raw = 0, dst = 0;
  zone.getOffset(epoch_ms, false, raw, dst, status);
  icu::UnicodeString text;
  if (U_SUCCESS(status) && raw + dst == offset_ms) {
    names->format(long_style ? UTZFMT_STYLE_SPECIFIC_LONG : UTZFMT_STYLE_SPECIFIC_SHORT, zone, epoch_ms, text);
  } else {
    // A getOffset failure also reaches this branch, so status is reset before the GMT formatting
    // reports its own result.
    status = U_ZERO_ERROR;
    if (long_style) names->formatOffsetLocalizedGMT(offset_ms, text, status);
    else names->formatOffsetShortLocalizedGMT(offset_ms, text, status);
  }
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  return to_utf8(text);
}

// Formats through a cached formatter's UTF-8 path. A failure becomes the datetime profile's data
// error, so the profile name appears in the message.
I18nResult<std::string> unzoned_text(const CachedTemporalFormatter& formatter, const TemporalValue& value,
                                     std::string_view profile_name) {
  std::string text;
  if (auto ok = formatter.format_utf8(value, text); !ok)
    return support::make_err(datetime_profile_data_error(profile_name, ok.error().message));
  return text;
}

}  // namespace

// One case for each zone letter of is_zone_letter: z, Z, v, V, O, X and x, in that order.
// format_temporal uses it to find the spans that the ZoneName text replaces.
bool is_zone_field(int32_t field) {
  switch (field) {
    case UDAT_TIMEZONE_FIELD:
    case UDAT_TIMEZONE_RFC_FIELD:
    case UDAT_TIMEZONE_GENERIC_FIELD:
    case UDAT_TIMEZONE_SPECIAL_FIELD:
    case UDAT_TIMEZONE_LOCALIZED_GMT_OFFSET_FIELD:
    case UDAT_TIMEZONE_ISO_FIELD:
    case UDAT_TIMEZONE_ISO_LOCAL_FIELD:
      return true;
    default:
      return false;
  }
}

I18nResult<const DateProfile*> lookup_date_profile(const ProfileMap<DateProfile>& p, std::string_view name) {
  return lookup_profile(p, "date", name);
}
I18nResult<const TimeProfile*> lookup_time_profile(const ProfileMap<TimeProfile>& p, std::string_view name) {
  return lookup_profile(p, "time", name);
}
I18nResult<const DateTimeProfile*> lookup_datetime_profile(const ProfileMap<DateTimeProfile>& p,
                                                           std::string_view name) {
  return lookup_profile(p, "datetime", name);
}

I18nDiagnostic date_profile_data_error(std::string_view name, std::string_view error) {
  return profile_data_error("date", name, error);
}
I18nDiagnostic time_profile_data_error(std::string_view name, std::string_view error) {
  return profile_data_error("time", name, error);
}
I18nDiagnostic datetime_profile_data_error(std::string_view name, std::string_view error) {
  return profile_data_error("datetime", name, error);
}

// A memo hit skips parsing. Failures are not stored, so an invalid tag is parsed again on every
// call. A success is stored under a copy of the exact text, so later hits need the same spelling.
I18nResult<std::shared_ptr<const icu::Locale>> shared_format_icu_locale(std::string_view locale) {
  // ICU's tag reading costs several times the formatting of a short date.
  auto& recent = thread_memo<RecentMemo<std::string, std::shared_ptr<const icu::Locale>, 4>>();
  if (const auto* known = recent.find(locale)) return *known;
  auto tag = parse_format_locale(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  auto icu = icu_locale(*tag);
  if (!icu)
    return support::make_err(plain_diagnostic(
        "I18N_FORMAT_LOCALE", "invalid format locale " + support::quoted(locale) + ": " + icu.error().message));
  return recent.insert(std::string(locale), std::make_shared<const icu::Locale>(std::move(icu).value()));
}

// Copies the shared locale, so the caller owns a value it may change.
I18nResult<icu::Locale> format_icu_locale(std::string_view locale) {
  auto shared = shared_format_icu_locale(locale);
  if (!shared) return support::make_err(std::move(shared).error());
  return icu::Locale(**shared);
}

FormatResult<TemporalFormatter> build_temporal_formatter(const icu::Locale& locale,
                                                                         TemporalKind kind,
                                                                         TemporalLength length,
                                                                         TimeZoneNameStyle zone_style) {
  // Date patterns never pass through replace_zone_fields; only the kinds that carry a time do.
  const auto style = style_of(length);
  icu::UnicodeString pattern;
  if (kind == TemporalKind::Date) {
    auto date = style_pattern(icu::DateFormat::createDateInstance(style, locale));
    if (!date) return support::make_err(std::move(date).error());
    pattern = *date;
  } else {
    auto time = style_pattern(icu::DateFormat::createTimeInstance(style, locale));
    if (!time) return support::make_err(std::move(time).error());
    bool had_zone = false;
    // Any zone_style other than Long, None included, gives the short letter z.
    icu::UnicodeString zone_letters = zone_style == TimeZoneNameStyle::Long ? u"zzzz" : u"z";
    icu::UnicodeString time_pattern =
        replace_zone_fields(*time, kind == TemporalKind::ZonedDateTime ? zone_letters : icu::UnicodeString(), had_zone);
    // A zoned kind must show a zone even when the time pattern has none, so "h:mm a" becomes "h:mm
    // a z" here.
    if (kind == TemporalKind::ZonedDateTime && !had_zone) time_pattern += u" " + zone_letters;
    if (kind == TemporalKind::Time) {
      pattern = time_pattern;
    } else {
      auto both = style_pattern(icu::DateFormat::createDateTimeInstance(style, style, locale));
      if (!both) return support::make_err(std::move(both).error());
      pattern = *both;
      // The combined pattern holds the time pattern verbatim inside its glue.
      if (pattern.indexOf(*time) >= 0) {
        // Every occurrence of the untouched time pattern is swapped for the adjusted one, and the
        // date part and glue stay as ICU wrote them.
        pattern.findAndReplace(*time, time_pattern);
      } else {
        // The combined pattern does not contain the time pattern verbatim, so zone fields are
        // handled across the whole combined pattern instead.
        bool ignored = false;
        pattern = replace_zone_fields(pattern, kind == TemporalKind::ZonedDateTime ? zone_letters : icu::UnicodeString(),
                                      ignored);
      }
    }
  }
  return temporal_formatter_from_pattern(locale, kind, pattern);
}

// The calendar from prepared_calendar replaces ICU's own; adoptCalendar takes ownership, hence
// release(). setTimeZone comes after the swap so that GMT applies to the calendar actually in use.
FormatResult<TemporalFormatter> temporal_formatter_from_pattern(const icu::Locale& locale,
                                                                                TemporalKind kind,
                                                                                const icu::UnicodeString& pattern) {
  UErrorCode status = U_ZERO_ERROR;
  auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  auto calendar = prepared_calendar(*format->getCalendar(), /*lenient=*/true);
  if (!calendar) return support::make_err(icu_status_error(U_MEMORY_ALLOCATION_ERROR));
  format->adoptCalendar(calendar.release());
  format->setTimeZone(*icu::TimeZone::getGMT());
  return TemporalFormatter{kind, std::move(format)};
}

FormatResult<icu::UnicodeString> format_temporal(const TemporalFormatter& formatter,
                                                                  const TemporalValue& value,
                                                                  icu::FieldPositionIterator* positions,
                                                                  const ZoneName* zone, icu::Calendar* scratch) {
  const bool leap = value.second == 60;
  const uint8_t second = leap ? 59 : value.second;
  std::unique_ptr<icu::Calendar> copy;
  icu::Calendar* calendar = scratch;
  // Without a scratch calendar, the formatter's calendar is cloned for this call, so the shared
  // formatter's calendar is never set. A null clone is reported as an allocation failure.
  if (!calendar) {
    copy.reset(formatter.calendar().clone());
    if (!copy) return support::make_err(icu_status_error(U_MEMORY_ALLOCATION_ERROR));
    calendar = copy.get();
  }
  UErrorCode status = U_ZERO_ERROR;
  // Only milliseconds reach ICU: nanosecond 123456789 becomes 123 ms, and 999999999 becomes 999.
  calendar->setTime(iso_instant(value.date, value.hour, value.minute, second, value.nanosecond / 1000000), status);
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  icu::FieldPositionIterator own;
  // Patching needs field positions, so a local iterator stands in when the caller gave none. With
  // no leap second, no zone and no caller iterator, null skips the position bookkeeping.
  icu::FieldPositionIterator* fields = positions ? positions : ((leap || zone) ? &own : nullptr);
  icu::UnicodeString text;
  formatter.format->format(*calendar, text, fields, status);
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  if (!(leap || zone)) return text;
  // Patch from the end, so the earlier positions stay valid.
  struct Patch { int32_t begin, end; bool is_zone; };
  std::vector<Patch> patches;
  icu::FieldPosition fp;
  while (fields->next(fp)) {
    if (leap && fp.getField() == UDAT_SECOND_FIELD) patches.push_back({fp.getBeginIndex(), fp.getEndIndex(), false});
    if (zone && is_zone_field(fp.getField())) patches.push_back({fp.getBeginIndex(), fp.getEndIndex(), true});
  }
  // Example: in "11:59:59 PM GMT" during a leap second with a zone, the spans are seconds [6,8)
  // and zone [12,15). The zone is replaced first, then "59" becomes "60" at indices the first
  // replacement did not move.
  std::sort(patches.begin(), patches.end(), [](const Patch& a, const Patch& b) { return a.begin > b.begin; });
  for (const auto& p : patches) {
    if (p.is_zone) text.replace(p.begin, p.end - p.begin, icu::UnicodeString::fromUTF8(zone->text));
    else write_leap_second(*formatter.format, text, p.begin, p.end);
  }
  return text;
}

// Example: for 2023-02-29 the year and month pass, iso_month_length gives 28, and the result is
// "The day = 29 argument is out of range 1..=28". Month and day are widened to int64_t for the
// message, so they print as numbers, not characters.
I18nResult<Unit> check_date_value(const char* code, int32_t year, uint8_t month, uint8_t day) {
  if (year < -9999 || year > 9999) return out_of_range(code, "year", year, -9999, 9999);
  if (month < 1 || month > 12) return out_of_range(code, "month", month, 1, 12);
  const unsigned length = iso_month_length(year, month);
  if (day < 1 || day > length) return out_of_range(code, "day", day, 1, length);
  return Unit{};
}

// Each check returns at once, so only the first bad field is reported: hour 24 with minute 60
// names the Hour. A second of 60 passes as a leap second.
I18nResult<Unit> check_time_value(const char* code, uint8_t hour, uint8_t minute, uint8_t second,
                                  uint32_t nanosecond) {
  if (hour > 23) return out_of_range(code, "Hour", hour, 0, 23);
  if (minute > 59) return out_of_range(code, "Minute", minute, 0, 59);
  if (second > 60) return out_of_range(code, "Second", second, 0, 60);
  if (nanosecond > 999999999) return out_of_range(code, "Nanosecond", nanosecond, 0, 999999999);
  return Unit{};
}

// The profile is looked up before anything else is checked, so an unknown profile is reported even
// when the locale and value are also bad. time_zone, offset_seconds and epoch_seconds are only
// read when the profile's zone style is not None.
I18nResult<std::string> format_datetime_value(const ProfileMap<DateTimeProfile>& profiles,
                                              std::string_view locale_text, std::string_view profile_name,
                                              int32_t year, uint8_t month, uint8_t day, uint8_t hour,
                                              uint8_t minute, uint8_t second, uint32_t nanosecond,
                                              std::string_view time_zone, int32_t offset_seconds,
                                              int64_t epoch_seconds) {
  auto profile = lookup_datetime_profile(profiles, profile_name);
  if (!profile) return support::make_err(std::move(profile).error());
  const TimeZoneNameStyle style = (*profile)->time_zone_name;
  const TemporalLength length = (*profile)->length;
  const TemporalValue value{IsoDate{year, month, day}, hour, minute, second, nanosecond};
  // Both paths call this only once the locale text is known to be readable, so a bad locale is
  // always reported before a bad value.
  auto check_value = [&]() -> I18nResult<Unit> {
    constexpr const char* kValueCode = "I18N_DATETIME_VALUE";
    if (auto ok = check_date_value(kValueCode, year, month, day); !ok) return ok;
    return check_time_value(kValueCode, hour, minute, second, nanosecond);
  };
  // A remembered shape's locale text has been read without error.
  if (style == TimeZoneNameStyle::None) {
    if (const auto* known = recent_temporal_formatter(locale_text, TemporalKind::DateTime, length)) {
      if (auto ok = check_value(); !ok) return support::make_err(std::move(ok).error());
      // A hit skips locale parsing and the formatter cache altogether.
      return unzoned_text(*known, value, profile_name);
    }
  }
  auto shared_locale = shared_format_icu_locale(locale_text);
  if (!shared_locale) return support::make_err(std::move(shared_locale).error());
  const icu::Locale* locale = shared_locale->get();
  if (auto ok = check_value(); !ok) return support::make_err(std::move(ok).error());

  std::optional<ZoneName> zone;
  std::unique_ptr<icu::TimeZone> resolved;
  if (style != TimeZoneNameStyle::None) {
    const icu::UnicodeString id = icu::UnicodeString::fromUTF8(time_zone);
    icu::UnicodeString canonical;
    UBool system = false;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(id, canonical, system, status);
    // Three cases are refused: a failed status, an ID that is not a system zone (ICU marks custom
    // offset IDs as not system), and the canonical Etc/Unknown.
    if (U_FAILURE(status) || !system || canonical == u"Etc/Unknown") {
      std::string message = "ICU does not recognize IANA time-zone ID ";
      support::append_quoted(message, time_zone);
      return support::make_err(plain_diagnostic("I18N_TIME_ZONE_DATA", std::move(message)));
    }
    // ±64800 s is ±18 h. This check runs after the zone ID check, so a bad ID is reported ahead of
    // a bad offset.
    if (offset_seconds > 64800 || offset_seconds < -64800)
      return support::make_err(plain_diagnostic(
          "I18N_TIME_ZONE_OFFSET",
          "invalid UTC offset: The time zone offset was invalid. Must be within \u00B118:00:00."));
    // The resolved zone only feeds zone_name_text below; the formatter itself stays at GMT.
    resolved.reset(icu::TimeZone::createTimeZone(canonical));
    // ICU's instants end near ±5.8 million years; further moments are named as of the edge.
    constexpr double kEdge = 183882168921600000.0;
    // Multiplying in double keeps large epoch_seconds from overflowing: in int64, anything beyond
    // about 9.2e15 seconds would overflow on the way to milliseconds.
    const double epoch_ms = std::clamp(static_cast<double>(epoch_seconds) * 1000.0, -kEdge, kEdge);
    // After the check above, offset_seconds * 1000 is at most 64800000 in size, which fits in
    // int32.
    auto name = zone_name_text(*locale, *resolved, offset_seconds * 1000, epoch_ms, style == TimeZoneNameStyle::Long);
    if (!name) return support::make_err(datetime_profile_data_error(profile_name, name.error().message));
    zone = ZoneName{std::move(name).value()};
  }
  auto formatter =
      cached_temporal_formatter(*locale, zone ? TemporalKind::ZonedDateTime : TemporalKind::DateTime, length, style);
  if (!formatter) return support::make_err(datetime_profile_data_error(profile_name, formatter.error().message));
  // Only unzoned formatters are remembered under the locale text, which is what the fast path
  // above looks up. Zoned ones are fetched through cached_temporal_formatter on each call.
  if (!zone)
    return unzoned_text(
        *remember_temporal_formatter(locale_text, TemporalKind::DateTime, length, std::move(formatter).value()), value,
        profile_name);
  // The zoned path formats to UTF-16 with the zone text patched in, then converts the result to
  // UTF-8.
  auto text = (*formatter)->format(value, &*zone);
  if (!text) return support::make_err(datetime_profile_data_error(profile_name, text.error().message));
  return to_utf8(*text);
}

}  // namespace velto::i18n::format
