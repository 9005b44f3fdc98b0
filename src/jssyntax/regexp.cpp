/*
 * Checks a regular expression literal for early errors: first its flags, then its pattern.
 * validate_regexp turns the UTF-8 pattern into code points and hands them to RegexValidator.
 * Without the u or v flag, code points above U+FFFF are split into surrogate pairs first.
 * RegexValidator is a recursive-descent checker that throws RegexError at the first problem; that
 * error becomes one SyntaxError covering the whole literal. A prescan counts the capture groups
 * before parsing, so forward back references and \k can be judged. Named references and
 * back-reference numbers are checked only after the whole pattern has been walked.
 */
#include "jssyntax/regexp.hpp"

#include <unicode/uchar.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "jssyntax/lexer.hpp"
#include "support/ascii.hpp"
#include "support/stack_budget.hpp"
#include "support/utf8.hpp"

namespace velto::jssyntax {
namespace {

// Sentinel above the largest Unicode code point. cur() and at() return it past the end, and escape
// parsing returns it for a class escape such as \d, which has no single character.
constexpr char32_t kEnd = 0xFFFFFFFF;

// Thrown by fail() and caught in validate_regexp. Every fail() call passes a string literal, so
// the bare pointer outlives the throw.
struct RegexError {
  const char* message;
};

// In u mode only these characters, plus '/' and '-' inside a class, may follow a backslash as an
// identity escape.
bool is_syntax_char(char32_t c) {
  switch (c) {
    case '^': case '$': case '\\': case '.': case '*': case '+': case '?': case '(': case ')':
    case '[': case ']': case '{': case '}': case '|': return true;
    default: return false;
  }
}

bool is_digit(char32_t c) { return c >= '0' && c <= '9'; }

// Names usable after \p and \P, matched exactly (ICU itself matches loosely).
bool is_binary_property(std::string_view n) {
  // A linear, case-sensitive scan. Long names and their short aliases are both listed, so each
  // spelling must appear verbatim.
  static const std::string_view kNames[] = {
      "ASCII", "ASCII_Hex_Digit", "AHex", "Alphabetic", "Alpha", "Any", "Assigned", "Bidi_Control",
      "Bidi_C", "Bidi_Mirrored", "Bidi_M", "Case_Ignorable", "CI", "Cased",
      "Changes_When_Casefolded", "CWCF", "Changes_When_Casemapped", "CWCM",
      "Changes_When_Lowercased", "CWL", "Changes_When_NFKC_Casefolded", "CWKCF",
      "Changes_When_Titlecased", "CWT", "Changes_When_Uppercased", "CWU", "Dash",
      "Default_Ignorable_Code_Point", "DI", "Deprecated", "Dep", "Diacritic", "Dia", "Emoji",
      "Emoji_Component", "EComp", "Emoji_Modifier", "EMod", "Emoji_Modifier_Base", "EBase",
      "Emoji_Presentation", "EPres", "Extended_Pictographic", "ExtPict", "Extender", "Ext",
      "Grapheme_Base", "Gr_Base", "Grapheme_Extend", "Gr_Ext", "Hex_Digit", "Hex",
      "IDS_Binary_Operator", "IDSB", "IDS_Trinary_Operator", "IDST", "ID_Continue", "IDC",
      "ID_Start", "IDS", "Ideographic", "Ideo", "Join_Control", "Join_C",
      "Logical_Order_Exception", "LOE", "Lowercase", "Lower", "Math", "Noncharacter_Code_Point",
      "NChar", "Pattern_Syntax", "Pat_Syn", "Pattern_White_Space", "Pat_WS", "Quotation_Mark",
      "QMark", "Radical", "Regional_Indicator", "RI", "Sentence_Terminal", "STerm", "Soft_Dotted",
      "SD", "Terminal_Punctuation", "Term", "Unified_Ideograph", "UIdeo", "Uppercase", "Upper",
      "Variation_Selector", "VS", "White_Space", "space", "XID_Continue", "XIDC", "XID_Start",
      "XIDS"};
  for (auto k : kNames)
    if (k == n) return true;
  return false;
}

// Properties of strings, accepted only in v mode and never after \P.
bool is_string_property(std::string_view n) {
  static const std::string_view kNames[] = {
      "Basic_Emoji", "Emoji_Keycap_Sequence", "RGI_Emoji_Modifier_Sequence",
      "RGI_Emoji_Flag_Sequence", "RGI_Emoji_Tag_Sequence", "RGI_Emoji_ZWJ_Sequence", "RGI_Emoji"};
  for (auto k : kNames)
    if (k == n) return true;
  return false;
}

// True when `value` is exactly one of ICU's names for a value of `prop`.
bool is_exact_value(UProperty prop, const std::string& value) {
  int32_t v = u_getPropertyValueEnum(prop, value.c_str());
  if (v == UCHAR_INVALID_CODE) return false;
  // The enum lookup above matches loosely, so the value is accepted only if it equals, byte for
  // byte, one of the first four name choices; a null name means that choice does not exist.
  for (int choice = 0; choice < 4; ++choice) {
    const char* name = u_getPropertyValueName(prop, v, static_cast<UPropertyNameChoice>(choice));
    if (name && value == name) return true;
  }
  return false;
}

class RegexValidator {
 public:
  // u_ is also set for v, because v mode keeps every u-mode restriction; v_ adds the class-set
  // syntax on top.
  RegexValidator(std::u32string cps, bool u, bool v) : s_(std::move(cps)), u_(u || v), v_(v) {}

