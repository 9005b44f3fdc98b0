/*
 * Builds and caches, per locale tag, a locale's cardinal plural rules and answers which plural
 * keyword a number takes. Loading creates the ICU rules and keeps one sample count per keyword
 * that selects back to that keyword. It also parses the rules' text into condition form. After
 * loading, the object is shared read-only through the format cache. The header's category() sends
 * short decimals to ICU's select on the formatted number, under a mutex, and longer ones to the
 * parsed conditions on the unsigned decimal text.
 */
#include "i18n/format/plural_choice.hpp"

#include "fluent/plural_conditions.hpp"
#include "i18n/format/format_cache.hpp"
#include "i18n/format/locale_icu.hpp"

#include <unicode/plurrule.h>

#include <cmath>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace velto::i18n::format {

struct PluralChoice::Impl {
  std::unique_ptr<icu::PluralRules> rules;  // guarded: no thread-safety promise
  // Held only around select on rules; conditions and samples are written once during loading and
  // then read without it.
  mutable std::mutex rules_mutex;
  std::optional<fluent::PluralConditions> conditions;  // the conditions of `rules`
  std::map<icu::UnicodeString, double> samples;          // plural keyword -> a count of that keyword
};

namespace {

// True when the sample is finite, not negative and has at most three fraction digits: 0.25 scales
// to 250 and passes, while 0.0005 scales to 0.5 and fails.
bool short_fraction(double sample) {
  double scaled = sample * 1000;
  return std::isfinite(sample) && sample >= 0 && scaled == std::floor(scaled);
}

// Positive counts first, so that the sign of a sample can choose a direction.
std::map<icu::UnicodeString, double> plural_samples(icu::PluralRules& rules, UErrorCode& status) {
  std::map<icu::UnicodeString, double> out;
  std::unique_ptr<icu::StringEnumeration> keywords(rules.getKeywords(status));
  if (U_FAILURE(status) || !keywords) return out;
  while (const icu::UnicodeString* keyword = keywords->snext(status)) {
    // getSamples fills at most this capacity and returns how many it wrote.
    double samples[64];
    int32_t count = rules.getSamples(*keyword, samples, 64, status);
    if (U_FAILURE(status)) return out;
    // -1 means nothing chosen yet. A zero sample is kept only as a fallback, and the first
    // positive sample that selects back to its keyword ends the search. A keyword with no usable
    // sample is left out, so sample() returns null for it.
    double chosen = -1;
    for (int32_t i = 0; i < count; ++i) {
      double s = samples[i];
      if (!short_fraction(s) || rules.select(s) != *keyword) continue;
      if (s > 0) {
        chosen = s;
        break;
      }
      if (chosen < 0) chosen = s;
    }
    if (chosen >= 0) out.emplace(*keyword, chosen);
  }
  return out;
}

using ChoiceResult = FormatResult<std::shared_ptr<const PluralChoice>>;

ChoiceResult load_plural_choice(const LanguageTag& tag) {
  auto locale = icu_locale(tag);
  if (!locale) return support::make_err(icu_status_error(U_ILLEGAL_ARGUMENT_ERROR));
  UErrorCode status = U_ZERO_ERROR;
  auto impl = std::make_unique<PluralChoice::Impl>();
  impl->rules.reset(icu::PluralRules::forLocale(*locale, UPLURAL_TYPE_CARDINAL, status));
  // A null rules object with no failure status is reported as an allocation failure.
  if (U_FAILURE(status) || !impl->rules)
    return support::make_err(icu_status_error(U_FAILURE(status) ? status : U_MEMORY_ALLOCATION_ERROR));
  // Loading runs before the object is shared, so select is called here without the mutex. A
  // failure inside, including one from getKeywords, is left in status and becomes the load's
  // error.
  impl->samples = plural_samples(*impl->rules, status);
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  std::string rules_text;
  impl->rules->getRules().toUTF8String(rules_text);
  // A rule text that does not parse leaves conditions empty, and every exact_category call then
  // fails with U_UNSUPPORTED_ERROR.
  impl->conditions = fluent::PluralConditions::parse(rules_text);
  return std::shared_ptr<const PluralChoice>(std::make_shared<PluralChoice>(std::move(impl)));
}

}  // namespace

PluralChoice::PluralChoice(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PluralChoice::~PluralChoice() = default;

bool PluralChoice::icu_is_exact(const ExactDecimal& value) {
  // Shown digits from the highest non-zero one down, as in the decimal's text.
  size_t significant = value.is_zero() ? 0 : size_t(int32_t(value.magnitude) - int32_t(value.lower) + 1);
  return fluent::doubles_keep_operands(significant, value.fraction_digits());
}

FormatResult<icu::UnicodeString> PluralChoice::icu_category(const icu::number::FormattedNumber& formatted) const {
  UErrorCode status = U_ZERO_ERROR;
  icu::UnicodeString keyword;
  {
    // The rules object is reached from several threads through the cache, so each select is
    // serialised.
    std::lock_guard lock(impl_->rules_mutex);
    keyword = impl_->rules->select(formatted, status);
  }
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  return keyword;
}

FormatResult<icu::UnicodeString> PluralChoice::exact_category(const ExactDecimal& value) const {
  std::optional<std::string_view> keyword;
  // The conditions see the unsigned text, so -1.5 and 1.5 fall in the same category; no conditions
  // or no match gives U_UNSUPPORTED_ERROR.
  if (impl_->conditions) keyword = impl_->conditions->select(decimal_to_unsigned_text(value));
  if (!keyword) return support::make_err(icu_status_error(U_UNSUPPORTED_ERROR));
  return icu::UnicodeString::fromUTF8(icu::StringPiece(keyword->data(), int32_t(keyword->size())));
}

// The pointer refers into the map filled at load time, which nothing changes afterwards, so it
// stays valid as long as this object lives.
const double* PluralChoice::sample(const icu::UnicodeString& keyword) const {
  auto found = impl_->samples.find(keyword);
  return found == impl_->samples.end() ? nullptr : &found->second;
}

ChoiceResult plural_choice(const LanguageTag& tag) {
  // The prefix keeps plural rules apart from other objects in the shared cache; tags with the same
  // text form share one object.
  return cached_format_object<PluralChoice>("plural|" + tag.to_string(), [&] { return load_plural_choice(tag); });
}

}  // namespace velto::i18n::format
