#pragma once
// What the rewriting walk (rewriting.cpp) and the direct printer (sandbox_printer.cpp) share:
// the scopes of names bound by comprehensions and lambdas, the names a binding may not take,
// and the text of format specifiers.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pysyntax/ast.hpp"
#include "pysyntax/tokens.hpp"

namespace velto::safe_eval::detail {

// Names bound in the enclosing comprehensions or lambdas. Scopes nest, so a name is counted
// once per scope that binds it and leaves when the last of them closes. A few names (the
// usual case) are kept in place and compared one by one; more go to a hash table, so that a
// comprehension with many targets stays linear.
class NameScope {
 public:
  bool contains(const std::string& name) const {
    if (spilled_) return counts_->count(name) != 0;
    for (size_t i = 0; i < few_size_; ++i) {
      if (*few_[i].name == name) return true;
    }
    return false;
  }
  // The strings must outlive their stay in the scope (ScopedNames keeps them).
  void add(const std::vector<std::string>& names) {
    for (const auto& n : names) {
      if (!spilled_ && !add_few(n)) spill();
      if (spilled_) ++(*counts_)[n];
    }
  }
  void remove(const std::vector<std::string>& names) {
    for (const auto& n : names) {
      if (spilled_) {
        auto it = counts_->find(n);
        if (it != counts_->end() && --it->second == 0) counts_->erase(it);
        if (counts_->empty()) spilled_ = false;
        continue;
      }
      for (size_t i = 0; i < few_size_; ++i) {
        if (*few_[i].name != n) continue;
        if (--few_[i].count == 0) few_[i] = few_[--few_size_];
        break;
      }
    }
  }

 private:
  struct Few {
    const std::string* name;
    uint32_t count;
  };
  static constexpr size_t kFew = 8;

  // Counts `n` among the few; false when they are full.
  bool add_few(const std::string& n) {
    for (size_t i = 0; i < few_size_; ++i) {
      if (*few_[i].name == n) {
        ++few_[i].count;
        return true;
      }
    }
    if (few_size_ == kFew) return false;
    few_[few_size_++] = Few{&n, 1};
    return true;
  }
  void spill() {
    if (!counts_) counts_ = std::make_unique<std::unordered_map<std::string, uint32_t>>();
    for (size_t i = 0; i < few_size_; ++i) (*counts_)[*few_[i].name] += few_[i].count;
    few_size_ = 0;
    spilled_ = true;
  }

  std::array<Few, kFew> few_;  // the first few_size_ in use
  size_t few_size_ = 0;
  bool spilled_ = false;
  // Made at the first spill: most walks never need it.
  std::unique_ptr<std::unordered_map<std::string, uint32_t>> counts_;
};

// Adds names to a scope for the lifetime of the object.
class ScopedNames {
 public:
  ScopedNames(NameScope& scope, const std::vector<std::string>& names)
      : scope_(scope), names_(names) {
    scope_.add(names_);
  }
  ~ScopedNames() { scope_.remove(names_); }
  ScopedNames(const ScopedNames&) = delete;
  ScopedNames& operator=(const ScopedNames&) = delete;