  void run() {
    // Must run before parsing: n_ depends on has_named_, and atom_escape compares numbers with
    // group_count_.
    prescan();
    // \k is parsed as a named reference only in u mode or when some named group exists; otherwise
    // it is an identity escape.
    n_ = u_ || has_named_;
    disjunction();
    // Alternatives stop only at '|', ')' or the end, and disjunction consumes every '|', so
    // leftover input starts with a ')' that no group opened.
    if (pos_ < s_.size()) {
      if (cur() == ')') fail("Unmatched ')'");
      fail("Lone quantifier brackets");
    }
    // Checked after the walk, so a reference may come before its group, as in /\k<a>(?<a>x)/.
    for (const auto& name : backref_names_)
      if (!has_group_name(name)) fail("Invalid named capture referenced");
    // For /(a)\2/u, group_count_ is 1 and max_backref_ is 2, so this fails. Without u, atom_escape
    // has already reread such numbers as octal.
    if (u_ && max_backref_ > group_count_) fail("Invalid escape");
  }

 private:
  [[noreturn]] void fail(const char* msg) { throw RegexError{msg}; }
  char32_t cur() const { return pos_ < s_.size() ? s_[pos_] : kEnd; }
  char32_t at(size_t k) const { return pos_ + k < s_.size() ? s_[pos_ + k] : kEnd; }
  // Consumes c only if it is the current code point.
  bool eat(char32_t c) {
    if (cur() != c) return false;
    ++pos_;
    return true;
  }

  // Counts capture groups: '(' not followed by '?', or "(?<" not followed by '=' or '!'. Escaped
  // characters are skipped and parentheses inside a class are ignored. For "(a)(?:b)(?<n>c)" the
  // count is 2 and has_named_ is set.
  void prescan() {
    bool in_class = false;
    for (size_t i = 0; i < s_.size(); ++i) {
      char32_t c = s_[i];
      if (c == '\\') {
        ++i;
      } else if (c == '[') {
        in_class = true;
      } else if (c == ']') {
        in_class = false;
      } else if (c == '(' && !in_class) {
        if (i + 1 < s_.size() && s_[i + 1] == '?') {
          if (i + 2 < s_.size() && s_[i + 2] == '<' && i + 3 < s_.size() && s_[i + 3] != '=' && s_[i + 3] != '!') {
            ++group_count_;
            has_named_ = true;
          }
        } else {
          ++group_count_;
        }
      }
    }
  }

