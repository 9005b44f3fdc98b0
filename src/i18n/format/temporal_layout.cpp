/*
 * Learns a profile's written layout by formatting sample values through its own formatter and
 * reading back ICU's field positions. write_datetime_segments turns the UTF-16 result into UTF-8
 * text with byte-offset parts. build_temporal_layout walks those parts in order to split the text
 * into editable fields and literal separators. The name collectors format many sample values and
 * keep the text of one part each. For months this is every day of 2024; for day periods it is two
 * hours.
 */
#include "i18n/format/temporal_layout.hpp"

#include "support/quoted.hpp"

#include <unicode/udat.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace velto::i18n::format {

namespace {

constexpr const char* kInputData = "I18N_TEMPORAL_INPUT_DATA";
constexpr const char* kUnsupported = "I18N_TEMPORAL_INPUT_UNSUPPORTED";

// Several ICU fields collapse onto one name: both month styles become "month", and all four hour
// styles become "hour". A layout therefore sees one field per concept. Zone fields are recognised
// through is_zone_field; anything else is "unknown".
std::string_view icu_field_name(int32_t field) {
  switch (field) {
    case UDAT_ERA_FIELD: return "era";
    case UDAT_YEAR_FIELD: return "year";
    case UDAT_EXTENDED_YEAR_FIELD: return "extendedYear";
    case UDAT_YEAR_NAME_FIELD: return "yearName";
    case UDAT_RELATED_YEAR_FIELD: return "relatedYear";
    case UDAT_MONTH_FIELD:
    case UDAT_STANDALONE_MONTH_FIELD: return "month";
    case UDAT_DATE_FIELD: return "day";
    case UDAT_DAY_OF_WEEK_FIELD:
    case UDAT_DOW_LOCAL_FIELD:
    case UDAT_STANDALONE_DAY_FIELD: return "weekday";
    case UDAT_AM_PM_FIELD:
    case UDAT_AM_PM_MIDNIGHT_NOON_FIELD:
    case UDAT_FLEXIBLE_DAY_PERIOD_FIELD: return "dayPeriod";
    case UDAT_HOUR_OF_DAY1_FIELD:
    case UDAT_HOUR_OF_DAY0_FIELD:
    case UDAT_HOUR1_FIELD:
    case UDAT_HOUR0_FIELD: return "hour";
    case UDAT_MINUTE_FIELD: return "minute";
    case UDAT_SECOND_FIELD: return "second";
    case UDAT_FRACTIONAL_SECOND_FIELD: return "fractionalSecond";
    case UDAT_QUARTER_FIELD:
    case UDAT_STANDALONE_QUARTER_FIELD: return "quarter";
    default: return is_zone_field(field) ? "timeZoneName" : "unknown";
  }
}

// Linear search over the enumerators from 0 up to DayPeriod, comparing each one's part name. A
// part name with no match yields nullopt, which build_temporal_layout reports as an unsupported
// field.
std::optional<TemporalField> temporal_field(std::string_view name) {
  for (uint8_t i = 0; i <= static_cast<uint8_t>(TemporalField::DayPeriod); ++i) {
    auto field = static_cast<TemporalField>(i);
    if (part_field_name(field) == name) return field;
  }
  return std::nullopt;
}

// Produces before + quoted name + after, for example "temporal profile " + the quoted name + "
// resolved no editable fields".
std::string quoted_profile_message(std::string_view before, std::string_view name, std::string_view after) {
  std::string m(before);
  support::append_quoted(m, name);
  m.append(after);
  return m;
}

// Any formatting failure while sampling is reported as this one diagnostic; ICU's own message is
// dropped.
I18nDiagnostic inspect_failure() { return plain_diagnostic(kInputData, "could not inspect temporal parts"); }

// Whether `text` is made only of the ten digits (and is not empty).
bool only_digits(std::string_view text, const LocaleDigits& digits) {
  // Each step strips the first of the ten digits, in 0-to-9 order, that prefixes the rest. Empty
  // digit strings are skipped so that remove_prefix can never stall the loop. With ASCII digits,
  // "11" passes after two steps, while "Nov" fails at "N".
  if (text.empty()) return false;
  while (!text.empty()) {
    auto it = std::find_if(digits.begin(), digits.end(), [&](const std::string& d) {
      return !d.empty() && text.substr(0, d.size()) == d;
    });
    if (it == digits.end()) return false;
    text.remove_prefix(it->size());
  }
  return true;
}

// The month number, in the formatter's calendar, of an ISO date.
std::optional<uint8_t> calendar_month(const TemporalFormatter& formatter, const IsoDate& date) {
  // The formatter's calendar is cloned so that setTime does not change the formatter.
  std::unique_ptr<icu::Calendar> calendar(formatter.calendar().clone());
  if (!calendar) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  calendar->setTime(iso_instant(date, 12, 0, 0, 0), status);
  const int32_t month = calendar->get(UCAL_MONTH, status);
  // UCAL_MONTH counts from zero, so the result is shifted by one. The cap of 254 keeps month + 1
  // within uint8_t. For example, ICU month 10 gives 11, and a thirteenth month (ICU 12) gives 13.
  if (U_FAILURE(status) || month < 0 || month > 254) return std::nullopt;
  return static_cast<uint8_t>(month + 1);
}

// Samples each of the 366 days of ISO 2024, because months of a non-Gregorian calendar do not
// start with ISO months. Texts are grouped, and each calendar month number is recorded once per
// text in first-seen order. A text that ends up with two numbers is later read as ambiguous. The
// final sort orders texts by bytes only.
I18nResult<std::vector<MonthName>> collect_months(const TemporalFormatter& formatter, TemporalValue value) {
  std::vector<MonthName> names;
  for (int64_t day = days_from_civil(2024, 1, 1), last = days_from_civil(2024, 12, 31); day <= last; ++day) {
    value.date = civil_from_days(day);
    auto text = format_sample_parts(formatter, value, "datetime", "month");
    if (!text) return support::make_err(std::move(text).error());
    // A pattern without a month part contributes nothing for that day, so such a formatter yields
    // an empty list.
    if (!*text) continue;
    auto month = calendar_month(formatter, value.date);
    if (!month) return support::make_err(inspect_failure());
    auto it = std::find_if(names.begin(), names.end(), [&](const MonthName& n) { return n.text == **text; });
    if (it == names.end()) {
      names.push_back({std::move(**text), {*month}});
    } else if (std::find(it->months.begin(), it->months.end(), *month) == it->months.end()) {
      it->months.push_back(*month);
    }
  }
  std::sort(names.begin(), names.end(), [](const MonthName& a, const MonthName& b) { return a.text < b.text; });
  return names;
}

// Only 01:05:09 and 13:05:09 are formatted, and the am text is always appended first. When both
// texts are equal, only the am entry remains, so reading that text gives "am".
I18nResult<std::vector<DayPeriodName>> collect_periods(const TemporalFormatter& formatter, TemporalValue value) {
  std::vector<DayPeriodName> names;
  for (uint8_t hour : {uint8_t{1}, uint8_t{13}}) {
    value.hour = hour;
    value.minute = 5;
    value.second = 9;
    auto text = format_sample_parts(formatter, value, "datetime", "dayPeriod");
    if (!text) return support::make_err(std::move(text).error());
    if (!*text) continue;
    const bool pm = hour == 13;
    if (pm && std::any_of(names.begin(), names.end(), [&](const DayPeriodName& n) { return n.text == **text; }))
      continue;
    names.push_back({std::move(**text), pm});
  }
  return names;
}

}  // namespace

