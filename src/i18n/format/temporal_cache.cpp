/*
 * Caches ICU temporal formatters per locale, kind, length and zone style, together with the
 * layouts learned from them. cached_temporal_formatter first probes a per-thread memo of recent
 * shapes, then the process-wide format cache under a text key, and builds a new entry only when
 * both miss. Each entry serializes ICU formatting and layout learning under its own mutex, while
 * format_utf8 skips the lock on its compiled fast path. remember_temporal_formatter feeds a second
 * per-thread memo keyed by the caller's raw locale text.
 */
#include "i18n/format/temporal_cache.hpp"

#include "i18n/format/format_cache.hpp"
#include "i18n/format/recent_memo.hpp"


namespace velto::i18n::format {

namespace {

// Learns the sample layout, then fills in only the name tables that layout needs; a failure in
// either collector fails the whole layout.
I18nResult<TemporalLayout> learn_layout(const TemporalFormatter& formatter, const LocaleDigits& digits,
                                        std::string_view profile_name) {
  auto layout = build_temporal_layout(formatter, layout_sample(), digits, profile_name);
  if (!layout) return layout;
  // Date-only formatters collect plain month names; every other kind uses the datetime collector.
  const bool with_date = formatter.kind != TemporalKind::Date;
  if (!layout->numeric_month) {
    auto names = with_date ? collect_datetime_month_names(formatter) : collect_month_names(formatter);
    if (!names) return support::make_err(std::move(names).error());
    layout->month_names = std::move(names).value();
  }
  if (layout->has(TemporalField::DayPeriod)) {
    // Only the Time kind uses the plain day-period collector; the other kinds use the datetime
    // one.
    auto periods = formatter.kind == TemporalKind::Time ? collect_day_period_names(formatter)
                                                        : collect_datetime_day_period_names(formatter);
    if (!periods) return support::make_err(std::move(periods).error());
    layout->day_periods = std::move(periods).value();
  }
  return layout;
}

// A formatter's shape, remembered per thread; probed without copying the locale's name.
struct Shape {
  std::string locale;
  TemporalKind kind;
  TemporalLength length;
  TimeZoneNameStyle zone_style;
};
// Mirrors Shape but borrows the locale name, so a memo lookup allocates no string.
struct ShapeProbe {
  const char* locale;
  TemporalKind kind;
  TemporalLength length;
  TimeZoneNameStyle zone_style;
};
bool operator==(const Shape& shape, const ShapeProbe& probe) {
  // The cheap enum comparisons run before the string comparison.
  return shape.kind == probe.kind && shape.length == probe.length && shape.zone_style == probe.zone_style &&
         shape.locale == probe.locale;
}

}  // namespace

FormatResult<icu::UnicodeString> CachedTemporalFormatter::format(const TemporalValue& value,
                                                                                 const ZoneName* zone) const {
  // The lock guards both the ICU formatter and the scratch calendar that every call reuses.
  std::lock_guard<std::mutex> guard(lock_);
  return format_temporal(formatter_, value, nullptr, zone, scratch_.get());
}

FormatResult<Unit> CachedTemporalFormatter::format_utf8(const TemporalValue& value, std::string& out) const {
  // The fast path appends directly to `out` without taking the lock; otherwise the ICU text is
  // converted to UTF-8 and appended.
  if (fast_ && FastTemporalPattern::accepts(value)) {
    fast_->append(value, out);
    return Unit{};
  }
  auto text = format(value);
  if (!text) return support::make_err(std::move(text).error());
  text->toUTF8String(out);
  return Unit{};
}

I18nResult<std::shared_ptr<const TemporalLayout>> CachedTemporalFormatter::layout(
    const LocaleDigits& digits, std::string_view profile_name) const {
  std::lock_guard<std::mutex> guard(lock_);
  // A stored layout is reused only for the same digits; other digits relearn it and replace it, so
  // an entry keeps only the latest layout.
  if (layout_ && layout_digits_ == digits) return layout_;
  auto learned = learn_layout(formatter_, digits, profile_name);
  if (!learned) return support::make_err(std::move(learned).error());
  auto shared = std::make_shared<const TemporalLayout>(std::move(learned).value());
  layout_ = shared;
  layout_digits_ = digits;
  return shared;
}

FormatResult<std::shared_ptr<const CachedTemporalFormatter>> cached_temporal_formatter(
    const icu::Locale& locale, TemporalKind kind, TemporalLength length, TimeZoneNameStyle zone_style) {
  // Zone style matters only for zoned date-times; normalizing it keeps other kinds from splitting
  // into several cache entries.
  if (kind != TemporalKind::ZonedDateTime) zone_style = TimeZoneNameStyle::None;
  auto& recent = thread_memo<RecentMemo<Shape, std::shared_ptr<const CachedTemporalFormatter>, 8>>();
  if (const auto* known = recent.find(ShapeProbe{locale.getName(), kind, length, zone_style})) return *known;
  Shape shape{locale.getName(), kind, length, zone_style};
  std::string key = "dt|";
  key += locale.getName();
  key += '|';
  // Each enum adds one character, '0' plus its value; for example kind 2, length 1 and zone 0
  // append "210".
  key += static_cast<char>('0' + static_cast<int>(kind));
  key += static_cast<char>('0' + static_cast<int>(length));
  key += static_cast<char>('0' + static_cast<int>(zone_style));
  using Out = FormatResult<std::shared_ptr<const CachedTemporalFormatter>>;
  auto found = cached_format_object<CachedTemporalFormatter>(key, [&]() -> Out {
    auto built = build_temporal_formatter(locale, kind, length, zone_style);
    if (!built) return support::make_err(std::move(built).error());
    auto entry = std::make_shared<const CachedTemporalFormatter>(std::move(built).value());
    // An entry whose calendar clones failed is turned into an allocation error instead of being
    // cached.
    if (!entry->complete()) return support::make_err(icu_status_error(U_MEMORY_ALLOCATION_ERROR));
    return entry;
  });
  // Only successes enter the thread memo, so a failure is retried on the next call.
  if (found) recent.insert(std::move(shape), *found);
  return found;
}

const CachedTemporalFormatter* remember_temporal_formatter(std::string_view locale_text, TemporalKind kind,
                                                           TemporalLength length,
                                                           std::shared_ptr<const CachedTemporalFormatter> formatter) {
  // The raw pointer stays valid while the memo still holds its shared pointer.
  return thread_memo<detail::RecentTextShapes>()
      .insert(detail::TextShape{std::string(locale_text), kind, length}, std::move(formatter))
      .get();
}

}  // namespace velto::i18n::format
