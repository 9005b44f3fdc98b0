/*
 * Formats a list of UTF-8 items through ICU's ListFormatter, chosen by a list profile and a
 * locale. format_list looks up the profile, parses the locale and fetches or builds the cached
 * formatter. It then checks the total size, converts each item to UTF-16 and formats under the
 * formatter's mutex, converting the result back to UTF-8. Every failure after the locale parse
 * becomes a profile data diagnostic carrying the ICU status name.
 */
#include "i18n/format/lists.hpp"

#include "i18n/format/format_cache.hpp"
#include "i18n/format/locale_icu.hpp"
#include "i18n/format/number_icu.hpp"
#include "i18n/format/profiles.hpp"

#include <unicode/listformatter.h>

#include <memory>
#include <mutex>
#include <vector>

namespace velto::i18n::format {

namespace {

// The mutex is mutable because the cache hands out pointers to const, while each format call needs
// exclusive use of the formatter.
struct CachedListFormatter {
  std::unique_ptr<icu::ListFormatter> formatter;
  mutable std::mutex mutex;
};

using ListResult = support::Result<std::shared_ptr<const CachedListFormatter>, std::string>;

UListFormatterType icu_type(ListKind kind) { return kind == ListKind::Or ? ULISTFMT_TYPE_OR : ULISTFMT_TYPE_AND; }

UListFormatterWidth icu_width(ListLength length) {
  switch (length) {
    case ListLength::Wide: return ULISTFMT_WIDTH_WIDE;
    case ListLength::Short: return ULISTFMT_WIDTH_SHORT;
    case ListLength::Narrow: return ULISTFMT_WIDTH_NARROW;
  }
  return ULISTFMT_WIDTH_WIDE;
}

ListResult list_formatter(const LanguageTag& tag, const ListProfile& profile) {
  std::string key = "list|";
  // Kind and length are each written as the character '0' plus the enum value, followed by the tag
  // text. A tag starts with letters, so these digits stay apart from it.
  key += char('0' + int(profile.kind));
  key += char('0' + int(profile.length));
  key += tag.to_string();
  return cached_format_object<CachedListFormatter>(key, [&]() -> ListResult {
    auto locale = icu_locale(tag);
    // A tag ICU refuses is reported with the illegal-argument status name.
    if (!locale) return support::make_err(error_name(U_ILLEGAL_ARGUMENT_ERROR));
    UErrorCode status = U_ZERO_ERROR;
    auto out = std::make_shared<CachedListFormatter>();
    out->formatter.reset(
        icu::ListFormatter::createInstance(*locale, icu_type(profile.kind), icu_width(profile.length), status));
    if (U_FAILURE(status) || !out->formatter)
      return support::make_err(error_name(U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR));
    return std::shared_ptr<const CachedListFormatter>(std::move(out));
  });
}

// ICU strings hold at most INT32_MAX UTF-16 units; UTF-8 never needs fewer bytes than that.
constexpr size_t kMaxListBytes = 0x3FFFFFFF;

}  // namespace

I18nResult<std::string> format_list(const ProfileMap<ListProfile>& profiles, std::string_view locale,
                                    std::string_view profile, std::span<const std::string> values) {
  auto found = lookup_profile(profiles, "list", profile);
  if (!found) return support::make_err(std::move(found).error());
  auto tag = parse_format_locale(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  auto formatter = list_formatter(*tag, **found);
  if (!formatter) return support::make_err(profile_data_error("list", profile, formatter.error()));

  size_t total = 0;
  for (const std::string& value : values) total += value.size();
  // The check comes before conversion and keeps the int32_t casts below in range.
  if (total > kMaxListBytes || values.size() > kMaxListBytes)
    return support::make_err(profile_data_error("list", profile, error_name(U_INPUT_TOO_LONG_ERROR)));
  std::vector<icu::UnicodeString> items;
  items.reserve(values.size());
  for (const std::string& value : values)
    items.push_back(icu::UnicodeString::fromUTF8(icu::StringPiece(value.data(), int32_t(value.size()))));
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString text;
  {
    // The lock covers only the ICU call; item conversion and the UTF-8 result are built outside
    // it.
    std::lock_guard lock((*formatter)->mutex);
    (*formatter)->formatter->format(items.data(), int32_t(items.size()), text, status);
  }
  if (U_FAILURE(status)) return support::make_err(profile_data_error("list", profile, error_name(status)));
  return to_utf8(text);
}

}  // namespace velto::i18n::format
