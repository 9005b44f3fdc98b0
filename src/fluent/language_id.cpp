// Language identifiers (unicode_language_id of UTS #35): language, script, region,
// variants, separated by "-" or "_".

#include <algorithm>

#include "fluent/resolver.hpp"

namespace velto::fluent {

namespace {

// Empty input gives false, so an empty subtag such as the middle one in "en--US" fails every check
// below.
bool all_of(std::string_view s, bool (*pred)(char)) { return !s.empty() && std::all_of(s.begin(), s.end(), pred); }
// These checks cover ASCII letters only: OR with 0x20 folds upper case to lower before the range
// test.
bool alpha(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
bool alnum(char c) { return alpha(c) || digit(c); }
// Only ASCII letters change case; other bytes are copied unchanged.
std::string lower(std::string_view s) {
  std::string o(s);
  for (char& c : o) if (c >= 'A' && c <= 'Z') c = static_cast<char>(c | 0x20);
  return o;
}
std::string upper(std::string_view s) {
  std::string o(s);
  for (char& c : o) if (c >= 'a' && c <= 'z') c = static_cast<char>(c & ~0x20);
  return o;
}

support::Err<FluentError> invalid_subtag() { return support::make_err(FluentError{FluentError::Kind::InvalidSubtag, "Invalid subtag"}); }

}  // namespace

// Subtags are always joined with "-", even when the input used "_".
std::string LanguageId::to_string() const {
  std::string out = language;
  for (const std::string* part : {&script, &region})
    if (!part->empty()) out += "-" + *part;
  for (const std::string& v : variants) out += "-" + v;
  return out;
}

FluentResult<LanguageId> parse_language_id(std::string_view text) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Splitting at i == text.size() always pushes a final piece, so parts is never empty and
  // parts[0] exists even for empty input.
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '-' || text[i] == '_') {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  LanguageId id;
  std::string_view lang = parts[0];
  // The language must be 2, 3 or 5–8 letters; empty input and "e" both fail here.
  if (!(all_of(lang, alpha) && (lang.size() == 2 || lang.size() == 3 || (lang.size() >= 5 && lang.size() <= 8))))
    return support::make_err(FluentError{FluentError::Kind::InvalidLanguageSubtag, "The given language subtag is invalid"});
  id.language = lower(lang);
  size_t i = 1;
  if (i < parts.size() && parts[i].size() == 4 && all_of(parts[i], alpha)) {
    std::string s = lower(parts[i]);
    // The script is title-cased: "LATN" or "latn" becomes "Latn".
    s[0] = static_cast<char>(s[0] & ~0x20);
    id.script = std::move(s);
    ++i;
  }
  // The region is 2 letters or 3 digits, stored upper-cased: "us" becomes "US", and "419" stays as
  // it is.
  if (i < parts.size() && ((parts[i].size() == 2 && all_of(parts[i], alpha)) || (parts[i].size() == 3 && all_of(parts[i], digit)))) {
    id.region = upper(parts[i]);
    ++i;
  }
  for (; i < parts.size(); ++i) {
    std::string_view v = parts[i];
    // A variant is 5–8 alphanumerics, or 4 when it starts with a digit. Subtags out of order, such
    // as the "Latn" in "en-US-Latn", land here and fail. Duplicates are compared lower-cased, so
    // "en-Valencia-valencia" also fails.
    bool ok = all_of(v, alnum) && ((v.size() >= 5 && v.size() <= 8) || (v.size() == 4 && digit(v[0])));
    if (!ok) return invalid_subtag();
    std::string lv = lower(v);
    if (std::find(id.variants.begin(), id.variants.end(), lv) != id.variants.end())
      return invalid_subtag();
    id.variants.push_back(std::move(lv));
  }
  return id;
}

}  // namespace velto::fluent
