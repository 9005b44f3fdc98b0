// CLDR plural rules through ICU. The category of a number text comes from ICU's formatted
// number with exactly the text's fraction digits (past ICU's limit, as many that keep their
// operands), so visible trailing zeros count ("1.0" has v = 1). Formatters for the common fraction digit counts are built once per rules
// object: a formatter derived per call would be set up from the locale data every time.

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/plurrule.h>

#include <array>
#include <atomic>
#include <optional>
#include <string>

#include "fluent/resolver.hpp"

namespace velto::fluent {

namespace {
// Fraction digit counts below this use a prepared formatter.
constexpr int32_t kPreparedFractions = 8;
// The most fraction digits ICU formats.
constexpr size_t kMaxFraction = 999;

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

// Immutable after create() but for `integers`; LocalizedNumberFormatter is safe to use from
// several threads.
struct PluralRules::Impl {
  std::unique_ptr<icu::PluralRules> rules;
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
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  size_t digits = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == digits) return std::nullopt;
  size_t fraction = 0;
  if (i < text.size() && text[i] == '.') {
    size_t start = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fraction = i - start;
    if (fraction == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // ICU accepts at most 999 fraction digits, and would round a longer fraction to them. The
  // operands the rules read of a longer one are kept by 999 of its digits, unrounded: v stays
  // past every count the rules name, and f, t and whether n is whole come from the digits
  // from the first non-zero one on (ICU reads the first 19 or 20 of those), which the last
  // 999 digits hold when they are fewer, else the first 999 of them.
  std::string kept;
  if (fraction > kMaxFraction) {
    const size_t point = text.size() - fraction;
    std::string_view digits = text.substr(point);
    const size_t first = digits.find_first_not_of('0');
    const size_t from = first == std::string_view::npos ? 0 : std::min(first, fraction - kMaxFraction);
    kept.reserve(point + kMaxFraction);
    kept.append(text.substr(0, point)).append(digits.substr(from, kMaxFraction));
    text = kept;
    fraction = kMaxFraction;
  }
  const auto shown = static_cast<int32_t>(fraction);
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
