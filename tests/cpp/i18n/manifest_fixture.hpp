#pragma once
// Manifest entries as the tests and test drivers write them by hand: package "app" (source
// locale "en"), defined in app/en.ftl, selected from layer "base".

#include "i18n/compiler/records.hpp"

#include <cstdint>
#include <string>

namespace velto::test {

// Where the entry's output is defined in app/en.ftl.
struct DefinitionAt {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
};

inline i18n::compiler::ManifestEntry app_manifest_entry(std::string bundle_locale, std::string internal_id,
                                                        i18n::compiler::StringMap contract,
                                                        i18n::compiler::ParameterInterface interface,
                                                        DefinitionAt at, std::string selected_path) {
  i18n::compiler::ManifestEntry e;
  e.owner = "app";
  e.owner_source_locale = "en";
  e.definition_path = "app/en.ftl";
  e.definition_start = at.start;
  e.definition_end = at.end;
  e.definition_line = at.line;
  e.definition_column = at.column;
  e.bundle_locale = std::move(bundle_locale);
  e.internal_id = std::move(internal_id);
  e.contract = std::move(contract);
  e.interface = std::move(interface);
  e.selected_layer = "base";
  e.selected_path = std::move(selected_path);
  return e;
}

}  // namespace velto::test
