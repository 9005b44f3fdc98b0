/*
 * Produces the editor JSON of definition and reference records for one FTL source.
 * analyze_catalog_source runs parse_catalog and the per-message parameter checks on a catalog spec
 * with fixed package, layer and locale. It collects definitions directly, and references by
 * walking every value and attribute pattern through References. Both lists are sorted, then
 * written with the JSON writer. analyze_source is the only entry point and wraps the whole run.
 */
#include "i18n/compiler/analysis.hpp"

#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/params.hpp"
#include "i18n/compiler/fluent_walk.hpp"
#include "i18n/compiler/source.hpp"
#include "support/json_fields.hpp"

#include <algorithm>
#include <tuple>
#include <vector>

namespace velto::i18n::compiler {

using format::internal_json_diagnostic;

namespace {

// kind always points at a string literal. start and end are byte offsets taken from the parsed
// identifiers.
struct SourceRecord {
  const char* kind;
  std::string token;
  uint32_t start;
  uint32_t end;
};

// Holds the caller's vector by reference, so one References collects the references of every
// pattern it is given.
struct References {
  std::vector<SourceRecord>& out;

  void pattern(const fluent::Pattern& p) {
    walk_fluent(p, [&](const fluent::InlineExpression& e) {
      using K = fluent::InlineExpression::Kind;
      if (e.kind == K::MessageReference) {
        std::string token(e.id.name.view());
        uint32_t end = e.id.name.end();
        // For "{ menu.title }" the token becomes "menu.title", and the range runs from the start
        // of "menu" to the end of "title".
        if (e.attribute) {
          token += ".";
          token += e.attribute->name.view();
          end = e.attribute->name.end();
        }
        out.push_back({"message", std::move(token), e.id.name.start(), end});
      } else if (e.kind == K::TermReference) {
        // The token gains the "-" but the range is the id alone, so for "{ -brand }" start is at
        // "b".
        out.push_back({"term", std::string("-").append(e.id.name.view()), e.id.name.start(), e.id.name.end()});
      }
    });
  }
};

void sort_records(std::vector<SourceRecord>& records) {
  // The sort is stable, so records equal in start, end and token keep the order in which they were
  // visited.
  std::stable_sort(records.begin(), records.end(), [](const SourceRecord& a, const SourceRecord& b) {
    return std::tie(a.start, a.end, a.token) < std::tie(b.start, b.end, b.token);
  });
}

void write_source_records(support::json::Writer& w, std::string_view key, const std::vector<SourceRecord>& records) {
  static constexpr auto kFields =
      std::tuple{support::json::field("kind", &SourceRecord::kind), support::json::field("token", &SourceRecord::token),
                 support::json::field("start", &SourceRecord::start), support::json::field("end", &SourceRecord::end)};
  w.key(key);
  w.begin_array();
  for (const auto& r : records) support::json::write_fields(w, r, kFields);
  w.end_array();
}

I18nResult<std::string> analyze_catalog_source(std::string_view path, std::string_view source) {
  // Only path and source come from the caller; package, layer and locale are fixed.
  CatalogSpec catalog;
  catalog.path = std::string(path);
  catalog.package = "velto-editor";
  catalog.layer = "velto-editor";
  catalog.locale = "en-US";
  catalog.source = std::string(source);
  auto parsed = parse_catalog(catalog);
  if (!parsed) return support::make_err(std::move(parsed).error());
  // Positions are filled before the parameter checks, which receive the spec.
  catalog.positions = build_message_positions(parsed->messages);

  std::vector<SourceRecord> definitions;
  std::vector<SourceRecord> references;
  References refs{references};
  // parsed->messages is a std::map, so messages are visited in id order. The first failing check
  // returns its diagnostic and no JSON is written.
  for (const auto& [id, message] : parsed->messages) {
    auto declared = declared_param_types(message, catalog);
    if (!declared) return support::make_err(std::move(declared).error());
    auto unused = check_unused_params(message, *declared, catalog);
    if (!unused) return support::make_err(std::move(unused).error());
    definitions.push_back({"message", id, message.id.name.start(), message.id.name.end()});
    if (message.value) refs.pattern(*message.value);
    for (const auto& attribute : message.attributes) {
      definitions.push_back({"attribute", id + "." + std::string(attribute.id.name.view()), attribute.id.name.start(),
                             attribute.id.name.end()});
      refs.pattern(attribute.value);
    }
  }
  for (const auto& [id, term] : parsed->terms) {
    definitions.push_back({"term", "-" + id, term.id.name.start(), term.id.name.end()});
    refs.pattern(term.value);
    // Term attributes contribute references but no definitions.
    for (const auto& attribute : term.attributes) refs.pattern(attribute.value);
  }
  sort_records(definitions);
  sort_records(references);

  std::string text;
  support::json::Writer w(text);
  w.begin_object();
  w.key("schema_version");
  w.u64(1);
  write_source_records(w, "definitions", definitions);
  write_source_records(w, "references", references);
  w.end_object();
  // Writer errors are checked once at the end and reported as an internal diagnostic.
  if (!w.ok()) return support::make_err(internal_json_diagnostic(w.take_error()));
  return text;
}

}  // namespace

I18nResult<std::string> analyze_source(std::string_view path, std::string_view source) {
  // The wrapper covers the whole analysis, including the line/column lookups that can raise
  // invariant failures.
  return without_invariant_failures([&] { return analyze_catalog_source(path, source); });
}

}  // namespace velto::i18n::compiler
