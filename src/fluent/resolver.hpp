#pragma once
// Fluent message resolver: bundles of parsed resources for one language, custom functions,
// and formatting of patterns with arguments.
//
// Contract:
//   - A Bundle holds messages and terms (separate namespaces, as in the Fluent syntax: a
//     message `brand` and a term `-brand` coexist). add_resource keeps the first definition
//     of an id and reports each later one as an error; the resources stay alive with the
//     bundle, and entry pointers are stable for its lifetime.
//   - Only functions registered with add_function exist: there are no built-in functions.
//     Named arguments reach a function sorted by name.
//   - format_pattern never fails as a call: it returns the text and appends every problem to
//     `errors` (unknown message, term, attribute, function or variable; a message without a
//     value; a cycle; a function that returned the error value; too many placeables; nesting
//     too deep). Resolution succeeded only when no error was added. The failing expression
//     is written in braces ("{$name}", "{NAME()}", "{msg.attr}").
//   - At most kMaxPlaceables placeables are resolved per call (exponential reference fan-out
//     fails in bounded time and memory); recursion is bounded by kMaxResolveDepth.
//   - Isolation (U+2068/U+2069 around placeables of patterns with more than one element;
//     not around message or term references and string literals) is on by default.
//   - A number selector matches an identifier key through the bundle's CLDR cardinal plural
//     rules, with operands taken from the number as written ("1.0" has one visible fraction
//     digit and is "other" in English).
// A bundle is immutable once set up: format_pattern is const and safe from several threads.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fluent/ast.hpp"
#include "fluent/error.hpp"
#include "support/result.hpp"

namespace velto::fluent {

inline constexpr uint32_t kMaxPlaceables = 100;
// Levels of nested expressions, plus kReferenceWeight levels per message or term reference
// (at most 96 references deep). The costliest level measured (a placeable nested in a
// placeable, through references) takes about 95 bytes of stack, so the limit needs under
// 48 KiB: a 256 KiB thread keeps most of its stack for the caller. It stays below 500 so that
// a chain of plain references stops on its depth before the placeable count.
inline constexpr uint32_t kMaxResolveDepth = 480;
inline constexpr uint32_t kReferenceWeight = 4;

// A language identifier: language, optional script and region, variants. Written with "-"
// in canonical case ("en-Latn-US").
struct LanguageId {
  std::string language;
  std::string script;
  std::string region;
  std::vector<std::string> variants;
  std::string to_string() const;
};

// Parses "en", "en-US", "sr_Latn_RS", "und"; extensions are not part of a language id.
FluentResult<LanguageId> parse_language_id(std::string_view text);

// CLDR plural rules of one locale, from ICU.
class PluralRules {
 public:
  enum class Type : uint8_t { Cardinal, Ordinal };
  // Fails with ICU's description when the locale's rules cannot be loaded.
  static FluentResult<std::shared_ptr<const PluralRules>> create(std::string_view bcp47, Type type);
  // The category ("zero", "one", "two", "few", "many", "other") of a number written as
  // `text` (optional "-", digits, optional "." and digits), with the operands of the text as
  // written. Nothing when the text is not such a number or cannot be represented.
  std::optional<std::string> select(std::string_view text) const;

  struct Impl;
  explicit PluralRules(std::unique_ptr<Impl> impl);
  ~PluralRules();

 private:
  std::unique_ptr<Impl> impl_;
  std::optional<std::string> select_formatted(std::string_view text) const;
};

// A value during resolution.
struct FluentValue {
  enum class Kind : uint8_t { String, Number, None, Error };
  Kind kind = Kind::None;
  std::string text;     // String: the text. Number: the number as written ("1.50")
  double number = 0.0;  // Number: its value
  // String: the text is known to hold neither a bidi control nor a paragraph boundary (the
  // caller that set the value checked it), so a function that needs that need not look again.
  bool plain_line = false;

