/*
 * Parses the decimal text form into an ExactDecimal, shifts it by powers of ten, rounds it and
 * writes it back as text. Every operation works on the significant-digit string and the three
 * 16-bit positions. parse_exact_decimal splits the text into sign, integer, fraction and exponent,
 * strips zeros to get the digits and magnitude, then moves every position by the exponent.
 * digit_at maps a position to a digit for the rounding and text writers. Positions are always
 * computed in int64_t and narrowed to int16_t only after the range check.
 */
#include "i18n/format/exact_decimal.hpp"

#include <algorithm>

namespace velto::i18n::format {

namespace {

// The range of int16_t, the type of the three stored positions.
constexpr int64_t kMinPosition = -32768;
constexpr int64_t kMaxPosition = 32767;
// Exponents are saturated here: far beyond any position that fits.
constexpr int64_t kExponentCap = 1'000'000;

bool fits(int64_t position) { return position >= kMinPosition && position <= kMaxPosition; }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Digits are stored from the highest position down, so position p sits at index magnitude - p. For
// digits "125" with magnitude 1 (12.5), position -1 is index 2, '5'. Positions above magnitude or
// below the last significant digit read as 0, the zeros that are only shown.
int ExactDecimal::digit_at(int32_t position) const {
  if (digits.empty() || position > magnitude || position < lowest_digit()) return 0;
  return digits[size_t(int32_t(magnitude) - position)] - '0';
}

support::Result<ExactDecimal, const char*> parse_exact_decimal(std::string_view text) {
  auto syntax = [] { return support::make_err(kDecimalSyntaxReason); };
  ExactDecimal out;
  size_t pos = 0;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    out.sign = text[0] == '-' ? ExactDecimal::Sign::Minus : ExactDecimal::Sign::Plus;
    pos = 1;
  }
  size_t int_start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  size_t int_end = pos;
  size_t frac_start = pos, frac_end = pos;
  if (pos < text.size() && text[pos] == '.') {
    frac_start = ++pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    frac_end = pos;
    if (frac_end == frac_start) return syntax();  // "1." and "1.e5"
  }
  if (int_end == int_start && frac_end == frac_start) return syntax();  // no digit at all
  int64_t exponent = 0;
  if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
    ++pos;
    bool negative = pos < text.size() && text[pos] == '-';
    if (negative) ++pos;
    size_t exp_start = pos;
    while (pos < text.size() && is_digit(text[pos])) {
      // Saturating at the cap keeps an exponent with many digits from overflowing int64_t. A
      // capped value still fails the range check below.
      exponent = std::min<int64_t>(exponent * 10 + (text[pos] - '0'), kExponentCap);
      ++pos;
    }
    if (pos == exp_start) return syntax();
    if (negative) exponent = -exponent;
  }
  if (pos != text.size()) return syntax();

  std::string_view integer = text.substr(int_start, int_end - int_start);
  std::string_view fraction = text.substr(frac_start, frac_end - frac_start);
  // The shown range before the shift: "007" gives upper 2 and "1.50" gives lower -2. An empty
  // integer part (".5") still shows position 0.
  int64_t upper = std::max<int64_t>(int64_t(integer.size()) - 1, 0);
  int64_t lower = -int64_t(fraction.size());
  // Significant digits: the written digits without leading and trailing zeros.
  size_t lead = integer.find_first_not_of('0');
  int64_t magnitude = 0;
  if (lead != std::string_view::npos) {
    // For integer "0012", lead is 2, magnitude 1 and digits "12". The fraction is appended whole,
    // and its trailing zeros are cut below.
    magnitude = int64_t(integer.size() - lead) - 1;
    out.digits.assign(integer.substr(lead));
    out.digits.append(fraction);
  } else {
    size_t first = fraction.find_first_not_of('0');
    if (first != std::string_view::npos) {
      // Only fraction digits: ".05" has first 1, so magnitude -2 and digits "5".
      magnitude = -int64_t(first) - 1;
      out.digits.assign(fraction.substr(first));
    }
  }
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  // Zero written with digits ("000.00") keeps its shown range but gets magnitude 0 and empty
  // digits.
  if (out.digits.empty()) magnitude = 0;

