/*
 * Implements the Fluent functions that a locale bundle gets. VELTO_TEXT wraps one plain-line text
 * in directional isolates, SLOT passes a slot marker through, NUMBER formats a value by a named
 * profile, and VELTO_PLURAL picks an exact-match result or a plural category. The text and slot
 * functions exist in two forms: functions that return a value, and writers that append in place.
 * Both forms share one check, and plain_call_of recognises the writers by address so callers can
 * size output ahead with plain_call_size. build_locale_bundle registers all four, giving NUMBER
 * and VELTO_PLURAL their per-locale state through shared pointers captured in the lambdas.
 */
#include "i18n/catalog/bundle.hpp"

#include "i18n/compiler/source.hpp"
#include "i18n/format/numbers.hpp"
#include "i18n/format/profiles.hpp"
#include "i18n/format/text_checks.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <string>

namespace velto::i18n::catalog {

using format::canonical_decimal_text;
using format::clone_format_registry;
using format::contains_bidi_control;
using format::format_number_value;
using format::parse_format_locale;
using format::plain_diagnostic;

namespace {

constexpr std::string_view kFsi = kFirstStrongIsolate;
constexpr std::string_view kPdi = kPopDirectionalIsolate;
constexpr std::string_view kSlotPrefix = "__VELTO_SLOT_";

// Only strings and numbers have argument text. A number becomes its shortest text form, and any
// other kind yields nothing.
std::optional<std::string> argument_text(const FluentValue& value) {
  switch (value.kind) {
    case FluentValue::Kind::String:
      return value.text;
    case FluentValue::Kind::Number:
      return fluent::shortest_number_text(value.number);
    default:
      return std::nullopt;
  }
}

// argument_text without a copy for a string value: its text is read in place, another
// value's text is kept in `storage`. Nothing for a missing value.
std::optional<std::string_view> text_of(const FluentValue* value, std::string& storage) {
  if (!value) return std::nullopt;
  if (value->kind == FluentValue::Kind::String) return std::string_view(value->text);
  std::optional<std::string> text = argument_text(*value);
  if (!text) return std::nullopt;
  storage = std::move(*text);
  return std::string_view(storage);
}

// Only the first positional argument is read; any further ones are ignored.
const FluentValue* first_value(std::span<const FluentValue> positional) {
  return positional.empty() ? nullptr : &positional[0];
}

// A linear scan in argument order, so when a name is repeated the first occurrence is used.
const FluentValue* named_value(NamedValues named, std::string_view name) {
  for (const auto& [key, value] : named)
    if (key == name) return &value;
  return nullptr;
}

// Builds the string at its final size and copies into it. The copy of text is skipped when text is
// empty, because an empty view's data pointer may be null.
FluentValue isolated(std::string_view text) {
  FluentValue out = FluentValue::string(std::string(text.size() + kFsi.size() + kPdi.size(), '\0'));
  char* at = out.text.data();
  std::memcpy(at, kFsi.data(), kFsi.size());
  if (!text.empty()) std::memcpy(at + kFsi.size(), text.data(), text.size());
  std::memcpy(at + kFsi.size() + text.size(), kPdi.data(), kPdi.size());
  return out;
}

void register_function(fluent::Bundle& bundle, const char* name, fluent::FluentFunction fn,
                       fluent::FluentTextWriter writer = nullptr) {
  // A failed registration is treated as a broken invariant rather than returned as a diagnostic.
  if (!bundle.add_function(name, std::move(fn), writer).ok())
    compiler::invariant_failure(std::string(name) + " registration failed");
}

}  // namespace

namespace {

// The bytes that start a paragraph boundary; every other byte is passed over at once.
constexpr auto kBoundaryStart = [] {
  std::array<bool, 256> start{};
  for (unsigned char c : {'\n', '\r', '\x1C', '\x1D', '\x1E', '\xC2', '\xE2'}) start[c] = true;
  return start;
}();

}  // namespace

// Bytes not marked in the table cost one lookup. A marked lead byte 0xC2 or 0xE2 counts only when
// followed by the exact continuation bytes tested below, and the length checks stop a lead byte at
// the end of the text from reading past it.
bool has_paragraph_boundary(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!kBoundaryStart[c]) continue;
    if (c == '\n' || c == '\r' || c == 0x1C || c == 0x1D || c == 0x1E) return true;
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) return true;
    if (c == 0xE2 && text.substr(i, 3) == "\xE2\x80\xA9") return true;
  }
  return false;
}

