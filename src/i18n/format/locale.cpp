// Locale identifiers: the strict parser, canonicalisation through ICU, writing direction.

#include "i18n/format/locale.hpp"
#include "i18n/format/locale_icu.hpp"

#include "support/quoted.hpp"

#include <unicode/locid.h>
#include <unicode/ures.h>

#include <algorithm>
#include <array>
#include <cstring>

namespace velto::i18n::format {

namespace {

// The reason texts carried by locale_error. canonicalize_locale and locale_direction wrap them in
// the invalid-identifier message.
constexpr const char kInvalidLanguage[] = "The given language subtag is invalid";
constexpr const char kInvalidSubtag[] = "Invalid subtag";
constexpr const char kInvalidExtension[] = "Invalid extension";
constexpr const char kDuplicatedExtension[] = "Duplicated extension";

using Subtags = std::vector<std::string_view>;
using ParseResult = FormatResult<LanguageTag>;

// ASCII-only tests that do not depend on the C locale, so any non-ASCII byte fails every subtag
// test.
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_alnum(char c) { return is_alpha(c) || is_digit(c); }

template <class Pred>
bool all_of(std::string_view s, Pred pred) {
  return std::all_of(s.begin(), s.end(), pred);
}

// A language subtag is 2-3 or 5-8 letters. Four letters is a script shape, so "abcd" as the first
// subtag fails.
bool is_language(std::string_view s) {
  return ((s.size() >= 2 && s.size() <= 3) || (s.size() >= 5 && s.size() <= 8)) && all_of(s, is_alpha);
}
bool is_script(std::string_view s) { return s.size() == 4 && all_of(s, is_alpha); }
bool is_region(std::string_view s) {
  return (s.size() == 2 && all_of(s, is_alpha)) || (s.size() == 3 && all_of(s, is_digit));
}
// A variant is 5-8 alphanumerics, or 4 when the first is a digit ("1996").
bool is_variant(std::string_view s) {
  return ((s.size() >= 5 && s.size() <= 8) || (s.size() == 4 && is_digit(s[0]))) && all_of(s, is_alnum);
}
bool is_alnum_run(std::string_view s, size_t min, size_t max) {
  return s.size() >= min && s.size() <= max && all_of(s, is_alnum);
}
// A Unicode key is an alphanumeric then a letter ("ca", "nu"); a transform key is a letter then a
// digit ("m0").
bool is_unicode_key(std::string_view s) { return s.size() == 2 && is_alnum(s[0]) && is_alpha(s[1]); }
bool is_transform_key(std::string_view s) { return s.size() == 2 && is_alpha(s[0]) && is_digit(s[1]); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

std::string title(std::string_view s) {
  std::string out = lower(s);
  // Title case for scripts: "LATN" becomes "Latn".
  if (!out.empty()) out[0] = upper(out.substr(0, 1))[0];
  return out;
}

// Empty text gives one empty subtag, and doubled, leading or trailing dashes give empty ones. Each
// later fails, because no subtag test accepts size 0.
Subtags split(std::string_view text) {
  Subtags out;
  size_t start = 0;
  for (;;) {
    size_t dash = text.find('-', start);
    out.push_back(text.substr(start, dash == std::string_view::npos ? dash : dash - start));
    if (dash == std::string_view::npos) return out;
    start = dash + 1;
  }
}

// Adds a variant in sorted position; false when it is there already.
bool add_variant(std::vector<std::string>& variants, std::string_view subtag) {
  // Variants are lower-cased and kept sorted, so "de-1996-fonipa" and "de-fonipa-1996" give the
  // same tag.
  std::string v = lower(subtag);
  auto at = std::lower_bound(variants.begin(), variants.end(), v);
  if (at != variants.end() && *at == v) return false;
  variants.insert(at, std::move(v));
  return true;
}

// The language identifier at subtags[i]: script, region and variants in that order. In a
// transform extension's tlang (`partial`) an unknown subtag ends it instead of failing.
const char* parse_language_id(const Subtags& subtags, size_t& i, LanguageTag& tag, bool partial) {
  // On return, i points at the first subtag not taken, which for a full tag is the first singleton
  // or the end.
  if (i >= subtags.size() || !is_language(subtags[i])) return kInvalidLanguage;
  tag.language = lower(subtags[i++]);
  enum { Script, Region, Variant } position = Script;
  for (; i < subtags.size(); ++i) {
    std::string_view s = subtags[i];
    // A one-character subtag is a singleton and ends the language id.
    if (s.size() == 1) break;
    // position only moves forward. A script after a region, or a region after a variant, is not
    // read as such and fails unless it also fits a variant: "en-US-Latn" fails.
    if (position == Script && is_script(s)) {
      tag.script = title(s);
      position = Region;
    } else if (position != Variant && is_region(s)) {
      tag.region = upper(s);
      position = Variant;
    } else if (is_variant(s)) {
      // A repeated variant ("fonipa-FONIPA") is refused, since by the second occurrence position
      // is already Variant.
      if (!add_variant(tag.variants, s) && position == Variant) return kInvalidSubtag;
      position = Variant;
    } else if (partial) {
      break;
    } else {
      return kInvalidSubtag;
    }
  }
  return nullptr;
}

const char* parse_unicode_extension(const Subtags& subtags, size_t& i) {
  bool any = false;
  // Attributes (3-8 alphanumerics) come before the first key, and "u-foo" is accepted on
  // attributes alone.
  while (i < subtags.size() && is_alnum_run(subtags[i], 3, 8)) {  // attributes
    ++i;
    any = true;
  }
  bool in_keyword = false;
  for (; i < subtags.size(); ++i) {
    std::string_view s = subtags[i];
    // A key takes zero or more 3-8 character types. A two-character subtag that is not a key is an
    // error, not the end of the extension.
    if (s.size() == 2) {
      if (!is_unicode_key(s)) return kInvalidExtension;
      in_keyword = any = true;
    } else if (!in_keyword || !is_alnum_run(s, 3, 8)) {
      // Any other subtag, such as the next singleton, ends the extension with i on it.
      break;
    }
  }
  // A "u" followed by nothing usable fails.
  return any ? nullptr : kInvalidExtension;
}

const char* parse_transform_extension(const Subtags& subtags, size_t& i) {
  bool any = false;
  // An optional source language (tlang) may come first and is parsed leniently.
  if (i < subtags.size() && is_language(subtags[i])) {
    LanguageTag tlang;
    if (const char* error = parse_language_id(subtags, i, tlang, true)) return error;
    any = true;
  }
  bool in_field = false, has_value = false;
  while (i < subtags.size()) {
    std::string_view s = subtags[i];
    // Each field is a key followed by one or more 3-8 character values. A key without a value
    // fails, as in "t-m0" alone or "t-m0-h0-abc".
    if (in_field) {
      if (is_alnum_run(s, 3, 8)) {
        has_value = true;
      } else {
        if (!has_value) return kInvalidExtension;
        in_field = false;
        any = true;
        // Continues without advancing i, so the same subtag is read again as a possible next key.
        continue;
      }
    } else if (is_transform_key(s)) {
      in_field = true;
      has_value = false;
    } else {
      break;
    }
    ++i;
  }
  if (in_field) {
    if (!has_value) return kInvalidExtension;
    any = true;
  }
  return any ? nullptr : kInvalidExtension;
}

// Only validates. i is taken by value, so the caller still holds the position of the first
// singleton and copies the subtags from there itself.
const char* parse_extensions(const Subtags& subtags, size_t i) {
  std::string seen;
  while (i < subtags.size()) {
    std::string_view s = subtags[i++];
    if (s.size() != 1 || !is_alnum(s[0])) return kInvalidExtension;
    // Singletons are compared lower-cased, so "a-foo-A-bar" fails as duplicated.
    char singleton = lower(s)[0];
    if (seen.find(singleton) != std::string::npos) return kDuplicatedExtension;
    seen += singleton;
    const char* error = nullptr;
    if (singleton == 'u') {
      error = parse_unicode_extension(subtags, i);
    } else if (singleton == 't') {
      error = parse_transform_extension(subtags, i);
    } else if (singleton == 'x') {
      // Private use takes every remaining subtag (1-8 alphanumerics each), so it can only come
      // last and needs at least one.
      if (i == subtags.size()) return kInvalidExtension;
      for (; i < subtags.size(); ++i)
        if (!is_alnum_run(subtags[i], 1, 8)) return kInvalidExtension;
    } else {
      // Other singletons take one or more 2-8 alphanumeric subtags with no further structure.
      size_t start = i;
      while (i < subtags.size() && is_alnum_run(subtags[i], 2, 8)) ++i;
      if (i == start) return kInvalidExtension;
    }
    if (error) return error;
  }
  return nullptr;
}

// --- Writing direction ------------------------------------------------------------------

// ISO 15924 codes by direction, sorted by their bytes. Beside the scripts Unicode encodes,
// the lists hold the ISO variant codes of those scripts (Nastaliq Aran, the Syriac
// variants, Fraktur and Gaelic Latin, Old Church Slavonic, Khutsuri, Han+Hiragana+Katakana's
// Hrkt), which a locale may name explicitly ("ur-Aran").
constexpr std::array<const char[5], 145> kLtrScripts = {{
    "Aghb", "Ahom", "Armn", "Bali", "Bamu", "Bass", "Batk", "Beng", "Berf", "Bhks", "Bopo",
    "Brah", "Bugi", "Buhd", "Cakm", "Cans", "Cari", "Cham", "Cher", "Copt", "Cpmn", "Cyrl",
    "Cyrs", "Deva", "Diak", "Dogr", "Dsrt", "Dupl", "Egyp", "Elba", "Ethi", "Geok", "Geor",
    "Glag", "Gong", "Gonm", "Goth", "Gran", "Grek", "Gujr", "Gukh", "Guru", "Hanb", "Hang",
    "Hani", "Hano", "Hans", "Hant", "Hira", "Hluw", "Hmng", "Hmnp", "Hrkt", "Ital", "Jamo",
    "Java", "Jpan", "Kali", "Kana", "Kawi", "Khmr", "Khoj", "Kits", "Knda", "Kore", "Krai",
    "Kthi", "Lana", "Laoo", "Latf", "Latg", "Latn", "Lepc", "Limb", "Lina", "Linb", "Lisu",
    "Lyci", "Mahj", "Maka", "Marc", "Medf", "Mlym", "Modi", "Mong", "Mroo", "Mtei", "Mult",
    "Mymr", "Nagm", "Nand", "Newa", "Nshu", "Ogam", "Olck", "Onao", "Orya", "Osge", "Osma",
    "Pauc", "Perm", "Phag", "Plrd", "Rjng", "Runr", "Saur", "Sgnw", "Shaw", "Shrd", "Sidd",
    "Sind", "Sinh", "Sora", "Soyo", "Sund", "Sunu", "Sylo", "Tagb", "Takr", "Tale", "Talu",
    "Taml", "Tang", "Tavt", "Tayo", "Telu", "Tfng", "Tglg", "Thai", "Tibt", "Tirh", "Tnsa",
    "Todr", "Tols", "Toto", "Tutg", "Ugar", "Vaii", "Vith", "Wara", "Wcho", "Xpeo", "Xsux",
    "Yiii", "Zanb",
}};
// Sorted by bytes like kLtrScripts, because contains_script binary-searches both. A new entry must
// keep that order, and the array size must equal the entry count.
constexpr std::array<const char[5], 41> kRtlScripts = {{
    "Adlm", "Arab", "Aran", "Armi", "Avst", "Chrs", "Cprt", "Elym", "Gara", "Hatr", "Hebr",
    "Hung", "Khar", "Lydi", "Mand", "Mani", "Mend", "Merc", "Mero", "Narb", "Nbat", "Nkoo",
    "Orkh", "Ougr", "Palm", "Phli", "Phlp", "Phnx", "Prti", "Rohg", "Samr", "Sarb", "Sidt",
    "Sogd", "Sogo", "Syrc", "Syre", "Syrj", "Syrn", "Thaa", "Yezi",
}};

template <size_t N>
bool contains_script(const std::array<const char[5], N>& list, std::string_view script) {
  // Compares exactly four bytes, so the script must already be in the lists' title case. Parsed
  // tags and ICU scripts are.
  if (script.size() != 4) return false;
  auto at = std::lower_bound(list.begin(), list.end(), script,
                             [](const char* entry, std::string_view s) { return std::memcmp(entry, s.data(), 4) < 0; });
  return at != list.end() && std::memcmp(*at, script.data(), 4) == 0;
}

// The script of a likely-subtags entry ("he_Hebr_IL" -> "Hebr").
std::optional<std::string> entry_script(std::string_view entry) {
  // Takes the four characters after the first underscore. It returns nothing when they are not all
  // letters, for example when the entry has a region right after the language.
  size_t first = entry.find('_');
  if (first == std::string_view::npos) return std::nullopt;
  std::string_view script = entry.substr(first + 1, 4);
  if (script.size() != 4 || !all_of(script, is_alpha)) return std::nullopt;
  return std::string(script);
}

// ICU's likely-subtags table, looked up by key ("he_IL", "he", "und_IL").
class LikelySubtags {
 public:
  // A failed open leaves bundle_ null, and script() then maximises the key through icu::Locale
  // instead.
  LikelySubtags() {
    UErrorCode status = U_ZERO_ERROR;
    bundle_ = ures_openDirect(nullptr, "likelySubtags", &status);
    if (U_FAILURE(status) && bundle_) {
      ures_close(bundle_);
      bundle_ = nullptr;
    }
  }
  ~LikelySubtags() {
    if (bundle_) ures_close(bundle_);
  }
  LikelySubtags(const LikelySubtags&) = delete;
  LikelySubtags& operator=(const LikelySubtags&) = delete;

  std::optional<std::string> script(const std::string& key) const {
    if (bundle_) {
      UErrorCode status = U_ZERO_ERROR;
      int32_t length = 0;
      const UChar* value = ures_getStringByKey(bundle_, key.c_str(), &length, &status);
      if (U_FAILURE(status) || !value) return std::nullopt;
      std::string entry;
      // Table entries are ASCII, so each UTF-16 unit is narrowed by keeping its low 7 bits.
      for (int32_t i = 0; i < length; ++i) entry += static_cast<char>(value[i] & 0x7F);
      return entry_script(entry);
    }
    // ICU without the table (74 and later): maximise the key itself.
    UErrorCode status = U_ZERO_ERROR;
    // addLikelySubtags fills in a script from the key's language and region. An empty script
    // afterwards means none was found.
    icu::Locale locale(key.c_str());
    locale.addLikelySubtags(status);
    if (U_FAILURE(status) || !*locale.getScript()) return std::nullopt;
    return std::string(locale.getScript());
  }

 private:
  UResourceBundle* bundle_ = nullptr;
};

// Opens a table per call, closed when it goes out of scope. Keys are tried from most to least
// specific: language_region, then language, then und_region. For "und-IL" the first two are
// skipped and "und_IL" is read.
std::optional<std::string> likely_script(const LanguageTag& tag) {
  LikelySubtags table;
  bool known = tag.language != "und";
  if (known && !tag.region.empty())
    if (auto s = table.script(tag.language + "_" + tag.region)) return s;
  if (known)
    if (auto s = table.script(tag.language)) return s;
  if (!tag.region.empty())
    if (auto s = table.script("und_" + tag.region)) return s;
  return std::nullopt;
}

// Prefixes the reason text with the quoted input.
std::string invalid_identifier(std::string_view value, const std::string& reason) {
  return "invalid Unicode locale identifier " + support::quoted(value) + ": " + reason;
}

}  // namespace

// Writes the stored subtags in order, joined with "-". A tag from parse_locale_strict is already
// case-normalised with sorted variants, so equal tags give equal text; lists.cpp builds cache keys
// from it.
std::string LanguageTag::to_string() const {
  std::string out = language;
  for (const std::string* part : {&script, &region})
    if (!part->empty()) out += '-' + *part;
  for (const std::string& v : variants) out += '-' + v;
  for (const std::string& e : extensions) out += '-' + e;
  return out;
}

ParseResult parse_locale_strict(std::string_view text) {
  // The whole input is checked before any extension is stored.
  Subtags subtags = split(text);
  LanguageTag tag;
  size_t i = 0;
  const char* error = parse_language_id(subtags, i, tag, false);
  if (!error) error = parse_extensions(subtags, i);
  if (error) return support::make_err(locale_error(error));
  // Every extension subtag is copied lower-cased in written order, with no grouping by singleton.
  for (; i < subtags.size(); ++i) tag.extensions.push_back(lower(subtags[i]));
  return tag;
}

FormatResult<icu::Locale> icu_locale(const LanguageTag& tag) {
  UErrorCode status = U_ZERO_ERROR;
  // ICU reads the normalised tag text. A failure status or a bogus locale is reported as an
  // invalid subtag.
  icu::Locale locale = icu::Locale::forLanguageTag(tag.to_string(), status);
  if (U_FAILURE(status) || locale.isBogus()) return support::make_err(locale_error(kInvalidSubtag));
  return locale;
}

ParseResult canonicalize_locale_identifier(std::string_view value) {
  auto parsed = parse_locale_strict(value);
  if (!parsed) return parsed;
  // Private use stays out of ICU: no alias applies to it, and ICU reads a legacy
  // "-x-lvariant-" there as variants, which changes the tag and is not stable.
  std::vector<std::string> private_use;
  // A one-letter "x" can only be the private-use singleton, because subtags inside other
  // extensions are at least two characters long. Everything from it on is held back and appended
  // after canonicalisation.
  auto x = std::find(parsed->extensions.begin(), parsed->extensions.end(), "x");
  private_use.assign(x, parsed->extensions.end());
  parsed->extensions.erase(x, parsed->extensions.end());
  auto locale = icu_locale(*parsed);
  if (!locale) return support::make_err(std::move(locale).error());
  UErrorCode status = U_ZERO_ERROR;
  locale->canonicalize(status);
  std::string text = locale->toLanguageTag<std::string>(status);
  if (U_FAILURE(status)) return support::make_err(locale_error(kInvalidSubtag));
  // ICU's output is parsed strictly again, so the result has the same case and variant order as
  // any parsed tag, and an ICU form the strict parser refuses becomes an error.
  auto canonical = parse_locale_strict(text);
  if (canonical)
    canonical->extensions.insert(canonical->extensions.end(), private_use.begin(), private_use.end());
  return canonical;
}

FormatResult<std::string> canonicalize_locale(std::string_view value) {
  auto tag = canonicalize_locale_identifier(value);
  if (!tag) return support::make_err(locale_error(invalid_identifier(value, tag.error().message)));
  return tag->to_string();
}

// An unknown or empty script gives no direction rather than an error.
std::optional<std::string_view> script_direction(std::string_view script) {
  if (contains_script(kLtrScripts, script)) return "ltr";
  if (contains_script(kRtlScripts, script)) return "rtl";
  return std::nullopt;
}

FormatResult<std::optional<std::string_view>> locale_direction(std::string_view value) {
  auto tag = canonicalize_locale_identifier(value);
  if (!tag) return support::make_err(locale_error(invalid_identifier(value, tag.error().message)));
  // An explicit script decides. Otherwise the likely script of language and region decides, so
  // "he" reaches Hebr and "rtl". With no likely script the result is an empty optional, not an
  // error.
  if (!tag->script.empty()) return script_direction(tag->script);
  auto script = likely_script(*tag);
  if (!script) return std::optional<std::string_view>();
  return script_direction(*script);
}

// Canonicalises, then compares the text exactly. A valid locale written in any other form, such as
// "en-us" for "en-US", fails with the canonical form in the message.
I18nResult<Unit> validate_catalog_locale(std::string_view locale, std::string_view context) {
  auto tag = canonicalize_locale_identifier(locale);
  if (!tag)
    return support::make_err(plain_diagnostic(
        "I18N_LOCALE_INVALID",
        std::string(context) + " contains invalid locale " + support::quoted(locale) + ": " + tag.error().message));
  std::string canonical = tag->to_string();
  if (canonical == locale) return Unit{};
  return support::make_err(plain_diagnostic(
      "I18N_LOCALE_NONCANONICAL", std::string(context) + " must use canonical locale " +
                                      support::quoted(canonical) + ", got " + support::quoted(locale)));
}

}  // namespace velto::i18n::format