  static FluentValue string(std::string s) { return {Kind::String, std::move(s), 0.0}; }
  // A number from its text as written; the error value when the text is not a number.
  static FluentValue number_from_text(std::string_view text);
  static FluentValue number_from_double(double value);
  static FluentValue error() { return {Kind::Error, {}, 0.0}; }
  bool is_error() const { return kind == Kind::Error; }
};

// Shortest decimal text that reads back as the same double, without exponent and without a
// trailing ".0" (5 -> "5", 0.5 -> "0.5").
std::string shortest_number_text(double value);

// Arguments by name (sorted, unique names; a later set() replaces the value).
class FluentArgs {
 public:
  void set(std::string name, FluentValue value);
  // set() of a string value, built in place; cheapest for names given in order.
  void set_string(std::string_view name, std::string_view text);
  void reserve(size_t count) { entries_.reserve(count); }
  // The arguments become `count` string values, item(i) giving the name and text of value i
  // (names in increasing byte order, distinct), each marked `plain_line` as given; the
  // strings of the values before are reused.
  template <class Item>
  void assign_strings(size_t count, Item&& item, bool plain_line) {
    entries_.resize(count);
    for (size_t i = 0; i < count; ++i) {
      auto [name, text] = item(i);
      auto& [key, value] = entries_[i];
      key.assign(name);
      value.kind = FluentValue::Kind::String;
      value.text.assign(text);
      value.number = 0.0;
      value.plain_line = plain_line;
    }
  }
  void clear() { entries_.clear(); }
  const FluentValue* get(std::string_view name) const;
  const std::vector<std::pair<std::string, FluentValue>>& entries() const { return entries_; }

 private:
  std::vector<std::pair<std::string, FluentValue>> entries_;
};

using NamedValues = std::span<const std::pair<std::string, FluentValue>>;
using FluentFunction = std::function<FluentValue(std::span<const FluentValue> positional, NamedValues named)>;
// A function's text written straight into the result, for a call that a placeable writes:
// appends what the function's value would write and returns true, or appends nothing and
// returns false where the function returns the error value. A plain pointer, so that the
// usual placeable costs neither a value nor an indirect std::function call.
using FluentTextWriter = bool (*)(std::span<const FluentValue> positional, NamedValues named, std::string& out);

struct ResolverError {
  enum class Kind : uint8_t {
    UnknownMessage, UnknownTerm, UnknownAttribute, UnknownFunction, UnknownVariable,
    NoValue, Cyclic, FunctionFailed, TooManyPlaceables, TooDeep,
  };
  Kind kind;
  std::string text;  // e.g. "Unknown variable: $name"
};

class Bundle {
 public:
  explicit Bundle(LanguageId locale);
  ~Bundle();
  Bundle(Bundle&&) noexcept;
  Bundle& operator=(Bundle&&) noexcept;

  const LanguageId& locale() const { return locale_; }
  void set_use_isolating(bool on) { use_isolating_ = on; }
  bool use_isolating() const { return use_isolating_; }

  // Loads the cardinal plural rules of the bundle's locale (used by number selectors).
  // Without them, a number never matches a category key.
  FluentResult<support::Unit> load_plural_rules();
  void set_plural_rules(std::shared_ptr<const PluralRules> rules) { plural_rules_ = std::move(rules); }

  // Fails when the name is already registered.
  FluentResult<support::Unit> add_function(std::string name, FluentFunction fn);
  // The same, with the writer the function's placeables use (`fn` serves its other calls).
  FluentResult<support::Unit> add_function(std::string name, FluentFunction fn, FluentTextWriter writer);
  // Adds the resource's messages and terms; returns one text per id defined before
  // ("Attempt to override an existing message: foo"), whose later definition is ignored.
  std::vector<std::string> add_resource(std::shared_ptr<const Resource> resource);

  // The writer registered with a function, or null (no such function, or none given).
  FluentTextWriter text_writer(std::string_view name) const {
    const FunctionEntry* entry = find_function(name);
    return entry ? entry->writer : nullptr;
  }

  const Message* get_message(std::string_view id) const;
  const Term* get_term(std::string_view id) const;

  std::string format_pattern(const Pattern& pattern, const FluentArgs* args, std::vector<ResolverError>& errors) const;
  // The same text written into `out`, whose contents it replaces (a caller that keeps `out`
  // between calls keeps its storage).
  void format_pattern_into(const Pattern& pattern, const FluentArgs* args, std::vector<ResolverError>& errors,
                           std::string& out) const;

 private:
  friend class Scope;
  LanguageId locale_;
  bool use_isolating_ = true;
  std::shared_ptr<const PluralRules> plural_rules_;
  std::vector<std::shared_ptr<const Resource>> resources_;
  std::map<std::string, FluentFunction, std::less<>> functions_;
  // The same functions by name, for the lookup of every call (views of functions_' keys).
  struct FunctionEntry {
    const FluentFunction* fn;
    FluentTextWriter writer;  // or null
  };
  std::unordered_map<std::string_view, FunctionEntry> function_index_;
  // The same while there are few (a bundle's usual handful): one length test each beats
  // hashing the name.
  std::vector<std::pair<std::string_view, FunctionEntry>> few_functions_;
  static constexpr size_t kFewFunctions = 8;
  const FunctionEntry* find_function(std::string_view name) const;
  std::unordered_map<std::string_view, const Message*> messages_;
  std::unordered_map<std::string_view, const Term*> terms_;
};

}  // namespace velto::fluent