bool is_plain_line_text(std::string_view text) {
  bool printable = true;
  // Fast path: c - 0x20, taken as an unsigned byte, is below 0x60 only for bytes 0x20 to 0x7F, so
  // a text made of those bytes skips the bidi and boundary scans. For example, 'A' (0x41) gives
  // 0x21, while '\n' (0x0A) wraps to 0xEA and sends the text to the full checks.
  for (char c : text) printable &= static_cast<unsigned char>(static_cast<unsigned char>(c) - 0x20) < 0x60;
  return printable || (!contains_bidi_control(text) && !has_paragraph_boundary(text));
}

bool is_slot_marker(std::string_view text) {
  // The prefix and the closing underscores may overlap: __VELTO_SLOT__ is a marker, while
  // __VELTO_SLOT_ alone is not.
  return text.size() >= kSlotPrefix.size() && text.starts_with(kSlotPrefix) && text.ends_with("__");
}

namespace {

// The text VELTO_TEXT isolates, or nothing where it fails; `storage` keeps a number's text.
std::optional<std::string_view> checked_text(std::span<const FluentValue> positional, NamedValues named,
                                             std::string& storage) {
  // VELTO_TEXT accepts no named arguments.
  if (!named.empty()) return std::nullopt;
  const FluentValue* value = first_value(positional);
  std::optional<std::string_view> text = text_of(value, storage);
  // text is set only when value is non-null, so the dereference holds. A value already flagged
  // plain_line skips the scan.
  if (!text || (!value->plain_line && !is_plain_line_text(*text))) return std::nullopt;
  return text;
}

// fluent_text_function's text appended in place.
bool write_text_function(std::span<const FluentValue> positional, NamedValues named, std::string& out) {
  std::string storage;
  std::optional<std::string_view> text = checked_text(positional, named, storage);
  if (!text) return false;
  out.append(kFsi).append(*text).append(kPdi);
  return true;
}

// The marker SLOT passes through, or nothing where it fails.
std::optional<std::string_view> slot_marker(std::span<const FluentValue> positional, NamedValues named,
                                            std::string& storage) {
  // Like checked_text, this takes no named arguments and one positional string or number, but its
  // only test is the marker form.
  if (!named.empty()) return std::nullopt;
  std::optional<std::string_view> text = text_of(first_value(positional), storage);
  if (!text || !is_slot_marker(*text)) return std::nullopt;
  return text;
}

bool write_slot_function(std::span<const FluentValue> positional, NamedValues named, std::string& out) {
  std::string storage;
  std::optional<std::string_view> text = slot_marker(positional, named, storage);
  if (!text) return false;
  out.append(*text);
  return true;
}

}  // namespace

PlainCall plain_call_of(const fluent::Bundle& bundle, std::string_view function) {
  fluent::FluentTextWriter writer = bundle.text_writer(function);
  // Writers are compared by function address, so only the two writers that build_locale_bundle
  // registers are recognised.
  if (writer == &write_text_function) return PlainCall::Text;
  if (writer == &write_slot_function) return PlainCall::Slot;
  return PlainCall::None;
}

size_t plain_call_size(PlainCall call, std::string_view text) {
  switch (call) {
    case PlainCall::Text:  // checked_text's test is the catalog's own
      return kFsi.size() + text.size() + kPdi.size();
    case PlainCall::Slot:
      // A slot writes its marker unchanged, so its size is the text size. A non-marker gets
      // kFailingPlainCall, as does PlainCall::None.
      return is_slot_marker(text) ? text.size() : kFailingPlainCall;
    case PlainCall::None:
      break;
  }
  return kFailingPlainCall;
}

FluentValue fluent_text_function(std::span<const FluentValue> positional, NamedValues named) {
  std::string storage;
  std::optional<std::string_view> text = checked_text(positional, named, storage);
  return text ? isolated(*text) : FluentValue::error();
}

FluentValue fluent_slot_function(std::span<const FluentValue> positional, NamedValues named) {
  std::string storage;
  std::optional<std::string_view> text = slot_marker(positional, named, storage);
  return text ? FluentValue::string(std::string(*text)) : FluentValue::error();
}

FluentValue fluent_number_function(const NumberFunctionState& state, std::span<const FluentValue> positional,
                                   NamedValues named) {
  std::string value_storage, profile_storage;
  std::optional<std::string_view> value = text_of(first_value(positional), value_storage);
  // NUMBER needs exactly one named argument, profile. The value may be a string or a number; a
  // number is turned into its shortest text first.
  if (!value || named.size() != 1 || named[0].first != "profile") return FluentValue::error();
  std::optional<std::string_view> profile = text_of(&named[0].second, profile_storage);
  if (!profile) return FluentValue::error();
  // The locale parsed once in build_locale_bundle is used when it parsed. Otherwise the raw locale
  // text goes to the text overload on every call.
  auto formatted = state.parsed_locale ? format_number_value(state.registry.number, *state.parsed_locale, *profile, *value)
                                       : format_number_value(state.registry.number, state.locale, *profile, *value);
  if (!formatted) return FluentValue::error();
  return isolated(*formatted);
}

