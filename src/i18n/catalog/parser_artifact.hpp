#pragma once
// The browser parser artifact: the number and percent parser data of one locale for every
// number and percent profile of a catalog's registry, so that a page reads numbers and
// percentages by the server's rules.
//
// Contract
// - The locale is parsed strictly ("I18N_FORMAT_LOCALE" before any profile is built) and
//   written as given: forms that differ in letter case give different documents. The
//   catalog's own locales play no part.
// - Number profiles in name order, then percent profiles; the first builder failure is
//   returned unchanged. A percent parser's numbers always carry the notation "decimal".
// - One compact object: formats_revision, locale, number, percent, revision, schema_version;
//   revision = sha256_hex of [1,locale,formats_revision,number,percent]. A writer failure is
//   "I18N_BROWSER_PARSER_JSON" with the writer's error text.

#include "i18n/catalog/catalog.hpp"
#include "i18n/format/diagnostic.hpp"

#include <string>
#include <string_view>

namespace velto::i18n::catalog {

using format::I18nResult;

I18nResult<std::string> build_browser_parser_artifact(const LoadedCatalog& catalog, std::string_view locale);

}  // namespace velto::i18n::catalog