  void disjunction() {
    // Every group and lookaround recurses through here, so this one budget check bounds the
    // nesting depth.
    if (stack_.exhausted()) fail("Nesting too deep");
    alternative();
    while (eat('|')) alternative();
  }

  // An empty alternative is allowed; a term is read until '|', ')' or the end.
  void alternative() {
    while (pos_ < s_.size() && cur() != '|' && cur() != ')') term();
  }

  // Reads a braced quantifier at pos_ ({n}, {n,}, {n,m}); restores pos_ when there is none.
  bool braced_quantifier(bool check_order) {
    size_t start = pos_;
    if (!eat('{')) return false;
    // Doubles keep long digit runs from overflowing. hi stays -1 for {n,}, meaning no upper bound:
    // "{2,5}" gives 2 and 5, "{3}" gives 3 and 3, and "{3,}" gives 3 and -1.
    double lo = 0, hi = -1;
    bool any = false;
    while (is_digit(cur())) {
      lo = lo * 10 + (cur() - '0');
      ++pos_;
      any = true;
    }
    if (any) {
      if (eat(',')) {
        if (is_digit(cur())) {
          hi = 0;
          while (is_digit(cur())) {
            hi = hi * 10 + (cur() - '0');
            ++pos_;
          }
        }
      } else {
        hi = lo;
      }
      if (eat('}')) {
        // Order is checked only for real quantifiers; atom passes false because it only asks
        // whether a quantifier is present.
        if (check_order && hi >= 0 && hi < lo) fail("numbers out of order in {} quantifier");
        return true;
      }
    }
    // In u mode a '{' that does not form a quantifier fails. Otherwise pos_ is restored and the
    // caller reads the '{' as a literal.
    if (u_) fail("Incomplete quantifier");
    pos_ = start;
    return false;
  }

  // Reads *, +, ? or a braced form, then an optional '?' for a lazy quantifier. Returns whether
  // one was read.
  bool quantifier() {
    if (cur() == '*' || cur() == '+' || cur() == '?') {
      ++pos_;
    } else if (!(cur() == '{' && braced_quantifier(true))) {
      return false;
    }
    eat('?');
    return true;
  }

  void term() {
    char32_t c = cur();
    // Assertions.
    if (c == '^' || c == '$') {
      // ^ and $ are assertions and may never be quantified.
      ++pos_;
      if (quantifier()) fail("Nothing to repeat");
      return;
    }
    if (c == '\\' && (at(1) == 'b' || at(1) == 'B')) {
      pos_ += 2;
      if (quantifier()) fail("Nothing to repeat");
      return;
    }
    if (c == '(' && at(1) == '?') {
      // "(?=" and "(?!" take three code points; "(?<=" and "(?<!" take four.
      bool lookahead = at(2) == '=' || at(2) == '!';
      bool lookbehind = at(2) == '<' && (at(3) == '=' || at(3) == '!');
      if (lookahead || lookbehind) {
        pos_ += lookahead ? 3 : 4;
        disjunction();
        if (!eat(')')) fail("Unterminated group");
        // Annex B allows quantified lookaheads without the u flag.
        if (quantifier() && (lookbehind || u_)) fail(lookbehind ? "Nothing to repeat" : "Invalid quantifier");
        return;
      }
    }
    atom();
    quantifier();
  }

  void group_name() {
    // After "(?<" or "\k<": RegExpIdentifierName then '>'.
    std::u32string name;
    bool first = true;
    while (true) {
      char32_t c = cur();
      if (c == '>') break;
      if (c == '\\') {
        ++pos_;
        if (!eat('u')) fail("Invalid capture group name");
        c = unicode_escape_in_name();
      } else {
        if (c == kEnd) fail("Invalid capture group name");
        ++pos_;
        // A surrogate pair spelled as two code units (non-unicode patterns).
        if (c >= 0xD800 && c <= 0xDBFF && cur() >= 0xDC00 && cur() <= 0xDFFF) {
          // For example, 0xD83D followed by 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          c = 0x10000 + ((c - 0xD800) << 10) + (cur() - 0xDC00);
          ++pos_;
        }
      }
      // The first code point must be ID_Start, '$' or '_'; later ones must be ID_Continue or '$'.
      bool ok = first ? (is_id_start(c) || c == '$' || c == '_') : (is_id_continue(c) || c == '$');
      if (!ok) fail("Invalid capture group name");
      name.push_back(c);
      first = false;
    }
    // "(?<>" fails here.
    if (name.empty()) fail("Invalid capture group name");
    ++pos_;  // '>'
    last_name_ = std::move(name);
  }

