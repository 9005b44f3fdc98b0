#pragma once
// The compile request: the JSON document handed to CatalogCompiler.compile and
// compile_link_unit. The reader checks shape and types only; the compile driver checks the
// values.
//
// Contract
// - Records (CompileRequest, PackageSpec, CatalogSpec, LinkUnitInput) follow the record
//   rules of support/json.hpp: object or array form, unknown and repeated keys refused,
//   missing required fields reported in declared order; in the array form "invalid length N"
//   names the 0-based position of the first required field without an element.
// - Defaults: fallbacks {}, link_units [], formats = the empty registry, exports [],
//   missing_param_type "warning". `formats: null` is refused like any record given as null.
// - A fallback locale given twice keeps its later list, without an error.
// - MissingParamType is a word ("ignore", "warning", "error") or {"word": null}.
// - A failed read keeps nothing; callers report it with request_json_diagnostic.

#include "i18n/format/diagnostic.hpp"
#include "i18n/format/registry.hpp"
#include "support/json.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velto::i18n::compiler {

using format::FormatRegistrySpec;
using format::I18nDiagnostic;

enum class MissingParamType : uint8_t { Ignore, Warning, Error };
// "ignore", "warning", "error".
std::string_view word(MissingParamType value);

struct PackageSpec {
  std::string name;
  std::string source_locale;
  std::vector<std::string> exports;
  bool operator==(const PackageSpec&) const = default;
};

// Message id -> byte range (start, end) of the message's identifier in the catalog source.
using MessagePositions = std::map<std::string, std::pair<uint32_t, uint32_t>>;

struct CatalogSpec {
  std::string path;
  std::string package;
  std::string layer;
  int32_t precedence = 0;
  std::string locale;
  std::string source;
  MissingParamType missing_param_type = MissingParamType::Warning;
  // Not part of any JSON form: empty after reading, filled by the driver's intake stage.
  MessagePositions positions;
};

struct LinkUnitInput {
  std::string artifact_json;
  std::string layer;
  int32_t precedence = 0;
};

struct CompileRequest {
  uint32_t schema_version = 0;
  std::vector<std::string> active_locales;
  std::map<std::string, std::vector<std::string>> fallbacks;
  std::vector<PackageSpec> packages;
  std::vector<CatalogSpec> catalogs;
  std::vector<LinkUnitInput> link_units;
  FormatRegistrySpec formats;
};

// The whole text as one CompileRequest; only whitespace may follow it.
support::json::Result<CompileRequest> read_compile_request(std::string_view text);

// One PackageSpec at the reader's position (the link-unit reader uses it as well).
bool read_package_spec(support::json::Reader& reader, PackageSpec& out);
// {"name":…,"source_locale":…,"exports":[…]} (the link-unit form).
void write_package_spec(support::json::Writer& writer, const PackageSpec& package);

// "I18N_REQUEST_JSON" "invalid compile request: {error text with its position}", nothing else.
I18nDiagnostic request_json_diagnostic(support::json::Error error);

}  // namespace velto::i18n::compiler