// Function-local static: built once on first call and shared by every caller.
const LocaleDigits& ascii_digits() {
  static const LocaleDigits kAscii = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  return kAscii;
}

bool TemporalLayout::has(TemporalField field) const {
  return std::find(fields.begin(), fields.end(), field) != fields.end();
}

// Converts one code point at a time, recording for every UTF-16 index the byte offset at which its
// code point starts. offsets[length] holds the total size, so an end index at the end of the text
// maps correctly. Example: U+1F600 then "5" gives offsets 0, 0, 4, 5.
FormatResult<FormattedParts> write_datetime_segments(const TemporalFormatter& formatter,
                                                                     const TemporalValue& value) {
  icu::FieldPositionIterator positions;
  auto text = format_temporal(formatter, value, &positions);
  if (!text) return support::make_err(std::move(text).error());
  // UTF-8 offset of every UTF-16 index.
  const int32_t length = text->length();
  std::vector<uint32_t> offsets(static_cast<size_t>(length) + 1, 0);
  FormattedParts out;
  out.text.reserve(static_cast<size_t>(length) * 2);
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    const int32_t start = i;
    U16_NEXT(text->getBuffer(), i, length, c);
    const uint32_t at = static_cast<uint32_t>(out.text.size());
    for (int32_t k = start; k < i; ++k) offsets[k] = at;
    icu::UnicodeString(c).toUTF8String(out.text);
  }
  offsets[length] = static_cast<uint32_t>(out.text.size());
  icu::FieldPosition fp;
  while (positions.next(fp)) {
    // Indices are clamped to the text, so a position outside it cannot index past offsets.
    const int32_t begin = std::clamp(fp.getBeginIndex(), 0, length);
    const int32_t end = std::clamp(fp.getEndIndex(), 0, length);
    if (offsets[end] <= offsets[begin]) continue;  // empty parts are not recorded
    out.parts.push_back({offsets[begin], offsets[end], "datetime", std::string(icu_field_name(fp.getField()))});
  }
  return out;
}

