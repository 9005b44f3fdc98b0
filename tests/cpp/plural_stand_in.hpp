#pragma once
// Stand-ins for long decimals in plural tests: the category of a decimal of any length is that
// of a short text which ICU's double operands read exactly, and a generator of long decimals.

#include "concat.hpp"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace velto::testing {

// The short text that no condition of a locale's rules can tell from `text`, given that the
// rules take i and n modulo divisors of 10^6 and compare them with numbers below it, f and t
// modulo divisors of 1000 and with numbers below it, and v and w with numbers below 4
// (plural_conditions_test.cpp checks this for every ICU locale): i keeps its remainder by
// 10^6 and whether it reaches 10^6; t its last 3 digits and whether it reaches 1000, w up to
// 4; trailing zeros up to 4. At most 15 digits, which ICU's doubles keep. `text` is "-"?
// digits ("." digits)?.
inline std::string representative(const std::string& text) {
  size_t at = text[0] == '-' ? 1 : 0;
  std::string sign = text.substr(0, at);
  size_t dot = text.find('.');
  std::string integer = text.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
  std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
  integer.erase(0, std::min(integer.find_first_not_of('0'), integer.size() - 1));
  if (integer.size() > 6) integer = concat("1", integer.substr(integer.size() - 6));
  size_t last = fraction.find_last_not_of('0');
  std::string shown = fraction.substr(0, last == std::string::npos ? 0 : last + 1);
  size_t zeros = fraction.size() - shown.size();
  if (shown.size() > 4) {
    bool reaches = shown.substr(0, shown.size() - 3).find_first_not_of('0') != std::string::npos;
    shown.erase(0, shown.size() - 4);
    shown[0] = reaches ? '1' : '0';
  }
  std::string kept = shown + std::string(std::min<size_t>(zeros, 4), '0');
  std::string out = sign + integer;
  if (!kept.empty()) out.append(".").append(kept);
  return out;
}

// `count` digits of one of five shapes.
inline std::string digits(std::mt19937& random, size_t count) {
  std::string out;
  switch (random() % 5) {
    case 0: out.assign(count, '9'); break;
    case 1: out.assign(count, '0'); if (count) out[random() % count] = char('1' + random() % 9); break;
    case 2: for (size_t k = 0; k < count; ++k) out.push_back(char('0' + random() % 10)); break;
    case 3: out.assign(count, '1'); break;
    default:
      for (size_t k = 0; k < count; ++k) out.push_back(k + 3 >= count ? char('0' + random() % 10) : '0');
  }
  return out;
}

// Integers and fractions of 1-1,200 digits: runs of nines, ones and zeros, zeros between,
// leading zeros on either side, trailing zeros, signs.
inline std::vector<std::string> long_values(std::mt19937& random, size_t count) {
  const size_t lengths[] = {0, 1, 2, 3, 7, 15, 16, 17, 18, 19, 20, 21, 40, 300, 301, 323, 600, 999, 1000, 1199};
  std::vector<std::string> out;
  while (out.size() < count) {
    size_t integer = lengths[random() % std::size(lengths)];
    size_t fraction = lengths[random() % std::size(lengths)];
    if (integer + fraction > 1170) continue;
    std::string text = random() % 4 == 0 ? "-" : "";
    text += integer ? digits(random, integer) : "0";
    if (random() % 3 == 0 && integer) text[text.size() - integer] = char('1' + random() % 9);
    if (fraction) text.append(".").append(digits(random, fraction));
    if (random() % 3 == 0) text += std::string(random() % 30 + 1, fraction ? '0' : char('0' + random() % 10));
    out.push_back(std::move(text));
  }
  for (const char* text : {"0.11111111111111111", "11.000000000000000000002", "7.99999999999999999999", "0.0000000000000001",
                           "1234567890123456789012", "1000000000000000000000", "10000000000000001", "-9007199254740993"})
    out.push_back(text);
  out.push_back(std::string("0.").append(323, '0').append("2"));
  out.push_back(std::string("0.").append(1199, '0'));
  out.push_back(std::string(1200, '0'));
  return out;
}

}  // namespace velto::testing
