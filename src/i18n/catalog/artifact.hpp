#pragma once
// The compiled artifact as a whole document: reading it by the artifact's record rules and
// writing it in the compact form whose bytes the revisions hash.
//
// Contract
// - read_compile_result_json: the whole text is one CompileResult (object or array form of
//   its ten fields, all required; unknown keys skipped at every level; the entry records as
//   compiler/records.hpp reads them; `formats` by the registry's own rules, null refused),
//   then only whitespace. The error is the JSON reader's, with its position.
// - write_compile_result_json: one compact object, keys schema_version, compiler_version,
//   revision, artifacts, manifest, source_maps, stats, formats, formats_revision,
//   diagnostics. Fails only through the JSON writer (a text that is not UTF-8).
// - artifact_revision: sha256_hex of the content text of write_artifact_content_json over the
//   given values; recomputed from values, so whitespace and key order of a text never matter.

#include "i18n/compiler/records.hpp"
#include "i18n/compiler/stages.hpp"
#include "support/json.hpp"

#include <string>
#include <string_view>

namespace velto::i18n::catalog {

using format::FormatRegistrySpec;

using compiler::CompileResult;
using compiler::CompileStats;

support::json::Result<CompileResult> read_compile_result_json(std::string_view text);

// The field writers of the top-level object: each writes its key and value.
void write_result_manifest(const compiler::ManifestMap& manifest, support::json::Writer& writer);
void write_result_source_maps(const std::vector<compiler::SourceMapEntry>& source_maps, support::json::Writer& writer);
void write_result_stats(const CompileStats& stats, support::json::Writer& writer);
void write_result_formats(const FormatRegistrySpec& formats, support::json::Writer& writer);
void write_result_diagnostics(const std::vector<compiler::CompilerDiagnostic>& diagnostics,
                              support::json::Writer& writer);

support::json::Result<std::string> write_compile_result_json(const CompileResult& result);

// The semantic revision of the values (compiler version, artifacts, manifest, source maps,
// diagnostics, formats and formats_revision of `result`); the error is the JSON writer's.
support::json::Result<std::string> artifact_revision(const CompileResult& result);

}  // namespace velto::i18n::catalog