// Returns nullopt when the pattern has no such part. Any formatting error becomes inspect_failure.
I18nResult<std::optional<std::string>> format_sample_parts(const TemporalFormatter& formatter,
                                                           const TemporalValue& value,
                                                           std::string_view category, std::string_view field) {
  auto parts = write_datetime_segments(formatter, value);
  if (!parts) return support::make_err(inspect_failure());
  for (const auto& part : parts->parts) {
    if (part.category == category && part.field == field)
      return std::optional<std::string>(
          strip_bidi_marks(std::string_view(parts->text).substr(part.start, part.end - part.start)));
  }
  return std::optional<std::string>();
}

TemporalValue layout_sample() { return TemporalValue{IsoDate{1987, 11, 23}, 13, 47, 59, 0}; }

// Parts are sorted by start (then end) and walked with a cursor. Each separator is the text from
// the previous part's end to this part's start. Example: "11/23/87" with month [0,2), day [3,5)
// and year [6,8) gives separators "", "/", "/", "". Era parts are skipped, so their text becomes
// part of a neighbouring separator; "23 Nov 1987 AD" ends with the separator " AD". month_names
// and day_periods are left empty here.
I18nResult<TemporalLayout> build_temporal_layout(const TemporalFormatter& formatter, const TemporalValue& sample,
                                                 const LocaleDigits& digits, std::string_view profile_name) {
  auto parts = write_datetime_segments(formatter, sample);
  if (!parts) return support::make_err(inspect_failure());
  struct Kept {
    uint32_t start, end;
    TemporalField field;
  };
  std::vector<Kept> kept;
  for (const auto& part : parts->parts) {
    if (part.category != "datetime" || part.field == "era") continue;
    auto field = temporal_field(part.field);
    if (!field) {
      std::string m = quoted_profile_message("temporal profile ", profile_name, " needs the unsupported field ");
      support::append_quoted(m, part.field);
      return support::make_err(plain_diagnostic(kUnsupported, std::move(m)));
    }
    kept.push_back({part.start, part.end, *field});
  }
  if (kept.empty())
    return support::make_err(plain_diagnostic(
        kUnsupported, quoted_profile_message("temporal profile ", profile_name, " resolved no editable fields")));
  std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) {
    return a.start != b.start ? a.start < b.start : a.end < b.end;
  });
  const std::string_view text = parts->text;
  TemporalLayout layout;
  uint32_t cursor = 0;
  for (const auto& k : kept) {
    // A part starting before the cursor overlaps the previous one. Without this check, cursor -
    // start arithmetic would go wrong.
    if (k.start < cursor || k.end <= k.start || k.end > text.size())
      return support::make_err(plain_diagnostic(
          kInputData, quoted_profile_message("temporal profile ", profile_name, " returned overlapping or invalid parts")));
    layout.separators.push_back(strip_bidi_marks(text.substr(cursor, k.start - cursor)));
    layout.fields.push_back(k.field);
    // Decided from the sample's month text alone. "11" in the given digits makes it true, while
    // "Nov" makes it false and sends reading to month names.
    if (k.field == TemporalField::Month) layout.numeric_month = only_digits(text.substr(k.start, k.end - k.start), digits);
    cursor = k.end;
  }
  layout.separators.push_back(strip_bidi_marks(text.substr(cursor)));
  // Only inner separators are checked. Without a visible separator between two fields, greedy
  // digit reading could not split input such as "1123".
  for (size_t i = 1; i + 1 < layout.separators.size(); ++i) {
    if (layout.separators[i].empty())
      return support::make_err(plain_diagnostic(
          kUnsupported,
          quoted_profile_message("temporal profile ", profile_name, " has no visible separator between fields")));
  }
  return layout;
}

// Stops at the first missing field; the message does not name which one it was.
I18nResult<Unit> require_temporal_fields(const std::vector<TemporalField>& fields,
                                         std::initializer_list<TemporalField> required,
                                         std::string_view profile_name) {
  for (TemporalField field : required) {
    if (std::find(fields.begin(), fields.end(), field) == fields.end())
      return support::make_err(plain_diagnostic(
          kUnsupported, quoted_profile_message("temporal profile ", profile_name, " did not resolve the required fields")));
  }
  return Unit{};
}

// collect_months overwrites the date for every sampled day, so these two variants differ only in
// the fixed time of day.
I18nResult<std::vector<MonthName>> collect_month_names(const TemporalFormatter& formatter) {
  return collect_months(formatter, TemporalValue{});
}
I18nResult<std::vector<MonthName>> collect_datetime_month_names(const TemporalFormatter& formatter) {
  return collect_months(formatter, TemporalValue{IsoDate{}, 13, 47, 59, 0});
}
// collect_periods overwrites hour, minute and second, so only the date and the nanosecond come
// from these starting values.
I18nResult<std::vector<DayPeriodName>> collect_day_period_names(const TemporalFormatter& formatter) {
  return collect_periods(formatter, TemporalValue{});
}
I18nResult<std::vector<DayPeriodName>> collect_datetime_day_period_names(const TemporalFormatter& formatter) {
  return collect_periods(formatter, TemporalValue{IsoDate{2026, 8, 10}, 0, 0, 0, 0});
}

}  // namespace velto::i18n::format
