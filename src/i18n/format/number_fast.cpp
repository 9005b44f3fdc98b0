#include "i18n/format/number_fast.hpp"

#include "i18n/format/format_cache.hpp"
#include "i18n/format/recent_memo.hpp"

#include <unicode/formattedvalue.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::i18n::format {

namespace {

constexpr int32_t kIcuMaxDigits = 999;  // ICU's precision caps (number_icu.cpp pads past them)
constexpr size_t kGroupingSamples = 18;   // integer lengths studied for the grouping sizes

// Written both ways before a learned format is trusted: signs, zero, every integer length
// up to 10^18, zero fill, trailing zeros, short and long fractions, long digit strings. The
// values share few shapes (fraction digits, zero fill, sign display): ICU builds a formatter
// for each shape, and that is most of the learning's cost.
constexpr std::string_view kSafetySamples[] = {
    "0", "-0", "+0", "1", "-1", "+1", "7", "-7", "12", "123", "1234", "-1234", "+1234", "12345",
    "123456", "1234567", "12345678", "123456789", "1234567890", "12345678901", "123456789012",
    "1000", "10000", "100000", "1000000", "1e15", "1e16", "-1e17", "1e18", "+1e18", "987654321987654321",
    "0.5", "-0.5", "1234.5", "-1234.5", "0.05", "0.12", "1.50", "-1.50", "+1.50", "0.00", "-0.00", "+0.00",
    "99.99", "1234.56", "-1234567.89", "+1234.56", "0.125", "-0.125", "1234567.891",
    "0007", "-0007", "+0007", "0000", "00012345.60", "-00000000.00",
    "0.00000000000000000000000000000000000000000000000001",
    "-98765432109876543210987654321098765432109876543210.01234567890123456789012345678901234567890123456789",
};

// A long digit string past ICU's 999-digit precision caps that ICU writes itself (no fill):
// 1,200 integer digits, 50 fraction digits.
const std::string& long_sample() {
  static const std::string text = [] {
    std::string out;
    for (int i = 0; i < 1200; ++i) out += char('1' + i % 9);
    out += '.';
    for (int i = 0; i < 49; ++i) out += char('0' + (i * 7) % 10);
    out += '1';
    return out;
  }();
  return text;
}

// The UTF-8 text of a UTF-16 span.
std::string utf8_between(const icu::UnicodeString& text, int32_t start, int32_t limit) {
  std::string out;
  text.tempSubStringBetween(start, limit).toUTF8String(out);
  return out;
}

using Span = std::pair<int32_t, int32_t>;

// ICU's text of one sample with the spans of the fields read here.
struct Sample {
  icu::UnicodeString text;
  std::vector<Span> integer, fraction, decimal, grouping;
};

std::optional<Sample> icu_sample(OwnNumberFormatters& icu, std::string_view value) {
  auto decimal = parse_exact_decimal(value);
  if (!decimal) return std::nullopt;
  auto number = icu.format(*decimal);
  if (!number) return std::nullopt;
  Sample out;
  out.text = number->text;
  UErrorCode status = U_ZERO_ERROR;
  auto spans = [&](int32_t field, std::vector<Span>& into) {
    icu::ConstrainedFieldPosition position;
    position.constrainField(UFIELD_CATEGORY_NUMBER, field);
    while (number->number.nextPosition(position, status)) into.emplace_back(position.getStart(), position.getLimit());
  };
  spans(UNUM_INTEGER_FIELD, out.integer);
  spans(UNUM_FRACTION_FIELD, out.fraction);
  spans(UNUM_DECIMAL_SEPARATOR_FIELD, out.decimal);
  spans(UNUM_GROUPING_SEPARATOR_FIELD, out.grouping);
  if (U_FAILURE(status) || out.integer.size() != 1) return std::nullopt;
  return out;
}

// Each code point of a span as UTF-8.
std::vector<std::string> code_points(const icu::UnicodeString& text, Span span) {
  std::vector<std::string> out;
  for (int32_t i = span.first; i < span.second;) {
    int32_t next = text.moveIndex32(i, 1);
    out.push_back(utf8_between(text, i, next));
    i = next;
  }
  return out;
}

// The ten digits and the decimal separator, from "0.123456789".
bool learn_digits(OwnNumberFormatters& icu, FastNumberFormat& out) {
  auto sample = icu_sample(icu, "0.123456789");
  if (!sample || sample->fraction.size() != 1 || sample->decimal.size() != 1) return false;
  auto zero = code_points(sample->text, sample->integer[0]);
  auto rest = code_points(sample->text, sample->fraction[0]);
  if (zero.size() != 1 || rest.size() != 9) return false;
  out.digits[0] = zero[0];
  std::copy(rest.begin(), rest.end(), out.digits.begin() + 1);
  out.ascii_digits = true;
  out.digit_bytes = 1;
  for (size_t d = 0; d < 10; ++d) {
    out.ascii_digits = out.ascii_digits && out.digits[d] == std::string(1, char('0' + d));
    out.digit_bytes = std::max(out.digit_bytes, uint8_t(out.digits[d].size()));
  }
  out.decimal = utf8_between(sample->text, sample->decimal[0].first, sample->decimal[0].second);
  return !out.decimal.empty();
}

// The texts around the integer digits of "1", "-1" and "+1".
bool learn_affixes(OwnNumberFormatters& icu, FastNumberFormat& out) {
  constexpr std::string_view kSigned[] = {"1", "-1", "+1"};  // in ExactDecimal::Sign order
  for (size_t i = 0; i < 3; ++i) {
    auto sample = icu_sample(icu, kSigned[i]);
    if (!sample || !sample->fraction.empty() || !sample->decimal.empty()) return false;
    auto [start, limit] = sample->integer[0];
    out.prefix[i] = utf8_between(sample->text, 0, start);
    out.suffix[i] = utf8_between(sample->text, limit, sample->text.length());
  }
  return true;
}

// The positions (see the contract) after which the format puts a separator in an integer of
// `count` digits, highest first.
std::vector<int32_t> model_separators(const FastNumberFormat& format, int32_t count) {
  std::vector<int32_t> out;
  if (format.primary == 0 || count - format.primary < format.min_grouping) return out;
  for (int32_t p = count - 1; p >= format.primary; --p)
    if ((p - format.primary) % format.secondary == 0) out.push_back(p);
  return out;
}

// The grouping separator and sizes from integers of 1 to kGroupingSamples digits.
bool learn_grouping(OwnNumberFormatters& icu, FastNumberFormat& out) {
  constexpr std::string_view kDigits = "987654321098765432";
  static_assert(kDigits.size() == kGroupingSamples);
  std::vector<std::vector<int32_t>> seen(kGroupingSamples + 1);  // by digit count
  for (size_t count = 1; count <= kGroupingSamples; ++count) {
    auto sample = icu_sample(icu, kDigits.substr(0, count));
    if (!sample) return false;
    auto [start, limit] = sample->integer[0];
    size_t next = 0;
    int32_t digits = 0;
    for (int32_t i = start; i < limit;) {
      if (next < sample->grouping.size() && sample->grouping[next].first == i) {
        auto [sep_start, sep_limit] = sample->grouping[next++];
        std::string text = utf8_between(sample->text, sep_start, sep_limit);
        if (text.empty() || (!out.grouping.empty() && text != out.grouping)) return false;
        out.grouping = std::move(text);
        seen[count].push_back(int32_t(count) - digits);
        i = sep_limit;
        continue;
      }
      ++digits;
      i = sample->text.moveIndex32(i, 1);
    }
    if (digits != int32_t(count) || next != sample->grouping.size()) return false;
  }
  size_t first = 1;
  while (first <= kGroupingSamples && seen[first].empty()) ++first;
  if (first <= kGroupingSamples) {
    const auto& longest = seen[kGroupingSamples];
    if (longest.size() < 2) return false;
    int32_t primary = longest.back();
    int32_t secondary = longest[longest.size() - 2] - primary;
    int32_t min_grouping = int32_t(first) - primary;
    if (primary < 1 || primary > 255 || secondary < 1 || secondary > 255 || min_grouping < 1) return false;
    out.primary = uint8_t(primary);
    out.secondary = uint8_t(secondary);
    out.min_grouping = uint8_t(min_grouping);
  }
  for (size_t count = 1; count <= kGroupingSamples; ++count)
    if (model_separators(out, int32_t(count)) != seen[count]) return false;
  return true;
}

bool same_as_icu(OwnNumberFormatters& icu, const FastNumberFormat& format, std::string_view sample) {
  auto value = parse_exact_decimal(sample);
  if (!value) return false;
  auto number = icu.format(*value);
  if (!number) return false;
  std::string fast;
  return append_fast_number(format, *value, fast) && fast == to_utf8(number->text);
}

// The cached result of learning: no format is a result too, so that the learning runs once.
struct LearnedNumberFormat {
  std::optional<FastNumberFormat> format;
};

// Learning costs about as much as a thousand ICU calls, so a thread learns a locale and
// style on its kLearnAfter-th use within its memo (or takes what another thread learned): a
// text that names a new locale on every call (a visitor's header, say) costs what ICU costs.
constexpr uint32_t kLearnAfter = 3;

const FastNumberFormat* fast_number_format(const LanguageTag& tag, NumberStyleKind kind) {
  struct Key {
    LanguageTag tag;
    NumberStyleKind kind;
  };
  struct Probe {  // a Key by reference, to look up without copying the tag
    const LanguageTag& tag;
    NumberStyleKind kind;
    bool operator==(const Key& key) const { return key.kind == kind && key.tag == tag; }
  };
  struct Entry {  // the thread's own: its fields change in place
    mutable std::shared_ptr<const LearnedNumberFormat> learned;  // null until learned
    mutable uint32_t uses = 0;
  };
  auto format_of = [](const Entry& entry) -> const FastNumberFormat* {
    return entry.learned && entry.learned->format ? &*entry.learned->format : nullptr;
  };
  auto& recent = thread_memo<RecentMemo<Key, Entry, 8>>();
  const Entry* entry = recent.find(Probe{tag, kind});
  if (entry && entry->learned) return format_of(*entry);
  auto key = [&] {
    std::string out = "fastnum|";
    out += char('0' + int(kind));
    out += '|';
    out += tag.to_string();
    return out;
  };
  if (!entry) {
    auto known = std::static_pointer_cast<const LearnedNumberFormat>(format_cache_find(key()));
    entry = &recent.insert(Key{tag, kind}, Entry{std::move(known), 0});
    if (entry->learned) return format_of(*entry);
  }
  if (++entry->uses < kLearnAfter) return nullptr;
  using Learned = std::shared_ptr<const LearnedNumberFormat>;
  auto learned = cached_format_object<LearnedNumberFormat>(key(), [&]() -> FormatResult<Learned> {
    return Learned(std::make_shared<LearnedNumberFormat>(LearnedNumberFormat{learn_fast_number_format(tag, kind)}));
  });
  if (!learned) return nullptr;
  entry->learned = std::move(*learned);
  return format_of(*entry);
}

}  // namespace

