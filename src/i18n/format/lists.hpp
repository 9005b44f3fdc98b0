#pragma once
// List sentences: "a, b, and c", "a, b, or c", by CLDR list patterns.
//
// Contract
// - format_list runs: profile ("list" map), locale, then ICU's ListFormatter for the
//   profile's kind ("and"/"or") and length ("wide"/"short"/"narrow"), found through the
//   CLDR locale fallback ("I18N_FORMAT_DATA" "could not construct list profile {quoted}:
//   {ICU error}").
// - No item gives "", one item gives that item unchanged, two use the two-item pattern,
//   more use the start, middle and end patterns; conditional connectors (Spanish "y"/"e",
//   "o"/"u") are chosen from the next item's text.
// - Items are inserted verbatim: nothing is escaped, trimmed, isolated or checked (empty
//   items stay empty places). Items are UTF-8 (the Python binding guarantees it;
//   malformed bytes would come out as U+FFFD).
// - Items totalling more than ICU's string capacity fail with "U_INPUT_TOO_LONG_ERROR".
// - The formatter is built once per (kind, length, locale tag) and guarded by its own
//   mutex (ICU promises no thread safety for ListFormatter).

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/registry.hpp"

#include <span>
#include <string>
#include <string_view>

namespace velto::i18n::format {

I18nResult<std::string> format_list(const ProfileMap<ListProfile>& profiles, std::string_view locale,
                                    std::string_view profile, std::span<const std::string> values);

}  // namespace velto::i18n::format
