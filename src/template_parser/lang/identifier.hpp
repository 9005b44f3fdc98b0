#pragma once
// Identifier comparison: two names are the same variable when their NFKC forms are equal,
// as for Python identifiers. Tokens keep the text as written; only comparisons normalise.

#include <string>
#include <string_view>
#include <unordered_set>

namespace velto::template_parser::lang {

// NFKC form of `text`. ASCII text is returned unchanged without consulting ICU.
std::string normalize_identifier(std::string_view text);

// An unordered set of owned names compared byte for byte.
using StringSet = std::unordered_set<std::string>;

// Inserts `text`; true when an equal string was already present.
inline bool string_set_insert(StringSet& set, std::string text) {
  return !set.insert(std::move(text)).second;
}
inline bool string_set_contains(const StringSet& set, const std::string& text) {
  return !set.empty() && set.count(text) != 0;
}

}  // namespace velto::template_parser::lang