  // Reads the escape after "\u": {X...} when `braces`, else XXXX, joining a following
  // \uXXXX low surrogate when `pairs`. Returns false (pos_ restored) when malformed.
  bool read_u_escape(char32_t& out, bool braces, bool pairs) {
    size_t save = pos_;
    if (braces && eat('{')) {
      uint32_t v = 0;
      bool any = false;
      while (support::is_ascii_hex_digit(cur())) {
        v = v * 16 + support::hex_digit_value(cur());
        // The loop stops before consuming the digit that pushes v past 0x10FFFF, so long digit
        // runs cannot overflow, and the check below rejects the escape, as in "{110000}".
        if (v > 0x10FFFF) break;
        ++pos_;
        any = true;
      }
      if (!any || v > 0x10FFFF || !eat('}')) {
        pos_ = save;
        return false;
      }
      out = v;
      return true;
    }
    if (!read_hex4(out)) {
      pos_ = save;
      return false;
    }
    if (pairs && out >= 0xD800 && out <= 0xDBFF && cur() == '\\' && at(1) == 'u') {
      size_t s2 = pos_;
      pos_ += 2;
      char32_t lo;
      if (read_hex4(lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
        out = 0x10000 + ((out - 0xD800) << 10) + (lo - 0xDC00);
      } else {
        pos_ = s2;
      }
    }
    return true;
  }

  // Needs exactly four hex digits. On failure pos_ may have moved, and read_u_escape restores it.
  bool read_hex4(char32_t& out) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (!support::is_ascii_hex_digit(cur())) return false;
      v = v * 16 + support::hex_digit_value(cur());
      ++pos_;
    }
    out = v;
    return true;
  }

  // In group names, braces and surrogate pairs are accepted whatever the flags are.
  char32_t unicode_escape_in_name() {
    char32_t c;
    if (!read_u_escape(c, true, true)) fail("Invalid Unicode escape");
    return c;
  }

  void atom() {
    char32_t c = cur();
    switch (c) {
      case '.': ++pos_; return;
      case '(': {
        ++pos_;
        // Only "(?:" and "(?<name>" reach here, because term has already taken the lookarounds.
        if (eat('?')) {
          if (eat(':')) {
          } else if (eat('<')) {
            group_name();
            // A repeated name fails whichever alternatives the two groups are in.
            if (has_group_name(last_name_)) fail("Duplicate capture group name");
            add_group_name(std::move(last_name_));
          } else {
            fail("Invalid group");
          }
        }
        disjunction();
        if (!eat(')')) fail("Unterminated group");
        return;
      }
      case '[': class_atom_set(); return;
      case '\\': ++pos_; atom_escape(); return;
      // A quantifier character in atom position has nothing before it to repeat.
      case '*': case '+': case '?': fail("Nothing to repeat");
      case '{':
        if (u_) fail("Lone quantifier brackets");
        // Without u, "{2}" standing alone still fails, but "{a" is restored and its '{' is
        // consumed as a literal.
        if (braced_quantifier(false)) fail("Nothing to repeat");
        ++pos_;
        return;
      case '}': case ']':
        if (u_) fail("Lone quantifier brackets");
        ++pos_;
        return;
      default: ++pos_; return;
    }
  }