FluentValue fluent_selector_function(const SelectorFunctionState& state, std::span<const FluentValue> positional,
                                     NamedValues named) {
  // Any named argument other than mode or exact fails the call before the number is read.
  for (const auto& [key, value] : named)
    if (key != "mode" && key != "exact") return FluentValue::error();
  std::string number_storage, exact_storage, mode_storage;
  std::optional<std::string_view> number = text_of(first_value(positional), number_storage);
  if (!number) return FluentValue::error();
  std::optional<std::string_view> exact = text_of(named_value(named, "exact"), exact_storage);
  std::optional<std::string_view> mode = text_of(named_value(named, "mode"), mode_storage);
  std::optional<std::string> canonical = canonical_decimal_text(*number);
  if (!canonical) return FluentValue::error();
  if (exact) {
    // exact is a comma-separated list of value:result pieces, compared after canonicalising both
    // sides. Example: number 1 with exact "0:zero,1:one" passes over 0:zero and returns one. A
    // piece with no colon fails the call when it is reached, and a value that does not
    // canonicalise simply does not match.
    std::string_view rest = *exact;
    while (true) {
      size_t comma = rest.find(',');
      std::string_view piece = rest.substr(0, comma);
      size_t colon = piece.find(':');
      if (colon == std::string_view::npos) return FluentValue::error();
      std::optional<std::string> value = canonical_decimal_text(piece.substr(0, colon));
      if (value && *value == *canonical) return FluentValue::string(std::string(piece.substr(colon + 1)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  const fluent::PluralRules* rules = nullptr;
  // No mode means cardinal. Any mode other than cardinal or ordinal leaves rules null and fails
  // the call.
  if (!mode || *mode == "cardinal") {
    rules = state.cardinal.get();
  } else if (*mode == "ordinal") {
    rules = state.ordinal.get();
  }
  if (!rules) return FluentValue::error();
  // The plural rules get the number text as passed, not its canonical form.
  std::optional<std::string> category = rules->select(*number);
  if (!category) return FluentValue::error();
  return FluentValue::string(std::move(*category));
}

I18nResult<Unit> build_locale_bundle(fluent::Bundle& bundle, const LanguageTag& locale,
                                     const FormatRegistrySpec& registry) {
  register_function(bundle, "VELTO_TEXT", fluent_text_function, write_text_function);
  register_function(bundle, "SLOT", fluent_slot_function, write_slot_function);
  // The same locale text feeds number formatting and the creation of both plural rule sets.
  std::string text = locale.to_string();
  // A locale that does not parse keeps failing per call, as without the parse ahead.
  auto parsed = parse_format_locale(text);
  auto number = std::make_shared<const NumberFunctionState>(NumberFunctionState{
      clone_format_registry(registry), text, parsed ? std::optional<LanguageTag>(std::move(*parsed)) : std::nullopt});
  register_function(bundle, "NUMBER", [number](std::span<const FluentValue> positional, NamedValues named) {
    return fluent_number_function(*number, positional, named);
  });
  // Filled in while non-const, then handed to the lambda as a shared_ptr to const, so every copy
  // of the registered function shares one read-only state.
  auto selector = std::make_shared<SelectorFunctionState>();
  for (auto [type, word, slot] : {std::tuple{fluent::PluralRules::Type::Cardinal, "cardinal", &selector->cardinal},
                                  std::tuple{fluent::PluralRules::Type::Ordinal, "ordinal", &selector->ordinal}}) {
    auto rules = fluent::PluralRules::create(text, type);
    // A locale whose plural rules cannot be created fails the bundle with I18N_PLURAL_DATA, naming
    // which of the two rule sets failed.
    if (!rules)
      return support::make_err(plain_diagnostic(
          "I18N_PLURAL_DATA", std::string("could not load ") + word + " plural rules for " + text + ": " + rules.error().message));
    *slot = std::move(rules.value());
  }
  register_function(bundle, "VELTO_PLURAL",
                    [selector = std::shared_ptr<const SelectorFunctionState>(std::move(selector))](
                        std::span<const FluentValue> positional, NamedValues named) {
                      return fluent_selector_function(*selector, positional, named);
                    });
  return Unit{};
}

}  // namespace velto::i18n::catalog
