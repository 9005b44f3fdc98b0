#pragma once
// The conditions of a locale's plural rules, as ICU writes them (PluralRules::getRules:
// "one: n mod 10 in 1..1 and n mod 100 not in 11..11; other: "), evaluated on the CLDR
// operands of a decimal text exactly.
//
// ICU reads the operands of a number as doubles: from 16-17 significant digits on, or below
// a double's range, its categories no longer are those of the digits written. Here i, f and
// t stay digit strings of any length: the rules only compare them, or their remainders by
// small moduli, with small integers, which digit strings answer exactly.
//
// Contract
// - parse accepts the relation forms "x [mod m] [not] in|within r, r, ...", "x [mod m] is
//   [not] k" (also "=", "!=", "%"), joined by "and" binding tighter than "or"; ranges "a..b"
//   or "a"; a rule with no condition always holds. Anything else: nothing.
// - select takes "-"? digits ("." digits)?; the rules are tried in the order written, the
//   first that holds names the category, "other" when none does. e and c are 0 (plain
//   decimals); the sign takes no part.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::fluent {

// A decimal text "-"? digits ("." digits)?, split at the point (the sign is dropped);
// nothing for any other text.
struct DecimalText {
  std::string_view integer;   // digits as written, leading zeros kept
  std::string_view fraction;  // "" without a point
};
std::optional<DecimalText> read_decimal_text(std::string_view text);

// Whether ICU's double operands of a decimal are those of its digits: true while it has at
// most 15 digits from its first non-zero one on, trailing zeros included (a double keeps 15),
// and at most 300 fraction digits (far from the smallest double). Only longer decimals need
// PluralConditions; ICU's own category of the others is exact.
bool doubles_keep_operands(size_t significant_digits, size_t fraction_digits);
bool doubles_keep_operands(const DecimalText& text);

class PluralConditions {
 public:
  static std::optional<PluralConditions> parse(std::string_view rules);
  std::optional<std::string_view> select(std::string_view text) const;

 private:
  struct Relation {
    char operand = 'n';     // n i f t v w e c
    uint32_t modulus = 0;   // 0: none
    bool negated = false;
    bool integer_only = true;  // "in" / "is": a value with a fraction is in no range
    std::vector<std::pair<uint32_t, uint32_t>> ranges;
  };
  struct Rule {
    std::string keyword;
    std::vector<std::vector<Relation>> any_of;  // or of ands; empty: always holds
  };
  std::vector<Rule> rules_;
};

}  // namespace velto::fluent
