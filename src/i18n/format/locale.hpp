#pragma once
// Locale identifiers: a strict BCP 47 (Unicode locale identifier) parser of our own, CLDR
// canonicalisation with aliases, the writing direction, and the canonical-form check of
// catalog locales.
//
// Contract
// - Strict parse: "-" is the only separator ("en_US" is refused); letter case is normalised
//   (language lower, script title, region upper, the rest lower), so "EN-us" parses. A
//   language is 2-3 or 5-8 letters ("und" for undetermined); "", "root", "x-private" and
//   "i-klingon" are refused although ICU would take them. Failures carry one of four reason
//   texts: "The given language subtag is invalid", "Invalid subtag", "Invalid extension",
//   "Duplicated extension".
// - Canonicalisation applies the CLDR alias rules (UTS #35 Annex C) through ICU
//   (icu::Locale::canonicalize): "iw" -> "he", "art-lojban" -> "jbo", "und-aaland" ->
//   "und-AX". The alias data, and so the canonical form of rare locales, is that of the ICU
//   the module is built against: catalogs and artifacts are tied to those canonical forms.
// - Direction: the explicit script, else the likely script (language-region, language,
//   then region alone; a bare "und" has none), looked up in fixed sorted script lists.
//   Scripts in neither list give no direction.
// - Nothing here raises; errors are format::Error (kind Locale) whose messages the Python
//   functions raise as ValueError.

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/error.hpp"
#include "support/result.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::format {

struct LanguageTag {
  std::string language;                 // lower case; "und" when undetermined
  std::string script;                   // title case, or empty
  std::string region;                   // upper case (or 3 digits), or empty
  std::vector<std::string> variants;    // lower case, sorted, no repeats
  std::vector<std::string> extensions;  // the subtags from the first singleton on, lower case

  std::string to_string() const;
  bool operator==(const LanguageTag&) const = default;
};

// The strict parse, without canonicalisation (the formatting operations use this form).
// The error's message is one of the four reason texts.
FormatResult<LanguageTag> parse_locale_strict(std::string_view text);

// Strict parse, then CLDR canonicalisation. The error is a reason text.
FormatResult<LanguageTag> canonicalize_locale_identifier(std::string_view value);

// The two Python functions' cores. Errors are the ValueError messages
// "invalid Unicode locale identifier {quoted value}: {reason}".
FormatResult<std::string> canonicalize_locale(std::string_view value);
// "ltr", "rtl", or nothing.
FormatResult<std::optional<std::string_view>> locale_direction(std::string_view value);

// For a canonical locale's script: "ltr", "rtl" or nothing.
std::optional<std::string_view> script_direction(std::string_view script);

// Passes when `locale` parses and is its own canonical form. Failures, without location:
// "I18N_LOCALE_INVALID" "{context} contains invalid locale {quoted}: {reason}";
// "I18N_LOCALE_NONCANONICAL" "{context} must use canonical locale {quoted}, got {quoted}".
I18nResult<Unit> validate_catalog_locale(std::string_view locale, std::string_view context);

}  // namespace velto::i18n::format
