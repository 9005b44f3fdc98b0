/*
 * Derives static names from property keys and strips parentheses to reach identifier references.
 * static_property_name picks a member's property or a definition's key and passes the owner's
 * Computed flag on to static_key_name. static_key_name prints each literal kind the way ECMAScript
 * turns it into a property name, with numeric keys going through number_to_string.
 */
#include "jssyntax/helpers.hpp"

#include <charconv>
#include <cmath>

namespace velto::jssyntax {

std::string number_to_string(double v) {
  if (std::isnan(v)) return "NaN";
  // Both +0 and -0 print as "0".
  if (v == 0) return "0";
  if (std::isinf(v)) return v < 0 ? "-Infinity" : "Infinity";
  std::string sign = v < 0 ? "-" : "";
  if (v < 0) v = -v;
  char buf[64];
  // Without a precision, to_chars gives the shortest digits that read back to the same double,
  // e.g. 123.45 gives "1.2345e+02".
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string sci(buf, res.ptr);  // d[.ddd]e[+-]XX
  size_t e = sci.find('e');
  std::string digits(1, sci[0]);
  // A '.' follows the first digit only when there are more digits, which puts 'e' at index 3 or
  // later; "1.2345e+02" yields digits "12345".
  if (e > 2) digits.append(sci, 2, e - 2);
  int exp10 = std::stoi(sci.substr(e + 1));
  const int k = static_cast<int>(digits.size());
  // n is the decimal point's position after the digits: 123.45 gives k 5, n 3 and "123.45"; 100
  // pads two zeros; 1e-6 (n -5) gives "0.000001"; 1e21 (n 22) gives "1e+21".
  const int n = exp10 + 1;
  std::string out = sign;
  if (k <= n && n <= 21) {
    out.append(digits).append(static_cast<size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<size_t>(n)).append(1, '.').append(digits, static_cast<size_t>(n));
  } else if (-6 < n && n <= 0) {
    out.append("0.").append(static_cast<size_t>(-n), '0').append(digits);
  } else {
    out.append(1, digits[0]);
    if (k > 1) out.append(1, '.').append(digits, 1);
    out.append(1, 'e').append(1, n - 1 >= 0 ? '+' : '-').append(std::to_string(std::abs(n - 1)));
  }
  return out;
}

std::optional<std::string> static_key_name(const Node* key, bool computed) {
  if (!key) return std::nullopt;
  switch (key->kind) {
    case NodeKind::IdentifierName:
      if (computed) return std::nullopt;
      return std::string(key->text());
    case NodeKind::StringLiteral: return std::string(key->text());
    case NodeKind::NumericLiteral: return number_to_string(key->number());
    case NodeKind::BigIntLiteral: {
      std::string_view t = key->text();
      if (t.size() > 1 && t[0] == '0' && (t[1] | 0x20) != '0' && !(t[1] >= '0' && t[1] <= '9'))
        return std::nullopt;  // hexadecimal, octal or binary digits: not printed here
      // Decimal digits lose their separators and leading zeros, so "1_000" gives "1000".
      std::string out;
      for (char c : t)
        if (c != '_') out += c;
      size_t nz = out.find_first_not_of('0');
      return nz == std::string::npos ? std::string("0") : out.substr(nz);
    }
    case NodeKind::NullLiteral: return std::string("null");
    case NodeKind::RegExpLiteral:
    {
      std::string out(1, '/');
      out.append(key->text()).append(1, '/').append(key->text2());
      return out;
    }
    case NodeKind::TemplateLiteral:
      // Only a bracketed template of one piece with no invalid escape has a fixed cooked text,
      // e.g. [`a`].
      if (computed && key->count == 1 && !key->items[0]->has(flag::InvalidEscape))
        return std::string(key->items[0]->text());
      return std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<std::string> static_property_name(const Node* owner) {
  if (!owner) return std::nullopt;
  const Node* key = owner->kind == NodeKind::MemberExpression ? owner->property() : owner->key();
  return static_key_name(key, owner->has(flag::Computed));
}

const Node* skip_parentheses(const Node* n) {
  while (n && n->kind == NodeKind::ParenthesizedExpression) n = n->expression();
  return n;
}

const Node* identifier_reference_of(const Node* expression) {
  const Node* n = skip_parentheses(expression);
  return n && n->kind == NodeKind::IdentifierReference ? n : nullptr;
}

}  // namespace velto::jssyntax
