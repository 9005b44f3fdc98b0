#include "i18n/format/temporal_cache.hpp"

#include <map>
#include <tuple>

namespace velto::i18n {

namespace {

using Key = std::tuple<std::string, TemporalKind, TemporalLength, TimeZoneNameStyle>;

struct Table {
  std::mutex lock;
  std::map<Key, std::shared_ptr<const CachedTemporalFormatter>> entries;
};

Table& table() {
  static Table* instance = new Table();  // never destroyed: callers may run during exit
  return *instance;
}

I18nResult<TemporalLayout> learn_layout(const TemporalFormatter& formatter, const LocaleDigits& digits,
                                        std::string_view profile_name) {
  auto layout = build_temporal_layout(formatter, layout_sample(), digits, profile_name);
  if (!layout) return layout;
  const bool with_date = formatter.kind != TemporalKind::Date;
  if (!layout->numeric_month) {
    auto names = with_date ? collect_datetime_month_names(formatter) : collect_month_names(formatter);
    if (!names) return support::make_err(std::move(names).error());
    layout->month_names = std::move(names).value();
  }
  if (layout->has(TemporalField::DayPeriod)) {
    auto periods = formatter.kind == TemporalKind::Time ? collect_day_period_names(formatter)
                                                        : collect_datetime_day_period_names(formatter);
    if (!periods) return support::make_err(std::move(periods).error());
    layout->day_periods = std::move(periods).value();
  }
  return layout;
}

}  // namespace

std::string CachedTemporalFormatter::calendar_type() const {
  std::lock_guard<std::mutex> guard(lock_);
  return formatter_.calendar_type();
}

std::unique_ptr<icu::Calendar> CachedTemporalFormatter::calendar() const {
  std::lock_guard<std::mutex> guard(lock_);
  return std::unique_ptr<icu::Calendar>(formatter_.calendar().clone());
}

support::Result<icu::UnicodeString, std::string> CachedTemporalFormatter::format(const TemporalValue& value,
                                                                                 const ZoneName* zone) const {
  std::lock_guard<std::mutex> guard(lock_);
  return format_temporal(formatter_, value, nullptr, zone);
}

I18nResult<std::shared_ptr<const TemporalLayout>> CachedTemporalFormatter::layout(
    const LocaleDigits& digits, std::string_view profile_name) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (layout_ && layout_digits_ == digits) return layout_;
  auto learned = learn_layout(formatter_, digits, profile_name);
  if (!learned) return support::make_err(std::move(learned).error());
  auto shared = std::make_shared<const TemporalLayout>(std::move(learned).value());
  layout_ = shared;
  layout_digits_ = digits;
  return shared;
}

support::Result<std::shared_ptr<const CachedTemporalFormatter>, std::string> cached_temporal_formatter(
    const icu::Locale& locale, TemporalKind kind, TemporalLength length, TimeZoneNameStyle zone_style) {
  Key key{locale.getName(), kind, length, kind == TemporalKind::ZonedDateTime ? zone_style : TimeZoneNameStyle::None};
  Table& t = table();
  {
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.entries.find(key);
    if (it != t.entries.end()) return it->second;
  }
  // Built outside the table's lock: CLDR loading is slow, and two threads building the
  // same key at once only waste work.
  auto built = build_temporal_formatter(locale, kind, length, zone_style);
  if (!built) return support::make_err(std::move(built).error());
  auto entry = std::make_shared<const CachedTemporalFormatter>(std::move(built).value());
  std::lock_guard<std::mutex> guard(t.lock);
  if (t.entries.size() >= kMaxTemporalCacheEntries) t.entries.clear();
  auto [it, inserted] = t.entries.emplace(std::move(key), entry);
  return it->second;
}

}  // namespace velto::i18n
