/*
 * Builds ICU number formatters for exact decimals and writes values through them, adding the zeros
 * that ICU's 999-digit caps leave out. A formatter is keyed by its shape: locale tag, style, sign
 * display, minimum fraction digits and integer zero-fill width. number_formatter shares formatters
 * through the format cache with an eight-entry per-thread memo in front, while OwnNumberFormatters
 * keeps a private map for one tag and style. format_in_shape feeds ICU decNumber text, then pads
 * the capped fraction and integer digits, and number_span finds the digits' span in that padded
 * text.
 */
#include "i18n/format/number_icu.hpp"

#include "i18n/format/format_cache.hpp"
#include "i18n/format/locale_icu.hpp"
#include "i18n/format/recent_memo.hpp"

#include <unicode/currunit.h>
#include <unicode/measunit.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

namespace velto::i18n::format {

namespace {

namespace number = icu::number;

// ICU's limit for minFraction and zeroFillTo; shapes are clamped to it and format_in_shape writes
// any further zeros itself.
constexpr int32_t kIcuMaxDigits = 999;

// The zero is read once, when the formatter is built, and is the code point used for all padding.
struct CachedNumberFormatter {
  number::LocalizedNumberFormatter formatter;
  icu::UnicodeString zero;  // the locale's zero digit
};

// A simple unit known to the data, by its CLDR id. Currencies and the "none" type are no
// units here.
const icu::MeasureUnit* find_measure_unit(std::string_view id) {
  // Built once on first use by the usual two-call getAvailable, with status reset because the
  // sizing call reports a short buffer. The table is sorted by subtype for the binary search
  // below. If ICU fails, the table stays empty and every unit lookup returns null.
  static const std::vector<std::pair<std::string, icu::MeasureUnit>> units = [] {
    std::vector<std::pair<std::string, icu::MeasureUnit>> out;
    UErrorCode status = U_ZERO_ERROR;
    int32_t count = icu::MeasureUnit::getAvailable(nullptr, 0, status);
    std::vector<icu::MeasureUnit> all(size_t(std::max(count, 0)));
    status = U_ZERO_ERROR;
    count = icu::MeasureUnit::getAvailable(all.data(), count, status);
    if (U_FAILURE(status)) return out;
    for (int32_t i = 0; i < count; ++i) {
      std::string_view type = all[i].getType();
      if (type == "currency" || type == "none") continue;
      out.emplace_back(all[i].getSubtype(), all[i]);
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return out;
  }();
  // The pointer refers into the static table, so it stays valid for the whole program.
  auto it = std::lower_bound(units.begin(), units.end(), id,
                             [](const auto& entry, std::string_view key) { return entry.first < key; });
  return it != units.end() && it->first == id ? &it->second : nullptr;
}

UNumberUnitWidth icu_width(UnitWidth width) {
  switch (width) {
    case UnitWidth::Long: return UNUM_UNIT_WIDTH_FULL_NAME;
    case UnitWidth::Short: return UNUM_UNIT_WIDTH_SHORT;
    case UnitWidth::Narrow: return UNUM_UNIT_WIDTH_NARROW;
  }
  // Reached only for a value outside the three enumerators.
  return UNUM_UNIT_WIDTH_SHORT;
}

// The decimal as decNumber text: significant digits with an exponent ("-15E-1", "0").
std::string decnumber_text(const ExactDecimal& value) {
  std::string out;
  out.reserve(value.digits.size() + 10);
  if (value.negative()) out += '-';
  if (value.is_zero()) {
    out += '0';
    return out;
  }
  out += value.digits;
  int32_t exponent = value.lowest_digit();
  if (exponent != 0) {
    out += 'E';
    out += std::to_string(exponent);
  }
  return out;
}

using FormatterResult = FormatResult<std::shared_ptr<const CachedNumberFormatter>>;

// How ICU is asked to write a value (see the contract): the shown digits, capped.
struct ExactShape {
  // shown_* are the digits the value must show; fraction and integer_width are the same counts
  // clamped to kIcuMaxDigits for ICU.
  bool plus;
  int32_t shown_fraction, fraction;
  int32_t shown_integer, integer_width;
};

// Zero fill is seen when upper exceeds the highest significant position, with zero counted as 0.
// "0007" has upper 3 and magnitude 0, so shown_integer is 4. "12" has upper 1 and magnitude 1, so
// shown_integer is 1 and ICU still writes both digits. Only an explicit "+" turns on plus.
ExactShape exact_shape(const ExactDecimal& value) {
  ExactShape out;
  out.plus = value.sign == ExactDecimal::Sign::Plus;
  out.shown_fraction = int32_t(value.fraction_digits());
  out.fraction = std::min(out.shown_fraction, kIcuMaxDigits);
  bool leading_zeros = value.upper > std::max<int16_t>(value.is_zero() ? 0 : value.magnitude, 0);
  out.shown_integer = leading_zeros ? int32_t(value.upper) + 1 : 1;
  out.integer_width = std::min(out.shown_integer, kIcuMaxDigits);
  return out;
}

// Each call builds a new formatter, because the fluent setters return modified copies. A tag ICU
// refuses is reported as U_ILLEGAL_ARGUMENT_ERROR, and an unknown unit id as
// U_MISSING_RESOURCE_ERROR.
FormatterResult build_number_formatter(const LanguageTag& tag, const NumberStyle& style, bool plus, int32_t fraction,
                                       int32_t integer_width) {
  auto locale = icu_locale(tag);
  if (!locale) return support::make_err(icu_status_error(U_ILLEGAL_ARGUMENT_ERROR));
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = number::NumberFormatter::withLocale(*locale)
                       .precision(number::Precision::minFraction(fraction))
                       .integerWidth(number::IntegerWidth::zeroFillTo(integer_width))
                       .sign(plus ? UNUM_SIGN_ALWAYS : UNUM_SIGN_AUTO);
  switch (style.kind) {
    case NumberStyleKind::Decimal: break;
    case NumberStyleKind::Percent: formatter = formatter.unit(icu::NoUnit::percent()); break;
    case NumberStyleKind::Currency: {
      icu::CurrencyUnit currency(icu::StringPiece(style.unit.data(), int32_t(style.unit.size())), status);
      if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
      formatter = formatter.unit(currency);
      break;
    }
    case NumberStyleKind::Unit: {
      const icu::MeasureUnit* unit = find_measure_unit(style.unit);
      if (!unit) return support::make_err(icu_status_error(U_MISSING_RESOURCE_ERROR));
      formatter = formatter.unit(*unit).unitWidth(icu_width(style.width));
      break;
    }
  }
  // ICU reports bad settings and missing data only when it formats.
  auto zero = formatter.formatDecimal("0", status);
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  auto entry = std::make_shared<CachedNumberFormatter>(CachedNumberFormatter{std::move(formatter), {}});
  icu::ConstrainedFieldPosition position;
  position.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_INTEGER_FIELD);
  icu::UnicodeString zero_text = zero.toString(status);
  // The zero is the first code point of the integer field of "0", read with char32At so that
  // supplementary-plane digits stay whole; "0" is the fallback.
  if (zero.nextPosition(position, status) && U_SUCCESS(status))
    entry->zero = icu::UnicodeString(zero_text.char32At(position.getStart()));
  if (entry->zero.isEmpty()) entry->zero = u"0";
  return std::shared_ptr<const CachedNumberFormatter>(std::move(entry));
}

// The memo is checked first through a Probe, so a hit copies nothing; a miss goes to the shared
// cache under a string key built from every Shape field. Only successes enter the memo, so a
// failing shape is looked up again on each call.
FormatterResult number_formatter(const LanguageTag& tag, const NumberStyle& style, bool plus, int32_t fraction,
                                 int32_t integer_width) {
  struct Shape {
    LanguageTag tag;
    NumberStyleKind kind;
    UnitWidth width;
    bool plus;
    int32_t fraction, integer_width;
    std::string unit;
    bool operator==(const Shape&) const = default;
  };
  struct Probe {  // a Shape by reference, to look up without copying the tag
    const LanguageTag& tag;
    const NumberStyle& style;
    bool plus;
    int32_t fraction, integer_width;
    bool operator==(const Shape& s) const {
      // The tag, the costliest field to compare, is compared last.
      return s.kind == style.kind && s.width == style.width && s.plus == plus && s.fraction == fraction &&
             s.integer_width == integer_width && s.unit == style.unit && s.tag == tag;
    }
  };
  auto& recent = thread_memo<RecentMemo<Shape, std::shared_ptr<const CachedNumberFormatter>, 8>>();
  if (const auto* known = recent.find(Probe{tag, style, plus, fraction, integer_width})) return *known;
  std::string key = "num|";
  key += char('0' + int(style.kind));
  key += char('0' + int(style.width));
  key += plus ? '+' : '-';
  key += std::to_string(fraction);
  key += '|';
  key += std::to_string(integer_width);
  key += '|';
  key += style.unit;
  key += '|';
  key += tag.to_string();
  auto found = cached_format_object<CachedNumberFormatter>(
      key, [&] { return build_number_formatter(tag, style, plus, fraction, integer_width); });
  if (found) recent.insert(Shape{tag, style.kind, style.width, plus, fraction, integer_width, std::string(style.unit)}, *found);
  return found;
}

// Field spans of one kind in a formatted number, in order.
std::vector<std::pair<int32_t, int32_t>> field_spans(const number::FormattedNumber& number, int32_t field,
                                                     UErrorCode& status) {
  std::vector<std::pair<int32_t, int32_t>> out;
  icu::ConstrainedFieldPosition position;
  position.constrainField(UFIELD_CATEGORY_NUMBER, field);
  while (number.nextPosition(position, status)) out.emplace_back(position.getStart(), position.getLimit());
  return out;
}

// Puts `count` more zeros in front of the integer digits and regroups them as ICU grouped
// the rest: the last group gives the primary size, the one before it the secondary size.
bool widen_integer(icu::UnicodeString& text, const number::FormattedNumber& number, int32_t count,
                   const icu::UnicodeString& zero) {
  UErrorCode status = U_ZERO_ERROR;
  auto integer = field_spans(number, UNUM_INTEGER_FIELD, status);
  auto separators = field_spans(number, UNUM_GROUPING_SEPARATOR_FIELD, status);
  if (U_FAILURE(status) || integer.size() != 1) return false;
  auto [start, limit] = integer[0];
  icu::UnicodeString zeros;
  for (int32_t i = 0; i < count; ++i) zeros += zero;
  if (separators.empty()) {
    text.insert(start, zeros);
    return true;
  }
  icu::UnicodeString separator = text.tempSubStringBetween(separators[0].first, separators[0].second);
  std::vector<int32_t> groups;
  icu::UnicodeString digits = zeros;
  int32_t group_start = start;
  separators.emplace_back(limit, limit);
  for (auto [sep_start, sep_limit] : separators) {
    groups.push_back(text.countChar32(group_start, sep_start - group_start));
    digits.append(text, group_start, sep_start - group_start);
    group_start = sep_limit;
  }
  int32_t primary = groups.back();
  int32_t secondary = groups.size() >= 3 ? groups[groups.size() - 2] : primary;
  if (primary <= 0 || secondary <= 0) return false;
  // Regroup from the right, by code points.
  icu::UnicodeString rebuilt;
  int32_t end = digits.length(), in_group = 0, group = primary;
  while (end > 0) {
    int32_t begin = digits.moveIndex32(end, -1);
    // A separator goes in only once a full group lies to its right, and every group after the
    // first uses the secondary size.
    if (in_group == group) {
      rebuilt.insert(0, separator);
      in_group = 0;
      group = secondary;
    }
    rebuilt.insert(0, digits, begin, end - begin);
    ++in_group;
    end = begin;
  }
  // The spans come from ICU's own text. They still hold here because the fraction zeros are
  // inserted after the integer field.
  text.replaceBetween(start, limit, rebuilt);
  return true;
}

}  // namespace

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string error_name(UErrorCode status) { return u_errorName(status); }

namespace {

// ICU's text of a value through the formatter of its shape, then the digits past ICU's caps.
FormatResult<ExactNumber> format_in_shape(const CachedNumberFormatter& formatter, const ExactShape& shape,
                                          const ExactDecimal& value) {
  // ICU writes every significant fraction digit even past the cap, so written_fraction counts
  // those too. For example, 1,200 shown fraction digits whose lowest significant digit is at -1
  // get 999 from ICU and 201 padded zeros.
  std::string text = decnumber_text(value);
  UErrorCode status = U_ZERO_ERROR;
  ExactNumber out{{}, formatter.formatter.formatDecimal(icu::StringPiece(text.data(), int32_t(text.size())), status)};
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  out.text = out.number.toString(status);
  if (U_FAILURE(status)) return support::make_err(icu_status_error(status));
  int32_t written_fraction = std::max(shape.fraction, -value.lowest_digit());
  bool past_caps = shape.shown_fraction > written_fraction || shape.shown_integer > shape.integer_width;
  // A unit pattern without a number (Arabic "two" of hours: "ساعتان") has no digits to add.
  if (past_caps && field_spans(out.number, UNUM_INTEGER_FIELD, status).empty() && U_SUCCESS(status)) return out;
  if (shape.shown_fraction > written_fraction) {
    icu::ConstrainedFieldPosition position;
    position.constrainField(UFIELD_CATEGORY_NUMBER, UNUM_FRACTION_FIELD);
    // A missing fraction field, where zeros are due, is reported as U_INTERNAL_PROGRAM_ERROR.
    if (!out.number.nextPosition(position, status) || U_FAILURE(status))
      return support::make_err(icu_status_error(U_INTERNAL_PROGRAM_ERROR));
    icu::UnicodeString zeros;
    for (int32_t i = written_fraction; i < shape.shown_fraction; ++i) zeros += formatter.zero;
    out.text.insert(position.getLimit(), zeros);
  }
  // The fraction is done first: the integer digits come before it.
  if (shape.shown_integer > shape.integer_width &&
      !widen_integer(out.text, out.number, shape.shown_integer - shape.integer_width, formatter.zero))
    return support::make_err(icu_status_error(U_INTERNAL_PROGRAM_ERROR));
  return out;
}

}  // namespace

FormatResult<ExactNumber> format_exact_number(const LanguageTag& tag, const NumberStyle& style,
                                                              const ExactDecimal& value) {
  ExactShape shape = exact_shape(value);
  auto formatter = number_formatter(tag, style, shape.plus, shape.fraction, shape.integer_width);
  if (!formatter) return support::make_err(std::move(formatter).error());
  return format_in_shape(**formatter, shape, value);
}

// The span runs from the smallest start to the largest limit of all digit and separator fields in
// ICU's text. It is nullopt when ICU fails or writes no such field.
std::optional<std::pair<int32_t, int32_t>> number_span(const ExactNumber& formatted) {
  UErrorCode status = U_ZERO_ERROR;
  int32_t start = INT32_MAX, limit = -1;
  for (int32_t field : {UNUM_INTEGER_FIELD, UNUM_GROUPING_SEPARATOR_FIELD, UNUM_DECIMAL_SEPARATOR_FIELD, UNUM_FRACTION_FIELD}) {
    for (auto [field_start, field_limit] : field_spans(formatted.number, field, status)) {
      start = std::min(start, field_start);
      limit = std::max(limit, field_limit);
    }
  }
  icu::UnicodeString icu_text = formatted.number.toString(status);
  if (U_FAILURE(status) || limit < 0) return std::nullopt;
  // The digits past the caps went into the number's span, nowhere else.
  return std::pair{start, limit + formatted.text.length() - icu_text.length()};
}

// The unit is copied into the Impl, and style.unit is pointed at that copy, so the style never
// refers to the caller's text. The map key is the shape alone, because tag and style are fixed for
// the object.
struct OwnNumberFormatters::Impl {
  LanguageTag tag;
  std::string unit;
  NumberStyle style;
  std::map<std::tuple<bool, int32_t, int32_t>, std::shared_ptr<const CachedNumberFormatter>> formatters;
};

OwnNumberFormatters::OwnNumberFormatters(const LanguageTag& tag, const NumberStyle& style)
    : impl_(std::make_unique<Impl>(Impl{tag, std::string(style.unit), style, {}})) {
  impl_->style.unit = impl_->unit;
}

OwnNumberFormatters::~OwnNumberFormatters() = default;

// Each shape's formatter is built once per object, without the format cache or the thread memo.
// After a failed build the slot stays null, so the next call with that shape builds again.
FormatResult<ExactNumber> OwnNumberFormatters::format(const ExactDecimal& value) {
  ExactShape shape = exact_shape(value);
  auto& slot = impl_->formatters[{shape.plus, shape.fraction, shape.integer_width}];
  if (!slot) {
    auto built = build_number_formatter(impl_->tag, impl_->style, shape.plus, shape.fraction, shape.integer_width);
    if (!built) return support::make_err(std::move(built).error());
    slot = std::move(*built);
  }
  return format_in_shape(*slot, shape, value);
}

}  // namespace velto::i18n::format
