#pragma once
// The locale layer of the translation side in one include (library velto_i18n_format,
// namespace velto::i18n::format):
//   I18nDiagnostic, I18nResult, diagnostic_json (diagnostic.hpp)
//                                      the one error record of the translation side
//   Error, ErrorKind, FormatResult (error.hpp)
//                                      the error of the helpers below it (locale texts, ICU)
//   parse_locale_strict, canonicalize_locale, locale_direction, validate_catalog_locale
//   (locale.hpp)                       our BCP 47 parser and CLDR canonical forms
//   FormatRegistrySpec, validate_format_registry (registry.hpp)
//                                      the named profiles compiled catalogs format through
//   format_number_value, format_percent_value, format_currency_value (numbers.hpp),
//   format_list (lists.hpp), format_unit (units.hpp), format_relative_time (relative_time.hpp),
//   format_datetime_value (dates.hpp)  locale formatting through one profile
//   text checks: bidi controls, digests (text_checks.hpp)
// Every failure is a value: an I18nDiagnostic, or a format::Error from the locale and
// ICU-level helpers, whose message callers put into a diagnostic. ICU types appear in these
// headers: the library links ICU publicly.

#include "i18n/format/dates.hpp"
#include "i18n/format/diagnostic.hpp"
#include "i18n/format/error.hpp"
#include "i18n/format/lists.hpp"
#include "i18n/format/locale.hpp"
#include "i18n/format/numbers.hpp"
#include "i18n/format/registry.hpp"
#include "i18n/format/relative_time.hpp"
#include "i18n/format/text_checks.hpp"
#include "i18n/format/units.hpp"
