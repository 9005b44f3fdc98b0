#pragma once
// Locale message bundles of a compiled catalog and the four custom message functions that
// compiled Fluent text calls: VELTO_TEXT (text arguments), SLOT (Slot markers), NUMBER
// (numbers through a named profile) and VELTO_PLURAL (plural and exact-value selection).
//
// Contract
// - The functions never raise and record nothing: bad input gives the Fluent error value,
//   which the resolver records as an error (so resolution fails, never shows placeholder
//   text). Each uses only its first positional argument.
// - Argument text: a string gives its text; a number its shortest round-trip text ("5",
//   "0.5"); any other value has none (error value).
// - build_locale_bundle registers, in order, VELTO_TEXT, SLOT, NUMBER (with a copy of the
//   registry and the locale, parsed once) and VELTO_PLURAL (with the locale's CLDR cardinal and
//   ordinal rules; "I18N_PLURAL_DATA" when they do not load). A name already registered is a
//   broken invariant (compiler::invariant_failure), impossible on a new bundle.

#include "fluent/resolver.hpp"
#include "i18n/format/diagnostic.hpp"
#include "i18n/format/locale.hpp"
#include "i18n/format/registry.hpp"

#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace velto::i18n::catalog {

using format::FormatRegistrySpec;
using format::I18nResult;
using format::LanguageTag;
using format::Unit;

using fluent::FluentValue;
using fluent::NamedValues;

// LF, CR, U+001C, U+001D, U+001E, U+0085 or U+2029 (U+2028, TAB, VT and FF are allowed).
bool has_paragraph_boundary(std::string_view text);
// Neither a bidi control nor a paragraph boundary, found in one pass: true for printable
// ASCII at once, else the answer of both checks.
bool is_plain_line_text(std::string_view text);
// At least 13 bytes, "__VELTO_SLOT_" first and "__" last ("__VELTO_SLOT__" passes).
bool is_slot_marker(std::string_view text);

// The functions whose placeable a catalog writes without the resolver, given the argument's
// text: None for any other function. Found by the writer the bundle registered for the name.
enum class PlainCall : uint8_t { None, Text, Slot };
PlainCall plain_call_of(const fluent::Bundle& bundle, std::string_view function);
// The placeable `{ F($x) }` of such a function, `text` being $x's string value, one that the
// catalog's checks passed (so without a bidi control or a paragraph boundary): the size of what
// it writes, or kFailingPlainCall where the function would fail. Where it does not fail, Text
// writes kFirstStrongIsolate, `text` and kPopDirectionalIsolate, and Slot writes `text`.
constexpr size_t kFailingPlainCall = static_cast<size_t>(-1);
constexpr std::string_view kFirstStrongIsolate = "\xE2\x81\xA8";     // U+2068
constexpr std::string_view kPopDirectionalIsolate = "\xE2\x81\xA9";  // U+2069
size_t plain_call_size(PlainCall call, std::string_view text);

FluentValue fluent_text_function(std::span<const FluentValue> positional, NamedValues named);
FluentValue fluent_slot_function(std::span<const FluentValue> positional, NamedValues named);

struct NumberFunctionState {
  FormatRegistrySpec registry;
  std::string locale;  // the bundle locale's BCP 47 text
  // `locale` as parse_format_locale reads it, when parsed ahead; otherwise each call parses it.
  std::optional<LanguageTag> parsed_locale;
};
FluentValue fluent_number_function(const NumberFunctionState& state, std::span<const FluentValue> positional,
                                   NamedValues named);

struct SelectorFunctionState {
  std::shared_ptr<const fluent::PluralRules> cardinal;
  std::shared_ptr<const fluent::PluralRules> ordinal;
};
FluentValue fluent_selector_function(const SelectorFunctionState& state, std::span<const FluentValue> positional,
                                     NamedValues named);

// `bundle` is new (isolation already off); `locale` the artifact locale as parsed.
I18nResult<Unit> build_locale_bundle(fluent::Bundle& bundle, const LanguageTag& locale,
                                     const FormatRegistrySpec& registry);

}  // namespace velto::i18n::catalog