  // Parses the escape after a backslash in an atom.
  void atom_escape() {
    char32_t c = cur();
    if (c == kEnd) fail("\\ at end of pattern");
    // A decimal escape reads every digit; the value is clamped at 100000 so long runs cannot
    // overflow n.
    if (c >= '1' && c <= '9') {
      size_t start = pos_;
      uint32_t n = 0;
      while (is_digit(cur())) {
        n = n * 10 + (cur() - '0');
        if (n > 100000) n = 100000;
        ++pos_;
      }
      if (n > max_backref_) max_backref_ = n;
      // For /\12/ with one group, the escape is reread from its first digit as the octal escape
      // \12.
      if (!u_ && n > group_count_) {
        // Annex B: not a back reference but a legacy octal escape or identity escape.
        pos_ = start;
        legacy_octal();
      }
      return;
    }
    if (c == 'k') {
      ++pos_;
      // Without n_, only the 'k' is consumed, as an identity escape.
      if (n_) {
        if (!eat('<')) fail("Invalid named reference");
        group_name();
        backref_names_.push_back(last_name_);
      }
      return;
    }
    character_class_or_char_escape(false);
  }

  // A few group names are compared one by one; past that they move into a hash set, so that
  // many groups and references stay linear.
  bool has_group_name(const std::u32string& name) const {
    // Once the set has entries the vector is empty, so exactly one of the two holds the names.
    if (!group_name_set_.empty()) return group_name_set_.contains(name);
    for (const auto& g : group_names_)
      if (g == name) return true;
    return false;
  }

  void add_group_name(std::u32string name) {
    constexpr size_t kPairwise = 16;
    if (!group_name_set_.empty()) {
      group_name_set_.insert(std::move(name));
      return;
    }
    group_names_.push_back(std::move(name));
    // The 17th name moves all names into the set, with room reserved for four times as many.
    if (group_names_.size() > kPairwise) {
      group_name_set_.reserve(4 * group_names_.size());
      for (auto& g : group_names_) group_name_set_.insert(std::move(g));
      group_names_.clear();
    }
  }

  // Reads up to three octal digits, taking a third only when the first is 0–3, so the value stays
  // within 0377. "\477" reads "47", and the final '7' is left as a literal.
  void legacy_octal() {
    if (cur() >= '0' && cur() <= '7') {
      char32_t first = cur();
      ++pos_;
      if (cur() >= '0' && cur() <= '7') {
        ++pos_;
        if (first <= '3' && cur() >= '0' && cur() <= '7') ++pos_;
      }
    } else {
      ++pos_;  // \8 and \9 are identity escapes
    }
  }