  // Trace "1.50e1": upper 0 -> 1, lower -2 -> -1, magnitude 0 -> 1, shown as "15.0". The clamps
  // keep position 0 shown, so "1e-3" has upper 0 and lower -3.
  upper = std::max<int64_t>(upper + exponent, 0);
  lower = std::min<int64_t>(lower + exponent, 0);
  if (!out.digits.empty()) magnitude += exponent;
  if (!fits(upper) || !fits(lower) || !fits(magnitude)) return support::make_err(kDecimalLimitReason);
  out.upper = int16_t(upper);
  out.lower = int16_t(lower);
  out.magnitude = int16_t(magnitude);
  return out;
}

// All three positions are shifted and range-checked before any is written back, so on success they
// move together. A zero keeps magnitude 0.
bool multiply_pow10(ExactDecimal& value, int32_t exponent) {
  int64_t magnitude = value.digits.empty() ? 0 : int64_t(value.magnitude) + exponent;
  int64_t upper = std::max<int64_t>(int64_t(value.upper) + exponent, 0);
  int64_t lower = std::min<int64_t>(int64_t(value.lower) + exponent, 0);
  if (!fits(magnitude) || !fits(upper) || !fits(lower)) {
    value.digits.clear();
    value.magnitude = value.upper = value.lower = 0;
    return false;
  }
  value.magnitude = int16_t(magnitude);
  value.upper = int16_t(upper);
  value.lower = int16_t(lower);
  return true;
}

bool round_half_away_from_zero(ExactDecimal& value, uint8_t fraction_digits) {
  // cut is the lowest position allowed to remain: 2 fraction digits gives -2.
  const int32_t cut = -int32_t(fraction_digits);
  ExactDecimal rounded = value;
  // Only a value with digits below cut is rounded. Otherwise only lower changes, which pads with
  // shown zeros (12 -> 12.00).
  if (!value.digits.empty() && value.lowest_digit() < cut) {
    // keep counts the digits at or above cut. For 2.345 (magnitude 0, digits "2345") with cut -2,
    // keep is 3, "234", and the 5 at -3 rounds up to "235". A keep of 0 or less means every digit
    // lies below cut, as for 0.004 to 2 places.
    int64_t keep = int64_t(value.magnitude) - cut + 1;
    bool up = value.digit_at(cut - 1) >= 5;
    std::string kept = keep > 0 ? value.digits.substr(0, size_t(keep)) : std::string();
    int32_t magnitude = keep > 0 ? value.magnitude : cut;
    if (up) {
      // Every digit was dropped and the first dropped one was at least 5, so the result is one
      // unit at cut: 0.005 to 2 places gives digits "1" at magnitude -2.
      if (kept.empty()) {
        kept.assign(1, '1');
      } else {
        size_t i = kept.size();
        while (i > 0 && kept[i - 1] == '9') kept[--i] = '0';
        if (i == 0) {
          kept = std::string(1, '1') + kept;
          ++magnitude;
        } else {
          ++kept[i - 1];
        }
      }
    }
    while (!kept.empty() && kept.back() == '0') kept.pop_back();
    if (kept.empty()) magnitude = 0;
    // Only the carry can raise magnitude. rounded is a copy, so returning here leaves value as it
    // was.
    if (magnitude > kMaxPosition) return false;
    rounded.digits = std::move(kept);
    rounded.magnitude = int16_t(magnitude);
    // A carry that creates a new highest digit widens the shown range: 9.6 with 0 places shows
    // "10".
    if (!rounded.digits.empty()) rounded.upper = std::max<int16_t>(rounded.upper, rounded.magnitude);
  }
  rounded.lower = int16_t(cut);
  value = std::move(rounded);
  return true;
}

std::string decimal_to_unsigned_text(const ExactDecimal& value) {
  std::string out;
  // One character per shown position, plus room for the point.
  out.reserve(size_t(int32_t(value.upper) - value.lower + 2));
  for (int32_t p = value.upper; p >= value.lower; --p) {
    // The point goes only before position -1, so a value with lower 0 is written without one.
    if (p == -1) out += '.';
    out += char('0' + value.digit_at(p));
  }
  return out;
}

std::string decimal_to_plain_text(const ExactDecimal& value) {
  std::string out(value.sign == ExactDecimal::Sign::None ? 0 : 1,
                  value.sign == ExactDecimal::Sign::Minus ? '-' : '+');
  out += decimal_to_unsigned_text(value);
  return out;
}

}  // namespace velto::i18n::format
