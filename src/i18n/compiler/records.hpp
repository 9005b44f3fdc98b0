#pragma once
// The entry records of a compiled artifact (manifest, source maps, diagnostics), their JSON
// writers and readers, and the artifact revision.
//
// Contract
// - Writing is compact; records have all their keys in declared order, absent optional texts
//   as null; maps in ascending key order; lists in stored order. Writers fail only through
//   the JSON writer (test writer.ok()).
// - Reading (the loader's side): object or array form; unknown keys are skipped; a repeated
//   field fails ("duplicate field"); every field is required except `description` and
//   `detail` (absent when missing or null); the array form needs every element ("invalid
//   length {elements present}, expected struct X with N elements") and refuses extra ones.
//   Repeated map keys keep the later value.
// - The revision is sha256_hex of ["0.1.0",artifacts,manifest,source_maps,diagnostics,
//   formats,formats_revision] written compactly; stats and schema_version are not in it.

#include "i18n/compiler/source.hpp"
#include "i18n/format/registry.hpp"
#include "support/json.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velto::i18n::compiler {

using format::FormatRegistrySpec;

inline constexpr std::string_view kCompilerVersion = "0.1.0";

struct ParameterDeclarationMetadata {
  std::string path;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  std::optional<std::string> description;
  bool annotated = false;
  bool operator==(const ParameterDeclarationMetadata&) const = default;
};

struct ParameterMetadata {
  std::string type_name;
  bool direct = false;
  std::vector<ParameterDeclarationMetadata> declarations;
  bool operator==(const ParameterMetadata&) const = default;
};

using ParameterInterface = std::map<std::string, ParameterMetadata>;

struct ManifestEntry {
  std::string owner;
  std::string owner_source_locale;
  std::string definition_path;
  uint32_t definition_start = 0;
  uint32_t definition_end = 0;
  uint32_t definition_line = 0;
  uint32_t definition_column = 0;
  std::string bundle_locale;
  std::string internal_id;
  StringMap contract;
  ParameterInterface interface;
  std::string selected_layer;
  std::string selected_path;
  bool operator==(const ManifestEntry&) const = default;
};

// locale -> message key -> entry.
using ManifestMap = std::map<std::string, std::map<std::string, ManifestEntry>>;

struct SourceMapEntry {
  std::string output;
  std::string internal_id;
  std::string authored_path;
  uint32_t authored_start = 0;
  uint32_t authored_end = 0;
  uint32_t authored_line = 0;
  uint32_t authored_column = 0;
  std::string generated_locale;
  uint32_t generated_start = 0;
  uint32_t generated_end = 0;
  uint32_t generated_line = 0;
  uint32_t generated_column = 0;
  std::string kind;  // lower-case operation word ("number", "datetime", ...)
  std::optional<std::string> detail;
  bool operator==(const SourceMapEntry&) const = default;
};

struct CompilerDiagnostic {
  std::string code;
  std::string severity;
  std::string message;
  std::string path;
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t line = 0;
  uint32_t column = 0;
  std::string message_id;
  bool operator==(const CompilerDiagnostic&) const = default;
};

// Writers.
void write_parameter_interface(const ParameterInterface& interface, support::json::Writer& writer);
void write_manifest_entry(const ManifestEntry& entry, support::json::Writer& writer);
void write_manifest_map(const ManifestMap& manifest, support::json::Writer& writer);
void write_source_map_entry(const SourceMapEntry& entry, support::json::Writer& writer);
void write_source_map_list(const std::vector<SourceMapEntry>& entries, support::json::Writer& writer);
void write_compiler_diagnostic(const CompilerDiagnostic& diagnostic, support::json::Writer& writer);
void write_compiler_diagnostic_list(const std::vector<CompilerDiagnostic>& diagnostics, support::json::Writer& writer);

// Readers (one value at the reader's position; false with the reader's error on failure).
bool read_parameter_declaration(support::json::Reader& reader, ParameterDeclarationMetadata& out);
bool read_parameter_declarations(support::json::Reader& reader, std::vector<ParameterDeclarationMetadata>& out);
bool read_parameter_metadata(support::json::Reader& reader, ParameterMetadata& out);
bool read_parameter_interface(support::json::Reader& reader, ParameterInterface& out);
bool read_string_map(support::json::Reader& reader, StringMap& out);
bool read_optional_string(support::json::Reader& reader, std::optional<std::string>& out);
bool read_manifest_entry(support::json::Reader& reader, ManifestEntry& out);
bool read_manifest_map(support::json::Reader& reader, ManifestMap& out);
bool read_source_map_entry(support::json::Reader& reader, SourceMapEntry& out);
bool read_source_map_list(support::json::Reader& reader, std::vector<SourceMapEntry>& out);
bool read_compiler_diagnostic(support::json::Reader& reader, CompilerDiagnostic& out);
bool read_compiler_diagnostic_list(support::json::Reader& reader, std::vector<CompilerDiagnostic>& out);

// The revision input text; the error is the JSON writer's.
support::json::Result<std::string> write_artifact_content_json(
    std::string_view compiler_version, const StringMap& artifacts, const ManifestMap& manifest,
    const std::vector<SourceMapEntry>& source_maps, const std::vector<CompilerDiagnostic>& diagnostics,
    const FormatRegistrySpec& formats, std::string_view formats_revision);

}  // namespace velto::i18n::compiler
