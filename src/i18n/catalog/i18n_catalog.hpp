#pragma once
// Compiled catalogs in one include (library velto_i18n_catalog, namespace
// velto::i18n::catalog, over velto_i18n_compiler and velto_i18n_format):
//   compile_catalog (compile.hpp)      CatalogCompiler.compile: a request to a LoadedCatalog
//   LoadedCatalog, load_compiled_artifact (catalog.hpp)
//   resolve_catalog_message, write_message_resolution (resolve.hpp),
//   resolve_rich_message (rich.hpp)    message resolution, plain and with slots
//   format_number ... format_relative_time (format_methods.hpp),
//   parse_number_json ... parse_datetime_segments_json (parse_methods.hpp)
//                                      the catalog's locale methods through its registry
//   build_browser_artifact (browser_artifact.hpp), build_browser_parser_artifact
//   (parser_artifact.hpp)              artifacts for the browser runtime
//   TextCatalog (text_catalog.hpp)     one Fluent source resolved as it stands
//   Error, ErrorKind, CatalogResult (error.hpp)
//                                      TextCatalog's errors and the random source's
// Failures are I18nDiagnostic values, or catalog::Error where a plain text is raised as it
// stands; a broken invariant comes back as a diagnostic with broken_invariant set, never as
// an exception.

#include "i18n/catalog/browser_artifact.hpp"
#include "i18n/catalog/catalog.hpp"
#include "i18n/catalog/compile.hpp"
#include "i18n/catalog/error.hpp"
#include "i18n/catalog/format_methods.hpp"
#include "i18n/catalog/parse_methods.hpp"
#include "i18n/catalog/parser_artifact.hpp"
#include "i18n/catalog/resolve.hpp"
#include "i18n/catalog/rich.hpp"
#include "i18n/catalog/text_catalog.hpp"
