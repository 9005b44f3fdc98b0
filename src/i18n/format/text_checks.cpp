#include "i18n/format/text_checks.hpp"

#include "support/utf8.hpp"

namespace velto::i18n {

bool contains_bidi_control(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    char32_t c = support::decode_utf8(text, pos);
    if (c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069))
      return true;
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
  if (integer == "0" && fraction.empty()) return std::string("0");
  std::string out = negative ? "-" : "";
  out.append(integer);
  if (!fraction.empty()) {
    out += '.';
    out.append(fraction);
  }
  return out;
}

}  // namespace velto::i18n
