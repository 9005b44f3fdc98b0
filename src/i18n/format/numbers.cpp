/*
 * Formats exact decimal text as a plain number, a percentage or a currency amount, each under a
 * named profile and a locale. Each public formatter checks its inputs in a fixed order and returns
 * the first failure, then passes the value to format_styled. Percentages are first scaled from a
 * ratio exactly here, because the ICU percent style does not scale. Currency amounts are rounded
 * to the digits from a sorted table of three-letter codes, found by binary search. Two
 * thread-local memos keep the last parsed locale tags and number symbols, so repeated calls skip
 * parsing and the shared cache's lock.
 */
#include "i18n/format/numbers.hpp"

#include "i18n/format/number_fast.hpp"
#include "i18n/format/number_icu.hpp"
#include "i18n/format/number_parse.hpp"
#include "i18n/format/profiles.hpp"
#include "i18n/format/recent_memo.hpp"
#include "support/quoted.hpp"
#include "support/utf8.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace velto::i18n::format {

namespace {

// Sorted by bytes; one word per code (see lookup_currency_rounding).
constexpr char kCurrencyCodes[] =
    "ADPAFNALLAMDBHDBIFBYRCADCHFCLFCLPCOPCRCCZKDJFDKKESPGNFGYDHUFIDRIQDIRRISKITLJODJPYKMFKPWKRW"
    "KWDLAKLBPLUFLYDMGAMGFMMKMNTMROMURNOKOMRPKRPYGRSDRWFSEKSLLSOSSTDSYPTMMTNDTRLTWDTZSUGXUYIUYW"
    "UZSVEFVNDVUVXAFXOFXPFYERZMKZWD";
// One word per code, in the same order as kCurrencyCodes. Entry i belongs to the code at bytes 3*i
// to 3*i+2.
constexpr uint16_t kCurrencyWords[] = {
    0xFF00, 0xFF00, 0xFF00, 0x0002, 0xFF03, 0xFF00, 0xFF00, 0x5F02, 0x5F02, 0xFF04,  // ADP..CLF
    0xFF00, 0xFF00, 0x0002, 0x0002, 0xFF00, 0xEF02, 0xFF00, 0xFF00, 0x0002, 0x5F00,  // CLP..HUF
    0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF03, 0xFF00, 0xFF00, 0xFF00, 0xFF00,  // IDR..KRW
    0xFF03, 0xFF00, 0xFF00, 0xFF00, 0xFF03, 0xFF00, 0xFF00, 0xFF00, 0x0002, 0xFF00,  // KWD..MRO
    0x0002, 0x0002, 0xFF03, 0xFF00, 0xFF00, 0x0002, 0xFF00, 0x0002, 0xFF00, 0xFF00,  // MUR..SOS
    0xFF00, 0xFF00, 0xFF00, 0xFF03, 0xFF00, 0x0002, 0x0002, 0xFF00, 0xFF00, 0xFF04,  // STD..UYW
    0x0002, 0x0002, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00, 0xFF00,  // UZS..ZWD
};
// The word count sets the table size, and the assert below checks that the code text has exactly
// three bytes per word.
constexpr size_t kCurrencyCount = sizeof(kCurrencyWords) / sizeof(kCurrencyWords[0]);
// sizeof counts the literal's closing NUL, hence the minus one.
static_assert(sizeof(kCurrencyCodes) - 1 == 3 * kCurrencyCount);

// Checks at compile time that the codes rise strictly, byte by byte. The binary search in
// lookup_currency_rounding needs this order. Two equal codes are also rejected, because all three
// bytes compare equal and b reaches 2.
constexpr bool codes_sorted() {
  for (size_t i = 1; i < kCurrencyCount; ++i) {
    for (size_t b = 0; b < 3; ++b) {
      char prev = kCurrencyCodes[3 * (i - 1) + b], cur = kCurrencyCodes[3 * i + b];
      // The first differing byte decides the order of a pair, so the rest of the pair is not
      // compared.
      if (prev < cur) break;
      if (prev > cur || b == 2) return false;
    }
  }
  return true;
}
static_assert(codes_sorted());

// Views the three bytes of entry i. No NUL ends the view, so it must not be used as a C string.
std::string_view code_at(size_t i) { return std::string_view(kCurrencyCodes + 3 * i, 3); }

// Accepts bytes 'A' to 'Z' only, so lowercase, digits and any non-ASCII byte are refused before
// the table lookup.
bool is_currency_code(std::string_view code) {
  return code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

// Binary search over the half-open range [lo, hi). compare orders the texts byte by byte, which
// matches the sorted order checked by codes_sorted. Any text that is not three uppercase bytes
// simply finds no entry.
std::optional<CurrencyRounding> lookup_currency_rounding(std::string_view code) {
  size_t lo = 0, hi = kCurrencyCount;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    int order = code_at(mid).compare(code);
    if (order == 0) {
      // Unpacks the nibbles from the bottom. For an example word 0xE305: digits 5, rounding 0,
      // cash digits 3, and cash rounding nibble 14, which gives 50.
      uint16_t w = kCurrencyWords[mid];
      CurrencyRounding out;
      out.digits = uint8_t(w & 0xF);
      out.rounding = uint8_t((w >> 4) & 0xF);
      uint8_t cash_digits = uint8_t((w >> 8) & 0xF), cash_rounding = uint8_t((w >> 12) & 0xF);
      if (cash_digits != 15) out.cash_digits = cash_digits;
      if (cash_rounding != 15) out.cash_rounding = cash_rounding == 14 ? 50 : cash_rounding;
      return out;
    }
    // A negative compare means the entry sorts before code, so the match can only lie above mid.
    if (order < 0) lo = mid + 1; else hi = mid;
  }
  return std::nullopt;
}

// needle is the UTF-8 encoding of character, so a code point above U+007F is matched as its whole
// byte sequence. Example: "5%" with '%' and "\xD9\xAA" gives "5" followed by those two bytes. Text
// without needle comes back unchanged, and empty text gives "".
std::string replace_char_with_pair(std::string_view text, char32_t character, std::string_view pair) {
  std::string needle;
  support::append_utf8(needle, character);
  std::string out;
  out.reserve(text.size() + pair.size());
  size_t start = 0;
  // Each search resumes after the last match, so replaced text is never searched again.
  for (size_t at; (at = text.find(needle, start)) != std::string_view::npos; start = at + needle.size()) {
    out.append(text.substr(start, at - start));
    out.append(pair);
  }
  // Appends the tail after the last match, or all of text if there was none.
  out.append(text.substr(start));
  return out;
}

std::string localize_percent_sign(std::string_view text, std::string_view numbering_system) {
  // Any other numbering system, including an empty one, gets back an unchanged copy.
  if (numbering_system != "arab" && numbering_system != "arabext") return std::string(text);
  return replace_char_with_pair(text, U'%', "\xD9\xAA");
}

namespace {

// Ratio to percentage, exactly: the point moves two places right and the lowest shown
// position stays at most 0 (0.5 -> 50, 0.125 -> 12.5, 0.50 -> 50). Zeros that the shift
// brings in front are not shown: a percentage has no leading zeros ("050", "000"). False
// when a non-zero value's highest shown position would pass 32767.
bool ratio_to_percentage(ExactDecimal& value) {
  // The sum is taken in int32_t so it cannot wrap in int16_t before the limit check. A zero value
  // is exempt because its upper is reset to 0 below.
  if (!value.is_zero() && int32_t(value.upper) + 2 > 32767) return false;
  // Example: 0.125 has lower -3, which becomes -1 (12.5). 0.50 has lower -2, which becomes 0 (50).
  // The min keeps the lowest position at 0 or below, so the shift never adds trailing zeros.
  value.lower = int16_t(std::min(int32_t(value.lower) + 2, 0));
  if (!value.is_zero()) value.magnitude = int16_t(value.magnitude + 2);
  // The max drops the positions the shift would bring in front, so 0.5 gives 50 and not 050.
  value.upper = value.is_zero() ? 0 : std::max<int16_t>(value.magnitude, 0);
  return true;
}

// parse_format_locale's tag, read in place from a memo of the last texts: copying a tag costs
// about as much as writing a short number. The pointer lives until the thread's next call.
I18nResult<const LanguageTag*> format_locale_tag(std::string_view locale) {
  // A local type gives this function's memo a type of its own, kept apart from the Recent in
  // recent_number_symbols.
  struct Recent {
    RecentMemo<std::string, LanguageTag, 4> memo;
  };
  auto& recent = thread_memo<Recent>().memo;
  if (const LanguageTag* known = recent.find(locale)) return known;
  auto tag = parse_format_locale(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  // insert returns a reference into the memo, and the caller keeps its address until its next call
  // on this thread.
  return &recent.insert(std::string(locale), std::move(*tag));
}

// build_number_parser_data through a memo of the last tags (its own cache builds a text key
// and takes a lock). Failures are not kept: their message names the profile.
I18nResult<std::shared_ptr<const NumberSymbols>> recent_number_symbols(const LanguageTag& tag,
                                                                       std::string_view profile) {
  struct Recent {
    RecentMemo<LanguageTag, std::shared_ptr<const NumberSymbols>, 4> memo;
  };
  auto& recent = thread_memo<Recent>().memo;
  // The memo holds shared_ptrs, so a hit returns a copy that shares the same symbols.
  if (const auto* known = recent.find(tag)) return *known;
  auto symbols = build_number_parser_data(tag, profile);
  // Only successes are inserted. A later call with a different profile name rebuilds, so its own
  // diagnostic names that profile.
  if (symbols) recent.insert(tag, *symbols);
  return symbols;
}

// Formats a checked value; a formatter failure is the profile's data error.
I18nResult<std::string> format_styled(const LanguageTag& tag, const NumberStyle& style, const ExactDecimal& value,
                                      std::string_view kind, std::string_view profile) {
  auto formatted = format_exact_number_text(tag, style, value);
  if (!formatted) return support::make_err(profile_data_error(kind, profile, formatted.error().message));
  return std::move(*formatted);
}

// The value, then the decimal formatter (the profile is known to exist).
I18nResult<std::string> format_plain_number(const LanguageTag& tag, std::string_view profile, std::string_view value) {
  auto decimal = read_decimal_value(value);
  if (!decimal) return support::make_err(std::move(decimal).error());
  return format_styled(tag, NumberStyle{}, *decimal, "number", profile);
}

}  // namespace

I18nResult<std::string> format_number_value(const ProfileMap<NumberProfile>& profiles, std::string_view locale,
                                            std::string_view profile, std::string_view value) {
  // The profile is checked before the locale, so an unknown profile is reported even when the
  // locale is bad as well.
  auto found = lookup_number_profile(profiles, profile);
  if (!found) return support::make_err(std::move(found).error());
  auto tag = format_locale_tag(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  // The first * unwraps the result and the second the pointer into the thread's memo.
  return format_plain_number(**tag, profile, value);
}

I18nResult<std::string> format_number_value(const ProfileMap<NumberProfile>& profiles, const LanguageTag& tag,
                                            std::string_view profile, std::string_view value) {
  auto found = lookup_number_profile(profiles, profile);
  if (!found) return support::make_err(std::move(found).error());
  return format_plain_number(tag, profile, value);
}

I18nResult<std::string> format_percent_value(const ProfileMap<PercentProfile>& profiles, std::string_view locale,
                                             std::string_view profile, std::string_view value) {
  auto found = lookup_percent_profile(profiles, profile);
  if (!found) return support::make_err(std::move(found).error());
  auto tag = format_locale_tag(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  // The symbols are loaded before the value is read, so their errors come first. Only their
  // numbering system is used, at the end.
  auto symbols = recent_number_symbols(**tag, profile);
  if (!symbols) return support::make_err(std::move(symbols).error());
  auto decimal = read_decimal_value(value);
  if (!decimal) return support::make_err(std::move(decimal).error());
  // The ratio is scaled here, before formatting, because the ICU percent style does not scale.
  if (!ratio_to_percentage(*decimal))
    return support::make_err(plain_diagnostic("I18N_PERCENT_VALUE", "percent ratio is too large to multiply by 100"));
  auto text = format_styled(**tag, NumberStyle{NumberStyleKind::Percent}, *decimal, "percent", profile);
  // A formatting failure is returned as it is, without the sign swap.
  if (!text) return text;
  return localize_percent_sign(*text, (*symbols)->numbering_system);
}

I18nResult<std::string> format_currency_value(const ProfileMap<EmptyProfile>& profiles, std::string_view locale,
                                              std::string_view profile, std::string_view value,
                                              std::string_view currency) {
  auto found = lookup_profile(profiles, "currency", profile);
  if (!found) return support::make_err(std::move(found).error());
  if (!is_currency_code(currency))
    return support::make_err(plain_diagnostic(
        "I18N_CURRENCY_CODE", "currency code must be exactly three uppercase ASCII letters; got " + support::quoted(currency)));
  auto tag = format_locale_tag(locale);
  if (!tag) return support::make_err(std::move(tag).error());
  auto decimal = read_decimal_value(value);
  if (!decimal) return support::make_err(std::move(decimal).error());
  // A code with no table entry gets the defaults: 2 digits and no increment.
  CurrencyRounding rounding = lookup_currency_rounding(currency).value_or(CurrencyRounding{});
  // A currency with a rounding increment fails here, before any rounding is applied.
  if (rounding.rounding != 0)
    return support::make_err(plain_diagnostic(
        "I18N_CURRENCY_ROUNDING_UNRATIFIED", "currency " + support::quoted(currency) + " requires rounding increment " +
                                                 std::to_string(rounding.rounding) + ", which is not checked yet"));
  // Rounds to exactly rounding.digits fraction digits. A failure reports the original input text
  // together with the decimal limit.
  if (!round_half_away_from_zero(*decimal, rounding.digits))
    return support::make_err(plain_diagnostic(
        "I18N_FORMAT_NUMBER_VALUE", "invalid exact decimal " + support::quoted(value) + ": " + kDecimalLimitReason));
  return format_styled(**tag, NumberStyle{NumberStyleKind::Currency, currency}, *decimal, "currency", profile);
}

}  // namespace velto::i18n::format