  // Escapes shared by atoms and classes. Returns the code point for single characters, or
  // kEnd for a class escape (\d, \p{...} ...). Sets strings_ when a property of strings is used.
  char32_t character_class_or_char_escape(bool in_class) {
    char32_t c = cur();
    switch (c) {
      case 'd': case 'D': case 's': case 'S': case 'w': case 'W': ++pos_; return kEnd;
      case 'p': case 'P': {
        ++pos_;
        // Without u, \p and \P are identity escapes, and the letter itself is returned.
        if (!u_) return c;
        property(c == 'P');
        return kEnd;
      }
      case 'f': ++pos_; return '\f';
      case 'n': ++pos_; return '\n';
      case 'r': ++pos_; return '\r';
      case 't': ++pos_; return '\t';
      case 'v': ++pos_; return '\v';
      case 'c': {
        char32_t l = at(1);
        if ((l >= 'a' && l <= 'z') || (l >= 'A' && l <= 'Z')) {
          pos_ += 2;
          // The letter's value modulo 32: 'J' (74) gives 10, which is '\n'.
          return l % 32;
        }
        // In a class without u, digits and '_' are also accepted after \c.
        if (!u_ && in_class && (is_digit(l) || l == '_')) {
          pos_ += 2;
          return l % 32;
        }
        if (u_) fail("Invalid unicode escape");
        return '\\';  // Annex B: the backslash is a literal, 'c' is read next
      }
      case '0':
        // \0 not followed by a digit is NUL. \0 followed by a digit is a legacy octal escape,
        // allowed only without u.
        if (!is_digit(at(1))) {
          ++pos_;
          return 0;
        }
        if (u_) fail(in_class ? "Invalid class escape" : "Invalid decimal escape");
        legacy_octal();
        return 0;
      case 'x':
        // Needs exactly two hex digits; otherwise, without u, the 'x' is a literal.
        if (support::is_ascii_hex_digit(at(1)) && support::is_ascii_hex_digit(at(2))) {
          char32_t v = support::hex_digit_value(at(1)) * 16 + support::hex_digit_value(at(2));
          pos_ += 3;
          return v;
        }
        if (u_) fail("Invalid escape");
        ++pos_;
        return 'x';
      case 'u': {
        ++pos_;
        char32_t v;
        // In u mode the braced form and surrogate pairs are allowed; without u, only four digits
        // count, and failing that the 'u' is a literal.
        if (read_u_escape(v, u_, u_)) return v;
        if (u_) fail("Invalid unicode escape");
        return 'u';
      }
      default: break;
    }
    // Inside a class, \b means backspace, not a word boundary.
    if (in_class && c == 'b') {
      ++pos_;
      return '\b';
    }
    if (in_class && c >= '1' && c <= '9') {
      if (u_) fail("Invalid class escape");
      legacy_octal();
      return 1;
    }
    if (in_class && c == 'k' && u_) fail("Invalid escape");
    // Without u any character may be escaped as itself; in u mode only the listed ones may.
    if (u_) {
      bool ok = is_syntax_char(c) || c == '/' || (in_class && c == '-');
      if (v_ && in_class) {
        // Class-set reserved punctuators may be escaped in v mode.
        static const std::u32string_view kPunct = U"&-!#%,:;<=>@`~";
        if (kPunct.find(c) != std::u32string_view::npos) ok = true;
      }
      if (!ok) fail("Invalid escape");
    }
    if (c == kEnd) fail("\\ at end of pattern");
    ++pos_;
    return c;
  }