std::optional<FastNumberFormat> learn_fast_number_format(const LanguageTag& tag, NumberStyleKind kind) {
  if (kind != NumberStyleKind::Decimal && kind != NumberStyleKind::Percent) return std::nullopt;
  OwnNumberFormatters icu(tag, NumberStyle{kind});
  FastNumberFormat out;
  if (!learn_digits(icu, out) || !learn_affixes(icu, out) || !learn_grouping(icu, out)) return std::nullopt;
  for (std::string_view sample : kSafetySamples)
    if (!same_as_icu(icu, out, sample)) return std::nullopt;
  if (!same_as_icu(icu, out, long_sample())) return std::nullopt;
  return out;
}

bool append_fast_number(const FastNumberFormat& format, const ExactDecimal& value, std::string& out) {
  const int32_t upper = value.upper, lower = value.lower;
  // The zero fill that ICU's caps leave to format_exact_number: leading zeros past 999
  // integer digits, trailing zeros past 999 fraction digits.
  const int32_t top = value.is_zero() ? 0 : std::max<int32_t>(value.magnitude, 0);
  const int32_t last = value.is_zero() ? 0 : value.lowest_digit();
  if ((upper > top && upper + 1 > kIcuMaxDigits) || (-lower > kIcuMaxDigits && lower < last)) return false;
  const std::string& prefix = format.prefix[size_t(value.sign)];
  const std::string& suffix = format.suffix[size_t(value.sign)];
  const int32_t count = upper + 1;
  // The highest position followed by a separator, or -1.
  int32_t separator = -1;
  if (format.primary != 0 && count - format.primary >= format.min_grouping)
    separator = format.primary + (upper - format.primary) / format.secondary * format.secondary;
  const size_t separators = separator < 0 ? 0 : size_t((separator - format.primary) / format.secondary + 1);
  const size_t bound = prefix.size() + suffix.size() + format.decimal.size() +
                       size_t(count - lower) * format.digit_bytes + separators * format.grouping.size();
  // One write into a buffer of the bound's size; short texts need no allocation here.
  char small[128];
  std::string large;
  char* const start = bound <= sizeof small ? small : (large.resize(bound), large.data());
  char* at = start;
  auto put = [&at](const std::string& text) {  // a few bytes: no call to memcpy
    for (char c : text) *at++ = c;
  };
  // The digit at a position: the significant digits, zeros around them.
  const int32_t magnitude = value.is_zero() ? -1 : value.magnitude;
  const int32_t lowest = last;
  const char* digits = value.digits.data();
  auto digit = [&](int32_t p) {
    int d = p <= magnitude && p >= lowest ? digits[magnitude - p] - '0' : 0;
    if (format.ascii_digits)
      *at++ = char('0' + d);
    else
      put(format.digits[size_t(d)]);
  };
  put(prefix);
  for (int32_t p = upper; p >= 0; --p) {
    digit(p);
    if (p == separator) {
      put(format.grouping);
      separator = separator == format.primary ? -1 : separator - format.secondary;
    }
  }
  if (lower < 0) {
    put(format.decimal);
    for (int32_t p = -1; p >= lower; --p) digit(p);
  }
  put(suffix);
  out.append(start, size_t(at - start));
  return true;
}

FormatResult<std::string> format_exact_number_text(const LanguageTag& tag, const NumberStyle& style,
                                                   const ExactDecimal& value) {
  if (style.kind == NumberStyleKind::Decimal || style.kind == NumberStyleKind::Percent) {
    if (const FastNumberFormat* fast = fast_number_format(tag, style.kind)) {
      std::string out;
      if (append_fast_number(*fast, value, out)) return out;
    }
  }
  auto formatted = format_exact_number(tag, style, value);
  if (!formatted) return support::make_err(std::move(formatted).error());
  return to_utf8(formatted->text);
}

}  // namespace velto::i18n::format
