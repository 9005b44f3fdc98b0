/*
 * Builds the browser parser artifact for one locale. It parses the locale once, then builds number
 * parser data for each number profile and percent parser data for each percent profile, returning
 * the first failure unchanged. The parsers are written twice: into a compact array that is only
 * hashed to give the revision, and into the object that is returned.
 */
#include "i18n/catalog/parser_artifact.hpp"

#include "i18n/format/parser_json.hpp"
#include "i18n/format/profiles.hpp"
#include "support/sha256.hpp"

namespace velto::i18n::catalog {

using format::I18nDiagnostic;
using format::NumberParser;
using format::PercentParser;
using format::build_number_parser_data;
using format::build_percent_parser_data;
using format::json_error_diagnostic;
using format::parse_format_locale;
using format::write_number_parsers;
using format::write_percent_parsers;

namespace {

namespace json = support::json;

// Every writer failure in this file takes this code, with an empty prefix before the writer's
// error text.
I18nDiagnostic parser_json_error(json::Error error) {
  return json_error_diagnostic("I18N_BROWSER_PARSER_JSON", "", std::move(error));
}

}  // namespace

I18nResult<std::string> build_browser_parser_artifact(const LoadedCatalog& catalog, std::string_view locale) {
  auto tag = parse_format_locale(locale);
  if (!tag) return support::make_err(std::move(tag.error()));
  // A std::map keeps the parsers in name order, so the hashed array and the returned object list
  // them the same way.
  std::map<std::string, NumberParser> number;
  for (const auto& [name, profile] : catalog.formats.number) {
    auto symbols = build_number_parser_data(*tag, name);
    if (!symbols) return support::make_err(std::move(symbols.error()));
    number.emplace(name, NumberParser{std::move(*symbols), profile.input.notation});
  }
  std::map<std::string, PercentParser> percent;
  for (const auto& [name, profile] : catalog.formats.percent) {
    auto data = build_percent_parser_data(*tag, name);
    if (!data) return support::make_err(std::move(data.error()));
    percent.emplace(name, PercentParser{profile.input.affix, std::move(*data)});
  }

  // Hashed and then dropped. It holds the schema version, locale, formats_revision and both parser
  // sets, so a change to any of them changes the revision.
  std::string content;
  json::Writer c(content);
  c.begin_array();
  c.u64(1);
  c.string(locale);
  c.string(catalog.formats_revision);
  write_number_parsers(number, c);
  write_percent_parsers(percent, c);
  c.end_array();
  // Checked before the object is written, since its hash is one of the object's fields.
  if (!c.ok()) return support::make_err(parser_json_error(c.take_error()));

  std::string out;
  json::Writer w(out);
  w.begin_object();
  w.key("formats_revision");
  w.string(catalog.formats_revision);
  w.key("locale");
  w.string(locale);
  w.key("number");
  write_number_parsers(number, w);
  w.key("percent");
  write_percent_parsers(percent, w);
  // Keys are written in alphabetical order; the revision is the hash of the array above.
  w.key("revision");
  w.string(support::sha256_hex(content));
  w.key("schema_version");
  w.u64(1);
  w.end_object();
  if (!w.ok()) return support::make_err(parser_json_error(w.take_error()));
  return out;
}

}  // namespace velto::i18n::catalog