  void property(bool negated) {
    if (!eat('{')) fail("Invalid property name");
    std::string name, value;
    bool has_value = false;
    // The name and an optional value after '=' may use only ASCII letters, digits and '_'.
    while (cur() != '}' && cur() != kEnd) {
      char32_t c = cur();
      if (c == '=') {
        if (has_value) fail("Invalid property name");
        has_value = true;
        ++pos_;
        continue;
      }
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || is_digit(c) || c == '_'))
        fail("Invalid property name");
      (has_value ? value : name).push_back(static_cast<char>(c));
      ++pos_;
    }
    if (!eat('}')) fail("Invalid property name");
    if (has_value) {
      UProperty prop;
      // Script_Extensions values are checked against Script, so both take the same value names.
      if (name == "General_Category" || name == "gc") prop = UCHAR_GENERAL_CATEGORY_MASK;
      else if (name == "Script" || name == "sc") prop = UCHAR_SCRIPT;
      else if (name == "Script_Extensions" || name == "scx") prop = UCHAR_SCRIPT;
      else fail("Invalid property name");
      if (value.empty() || !is_exact_value(prop, value)) fail("Invalid property value");
      return;
    }
    if (name.empty()) fail("Invalid property name");
    // A lone name is either a binary property or a General_Category value, as in \p{Lu}.
    if (is_binary_property(name) || is_exact_value(UCHAR_GENERAL_CATEGORY_MASK, name)) return;
    if (v_ && is_string_property(name)) {
      if (negated) fail("Invalid property name");
      // Tells the enclosing v-mode class that it may contain strings.
      strings_ = true;
      return;
    }
    fail("Invalid property name");
  }

  void class_atom_set() {
    ++pos_;  // '['
    if (v_) {
      bool negated = eat('^');
      bool strings = class_set_expression();
      if (negated && strings) fail("Negated character class may contain strings");
      return;
    }
    eat('^');
    while (!eat(']')) {
      if (cur() == kEnd) fail("Unterminated character class");
      char32_t a = class_atom();
      // A '-' just before ']' is a literal, as in "[a-]".
      if (cur() == '-' && at(1) != ']' && at(1) != kEnd) {
        ++pos_;
        char32_t b = class_atom();
        // A class escape as an endpoint, as in [\d-z], is tolerated only without u.
        if (a == kEnd || b == kEnd) {
          if (u_) fail("Invalid character class");
        } else if (a > b) {
          // [z-a] fails.
          fail("Range out of order in character class");
        }
      }
    }
  }

  char32_t class_atom() {
    char32_t c = cur();
    if (c == '\\') {
      ++pos_;
      return character_class_or_char_escape(true);
    }
    ++pos_;
    return c;
  }

  // v-mode class contents after '[' (and '^'); consumes the closing ']'. Returns whether the
  // class may contain strings.
  bool class_set_expression() {
    if (stack_.exhausted()) fail("Nesting too deep");
    if (eat(']')) return false;
    bool strings = false;
    char32_t single = kEnd;
    bool first_strings = class_set_operand(single);
    // Intersection: the result may contain strings only if every operand may.
    if (cur() == '&' && at(1) == '&') {
      bool all = first_strings;
      while (cur() == '&' && at(1) == '&') {
        pos_ += 2;
        // "&&&" fails.
        if (cur() == '&') fail("Invalid character in character class");
        char32_t s2;
        bool st = class_set_operand(s2);
        all = all && st;
      }
      if (!eat(']')) fail("Invalid set operation in character class");
      return all;
    }
    // Subtraction: only the first operand decides whether strings are possible.
    if (cur() == '-' && at(1) == '-') {
      while (cur() == '-' && at(1) == '-') {
        pos_ += 2;
        char32_t s2;
        class_set_operand(s2);
      }
      if (!eat(']')) fail("Invalid set operation in character class");
      return first_strings;
    }
    strings = first_strings;
    // Union: operands and ranges.
    bool have_prev = true;
    char32_t prev = single;
    while (!eat(']')) {
      if (cur() == kEnd) fail("Unterminated character class");
      // Mixing set operators with a plain union fails.
      if ((cur() == '&' && at(1) == '&') || (cur() == '-' && at(1) == '-'))
        fail("Invalid set operation in character class");
      if (cur() == '-') {
        ++pos_;
        if (!have_prev || prev == kEnd) fail("Invalid character in character class");
        char32_t hi;
        // A range end must be a single character, so [a-\d] fails.
        if (class_set_operand(hi) || hi == kEnd) fail("Invalid character class");
        if (prev > hi) fail("Range out of order in character class");
        have_prev = false;
        continue;
      }
      char32_t s2;
      if (class_set_operand(s2)) strings = true;
      prev = s2;
      have_prev = true;
    }
    return strings;
  }

  // One operand of a v-mode class: a nested class, \q{...}, an escape or a character. Sets
  // `single` to the character when it is one, kEnd otherwise; returns may-contain-strings.
  bool class_set_operand(char32_t& single) {
    single = kEnd;
    char32_t c = cur();
    if (c == kEnd) fail("Unterminated character class");
    if (c == '[') {
      ++pos_;
      bool negated = eat('^');
      bool strings = class_set_expression();
      if (negated && strings) fail("Negated character class may contain strings");
      return strings;
    }
    if (c == '\\') {
      ++pos_;
      // Alternatives are split by '|'. Any alternative whose length is not 1, empty ones included,
      // makes the operand one with strings: \q{a|bc} does, \q{a|b} does not.
      if (cur() == 'q') {
        ++pos_;
        if (!eat('{')) fail("Invalid escape");
        bool strings = false;
        size_t len = 0;
        while (true) {
          char32_t d = cur();
          if (d == kEnd) fail("Invalid escape");
          if (d == '}' || d == '|') {
            if (len != 1) strings = true;
            len = 0;
            ++pos_;
            if (d == '}') break;
            continue;
          }
          if (d == '\\') {
            ++pos_;
            character_class_or_char_escape(true);
          } else {
            class_set_character();
          }
          ++len;
        }
        return strings;
      }
      // strings_ is cleared so that only this escape's property is seen, then merged back so the
      // flag gathered so far is kept.
      bool before = strings_;
      strings_ = false;
      single = character_class_or_char_escape(true);
      bool st = strings_;
      strings_ = before || st;
      return st;
    }
    single = class_set_character();
    return false;
  }

  char32_t class_set_character() {
    char32_t c = cur();
    // These characters must be escaped inside a v-mode class.
    static const std::u32string_view kSyntax = U"()[]{}/-\\|";
    static const std::u32string_view kDouble = U"&!#$%*+,.:;<=>?@^`~";
    if (kSyntax.find(c) != std::u32string_view::npos) fail("Invalid character in character class");
    // A doubled punctuator such as "!!" is reserved and fails.
    if (kDouble.find(c) != std::u32string_view::npos && at(1) == c)
      fail("Invalid set operation in character class");
    ++pos_;
    return c;
  }

  // Groups and classes nest by recursion. The checker runs inside the parser, so it gets a
  // small budget of its own on top of the parser's.
  support::StackBudget stack_{support::kDefaultStackBudget / 8};
  // The pattern as code points, surrogate halves included when neither u nor v is set.
  std::u32string s_;
  bool u_, v_;
  // Whether \k starts a named reference; set in run() after the prescan.
  bool n_ = false;
  bool has_named_ = false;
  bool strings_ = false;
  size_t pos_ = 0;
  // Set by prescan and used both while parsing and at the end.
  uint32_t group_count_ = 0;
  // The largest decimal escape seen, clamped at 100000.
  uint32_t max_backref_ = 0;
  std::vector<std::u32string> group_names_;            // while few
  std::unordered_set<std::u32string> group_name_set_;  // once many
  // Names used by \k, checked only after the whole walk.
  std::vector<std::u32string> backref_names_;
  // The output of group_name(), which atom moves out of and atom_escape copies.
  std::u32string last_name_;
};

}  // namespace