 private:
  NameScope& scope_;
  const std::vector<std::string>& names_;
};

// Appends literal text to a text that goes through `str.format` at run time: its braces
// are doubled, so that they stay text and never read as a field (`{.attr}` would reach
// the attribute without the sandbox).
inline void append_format_text(std::string& out, std::string_view literal) {
  for (char ch : literal) {
    out.push_back(ch);
    if (ch == '{' || ch == '}') out.push_back(ch);
  }
}

inline bool has_nested_fields(const pysyntax::InterpolatedElement& field) {
  return std::any_of(field.format_spec.begin(), field.format_spec.end(),
                     [](const pysyntax::InterpolatedElement& x) { return !x.is_literal(); });
}

// Text of a format specifier with "{}" for each nested field. A specifier with nested fields
// goes through `str.format`, so then its literal braces are doubled; literal text only is
// passed as data, as written.
inline std::string spec_template(const pysyntax::InterpolatedElement& field) {
  const bool nested_fields = has_nested_fields(field);
  std::string text;
  for (const pysyntax::InterpolatedElement& el : field.format_spec) {
    if (!el.is_literal()) {
      text += "{}";
    } else if (nested_fields) {
      append_format_text(text, el.literal);
    } else {
      text += el.literal;
    }
  }
  return text;
}

// The checks of Python's compiler that its parser leaves to it: a call that repeats a keyword
// argument, a lambda that repeats a parameter and a starred expression as an f-string or
// t-string field do not compile, so the rewriting refuses them with the compiler's words.

// A name that `names` holds twice, or nullptr. With `later_copy`, the first name that occurs
// again later (how Python checks keyword arguments); otherwise the name whose second
// occurrence comes first (how it checks parameters). Long lists go through a hash table.
inline const std::string_view* repeated_name(const std::vector<std::string_view>& names,
                                             bool later_copy) {
  constexpr size_t kPairwise = 8;
  if (names.size() <= kPairwise) {
    // Pairs (a, b), a < b, in the order that finds the wanted name first.
    const size_t n = names.size();
    for (size_t outer = 0; outer < n; ++outer) {
      for (size_t inner = 0; inner < n; ++inner) {
        const size_t a = later_copy ? outer : inner, b = later_copy ? inner : outer;
        if (a < b && names[a] == names[b]) return later_copy ? &names[a] : &names[b];
      }
    }
    return nullptr;
  }
  std::unordered_map<std::string_view, uint32_t> counts;
  counts.reserve(names.size());
  for (const std::string_view& n : names) {
    if (++counts[n] == 2 && !later_copy) return &n;
  }
  if (!later_copy) return nullptr;
  for (const std::string_view& n : names) {
    if (counts[n] > 1) return &n;
  }
  return nullptr;
}

// "keyword argument repeated: {}" names this one.
inline const std::string_view* repeated_keyword(const pysyntax::Arguments& arguments,
                                                std::vector<std::string_view>& scratch) {
  scratch.clear();
  for (const pysyntax::Keyword& k : arguments.keywords) {
    if (k.arg) scratch.push_back(k.arg->id);
  }
  return scratch.size() < 2 ? nullptr : repeated_name(scratch, true);
}

// "duplicate argument '{}' in function definition" names this one; the parameters in the
// order Python's compiler takes them (the keyword-only ones before `*args`).
inline const std::string_view* repeated_parameter(const pysyntax::Parameters& ps,
                                                  std::vector<std::string_view>& scratch) {
  scratch.clear();
  for (const auto* group : {&ps.posonly, &ps.args, &ps.kwonly}) {
    for (const pysyntax::Parameter& p : *group) scratch.push_back(p.name.id);
  }
  if (ps.vararg) scratch.push_back(ps.vararg->name.id);
  if (ps.kwarg) scratch.push_back(ps.kwarg->name.id);
  return scratch.size() < 2 ? nullptr : repeated_name(scratch, false);
}

constexpr std::string_view kStarredField = "SyntaxError: can't use starred expression here";

// A replacement field in the format of a field that stands in a format itself: Python 3.11
// refuses it, and the rewriting would drop it (a nested field's format is passed as its text).
inline bool has_fields_two_formats_down(const pysyntax::InterpolatedElement& field) {
  return std::any_of(field.format_spec.begin(), field.format_spec.end(),
                     [](const pysyntax::InterpolatedElement& x) {
                       return !x.is_literal() && has_nested_fields(x);
                     });
}

inline std::string nested_too_deeply(bool tstring) {
  return std::string("SyntaxError: ") + (tstring ? "t" : "f") +
         "-string: expressions nested too deeply";
}

// The text Python puts before the value of a self-documenting field `{ x = }` (" x = "): the
// field's text as written up to its conversion or format spec, line ends read as "\n" as
// Python's tokenizer reads them.
inline std::string debug_text(const pysyntax::Tree& tree, const pysyntax::DebugText& d) {
  std::string text;
  for (const pysyntax::TextRange r : {d.leading, d.expression, d.trailing}) {
    const std::string_view part = tree.text(r);
    for (size_t i = 0; i < part.size(); ++i) {
      if (part[i] != '\r') {
        text.push_back(part[i]);
        continue;
      }
      text.push_back('\n');
      if (i + 1 < part.size() && part[i + 1] == '\n') ++i;
    }
  }
  return text;
}

// The conversion Python applies to a field: a self-documenting one with neither a conversion
// nor a format spec shows its value's repr.
inline char field_conversion(const pysyntax::InterpolatedElement& field) {
  if (field.conversion == 0 && field.debug_text && !field.has_format_spec) return 'r';
  return field.conversion;
}

// The refusal of a self-documenting field whose text the rewriting cannot render as Python
// does, if any. In a format spec, the nested field's value is passed without a conversion, so
// its repr would be lost. A backslash or a "#" in the text: CPython releases disagree on the
// text (3.12.1 and 3.13.0 decode its escapes and cut it at any "#", later ones keep the
// escapes as written and drop only comments; 3.10 and 3.11 refuse both).
inline std::optional<std::string> debug_field_violation(const pysyntax::Tree& tree,
                                                        const pysyntax::InterpolatedElement& field,
                                                        bool tstring, bool in_spec) {
  if (!field.debug_text) return std::nullopt;
  const std::string head = std::string("SyntaxError: ") + (tstring ? "t" : "f") +
                           "-string: a self-documenting '=' is not supported ";
  if (in_spec) return head + "in a format spec";
  if (debug_text(tree, *field.debug_text).find_first_of("\\#") != std::string::npos) {
    return head + "with a backslash or '#' in the field's text";
  }
  return std::nullopt;
}

// Whether debug_field_violation refuses `field` or a field of its format spec.
inline bool refuses_debug_field(const pysyntax::Tree& tree,
                                const pysyntax::InterpolatedElement& field, bool tstring) {
  return debug_field_violation(tree, field, tstring, false) ||
         std::any_of(field.format_spec.begin(), field.format_spec.end(),
                     [](const pysyntax::InterpolatedElement& x) { return x.debug_text.has_value(); });
}

// A field `{*a}`: Python refuses it, and the rewriting would splice the star into the
// helper's arguments (`{*a, b}` is a tuple, not a starred expression).
inline bool is_starred_field(const pysyntax::InterpolatedElement& field) {
  return field.expression && field.expression->kind() == pysyntax::ExprKind::Starred;
}

// A comprehension target unpacks into at most one starred name per tuple, as Python's
// compiler allows; these are its words for the others.
constexpr std::string_view kBareStarredTarget =
    "SyntaxError: starred assignment target must be in a list or tuple";

// The refusal of a tuple target's starred elements, if any, in the order Python's compiler
// checks them: a first star after 256 other elements, then a second star.
inline std::optional<std::string> starred_targets_violation(const pysyntax::TupleExpr& t) {
  constexpr size_t kMostBeforeStar = 256;
  bool seen = false;
  for (size_t i = 0; i < t.elts.size(); ++i) {
    if (t.elts[i]->kind() != pysyntax::ExprKind::Starred) continue;
    if (seen) return std::string("SyntaxError: multiple starred expressions in assignment");
    if (i >= kMostBeforeStar) {
      return std::string("SyntaxError: too many expressions in star-unpacking assignment");
    }
    seen = true;
  }
  return std::nullopt;
}

// The name a starred target binds (`*rest`), or nullptr for a star over anything else.
inline const pysyntax::NameExpr* starred_name(const pysyntax::Expr& target) {
  const auto* star = target.as<pysyntax::StarredExpr>();
  return star ? star->value->as<pysyntax::NameExpr>() : nullptr;
}

// Every name the rewritten text refers to: the sandbox functions and the two values bound
// beside them. A lambda parameter or comprehension target of such a name would capture the
// rewritten calls inside its scope.
constexpr std::array<std::string_view, 11> kReservedNames = {
    "context", "source", "variable", "call", "attribute", "subscript",
    "slice", "assign", "format", "template", "interpolation"};

// Python refuses to compile any binding of this built-in constant.
constexpr std::string_view kConstantName = "__debug__";
constexpr std::string_view kConstantBound = "Validation Error: Built-in constant cannot be bound: '";

inline bool is_reserved(const std::string& id) {
  return std::find(kReservedNames.begin(), kReservedNames.end(), id) != kReservedNames.end();
}

// The first character of an identifier that CPython 3.10, the oldest Python the rewritten
// text must compile on, reads in no identifier: one that Unicode 13.0, its version, had not
// assigned. 0 when there is none. A name that is read becomes a string in the rewritten text;
// binders and keyword-argument names stay identifiers.
char32_t newer_than_oldest_python(std::string_view id);
// CPython 3.10's words for such a character.
std::string unreadable_identifier_message(char32_t c);

// The refusal of a name that stays one in the rewritten text (NFKC, as printed there) which
// the oldest Python cannot read, if any. It names the first such character as `written`
// holds it (what Python reports of the text it reads), when `written` holds one.
inline std::optional<std::string> unreadable_name(const std::string& id, std::string_view written) {
  const char32_t c = newer_than_oldest_python(id);
  if (!c) return std::nullopt;
  const char32_t as_written = newer_than_oldest_python(written);
  return unreadable_identifier_message(as_written ? as_written : c);
}

// Why a name (NFKC already; `written` as the text spells it) may not be bound in the
// rewritten text, or nullopt: a sandbox name would capture the rewritten calls, the constant
// never binds, a keyword spelled with other characters (`ｉf`) would print as the keyword,
// and the oldest Python may not read it.
inline std::optional<std::string> binder_violation(const std::string& id,
                                                   std::string_view written = {}) {
  if (is_reserved(id)) return "Validation Error: Reserved name cannot be bound: '" + id + "'";
  if (id == kConstantName) return std::string(kConstantBound) + id + "'";
  if (pysyntax::is_keyword(pysyntax::keyword_kind(id))) {
    return "Validation Error: Keyword cannot be used as a name: '" + id + "'";
  }
  return unreadable_name(id, written);
}

// The checks of Python's compiler on what the parser accepts, beside those above.

constexpr std::string_view kNamedInIterable =
    "SyntaxError: assignment expression cannot be used in a comprehension iterable expression";

// CPython 3.10 compiles an expression nested at most 2,997 levels deep, less 3 for each
// Python frame on the stack when it compiles (3.11 allows 3,000 less as much; 3.12 and 3.13
// count no frames and allow more). An application evaluates the rewritten text some way down
// its stack, so 165 frames are left to it. A chain `a + b + ...` nests one level per operator.
constexpr uint32_t kOldestCompilerDepth = 2997;
constexpr uint32_t kCallerFrames = 165;
constexpr uint32_t kMaxOutputDepth = kOldestCompilerDepth - 3 * kCallerFrames;
constexpr std::string_view kTooDeepToCompile =
    "SyntaxError: maximum recursion depth exceeded during compilation";

// Python converts a decimal integer literal to an int when it compiles it, and refuses one
// with more digits than its conversion limit.
constexpr size_t kMaxIntDigits = 4300;

// The digits of a decimal integer literal past the limit, or 0. Zero written with many
// digits converts without the limit (it is the only decimal literal with leading zeros).
inline size_t excess_int_digits(const pysyntax::Expr& e) {
  const auto* n = e.as<pysyntax::NumberLiteralExpr>();
  if (!n || n->kind != pysyntax::NumberKind::Int || n->text.size() <= kMaxIntDigits) return 0;
  const std::string& t = n->text;
  const char base = t.size() > 1 ? static_cast<char>(t[1] | 0x20) : '\0';
  if (base == 'x' || base == 'o' || base == 'b') return 0;
  size_t digits = 0;
  bool nonzero = false;
  for (char c : t) {
    if (c >= '0' && c <= '9') {
      ++digits;
      nonzero = nonzero || c != '0';
    }
  }
  return nonzero && digits > kMaxIntDigits ? digits : 0;
}

inline std::string long_int_message(size_t digits) {
  return "SyntaxError: Exceeds the limit (" + std::to_string(kMaxIntDigits) +
         " digits) for integer string conversion: value has " + std::to_string(digits) +
         " digits; use sys.set_int_max_str_digits() to increase the limit - Consider "
         "hexadecimal for huge integer literals to avoid decimal conversion limits.";
}

}  // namespace velto::safe_eval::detail
