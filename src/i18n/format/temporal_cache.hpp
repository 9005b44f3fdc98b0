#pragma once
// Built once, shared by every call (through format_cache.hpp): the ICU formatters of
// (locale, kind, length, zone style) and the layouts learned from them. Building a
// formatter loads CLDR data, and learning a month-name layout formats 366 + 2 samples;
// both give the same result every time, so each is done once per key.
//
// Contract
// - The key is "dt|", ICU's full locale name (language, script, region, variants and
//   keywords, so the calendar and numbering system are part of it), the kind, the length
//   and the zone style; a layout is kept with the digits it was learned with.
// - Failures are never cached: a failing build is repeated, and reported with the
//   caller's profile name, on every call.
// - Thread-safe: each entry's formatter is used under the entry's own lock (ICU formatters
//   are not documented as safe for concurrent use); a complete layout is immutable and
//   handed out as a shared pointer to const.
// - A layout is learned with its collectors at once (month names when the month is a
//   name, day periods when it shows one), so a caller that checks required fields gets
//   those checks after the collectors; the collectors fail only when ICU cannot format.
// - `format_utf8` gives the same text as `format`, as UTF-8: from the compiled pattern
//   (temporal_fast.hpp) without ICU and without the lock when the formatter has one and
//   the value is inside it, else through `format`.

#include "i18n/format/error.hpp"
#include "i18n/format/recent_memo.hpp"
#include "i18n/format/temporal_fast.hpp"
#include "i18n/format/temporal_layout.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace velto::i18n::format {

class CachedTemporalFormatter {
 public:
  explicit CachedTemporalFormatter(TemporalFormatter formatter)
      : formatter_(std::move(formatter)),
        calendar_(formatter_.calendar().clone()),
        scratch_(formatter_.calendar().clone()),
        fast_(compile_fast_pattern(formatter_)) {}

  TemporalKind kind() const { return formatter_.kind; }
  // False only when ICU could not copy the calendar twice (out of memory); such an entry
  // is never handed out.
  bool complete() const { return calendar_ != nullptr && scratch_ != nullptr; }
  // ICU's calendar type, and the formatter's calendar (GMT, proleptic): an immutable copy
  // that callers only read or clone, so it needs no lock.
  std::string calendar_type() const { return calendar_->getType(); }
  const icu::Calendar& calendar() const { return *calendar_; }

  FormatResult<icu::UnicodeString> format(const TemporalValue& value,
                                                          const ZoneName* zone = nullptr) const;
  // An unzoned value's text, UTF-8, appended to `out` (left as it was on failure).
  FormatResult<Unit> format_utf8(const TemporalValue& value, std::string& out) const;
  // The compiled pattern, or null when every value goes through ICU.
  const FastTemporalPattern* fast_pattern() const { return fast_.get(); }

  // The layout of the fixed sample with its month names (when the month is written as a
  // name) and day periods (when it shows one) filled in; learned on first use.
  I18nResult<std::shared_ptr<const TemporalLayout>> layout(const LocaleDigits& digits,
                                                           std::string_view profile_name) const;

 private:
  mutable std::mutex lock_;
  TemporalFormatter formatter_;
  std::unique_ptr<const icu::Calendar> calendar_;
  // format()'s working calendar, used under the lock instead of a copy per call.
  std::unique_ptr<icu::Calendar> scratch_;
  std::unique_ptr<const FastTemporalPattern> fast_;
  mutable std::shared_ptr<const TemporalLayout> layout_;
  mutable LocaleDigits layout_digits_;
};

// The shared formatter; the error is ICU's description.
FormatResult<std::shared_ptr<const CachedTemporalFormatter>> cached_temporal_formatter(
    const icu::Locale& locale, TemporalKind kind, TemporalLength length,
    TimeZoneNameStyle zone_style = TimeZoneNameStyle::None);

namespace detail {
struct TextShape {
  std::string locale;
  TemporalKind kind;
  TemporalLength length;
};
struct TextShapeProbe {
  std::string_view locale;
  TemporalKind kind;
  TemporalLength length;
};
inline bool operator==(const TextShape& shape, const TextShapeProbe& probe) {
  return shape.kind == probe.kind && shape.length == probe.length && shape.locale == probe.locale;
}
using RecentTextShapes = RecentMemo<TextShape, std::shared_ptr<const CachedTemporalFormatter>, 8>;
}  // namespace detail

// The formatter of a locale text's (unzoned) kind and length that this thread remembers,
// or null: one probe in place of the locale's and the formatter's memos, which cost more
// than a compiled pattern's text. Only a locale text read without error is remembered. A
// pointer stays valid until the thread's next `remember_temporal_formatter`.
// (Inline: the probe costs little more than a call.)
inline const CachedTemporalFormatter* recent_temporal_formatter(std::string_view locale_text, TemporalKind kind,
                                                                TemporalLength length) {
  const auto* known = thread_memo<detail::RecentTextShapes>().find(detail::TextShapeProbe{locale_text, kind, length});
  return known ? known->get() : nullptr;
}
const CachedTemporalFormatter* remember_temporal_formatter(std::string_view locale_text, TemporalKind kind,
                                                           TemporalLength length,
                                                           std::shared_ptr<const CachedTemporalFormatter> formatter);

}  // namespace velto::i18n::format
