// Plural rule conditions on exact operands (plural_conditions.hpp).
#include "fluent/plural_conditions.hpp"

#include <algorithm>
#include <charconv>

namespace velto::fluent {

namespace {

// Only lowercase letters, digits and '.' form words, so "mod", "n" and "1..19" each become one
// token, while any other character outside whitespace becomes a token of its own.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word(char c) { return (c >= 'a' && c <= 'z') || is_digit(c) || c == '.'; }

// Words ("mod", "1..19", "n"), and ',' ';' ':' '%' '=' "!=" on their own.
std::vector<std::string_view> tokens_of(std::string_view text) {
  std::vector<std::string_view> out;
  size_t i = 0;
  // Whitespace only separates tokens, so "n%10=1" and "n % 10 = 1" yield the same tokens "n", "%",
  // "10", "=", "1"; "one:" splits into "one" and ":".
  while (i < text.size()) {
    char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      ++i;
    } else if (c == '!' && i + 1 < text.size() && text[i + 1] == '=') {
      out.push_back(text.substr(i, 2));
      i += 2;
    } else if (is_word(c)) {
      size_t start = i;
      while (i < text.size() && is_word(text[i])) ++i;
      out.push_back(text.substr(start, i - start));
    } else {
      out.push_back(text.substr(i++, 1));
    }
  }
  return out;
}

// The leading-digit check keeps '+' and '-' out, and the end check rejects words such as "1.5";
// values past uint32_t fail in from_chars and also give nothing.
std::optional<uint32_t> number_of(std::string_view word) {
  uint32_t value = 0;
  if (word.empty() || !is_digit(word[0])) return std::nullopt;
  auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

// "1..19" gives {1, 19} and a plain "5" gives {5, 5}; "1..2..3" fails because "2..3" is not a
// number.
std::optional<std::pair<uint32_t, uint32_t>> range_of(std::string_view word) {
  size_t dots = word.find("..");
  if (dots == std::string_view::npos) {
    auto value = number_of(word);
    if (!value) return std::nullopt;
    return std::pair{*value, *value};
  }
  auto low = number_of(word.substr(0, dots));
  auto high = number_of(word.substr(dots + 2));
  if (!low || !high) return std::nullopt;
  return std::pair{*low, *high};
}

// A string of zeros becomes empty, which is how an Operand writes 0.
std::string_view without_leading_zeros(std::string_view digits) {
  size_t first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// Reduces one digit at a time, so digit strings of any length work; since r is below the modulus,
// r * 10 + 9 fits in 64 bits. Example: "1234" mod 100 goes 1, 12, 23, 34. Empty digits give 0.
uint64_t remainder_of(std::string_view digits, uint32_t modulus) {
  uint64_t r = 0;
  for (char c : digits) r = (r * 10 + uint64_t(c - '0')) % modulus;
  return r;
}

// An operand as digits without leading zeros ("" is 0); only n has a fraction.
struct Operand {
  std::string_view digits;
  bool fraction = false;
};

}  // namespace

std::optional<PluralConditions> PluralConditions::parse(std::string_view rules) {
  std::vector<std::string_view> tokens = tokens_of(rules);
  PluralConditions out;
  size_t at = 0;
  auto peek = [&](std::string_view word) { return at < tokens.size() && tokens[at] == word; };
  auto take = [&](std::string_view word) {
    if (!peek(word)) return false;
    ++at;
    return true;
  };
  // Each pass reads "keyword :", then optional relations up to ";" or the end; a ";" or end right
  // after the colon leaves any_of empty, so the rule always holds.
  while (at < tokens.size()) {
    Rule rule;
    rule.keyword = std::string(tokens[at++]);
    if (!take(":")) return std::nullopt;
    if (at < tokens.size() && tokens[at] != ";") {
      rule.any_of.emplace_back();
      while (true) {
        Relation relation;
        // The operand must be a one-character token from "nifvtwec", so words like "mod" in that
        // place are rejected.
        if (at >= tokens.size() || tokens[at].size() != 1) return std::nullopt;
        relation.operand = tokens[at++][0];
        if (std::string_view("nifvtwec").find(relation.operand) == std::string_view::npos) return std::nullopt;
        if (take("mod") || take("%")) {
          auto modulus = at < tokens.size() ? number_of(tokens[at++]) : std::nullopt;
          // A zero modulus is refused here because select divides by it in remainder_of.
          if (!modulus || *modulus == 0) return std::nullopt;
          relation.modulus = *modulus;
        }
        // "is", "=" and "in" keep integer_only, so a value with a fraction matches none of their
        // ranges; only "within" clears it.
        if (take("is")) {
          relation.negated = take("not");
        } else if (take("=")) {
        } else if (take("!=")) {
          relation.negated = true;
        } else {
          relation.negated = take("not");
          if (take("within")) {
            relation.integer_only = false;
          } else if (!take("in")) {
            return std::nullopt;
          }
        }
        do {
          auto range = at < tokens.size() ? range_of(tokens[at++]) : std::nullopt;
          if (!range) return std::nullopt;
          relation.ranges.push_back(*range);
        } while (take(","));
        rule.any_of.back().push_back(std::move(relation));
        // "and" extends the current conjunction while "or" opens a new one, which makes "and" bind
        // tighter.
        if (take("and")) continue;
        if (take("or")) {
          rule.any_of.emplace_back();
          continue;
        }
        break;
      }
    }
    out.rules_.push_back(std::move(rule));
    // A final ";" is accepted: taking it ends the token list and the loop.
    if (at < tokens.size() && !take(";")) return std::nullopt;
  }
  return out;
}

// "-12.50" gives integer "12" and fraction "50"; "12.", ".5" and "1e3" give nothing.
std::optional<DecimalText> read_decimal_text(std::string_view text) {
  size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  const size_t integer_start = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  if (i == integer_start) return std::nullopt;
  DecimalText out{text.substr(integer_start, i - integer_start), {}};
  if (i < text.size() && text[i] == '.') {
    const size_t start = ++i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == start) return std::nullopt;
    out.fraction = text.substr(start, i - start);
  }
  if (i != text.size()) return std::nullopt;
  return out;
}

bool doubles_keep_operands(size_t significant_digits, size_t fraction_digits) {
  return significant_digits <= 15 && fraction_digits <= 300;
}

bool doubles_keep_operands(const DecimalText& text) {
  const size_t fraction = text.fraction.size();
  // Digits from the first non-zero one to the end, trailing zeros included (f keeps them).
  const size_t lead = text.integer.find_first_not_of('0');
  // With a non-zero integer digit, all digits from it on count; otherwise only fraction digits
  // from the first non-zero one. Example: "0.00120" counts 5 - 2 = 3. An empty or all-zero
  // fraction makes find return npos, and min turns that into 0 significant digits.
  const size_t significant = lead != std::string_view::npos
                                 ? text.integer.size() - lead + fraction
                                 : fraction - std::min(text.fraction.find_first_not_of('0'), fraction);
  return doubles_keep_operands(significant, fraction);
}

std::optional<std::string_view> PluralConditions::select(std::string_view text) const {
  std::optional<DecimalText> parts = read_decimal_text(text);
  if (!parts) return std::nullopt;
  const std::string_view integer = parts->integer;
  const std::string_view fraction = parts->fraction;

  const size_t last = fraction.find_last_not_of('0');
  // shown is the fraction without trailing zeros. Example: "1.50" gives n and i "1" (n with a
  // fraction), f "50", t "5", v "2", w "1"; "1.0" gives n without a fraction.
  std::string_view shown = fraction.substr(0, last == std::string_view::npos ? 0 : last + 1);
  char v_text[24], w_text[24];
  // Writes a digit count into the caller's buffer; stripping leading zeros turns "0" into "".
  auto count_text = [](char* buffer, size_t count) {
    std::string_view digits(buffer, size_t(std::to_chars(buffer, buffer + 24, count).ptr - buffer));
    return without_leading_zeros(digits);
  };
  const Operand n{without_leading_zeros(integer), !shown.empty()};
  const Operand i_operand{n.digits};
  const Operand f{without_leading_zeros(fraction)};
  const Operand t{without_leading_zeros(shown)};
  const Operand v{count_text(v_text, fraction.size())};
  const Operand w{count_text(w_text, shown.size())};
  const Operand zero{};
  auto operand_of = [&](char name) -> const Operand& {
    switch (name) {
      case 'n': return n;
      case 'i': return i_operand;
      case 'f': return f;
      case 't': return t;
      case 'v': return v;
      case 'w': return w;
      default: return zero;  // e, c: a plain decimal has no exponent
    }
  };

  auto holds = [&](const Relation& relation) {
    const Operand& x = operand_of(relation.operand);
    bool in_range = false;
    // With integer_only and a fraction, in_range stays false, so "in" fails and "not in" holds.
    if (!(relation.integer_only && x.fraction)) {
      // The value (or its remainder) as a number, past every range when too long for one.
      std::optional<uint64_t> value;
      if (relation.modulus) {
        value = remainder_of(x.digits, relation.modulus);
      } else if (x.digits.size() <= 18) {
        uint64_t whole = 0;
        for (char c : x.digits) whole = whole * 10 + uint64_t(c - '0');
        value = whole;
      }
      if (value) {
        for (auto [low, high] : relation.ranges) {
          // With a fraction ("within" only), value + fraction <= high needs value < high.
          if (*value >= low && (x.fraction ? *value < high : *value <= high)) {
            in_range = true;
            break;
          }
        }
      }
    }
    return in_range != relation.negated;
  };

  for (const Rule& rule : rules_) {
    if (rule.any_of.empty()) return std::string_view(rule.keyword);
    for (const std::vector<Relation>& all_of : rule.any_of) {
      bool all = true;
      for (const Relation& relation : all_of) {
        if (!holds(relation)) {
          all = false;
          break;
        }
      }
      if (all) return std::string_view(rule.keyword);
    }
  }
  // Reached only when no rule holds, including when no rules were parsed.
  return std::string_view("other");
}

}  // namespace velto::fluent
