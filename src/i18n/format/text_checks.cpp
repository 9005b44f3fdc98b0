/*
 * Detects bidi controls in UTF-8 text by raw byte patterns, removes the three bidi marks by
 * decoding one character at a time, and checks and normalises plain decimals.
 * plural_operands_from_text depends on is_integer_text having passed: after that, the text is
 * non-empty and holds at most one '.', so the later code indexes and slices it without further
 * checks.
 */
#include "i18n/format/text_checks.hpp"

#include "support/utf8.hpp"

namespace velto::i18n::format {

bool contains_bidi_control(std::string_view text) {
  // U+061C is D8 9C; U+200E-200F are E2 80 8E-8F, U+202A-202E E2 80 AA-AE, U+2066-2069
  // E2 81 A6-A9. D8 and E2 only ever lead a character (decoding, even of broken text,
  // starts at each of them), so looking for these bytes finds what decoding would find.
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  // A two-byte match needs one byte after i, and a three-byte match needs two, which the E2 branch
  // checks; a truncated "E2 80" at the end matches nothing.
  for (size_t i = 0; i + 1 < n; ++i) {
    if (s[i] == 0xD8) {
      if (s[i + 1] == 0x9C) return true;
    } else if (s[i] == 0xE2 && i + 2 < n) {
      const unsigned char b1 = s[i + 1], b2 = s[i + 2];
      if (b1 == 0x80 && (b2 == 0x8E || b2 == 0x8F || (b2 >= 0xAA && b2 <= 0xAE))) return true;
      if (b1 == 0x81 && b2 >= 0xA6 && b2 <= 0xA9) return true;
    }
  }
  return false;
}

std::string strip_bidi_marks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = support::decode_utf8(text, pos);
    // The bytes decode_utf8 consumed are copied as they stand, not re-encoded from c.
    if (c != 0x200E && c != 0x200F && c != 0x061C) out.append(text.substr(start, pos - start));
  }
  return out;
}

namespace {

size_t digit_run(std::string_view text, size_t pos) {
  size_t start = pos;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
  return pos - start;
}

}  // namespace

bool is_integer_text(std::string_view text) {
  size_t pos = !text.empty() && text[0] == '-' ? 1 : 0;
  size_t integer = digit_run(text, pos);
  // Rejects an empty digit run ("", "-", ".5") and a leading zero: for "01" the run is 2 and
  // starts with '0', while "0" alone passes.
  if (integer == 0 || (integer > 1 && text[pos] == '0')) return false;
  pos += integer;
  if (pos == text.size()) return true;
  if (text[pos] != '.') return false;
  size_t fraction = digit_run(text, pos + 1);
  return fraction > 0 && pos + 1 + fraction == text.size();
}

std::optional<std::string> plural_operands_from_text(std::string_view text) {
  if (!is_integer_text(text)) return std::nullopt;
  bool negative = text[0] == '-';
  if (negative) text.remove_prefix(1);
  size_t dot = text.find('.');
  std::string_view integer = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  // A zero integer with an all-zero fraction drops the sign: "-0.00" trims to an empty fraction
  // and yields "0", while "-0.50" yields "-0.5".
  if (integer == "0" && fraction.empty()) return std::string("0");
  std::string out = negative ? "-" : "";
  out.append(integer);
  if (!fraction.empty()) {
    out += '.';
    out.append(fraction);
  }
  return out;
}

}  // namespace velto::i18n::format
