#pragma once
// Built once, shared by every call: the ICU formatters of (locale, kind, length, zone style)
// and the layouts learned from them. Building a formatter loads CLDR data, and learning a
// month-name layout formats 366 + 2 samples; both give the same result every time, so each
// is done once per key.
//
// Contract
// - The key is ICU's full locale name (language, script, region, variants and keywords,
//   the calendar and numbering system included), the kind, the length and the zone style;
//   layouts also key on the digits they were learned with.
// - Failures are never cached: a failing build is repeated, and reported, on every call.
// - Thread-safe: the table has a lock; each entry's formatter is used under the entry's
//   own lock (ICU formatters are not documented as safe for concurrent use); a complete
//   layout is immutable and handed out as a shared pointer to const.
// - At most kMaxEntries keys are held; past that the table starts afresh (entries in use
//   stay alive through their shared pointers).

#include "i18n/format/temporal_layout.hpp"

#include <memory>
#include <mutex>

namespace velto::i18n {

class CachedTemporalFormatter {
 public:
  explicit CachedTemporalFormatter(TemporalFormatter formatter) : formatter_(std::move(formatter)) {}

  TemporalKind kind() const { return formatter_.kind; }
  // ICU's calendar type and a copy of the calendar.
  std::string calendar_type() const;
  std::unique_ptr<icu::Calendar> calendar() const;

  support::Result<icu::UnicodeString, std::string> format(const TemporalValue& value,
                                                          const ZoneName* zone = nullptr) const;

  // The layout of the fixed sample with its month names (when the month is written as a
  // name) and day periods (when it shows one) filled in; learned on first use.
  I18nResult<std::shared_ptr<const TemporalLayout>> layout(const LocaleDigits& digits,
                                                           std::string_view profile_name) const;

 private:
  mutable std::mutex lock_;
  TemporalFormatter formatter_;
  mutable std::shared_ptr<const TemporalLayout> layout_;
  mutable LocaleDigits layout_digits_;
};

inline constexpr size_t kMaxTemporalCacheEntries = 512;

// The shared formatter; the error is ICU's description.
support::Result<std::shared_ptr<const CachedTemporalFormatter>, std::string> cached_temporal_formatter(
    const icu::Locale& locale, TemporalKind kind, TemporalLength length,
    TimeZoneNameStyle zone_style = TimeZoneNameStyle::None);

}  // namespace velto::i18n
