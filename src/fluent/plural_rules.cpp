// CLDR plural rules through ICU. The category of a number text comes from ICU's formatted
// number with exactly the text's fraction digits, so visible trailing zeros count ("1.0" has
// v = 1). ICU reads the operands of that number as doubles, exact only while the text has at
// most 15 digits from its first non-zero one on and the value stays far inside a double's
// range; longer texts are decided by the rules' conditions on the operands as written
// (plural_conditions.hpp). Formatters for the common fraction digit counts are built once per
// rules object: a formatter derived per call would be set up from the locale data every time.

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "fluent/plural_conditions.hpp"
#include "fluent/resolver.hpp"

namespace velto::fluent {

namespace {
// Fraction digit counts below this use a prepared formatter.
constexpr int32_t kPreparedFractions = 8;

constexpr std::string_view kCategories[] = {"zero", "one", "two", "few", "many", "other"};
// Integers remembered per rules object: counts repeat from call to call, and ICU's
// formatting of a number for its operands costs more than the rest of a plural message.
constexpr size_t kRememberedIntegers = 256;
constexpr size_t kMaxRememberedDigits = 15;

// A plain integer as written: "0" or digits without a leading zero, short enough to be a key.
std::optional<uint64_t> remembered_integer(std::string_view text) {
  if (text.empty() || text.size() > kMaxRememberedDigits || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint64_t(c - '0');
  }
  return value;
}

support::Err<FluentError> unavailable(UErrorCode status) {
  return support::make_err(FluentError{FluentError::Kind::PluralRulesUnavailable, u_errorName(status)});
}

}  // namespace

// Immutable after create() but for `integers` and the conditions made once; ICU's rules and
// LocalizedNumberFormatter are safe to use from several threads.
struct PluralRules::Impl {
  std::unique_ptr<icu::PluralRules> rules;
  // The conditions of `rules`, for the texts ICU's doubles would not keep; read on the first
  // such text (most rules objects never see one), nothing if the text does not parse.
  std::once_flag conditions_once;
  std::optional<PluralConditions> conditions;
  icu::number::LocalizedNumberFormatter formatter;
  std::array<icu::number::LocalizedNumberFormatter, kPreparedFractions> by_fraction;
  // Slot by value: (value << 8) | (category index + 1), 0 when empty. Each entry is one
  // atomic word whose content only ever is a correct answer, so threads need no lock.
  std::array<std::atomic<uint64_t>, kRememberedIntegers> integers{};
};

PluralRules::PluralRules(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PluralRules::~PluralRules() = default;

FluentResult<std::shared_ptr<const PluralRules>> PluralRules::create(std::string_view bcp47, Type type) {
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale locale = icu::Locale::forLanguageTag(icu::StringPiece(bcp47.data(), static_cast<int32_t>(bcp47.size())), status);
  if (U_FAILURE(status)) return unavailable(status);
  auto impl = std::make_unique<Impl>();
  impl->rules.reset(icu::PluralRules::forLocale(
      locale, type == Type::Cardinal ? UPLURAL_TYPE_CARDINAL : UPLURAL_TYPE_ORDINAL, status));
  if (U_FAILURE(status) || !impl->rules) return unavailable(status);
  impl->formatter = icu::number::NumberFormatter::withLocale(locale).grouping(UNUM_GROUPING_OFF);
  for (int32_t i = 0; i < kPreparedFractions; ++i)
    impl->by_fraction[size_t(i)] = impl->formatter.precision(icu::number::Precision::minMaxFraction(i, i));
  return std::shared_ptr<const PluralRules>(std::make_shared<PluralRules>(std::move(impl)));
}

std::optional<std::string> PluralRules::select(std::string_view text) const {
  std::optional<uint64_t> integer = remembered_integer(text);
  std::atomic<uint64_t>* slot = integer ? &impl_->integers[*integer % kRememberedIntegers] : nullptr;
  if (slot) {
    uint64_t known = slot->load(std::memory_order_relaxed);
    if (known && known >> 8 == *integer) return std::string(kCategories[(known & 0xFF) - 1]);
  }
  std::optional<std::string> category = select_formatted(text);
  if (slot && category) {
    for (size_t k = 0; k < std::size(kCategories); ++k)
      if (kCategories[k] == *category) slot->store((*integer << 8) | (k + 1), std::memory_order_relaxed);
  }
  return category;
}

std::optional<std::string> PluralRules::select_formatted(std::string_view text) const {
  std::optional<DecimalText> parts = read_decimal_text(text);
  if (!parts) return std::nullopt;
  if (!doubles_keep_operands(*parts)) {
    std::call_once(impl_->conditions_once, [&] {
      std::string rules_text;
      impl_->rules->getRules().toUTF8String(rules_text);
      impl_->conditions = PluralConditions::parse(rules_text);
    });
    std::optional<std::string_view> category = impl_->conditions ? impl_->conditions->select(text) : std::nullopt;
    if (!category) return std::nullopt;
    return std::string(*category);
  }
  const auto shown = static_cast<int32_t>(parts->fraction.size());
  UErrorCode status = U_ZERO_ERROR;
  icu::StringPiece decimal(text.data(), static_cast<int32_t>(text.size()));
  icu::number::FormattedNumber formatted =
      shown < kPreparedFractions
          ? impl_->by_fraction[size_t(shown)].formatDecimal(decimal, status)
          : impl_->formatter.precision(icu::number::Precision::minMaxFraction(shown, shown)).formatDecimal(decimal, status);
  if (U_FAILURE(status)) return std::nullopt;
  icu::UnicodeString category = impl_->rules->select(formatted, status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  category.toUTF8String(out);
  return out;
}

}  // namespace velto::fluent
