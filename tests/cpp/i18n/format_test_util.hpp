#pragma once
// Helpers shared by the locale-formatting tests.

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/number_parse.hpp"

#include <string>
#include <string_view>

namespace velto::i18n::format::testing {

// "ok: <text>" or "<code>: <message>".
inline std::string show(const I18nResult<std::string>& r) {
  if (r) return "ok: " + *r;
  return std::string(r.error().code) + ": " + r.error().message;
}

// "valid 1234", "incomplete unfinished_group", ...
inline std::string show(const NumberParseResult& r) {
  std::string out(word(r.state));
  out += ' ';
  out += r.value ? *r.value : std::string(word(*r.error));
  return out;
}

// CLDR releases moved between U+00A0, U+202F and plain spaces around currency codes,
// percent signs and units: compare with plain spaces.
inline std::string spaces(std::string text) {
  for (std::string_view narrow : {"\u202F", "\u00A0"}) {
    for (size_t at; (at = text.find(narrow)) != std::string::npos;) text.replace(at, narrow.size(), 1, ' ');
  }
  return text;
}

}  // namespace velto::i18n::format::testing
