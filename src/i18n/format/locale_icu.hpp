#pragma once
// The ICU locale of a strictly parsed tag, for the formatting code that builds ICU
// formatters. Only files that already depend on ICU include this.

#include "i18n/format/error.hpp"
#include "i18n/format/locale.hpp"

#include <unicode/locid.h>

namespace velto::i18n::format {

// The tag as it stands (not canonicalised). Fails with "Invalid subtag" in the rare case
// that ICU refuses a tag the strict parser took.
FormatResult<icu::Locale> icu_locale(const LanguageTag& tag);

}  // namespace velto::i18n::format
