/*
 * Builds CatalogEntry values for tests of the later compile stages. make_entry copies an EntrySpec
 * into the entry's spec, runs parse_catalog and keeps the tree behind a shared pointer. If parsing
 * fails it falls back to an empty catalog, so the parsed pointer is always set.
 * make_unchecked_entry instead fills the tree straight from the Fluent parser, and make_entries
 * builds several entries in the given order.
 */
#pragma once
// Catalog entries for the later compile stages: each one parsed by the catalog stage.
#include "fluent/parser.hpp"
#include "i18n/compiler/catalog.hpp"
#include "i18n/compiler/stages.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace velto::i18n::compiler::testing {

struct EntrySpec {
  std::string path;
  std::string package;
  std::string layer;
  int32_t precedence;
  std::string locale;
  std::string source;
};

inline CatalogEntry make_entry(const EntrySpec& e) {
  CatalogEntry entry;
  entry.spec.path = e.path;
  entry.spec.package = e.package;
  entry.spec.layer = e.layer;
  entry.spec.precedence = e.precedence;
  entry.spec.locale = e.locale;
  entry.spec.source = e.source;
  auto parsed = parse_catalog(entry.spec);
  // A failed parse is recorded as a test failure with its message, but an entry is still returned.
  EXPECT_TRUE(parsed.ok()) << e.source << ": " << (parsed.ok() ? "" : parsed.error().message);
  if (parsed.ok()) {
    // Positions are filled in only from a successful parse.
    entry.spec.positions = build_message_positions(parsed->messages);
    entry.parsed = std::make_shared<const ParsedCatalog>(std::move(parsed).value());
  } else {
    entry.parsed = std::make_shared<const ParsedCatalog>();
  }
  return entry;
}

// An entry whose tree skips the catalog stage's checks (as a linked catalog's tree does),
// for the defences of the later stages.
inline CatalogEntry make_unchecked_entry(const EntrySpec& e) {
  // An empty source parses into an empty entry whose spec is kept; the real source is put in
  // afterwards.
  CatalogEntry entry = make_entry({e.path, e.package, e.layer, e.precedence, e.locale, ""});
  entry.spec.source = e.source;
  auto parsed = fluent::parse(std::string_view(e.source));
  // Parser errors fail the test, yet the entries found are still used; junk and comments are
  // dropped below.
  EXPECT_TRUE(parsed.errors.empty()) << e.source;
  ParsedCatalog catalog;
  for (fluent::Entry& item : parsed.resource.body) {
    if (auto* message = std::get_if<fluent::Message>(&item)) {
      // The id is copied out before the message is moved in the same call, because argument
      // evaluation order is unspecified.
      std::string id(message->id.name.view());
      // No duplicate or bidi check is made here.
      catalog.messages.emplace(std::move(id), std::move(*message));
    } else if (auto* term = std::get_if<fluent::Term>(&item)) {
      std::string id(term->id.name.view());
      catalog.terms.emplace(std::move(id), std::move(*term));
    }
  }
  entry.parsed = std::make_shared<const ParsedCatalog>(std::move(catalog));
  return entry;
}

inline std::vector<CatalogEntry> make_entries(std::initializer_list<EntrySpec> specs) {
  std::vector<CatalogEntry> entries;
  for (const EntrySpec& spec : specs) entries.push_back(make_entry(spec));
  return entries;
}

}  // namespace velto::i18n::compiler::testing
