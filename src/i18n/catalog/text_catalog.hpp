#pragma once
// A text catalog: one FTL source of one locale whose messages are plain text (no placeables
// of any kind, no terms), checked once when it is made and immutable afterwards.
//
// Contract
// - create: the locale (strict parse, CLDR aliases, extensions dropped, then the resolver's
//   language id), the FTL syntax, then the entries in source order (comments skipped; junk,
//   terms, repeated message ids or attribute names, placeables and authored bidi controls
//   refused, the first one found), then installation into a bundle without functions.
//   A pattern is checked element by element, so a bidi control in a text element before a
//   placeable is what is reported.
// - format: the value (attribute nothing) or one attribute, formatted without arguments.
// - Every error is a catalog::Error (kind Locale or Source from create, Message from format)
//   whose message is the English text of a Python ValueError; ids, locales and
//   attribute names are quoted where the message form says so, origins and parser texts
//   plain.
// - Reading is const: any number of threads may format at once.

#include "fluent/resolver.hpp"
#include "i18n/catalog/error.hpp"
#include "support/result.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::catalog {

struct TextCatalogEntry {
  std::string id;
  std::vector<std::string> attributes;  // sorted byte-wise
  bool has_value = false;
};

class TextCatalog {
 public:
  static CatalogResult<TextCatalog> create(std::string_view locale, std::string_view source, std::string origin);

  const std::string& origin() const { return origin_; }
  // In byte order of the ids.
  const std::map<std::string, TextCatalogEntry, std::less<>>& entries() const { return entries_; }
  CatalogResult<std::string> format(std::string_view message_id, std::optional<std::string_view> attribute) const;

 private:
  explicit TextCatalog(fluent::Bundle bundle) : bundle_(std::move(bundle)) {}

  std::string origin_;
  fluent::Bundle bundle_;
  std::map<std::string, TextCatalogEntry, std::less<>> entries_;
};

}  // namespace velto::i18n::catalog