void validate_regexp(std::string_view pattern, std::string_view flags, uint32_t pattern_start,
                     std::vector<SyntaxError>& errors) {
  // Skips the closing '/': with pattern_start 10 and pattern "ab", the flags start at byte 13.
  const uint32_t flags_start = pattern_start + static_cast<uint32_t>(pattern.size()) + 1;
  unsigned seen = 0;
  for (char c : flags) {
    // Each of the eight flags owns one bit of seen, so a repeat is caught as a duplicate.
    size_t i = std::string_view("dgimsuvy").find(c);
    if (i == std::string_view::npos || (seen & (1u << i)) != 0) {
      errors.push_back({flags_start, flags_start + static_cast<uint32_t>(flags.size()),
                        i == std::string_view::npos ? "Invalid regular expression flag"
                                                    : "Duplicate regular expression flag"});
      return;
    }
    seen |= 1u << i;
  }
  const bool u = flags.find('u') != std::string_view::npos;
  const bool v = flags.find('v') != std::string_view::npos;
  // u and v together are rejected, even though each is valid alone.
  if (u && v) {
    errors.push_back({flags_start, flags_start + static_cast<uint32_t>(flags.size()),
                      "Invalid regular expression flag"});
    return;
  }
  std::u32string cps;
  cps.reserve(pattern.size());
  size_t p = 0;
  while (p < pattern.size()) {
    char32_t c = support::decode_utf8(pattern, p);
    // U+1F600 becomes 0xF600, which splits into 0xD83D and 0xDE00.
    if (!u && !v && c >= 0x10000) {
      // Without the u or v flag the pattern is a sequence of UTF-16 code units.
      c -= 0x10000;
      cps.push_back(0xD800 + (c >> 10));
      cps.push_back(0xDC00 + (c & 0x3FF));
    } else {
      cps.push_back(c);
    }
  }
  try {
    RegexValidator(std::move(cps), u, v).run();
  } catch (const RegexError& e) {
    // The error reaches from the opening '/' (pattern_start - 1) to the end of the flags.
    errors.push_back({pattern_start - 1, flags_start + static_cast<uint32_t>(flags.size()),
                      std::string("Invalid regular expression: ") + e.message});
  }
}

}  // namespace velto::jssyntax
